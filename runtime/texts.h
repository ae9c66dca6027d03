// texts.h - every text the sample runtime shows, in one table: a row per
// text, a column per language.  Portable (no Win32, no C library): the
// runtime shows the rows (texts.cpp), the script's checker (script/) knows
// the names and placeholders an author's override must have, and the host
// tests hold every column to the English one.
//
// Adding a text is one row at the end of TARN_TEXTS:
//
//   T(ID, snake_name, "English", "Deutsch", "Français", "Español", "Italiano",
//     "Português", "Nederlands", "Polski", "Čeština", "Русский", "Ελληνικά",
//     "Türkçe", "日本語", "中文 (简体)", "한국어")
//
// then FormatText(buffer, size, TEXT_ID, ...) where the runtime shows it.
// The name is what an author's manifest and the script's "text" line call
// it (list it in tools/README.md); the position of a row means nothing to a
// package, so rows may be added anywhere.  Each text is UTF-8, may hold
// "\n" and "\t", and takes its arguments as "%s" (a string) and "%u" (a
// number), "%%" for a percent sign; every language has the same
// placeholders in the same order as English (the unit test checks it).
// Keep the texts short: the table is part of every package.
//
// Languages, chosen by the primary language of the user's interface
// language (GetUserDefaultUILanguage), English for any other: the id, the
// code an override names and the primary language id.
#ifndef TARN_RUNTIME_TEXTS_H
#define TARN_RUNTIME_TEXTS_H

#include <stdint.h>

// The one list of languages: a caller passes a macro as L and gets one expansion per language. The
// enum, the code list and the primary ids below all come from it, so their positions agree by
// themselves. The strings in each row of TARN_TEXTS, the parameters of the column macros and the
// columns joined in kTextColumns are ordered by hand and must follow the same order. A new
// language therefore needs a line here, a string in every row, a parameter in every column macro,
// a column macro of its own and a place in kTextColumns.
#define TARN_TEXT_LANGUAGES(L) \
  L(EN, en, 0x09)                  \
  L(DE, de, 0x07)                  \
  L(FR, fr, 0x0C)                  \
  L(ES, es, 0x0A)                  \
  L(IT, it, 0x10)                  \
  L(PT, pt, 0x16)                  \
  L(NL, nl, 0x13)                  \
  L(PL, pl, 0x15)                  \
  L(CS, cs, 0x05)                  \
  L(RU, ru, 0x19)                  \
  L(EL, el, 0x08)                  \
  L(TR, tr, 0x1F)                  \
  L(JA, ja, 0x11)                  \
  L(ZH, zh, 0x04)                  \
  L(KO, ko, 0x12)

// clang-format off
#define TARN_TEXTS(T) \
T(TITLE, title, \
  "Installing", "Installation", "Installation", "Instalación", "Installazione", \
  "Instalação", "Installatie", "Instalacja", "Instalace", "Установка", "Εγκατάσταση", \
  "Kurulum", "インストール", "安装", "설치") \
T(CANCEL, cancel, \
  "Cancel", "Abbrechen", "Annuler", "Cancelar", "Annulla", "Cancelar", "Annuleren", \
  "Anuluj", "Storno", "Отмена", "Άκυρο", "İptal", "キャンセル", "取消", "취소") \
T(OK, ok, \
  "OK", "OK", "OK", "Aceptar", "OK", "OK", "OK", "OK", "OK", "ОК", "OK", "Tamam", "OK", \
  "确定", "확인") \
T(INSTALLED, installed, \
  "Installed", "Installiert", "Installé", "Instalado", "Installato", "Instalado", \
  "Geïnstalleerd", "Zainstalowano", "Nainstalováno", "Установлено", "Εγκαταστάθηκε", \
  "Kuruldu", "インストール完了", "已安装", "설치 완료") \
T(CANCEL_QUESTION, cancel_question, \
  "Do you want to stop the installation?\n\nWhat it has installed so far will be removed.", \
  "Möchten Sie die Installation abbrechen?\n\nWas bisher installiert wurde, wird wieder entfernt.", \
  "Voulez-vous arrêter l'installation ?\n\nCe qui a déjà été installé sera supprimé.", \
  "¿Desea detener la instalación?\n\nSe eliminará lo que se haya instalado hasta ahora.", \
  "Interrompere l'installazione?\n\nQuanto installato finora verrà rimosso.", \
  "Deseja interromper a instalação?\n\nO que já foi instalado será removido.", \
  "Wilt u de installatie stoppen?\n\nWat tot nu toe is geïnstalleerd, wordt verwijderd.", \
  "Czy przerwać instalację?\n\nTo, co zostało już zainstalowane, zostanie usunięte.", \
  "Chcete instalaci přerušit?\n\nVše, co už bylo nainstalováno, bude odstraněno.", \
  "Прервать установку?\n\nВсё, что уже установлено, будет удалено.", \
  "Θέλετε να διακόψετε την εγκατάσταση;\n\nΌ,τι έχει εγκατασταθεί μέχρι τώρα θα αφαιρεθεί.", \
  "Kurulumu durdurmak istiyor musunuz?\n\nŞimdiye kadar kurulanlar kaldırılacak.", \
  "インストールを中止しますか?\n\nここまでにインストールされたものは削除されます。", \
  "要停止安装吗？\n\n已安装的内容将被删除。", \
  "설치를 중지하시겠습니까?\n\n지금까지 설치된 내용은 제거됩니다.") \
T(FAILED_SCRIPT, failed_script, \
  "The installation data is damaged: its script cannot be used.", \
  "Die Installationsdaten sind beschädigt: Ihr Skript ist nicht verwendbar.", \
  "Les données d'installation sont endommagées : leur script est inutilisable.", \
  "Los datos de instalación están dañados: su script no se puede usar.", \
  "I dati di installazione sono danneggiati: il loro script non è utilizzabile.", \
  "Os dados de instalação estão danificados: o script não pode ser usado.", \
  "De installatiegegevens zijn beschadigd: het script is onbruikbaar.", \
  "Dane instalacyjne są uszkodzone: nie można użyć ich skryptu.", \
  "Instalační data jsou poškozena: jejich skript nelze použít.", \
  "Данные установки повреждены: их сценарий нельзя использовать.", \
  "Τα δεδομένα εγκατάστασης είναι κατεστραμμένα: το σενάριό τους δεν μπορεί να χρησιμοποιηθεί.", \
  "Kurulum verileri bozuk: betiği kullanılamıyor.", \
  "インストール データが壊れています。スクリプトを使用できません。", \
  "安装数据已损坏：无法使用其脚本。", \
  "설치 데이터가 손상되었습니다. 스크립트를 사용할 수 없습니다.") \
T(FAILED_FOLDER, failed_folder, \
  "The folder\n\n%s\n\ncould not be created.", \
  "Der Ordner\n\n%s\n\nkonnte nicht erstellt werden.", \
  "Le dossier\n\n%s\n\nn'a pas pu être créé.", \
  "La carpeta\n\n%s\n\nno se pudo crear.", \
  "La cartella\n\n%s\n\nnon può essere creata.", \
  "A pasta\n\n%s\n\nnão pôde ser criada.", \
  "De map\n\n%s\n\nkon niet worden gemaakt.", \
  "Folderu\n\n%s\n\nnie można utworzyć.", \
  "Složku\n\n%s\n\nnelze vytvořit.", \
  "Папку\n\n%s\n\nне удалось создать.", \
  "Ο φάκελος\n\n%s\n\nδεν ήταν δυνατό να δημιουργηθεί.", \
  "Klasör\n\n%s\n\noluşturulamadı.", \
  "フォルダー\n\n%s\n\nを作成できませんでした。", \
  "文件夹\n\n%s\n\n无法创建。", \
  "폴더\n\n%s\n\n을(를) 만들 수 없습니다.") \
T(FAILED_FILE, failed_file, \
  "The file\n\n%s\n\ncould not be created.", \
  "Die Datei\n\n%s\n\nkonnte nicht erstellt werden.", \
  "Le fichier\n\n%s\n\nn'a pas pu être créé.", \
  "El archivo\n\n%s\n\nno se pudo crear.", \
  "Il file\n\n%s\n\nnon può essere creato.", \
  "O arquivo\n\n%s\n\nnão pôde ser criado.", \
  "Het bestand\n\n%s\n\nkon niet worden gemaakt.", \
  "Pliku\n\n%s\n\nnie można utworzyć.", \
  "Soubor\n\n%s\n\nnelze vytvořit.", \
  "Файл\n\n%s\n\nне удалось создать.", \
  "Το αρχείο\n\n%s\n\nδεν ήταν δυνατό να δημιουργηθεί.", \
  "Dosya\n\n%s\n\noluşturulamadı.", \
  "ファイル\n\n%s\n\nを作成できませんでした。", \
  "文件\n\n%s\n\n无法创建。", \
  "파일\n\n%s\n\n을(를) 만들 수 없습니다.") \
T(FAILED_DAMAGED, failed_damaged, \
  "The installation data is damaged: %s could not be unpacked (wrong data or a wrong checksum).", \
  "Die Installationsdaten sind beschädigt: %s konnte nicht entpackt werden (falsche Daten oder falsche Prüfsumme).", \
  "Les données d'installation sont endommagées : %s n'a pas pu être décompressé (données ou somme de contrôle erronées).", \
  "Los datos de instalación están dañados: no se pudo descomprimir %s (datos o suma de comprobación incorrectos).", \
  "I dati di installazione sono danneggiati: impossibile decomprimere %s (dati o checksum errati).", \
  "Os dados de instalação estão danificados: não foi possível descompactar %s (dados ou soma de verificação incorretos).", \
  "De installatiegegevens zijn beschadigd: %s kon niet worden uitgepakt (onjuiste gegevens of controlesom).", \
  "Dane instalacyjne są uszkodzone: nie można rozpakować %s (błędne dane lub suma kontrolna).", \
  "Instalační data jsou poškozena: %s nelze rozbalit (chybná data nebo kontrolní součet).", \
  "Данные установки повреждены: не удалось распаковать %s (неверные данные или контрольная сумма).", \
  "Τα δεδομένα εγκατάστασης είναι κατεστραμμένα: το %s δεν ήταν δυνατό να αποσυμπιεστεί (λάθος δεδομένα ή άθροισμα ελέγχου).", \
  "Kurulum verileri bozuk: %s açılamadı (yanlış veri veya sağlama toplamı).", \
  "インストール データが壊れています。%s を展開できませんでした (データまたはチェックサムが正しくありません)。", \
  "安装数据已损坏：无法解压 %s（数据或校验和错误）。", \
  "설치 데이터가 손상되었습니다. %s의 압축을 풀 수 없습니다(데이터 또는 체크섬 오류).") \
T(FAILED_WRITE, failed_write, \
  "Writing the file\n\n%s\n\nfell short. The disk may be full.", \
  "Die Datei\n\n%s\n\nwurde nicht vollständig geschrieben. Der Datenträger ist möglicherweise voll.", \
  "L'écriture du fichier\n\n%s\n\nest restée incomplète. Le disque est peut-être plein.", \
  "El archivo\n\n%s\n\nno se escribió por completo. Puede que el disco esté lleno.", \
  "Il file\n\n%s\n\nnon è stato scritto per intero. Il disco potrebbe essere pieno.", \
  "O arquivo\n\n%s\n\nnão foi gravado por completo. O disco pode estar cheio.", \
  "Het bestand\n\n%s\n\nis niet volledig geschreven. De schijf is mogelijk vol.", \
  "Pliku\n\n%s\n\nnie zapisano w całości. Dysk może być pełny.", \
  "Soubor\n\n%s\n\nnebyl zapsán celý. Disk je možná plný.", \
  "Файл\n\n%s\n\nзаписан не полностью. Возможно, диск заполнен.", \
  "Η εγγραφή του αρχείου\n\n%s\n\nδεν ολοκληρώθηκε. Ο δίσκος μπορεί να είναι πλήρης.", \
  "Dosya\n\n%s\n\ntam olarak yazılamadı. Disk dolu olabilir.", \
  "ファイル\n\n%s\n\nを最後まで書き込めませんでした。ディスクがいっぱいの可能性があります。", \
  "文件\n\n%s\n\n未能完整写入。磁盘可能已满。", \
  "파일\n\n%s\n\n을(를) 끝까지 쓰지 못했습니다. 디스크가 가득 찼을 수 있습니다.") \
T(FAILED_CANCELLED, failed_cancelled, \
  "The installation was cancelled.", "Die Installation wurde abgebrochen.", \
  "L'installation a été annulée.", "La instalación se ha cancelado.", \
  "L'installazione è stata annullata.", "A instalação foi cancelada.", \
  "De installatie is geannuleerd.", "Instalacja została anulowana.", "Instalace byla zrušena.", \
  "Установка отменена.", "Η εγκατάσταση ακυρώθηκε.", "Kurulum iptal edildi.", \
  "インストールは取り消されました。", "安装已取消。", "설치가 취소되었습니다.") \
T(FAILED_VOLUME, failed_volume, \
  "The volume\n\n%s\n\ncannot be used.", \
  "Der Paketteil\n\n%s\n\nkann nicht verwendet werden.", \
  "Le volume\n\n%s\n\nest inutilisable.", \
  "El volumen\n\n%s\n\nno se puede usar.", \
  "Il volume\n\n%s\n\nnon è utilizzabile.", \
  "O volume\n\n%s\n\nnão pode ser usado.", \
  "Het pakketdeel\n\n%s\n\nis onbruikbaar.", \
  "Części pakietu\n\n%s\n\nnie można użyć.", \
  "Svazek\n\n%s\n\nnelze použít.", \
  "Том\n\n%s\n\nнельзя использовать.", \
  "Ο τόμος\n\n%s\n\nδεν μπορεί να χρησιμοποιηθεί.", \
  "Paket parçası\n\n%s\n\nkullanılamıyor.", \
  "ボリューム\n\n%s\n\nは使用できません。", \
  "分卷\n\n%s\n\n无法使用。", \
  "볼륨\n\n%s\n\n을(를) 사용할 수 없습니다.") \
T(FAILED_RECORD, failed_record, \
  "The record of the installation\n\n%s\n\nis missing or damaged: nothing can be removed.", \
  "Die Aufzeichnung der Installation\n\n%s\n\nfehlt oder ist beschädigt: Es kann nichts entfernt werden.", \
  "Le relevé de l'installation\n\n%s\n\nest absent ou endommagé : rien ne peut être supprimé.", \
  "El inventario de la instalación\n\n%s\n\nfalta o está dañado: no se puede quitar nada.", \
  "L'elenco dell'installazione\n\n%s\n\nmanca o è danneggiato: non è possibile rimuovere nulla.", \
  "O inventário da instalação\n\n%s\n\nestá ausente ou danificado: nada pode ser removido.", \
  "Het installatieoverzicht\n\n%s\n\nontbreekt of is beschadigd: er kan niets worden verwijderd.", \
  "Zapis instalacji\n\n%s\n\njest niedostępny lub uszkodzony: nie można niczego usunąć.", \
  "Záznam o instalaci\n\n%s\n\nchybí nebo je poškozen: nelze nic odebrat.", \
  "Запись об установке\n\n%s\n\nотсутствует или повреждена: удалить ничего нельзя.", \
  "Ο κατάλογος της εγκατάστασης\n\n%s\n\nλείπει ή είναι κατεστραμμένος: δεν μπορεί να αφαιρεθεί τίποτα.", \
  "Kurulum kaydı\n\n%s\n\neksik veya bozuk: hiçbir şey kaldırılamaz.", \
  "インストールの記録\n\n%s\n\nが見つからないか壊れています。何も削除できません。", \
  "安装记录\n\n%s\n\n丢失或已损坏：无法删除任何内容。", \
  "설치 기록\n\n%s\n\n이(가) 없거나 손상되었습니다. 아무것도 제거할 수 없습니다.") \
T(FAILED_DOWNGRADE, failed_downgrade, \
  "A newer version (%s) of this program is installed. This package holds an older one; it is not installed over it (/ALLOWDOWNGRADE allows that).", \
  "Eine neuere Version (%s) dieses Programms ist installiert. Dieses Paket enthält eine ältere; sie wird nicht darüber installiert (/ALLOWDOWNGRADE erlaubt das).", \
  "Une version plus récente (%s) de ce programme est installée. Ce paquet en contient une plus ancienne ; elle n'est pas installée par-dessus (/ALLOWDOWNGRADE le permet).", \
  "Hay instalada una versión más reciente (%s) de este programa. Este paquete contiene una anterior y no se instala sobre ella (/ALLOWDOWNGRADE lo permite).", \
  "È installata una versione più recente (%s) di questo programma. Questo pacchetto ne contiene una precedente, che non viene installata sopra (/ALLOWDOWNGRADE lo consente).", \
  "Uma versão mais recente (%s) deste programa está instalada. Este pacote contém uma mais antiga, que não é instalada sobre ela (/ALLOWDOWNGRADE permite isso).", \
  "Er is een nieuwere versie (%s) van dit programma geïnstalleerd. Dit pakket bevat een oudere; die wordt er niet overheen geïnstalleerd (/ALLOWDOWNGRADE staat dat toe).", \
  "Zainstalowano nowszą wersję (%s) tego programu. Ten pakiet zawiera starszą; nie zostanie ona zainstalowana w jej miejsce (pozwala na to /ALLOWDOWNGRADE).", \
  "Je nainstalována novější verze (%s) tohoto programu. Tento balíček obsahuje starší; ta se přes ni neinstaluje (umožňuje to /ALLOWDOWNGRADE).", \
  "Установлена более новая версия (%s) этой программы. Этот пакет содержит более старую; она не устанавливается поверх (это разрешает /ALLOWDOWNGRADE).", \
  "Είναι εγκατεστημένη νεότερη έκδοση (%s) αυτού του προγράμματος. Αυτό το πακέτο περιέχει παλαιότερη· δεν εγκαθίσταται από πάνω (το επιτρέπει το /ALLOWDOWNGRADE).", \
  "Bu programın daha yeni bir sürümü (%s) kurulu. Bu paket daha eski bir sürüm içeriyor; onun üzerine kurulmaz (/ALLOWDOWNGRADE buna izin verir).", \
  "このプログラムの新しいバージョン (%s) がインストールされています。このパッケージのバージョンは古いため、上書きインストールしません (/ALLOWDOWNGRADE で許可できます)。", \
  "已安装此程序的较新版本（%s）。此安装包中的版本较旧，不会覆盖安装（/ALLOWDOWNGRADE 可允许）。", \
  "이 프로그램의 최신 버전(%s)이 설치되어 있습니다. 이 패키지는 이전 버전이므로 덮어 설치하지 않습니다(/ALLOWDOWNGRADE로 허용 가능).") \
T(FAILED_LOG, failed_log, \
  "The log file\n\n%s\n\ncould not be created.", \
  "Die Protokolldatei\n\n%s\n\nkonnte nicht erstellt werden.", \
  "Le fichier journal\n\n%s\n\nn'a pas pu être créé.", \
  "El archivo de registro\n\n%s\n\nno se pudo crear.", \
  "Il file di log\n\n%s\n\nnon può essere creato.", \
  "O arquivo de log\n\n%s\n\nnão pôde ser criado.", \
  "Het logbestand\n\n%s\n\nkon niet worden gemaakt.", \
  "Pliku dziennika\n\n%s\n\nnie można utworzyć.", \
  "Soubor protokolu\n\n%s\n\nnelze vytvořit.", \
  "Файл журнала\n\n%s\n\nне удалось создать.", \
  "Το αρχείο καταγραφής\n\n%s\n\nδεν ήταν δυνατό να δημιουργηθεί.", \
  "Günlük dosyası\n\n%s\n\noluşturulamadı.", \
  "ログ ファイル\n\n%s\n\nを作成できませんでした。", \
  "日志文件\n\n%s\n\n无法创建。", \
  "로그 파일\n\n%s\n\n을(를) 만들 수 없습니다.") \
T(FAILED_REGISTER, failed_register, \
  "The program could not be registered with Windows.", \
  "Das Programm konnte nicht bei Windows registriert werden.", \
  "Le programme n'a pas pu être enregistré auprès de Windows.", \
  "No se pudo registrar el programa en Windows.", \
  "Impossibile registrare il programma in Windows.", \
  "Não foi possível registrar o programa no Windows.", \
  "Het programma kon niet bij Windows worden geregistreerd.", \
  "Nie można zarejestrować programu w systemie Windows.", \
  "Program nelze zaregistrovat ve Windows.", \
  "Не удалось зарегистрировать программу в Windows.", \
  "Δεν ήταν δυνατή η καταχώριση του προγράμματος στα Windows.", \
  "Program Windows'a kaydedilemedi.", \
  "プログラムを Windows に登録できませんでした。", \
  "无法向 Windows 注册此程序。", \
  "프로그램을 Windows에 등록할 수 없습니다.") \
T(FAILED_OTHER, failed_other, \
  "The installation did not finish.", "Die Installation wurde nicht abgeschlossen.", \
  "L'installation n'a pas abouti.", "La instalación no ha terminado.", \
  "L'installazione non è stata completata.", "A instalação não foi concluída.", \
  "De installatie is niet voltooid.", "Instalacja nie została ukończona.", \
  "Instalace nebyla dokončena.", "Установка не завершена.", "Η εγκατάσταση δεν ολοκληρώθηκε.", \
  "Kurulum tamamlanmadı.", "インストールは完了しませんでした。", "安装未完成。", \
  "설치가 완료되지 않았습니다.") \
T(FAILED_END, failed_end, \
  "Nothing has been installed: what was written has been removed. (Exit code %u.)", \
  "Es wurde nichts installiert: Was geschrieben wurde, ist wieder entfernt. (Exitcode %u.)", \
  "Rien n'a été installé : ce qui avait été écrit a été supprimé. (Code de sortie %u.)", \
  "No se ha instalado nada: se ha eliminado lo que se escribió. (Código de salida %u.)", \
  "Non è stato installato nulla: quanto scritto è stato rimosso. (Codice di uscita %u.)", \
  "Nada foi instalado: o que foi gravado foi removido. (Código de saída %u.)", \
  "Er is niets geïnstalleerd: wat was geschreven, is verwijderd. (Afsluitcode %u.)", \
  "Niczego nie zainstalowano: to, co zapisano, zostało usunięte. (Kod wyjścia %u.)", \
  "Nic nebylo nainstalováno: co bylo zapsáno, bylo odstraněno. (Návratový kód %u.)", \
  "Ничего не установлено: всё записанное удалено. (Код выхода %u.)", \
  "Δεν εγκαταστάθηκε τίποτα: ό,τι γράφτηκε αφαιρέθηκε. (Κωδικός εξόδου %u.)", \
  "Hiçbir şey kurulmadı: yazılanlar kaldırıldı. (Çıkış kodu %u.)", \
  "何もインストールされていません。書き込まれたものは削除されました。(終了コード %u)", \
  "未安装任何内容：已写入的内容已被删除。（退出代码 %u。）", \
  "아무것도 설치되지 않았습니다. 기록된 내용은 제거되었습니다. (종료 코드 %u)") \
T(FILE_IN_THE_WAY, file_in_the_way, \
  "A file of that name is in the way.", "Eine Datei dieses Namens ist im Weg.", \
  "Un fichier du même nom occupe déjà la place.", "Un archivo con ese nombre lo impide.", \
  "Lo impedisce un file con lo stesso nome.", "Um arquivo com esse nome impede isso.", \
  "Een bestand met die naam staat in de weg.", "Przeszkadza plik o tej nazwie.", \
  "Brání tomu soubor stejného jména.", "Мешает файл с таким же именем.", \
  "Το εμποδίζει ένα αρχείο με το ίδιο όνομα.", "Aynı adda bir dosya buna engel oluyor.", \
  "同じ名前のファイルが存在するためです。", "存在同名文件。", "같은 이름의 파일이 있습니다.") \
T(BASE_NOT_OPENED, base_not_opened, \
  "The earlier file it is made from could not be opened.", \
  "Die frühere Datei, aus der sie entsteht, konnte nicht geöffnet werden.", \
  "Le fichier précédent dont il est issu n'a pas pu être ouvert.", \
  "No se pudo abrir el archivo anterior del que se obtiene.", \
  "Impossibile aprire il file precedente da cui viene ricavato.", \
  "Não foi possível abrir o arquivo anterior do qual ele é gerado.", \
  "Het eerdere bestand waaruit het wordt gemaakt, kon niet worden geopend.", \
  "Nie można otworzyć wcześniejszego pliku, z którego powstaje.", \
  "Dřívější soubor, ze kterého vzniká, nelze otevřít.", \
  "Не удалось открыть прежний файл, из которого он создаётся.", \
  "Το προηγούμενο αρχείο από το οποίο δημιουργείται δεν ήταν δυνατό να ανοιχτεί.", \
  "Oluşturulduğu önceki dosya açılamadı.", \
  "元になる既存のファイルを開けませんでした。", \
  "无法打开生成它所依据的先前文件。", \
  "기반이 되는 이전 파일을 열 수 없습니다.") \
T(BASE_NOT_READ, base_not_read, \
  "The earlier file it is made from could not be read.", \
  "Die frühere Datei, aus der sie entsteht, konnte nicht gelesen werden.", \
  "Le fichier précédent dont il est issu n'a pas pu être lu.", \
  "No se pudo leer el archivo anterior del que se obtiene.", \
  "Impossibile leggere il file precedente da cui viene ricavato.", \
  "Não foi possível ler o arquivo anterior do qual ele é gerado.", \
  "Het eerdere bestand waaruit het wordt gemaakt, kon niet worden gelezen.", \
  "Nie można odczytać wcześniejszego pliku, z którego powstaje.", \
  "Dřívější soubor, ze kterého vzniká, nelze přečíst.", \
  "Не удалось прочитать прежний файл, из которого он создаётся.", \
  "Το προηγούμενο αρχείο από το οποίο δημιουργείται δεν ήταν δυνατό να διαβαστεί.", \
  "Oluşturulduğu önceki dosya okunamadı.", \
  "元になる既存のファイルを読み取れませんでした。", \
  "无法读取生成它所依据的先前文件。", \
  "기반이 되는 이전 파일을 읽을 수 없습니다.") \
T(OUT_OF_MEMORY, out_of_memory, \
  "There is not enough memory to unpack it.", "Zum Entpacken ist nicht genügend Speicher frei.", \
  "La mémoire est insuffisante pour le décompresser.", "No hay memoria suficiente para descomprimirlo.", \
  "Memoria insufficiente per decomprimerlo.", "Não há memória suficiente para descompactá-lo.", \
  "Er is niet genoeg geheugen om het uit te pakken.", "Za mało pamięci, aby go rozpakować.", \
  "K rozbalení není dost paměti.", "Недостаточно памяти для распаковки.", \
  "Δεν υπάρχει αρκετή μνήμη για την αποσυμπίεση.", "Açmak için yeterli bellek yok.", \
  "展開するためのメモリが足りません。", "内存不足，无法解压。", "압축을 풀 메모리가 부족합니다.") \
T(NO_TEMPORARY_NAME, no_temporary_name, \
  "There is no room for a temporary name beside it, to keep it until the installation has succeeded.", \
  "Daneben ist kein temporärer Name frei, unter dem sie bis zum Erfolg der Installation aufbewahrt werden kann.", \
  "Aucun nom temporaire n'est disponible à côté pour le conserver jusqu'à la réussite de l'installation.", \
  "No hay un nombre temporal libre junto a él para conservarlo hasta que la instalación termine bien.", \
  "Non c'è spazio per un nome temporaneo accanto, per conservarlo finché l'installazione non riesce.", \
  "Não há espaço para um nome temporário ao lado dele, para guardá-lo até a instalação ter êxito.", \
  "Er is geen tijdelijke naam ernaast vrij om het te bewaren tot de installatie is geslaagd.", \
  "Obok brak miejsca na nazwę tymczasową, pod którą można go zachować do pomyślnego końca instalacji.", \
  "Vedle něj není volné dočasné jméno, pod kterým by se uchoval do úspěšného dokončení instalace.", \
  "Рядом нет свободного временного имени, чтобы сохранить его до успешного завершения установки.", \
  "Δεν υπάρχει διαθέσιμο προσωρινό όνομα δίπλα του, για να διατηρηθεί μέχρι να ολοκληρωθεί η εγκατάσταση.", \
  "Kurulum başarıyla bitene kadar saklamak için yanında geçici bir ad açılamıyor.", \
  "インストールが完了するまで保管するための一時的な名前を、同じ場所に用意できません。", \
  "无法在其旁边使用临时名称，以便在安装成功前保留它。", \
  "설치가 완료될 때까지 보관할 임시 이름을 같은 위치에 만들 수 없습니다.") \
T(FOLDER_TOO_LONG, folder_too_long, \
  "The folder name is too long.", "Der Ordnername ist zu lang.", \
  "Le nom du dossier est trop long.", "El nombre de la carpeta es demasiado largo.", \
  "Il nome della cartella è troppo lungo.", "O nome da pasta é muito longo.", \
  "De mapnaam is te lang.", "Nazwa folderu jest za długa.", "Název složky je příliš dlouhý.", \
  "Слишком длинное имя папки.", "Το όνομα του φακέλου είναι πολύ μεγάλο.", \
  "Klasör adı çok uzun.", "フォルダー名が長すぎます。", "文件夹名称太长。", \
  "폴더 이름이 너무 깁니다.") \
T(FOLDER_NOT_TEXT, folder_not_text, \
  "The folder name in the installation data is not valid text.", \
  "Der Ordnername in den Installationsdaten ist kein gültiger Text.", \
  "Le nom du dossier dans les données d'installation n'est pas un texte valide.", \
  "El nombre de la carpeta en los datos de instalación no es un texto válido.", \
  "Il nome della cartella nei dati di installazione non è un testo valido.", \
  "O nome da pasta nos dados de instalação não é um texto válido.", \
  "De mapnaam in de installatiegegevens is geen geldige tekst.", \
  "Nazwa folderu w danych instalacyjnych nie jest poprawnym tekstem.", \
  "Název složky v instalačních datech není platný text.", \
  "Имя папки в данных установки не является допустимым текстом.", \
  "Το όνομα του φακέλου στα δεδομένα εγκατάστασης δεν είναι έγκυρο κείμενο.", \
  "Kurulum verilerindeki klasör adı geçerli bir metin değil.", \
  "インストール データ内のフォルダー名が正しいテキストではありません。", \
  "安装数据中的文件夹名称不是有效文本。", \
  "설치 데이터의 폴더 이름이 올바른 텍스트가 아닙니다.") \
T(SCRIPT_TARGET, script_target, \
  "(the script's target)", "(der Zielordner des Pakets)", "(le dossier cible du paquet)", \
  "(la carpeta de destino del paquete)", "(la cartella di destinazione del pacchetto)", \
  "(a pasta de destino do pacote)", "(de doelmap van het pakket)", "(folder docelowy pakietu)", \
  "(cílová složka balíčku)", "(папка назначения пакета)", "(ο φάκελος προορισμού του πακέτου)", \
  "(paketin hedef klasörü)", "(パッケージのインストール先)", "（安装包的目标文件夹）", \
  "(패키지의 대상 폴더)") \
T(NO_FOLDER, no_folder, \
  "No folder was given.", "Es wurde kein Ordner angegeben.", "Aucun dossier n'a été indiqué.", \
  "No se indicó ninguna carpeta.", "Non è stata indicata alcuna cartella.", \
  "Nenhuma pasta foi indicada.", "Er is geen map opgegeven.", "Nie podano folderu.", \
  "Nebyla zadána žádná složka.", "Папка не указана.", "Δεν δόθηκε φάκελος.", \
  "Klasör belirtilmedi.", "フォルダーが指定されていません。", "未指定文件夹。", \
  "폴더가 지정되지 않았습니다.") \
T(FOLDER_CONTROL, folder_control, \
  "The folder name holds control characters.", "Der Ordnername enthält Steuerzeichen.", \
  "Le nom du dossier contient des caractères de contrôle.", \
  "El nombre de la carpeta contiene caracteres de control.", \
  "Il nome della cartella contiene caratteri di controllo.", \
  "O nome da pasta contém caracteres de controle.", "De mapnaam bevat stuurtekens.", \
  "Nazwa folderu zawiera znaki sterujące.", "Název složky obsahuje řídicí znaky.", \
  "Имя папки содержит управляющие символы.", \
  "Το όνομα του φακέλου περιέχει χαρακτήρες ελέγχου.", \
  "Klasör adı denetim karakterleri içeriyor.", "フォルダー名に制御文字が含まれています。", \
  "文件夹名称包含控制字符。", "폴더 이름에 제어 문자가 있습니다.") \
T(FOLDER_UNSET_VARIABLE, folder_unset_variable, \
  "It names an environment variable that is not set.", \
  "Sein Name enthält eine Umgebungsvariable, die nicht gesetzt ist.", \
  "Son nom contient une variable d'environnement non définie.", \
  "Su nombre contiene una variable de entorno no definida.", \
  "Il nome contiene una variabile d'ambiente non impostata.", \
  "O nome contém uma variável de ambiente não definida.", \
  "De naam bevat een omgevingsvariabele die niet is ingesteld.", \
  "Zawiera zmienną środowiskową, która nie jest ustawiona.", \
  "Obsahuje proměnnou prostředí, která není nastavena.", \
  "В нём указана неустановленная переменная среды.", \
  "Αναφέρει μια μεταβλητή περιβάλλοντος που δεν έχει οριστεί.", \
  "Tanımlanmamış bir ortam değişkeni içeriyor.", \
  "設定されていない環境変数が含まれています。", \
  "其中引用了未设置的环境变量。", \
  "설정되지 않은 환경 변수가 포함되어 있습니다.") \
T(FOLDER_NOT_FULL, folder_not_full, \
  "It is not a full path (such as C:\\Program Files\\My App).", \
  "Es ist kein vollständiger Pfad (wie C:\\Program Files\\My App).", \
  "Ce n'est pas un chemin complet (comme C:\\Program Files\\My App).", \
  "No es una ruta completa (como C:\\Program Files\\My App).", \
  "Non è un percorso completo (come C:\\Program Files\\My App).", \
  "Não é um caminho completo (como C:\\Program Files\\My App).", \
  "Het is geen volledig pad (zoals C:\\Program Files\\My App).", \
  "To nie jest pełna ścieżka (taka jak C:\\Program Files\\My App).", \
  "Nejde o úplnou cestu (jako C:\\Program Files\\My App).", \
  "Это не полный путь (например, C:\\Program Files\\My App).", \
  "Δεν είναι πλήρης διαδρομή (όπως C:\\Program Files\\My App).", \
  "Tam bir yol değil (örneğin C:\\Program Files\\My App).", \
  "完全なパスではありません (例: C:\\Program Files\\My App)。", \
  "不是完整路径（例如 C:\\Program Files\\My App）。", \
  "전체 경로가 아닙니다(예: C:\\Program Files\\My App).") \
T(FOLDER_TOO_LONG_FOR_FILES, folder_too_long_for_files, \
  "The folder name is too long for the files to be installed in it.", \
  "Der Ordnername ist zu lang für die Dateien, die darin installiert werden sollen.", \
  "Le nom du dossier est trop long pour les fichiers à y installer.", \
  "El nombre de la carpeta es demasiado largo para los archivos que se instalarán en ella.", \
  "Il nome della cartella è troppo lungo per i file da installarvi.", \
  "O nome da pasta é longo demais para os arquivos a instalar nela.", \
  "De mapnaam is te lang voor de bestanden die erin moeten worden geïnstalleerd.", \
  "Nazwa folderu jest za długa dla plików, które mają być w nim zainstalowane.", \
  "Název složky je příliš dlouhý pro soubory, které se do ní mají nainstalovat.", \
  "Имя папки слишком длинное для устанавливаемых в неё файлов.", \
  "Το όνομα του φακέλου είναι πολύ μεγάλο για τα αρχεία που θα εγκατασταθούν σε αυτόν.", \
  "Klasör adı, içine kurulacak dosyalar için çok uzun.", \
  "フォルダー名が長すぎて、ファイルをインストールできません。", \
  "文件夹名称太长，无法在其中安装文件。", \
  "폴더 이름이 너무 길어 파일을 설치할 수 없습니다.") \
T(VOLUME_NOT_FOUND, volume_not_found, \
  "The volume was not found.", "Der Paketteil wurde nicht gefunden.", "Le volume est introuvable.", \
  "No se encontró el volumen.", "Il volume non è stato trovato.", "O volume não foi encontrado.", \
  "Het pakketdeel is niet gevonden.", "Nie znaleziono części pakietu.", "Svazek nebyl nalezen.", \
  "Том не найден.", "Ο τόμος δεν βρέθηκε.", "Paket parçası bulunamadı.", \
  "ボリュームが見つかりませんでした。", "找不到分卷。", "볼륨을 찾을 수 없습니다.") \
T(VOLUME_NOT_OURS, volume_not_ours, \
  "The volume does not hold the data needed next: it is not from this package.", \
  "Der Paketteil enthält nicht die als Nächstes benötigten Daten: Er gehört nicht zu diesem Paket.", \
  "Le volume ne contient pas les données attendues : il ne provient pas de ce paquet.", \
  "El volumen no contiene los datos necesarios a continuación: no es de este paquete.", \
  "Il volume non contiene i dati necessari: non appartiene a questo pacchetto.", \
  "O volume não contém os dados necessários a seguir: não é deste pacote.", \
  "Het pakketdeel bevat niet de gegevens die nu nodig zijn: het hoort niet bij dit pakket.", \
  "Ta część nie zawiera potrzebnych teraz danych: nie pochodzi z tego pakietu.", \
  "Svazek neobsahuje data potřebná jako další: nepatří k tomuto balíčku.", \
  "Том не содержит нужных далее данных: он не из этого пакета.", \
  "Ο τόμος δεν περιέχει τα δεδομένα που χρειάζονται: δεν ανήκει σε αυτό το πακέτο.", \
  "Paket parçası sıradaki verileri içermiyor: bu pakete ait değil.", \
  "ボリュームに次に必要なデータが含まれていません。このパッケージのものではありません。", \
  "该分卷不包含接下来需要的数据：它不属于此安装包。", \
  "볼륨에 다음에 필요한 데이터가 없습니다. 이 패키지의 볼륨이 아닙니다.") \
T(VOLUME_OTHER_NUMBER, volume_other_number, \
  "Wrong disk: it is volume %u of this package, not volume %u.", \
  "Falscher Datenträger: Dies ist Teil %u dieses Pakets, nicht Teil %u.", \
  "Mauvais disque : c'est le volume %u de ce paquet, pas le volume %u.", \
  "Disco incorrecto: es el volumen %u de este paquete, no el %u.", \
  "Disco errato: è il volume %u di questo pacchetto, non il volume %u.", \
  "Disco errado: é o volume %u deste pacote, não o volume %u.", \
  "Verkeerde schijf: dit is deel %u van dit pakket, niet deel %u.", \
  "Zły dysk: to część %u tego pakietu, a nie część %u.", \
  "Nesprávný disk: je to svazek %u tohoto balíčku, ne svazek %u.", \
  "Не тот диск: это том %u этого пакета, а не том %u.", \
  "Λάθος δίσκος: είναι ο τόμος %u αυτού του πακέτου, όχι ο τόμος %u.", \
  "Yanlış disk: bu, paketin %u. parçası; %u. parçası değil.", \
  "ディスクが違います。これはこのパッケージのボリューム %u で、ボリューム %u ではありません。", \
  "磁盘错误：这是此安装包的第 %u 卷，而不是第 %u 卷。", \
  "잘못된 디스크입니다. 이 패키지의 볼륨 %u이며, 볼륨 %u이 아닙니다.") \
T(VOLUME_UNKNOWN, volume_unknown, \
  "Wrong disk: it is not volume %u of this package (another package's, or damaged).", \
  "Falscher Datenträger: Dies ist nicht Teil %u dieses Pakets (er gehört zu einem anderen Paket oder ist beschädigt).", \
  "Mauvais disque : ce n'est pas le volume %u de ce paquet (il appartient à un autre paquet, ou il est endommagé).", \
  "Disco incorrecto: no es el volumen %u de este paquete (es de otro paquete o está dañado).", \
  "Disco errato: non è il volume %u di questo pacchetto (è di un altro pacchetto, o è danneggiato).", \
  "Disco errado: não é o volume %u deste pacote (é de outro pacote ou está danificado).", \
  "Verkeerde schijf: dit is niet deel %u van dit pakket (het hoort bij een ander pakket of is beschadigd).", \
  "Zły dysk: to nie jest część %u tego pakietu (należy do innego pakietu lub jest uszkodzona).", \
  "Nesprávný disk: není to svazek %u tohoto balíčku (patří jinému balíčku, nebo je poškozen).", \
  "Не тот диск: это не том %u этого пакета (он от другого пакета или повреждён).", \
  "Λάθος δίσκος: δεν είναι ο τόμος %u αυτού του πακέτου (ανήκει σε άλλο πακέτο ή είναι κατεστραμμένος).", \
  "Yanlış disk: bu, paketin %u. parçası değil (başka bir paketin ya da bozuk).", \
  "ディスクが違います。このパッケージのボリューム %u ではありません (別のパッケージのものか、壊れています)。", \
  "磁盘错误：这不是此安装包的第 %u 卷（属于其他安装包，或已损坏）。", \
  "잘못된 디스크입니다. 이 패키지의 볼륨 %u이 아닙니다(다른 패키지의 볼륨이거나 손상됨).") \
T(DISK_PROMPT, disk_prompt, \
  "Please insert the disk that holds %s, or type the folder where it is, and choose OK.", \
  "Legen Sie den Datenträger mit %s ein oder geben Sie den Ordner an, in dem die Datei liegt, und wählen Sie OK.", \
  "Insérez le disque qui contient %s, ou saisissez le dossier où il se trouve, puis choisissez OK.", \
  "Inserte el disco que contiene %s, o escriba la carpeta donde está, y elija Aceptar.", \
  "Inserire il disco che contiene %s, oppure digitare la cartella in cui si trova, e scegliere OK.", \
  "Insira o disco que contém %s, ou digite a pasta onde ele está, e escolha OK.", \
  "Plaats de schijf met %s, of typ de map waarin het staat, en kies OK.", \
  "Włóż dysk zawierający %s lub wpisz folder, w którym się znajduje, i wybierz OK.", \
  "Vložte disk obsahující %s nebo zadejte složku, kde se nachází, a zvolte OK.", \
  "Вставьте диск с файлом %s или укажите папку, где он находится, и нажмите ОК.", \
  "Τοποθετήστε τον δίσκο που περιέχει το %s ή πληκτρολογήστε τον φάκελο όπου βρίσκεται και επιλέξτε OK.", \
  "%s dosyasını içeren diski takın ya da bulunduğu klasörü yazın ve Tamam'ı seçin.", \
  "%s が入っているディスクを挿入するか、その場所のフォルダーを入力して [OK] を選んでください。", \
  "请插入包含 %s 的磁盘，或输入其所在的文件夹，然后选择“确定”。", \
  "%s이(가) 있는 디스크를 넣거나 해당 폴더를 입력한 다음 [확인]을 선택하십시오.") \
T(DISK_PROMPT_TITLE, disk_prompt_title, \
  "Next disk", "Nächster Datenträger", "Disque suivant", "Disco siguiente", "Disco successivo", \
  "Próximo disco", "Volgende schijf", "Następny dysk", "Další disk", "Следующий диск", \
  "Επόμενος δίσκος", "Sonraki disk", "次のディスク", "下一张磁盘", "다음 디스크") \
T(HELP, help, \
  "This installer takes these switches:\n\n" \
  "/S\tinstall silently: no windows, no questions (only as the first switch)\n" \
  "/M4\tno splash picture (only as the first switch)\n" \
  "/D=FOLDER\tinstall into FOLDER; the last switch, which runs to the end of the command line and is not quoted, e.g. /D=C:\\My App\n" \
  "/LOG=FILE\twrite what is done, a line each, to FILE\n" \
  "/NORESTART\tnever restart Windows; a restart it needs ends with 3010\n" \
  "/ALLOWDOWNGRADE\tinstall over a newer version\n" \
  "/?\tthis list; nothing is installed\n\n" \
  "Without /D= it installs into\n%s", \
  "Dieses Installationsprogramm kennt diese Schalter:\n\n" \
  "/S\tstill installieren: keine Fenster, keine Fragen (nur als erster Schalter)\n" \
  "/M4\tkein Startbild (nur als erster Schalter)\n" \
  "/D=ORDNER\tin ORDNER installieren; der letzte Schalter, er reicht bis zum Ende der Befehlszeile und steht nicht in Anführungszeichen, z. B. /D=C:\\Meine App\n" \
  "/LOG=DATEI\tjeden Schritt als eine Zeile in DATEI schreiben\n" \
  "/NORESTART\tWindows nie neu starten; ein nötiger Neustart endet mit 3010\n" \
  "/ALLOWDOWNGRADE\tüber eine neuere Version installieren\n" \
  "/?\tdiese Liste; es wird nichts installiert\n\n" \
  "Ohne /D= wird installiert in\n%s", \
  "Ce programme d'installation accepte ces options :\n\n" \
  "/S\tinstaller en silence : ni fenêtres ni questions (seulement en première option)\n" \
  "/M4\tpas d'image d'accueil (seulement en première option)\n" \
  "/D=DOSSIER\tinstaller dans DOSSIER ; la dernière option, qui va jusqu'à la fin de la ligne de commande, sans guillemets, p. ex. /D=C:\\Mon Appli\n" \
  "/LOG=FICHIER\técrire chaque action, une par ligne, dans FICHIER\n" \
  "/NORESTART\tne jamais redémarrer Windows ; un redémarrage nécessaire se termine par 3010\n" \
  "/ALLOWDOWNGRADE\tinstaller par-dessus une version plus récente\n" \
  "/?\tcette liste ; rien n'est installé\n\n" \
  "Sans /D=, l'installation se fait dans\n%s", \
  "Este instalador acepta estos modificadores:\n\n" \
  "/S\tinstalar en silencio: sin ventanas ni preguntas (solo como primer modificador)\n" \
  "/M4\tsin imagen de presentación (solo como primer modificador)\n" \
  "/D=CARPETA\tinstalar en CARPETA; el último modificador, llega hasta el final de la línea de comandos y no va entre comillas, p. ej. /D=C:\\Mi App\n" \
  "/LOG=ARCHIVO\tescribir cada acción, una por línea, en ARCHIVO\n" \
  "/NORESTART\tno reiniciar nunca Windows; si hace falta reiniciar, termina con 3010\n" \
  "/ALLOWDOWNGRADE\tinstalar sobre una versión más reciente\n" \
  "/?\testa lista; no se instala nada\n\n" \
  "Sin /D= se instala en\n%s", \
  "Questo programma di installazione accetta queste opzioni:\n\n" \
  "/S\tinstallazione silenziosa: nessuna finestra, nessuna domanda (solo come prima opzione)\n" \
  "/M4\tnessuna immagine iniziale (solo come prima opzione)\n" \
  "/D=CARTELLA\tinstalla in CARTELLA; l'ultima opzione, arriva fino alla fine della riga di comando e non va tra virgolette, ad es. /D=C:\\La mia app\n" \
  "/LOG=FILE\tscrive ogni operazione, una per riga, in FILE\n" \
  "/NORESTART\tnon riavvia mai Windows; un riavvio necessario termina con 3010\n" \
  "/ALLOWDOWNGRADE\tinstalla sopra una versione più recente\n" \
  "/?\tquesto elenco; non viene installato nulla\n\n" \
  "Senza /D= installa in\n%s", \
  "Este instalador aceita estas opções:\n\n" \
  "/S\tinstalar em silêncio: sem janelas nem perguntas (só como primeira opção)\n" \
  "/M4\tsem imagem de abertura (só como primeira opção)\n" \
  "/D=PASTA\tinstalar em PASTA; a última opção, vai até o fim da linha de comando e não leva aspas, ex. /D=C:\\Meu App\n" \
  "/LOG=ARQUIVO\tgravar cada ação, uma por linha, em ARQUIVO\n" \
  "/NORESTART\tnunca reiniciar o Windows; uma reinicialização necessária termina com 3010\n" \
  "/ALLOWDOWNGRADE\tinstalar sobre uma versão mais recente\n" \
  "/?\testa lista; nada é instalado\n\n" \
  "Sem /D=, instala em\n%s", \
  "Dit installatieprogramma kent deze opties:\n\n" \
  "/S\tstil installeren: geen vensters, geen vragen (alleen als eerste optie)\n" \
  "/M4\tgeen openingsafbeelding (alleen als eerste optie)\n" \
  "/D=MAP\tin MAP installeren; de laatste optie, loopt tot het einde van de opdrachtregel en staat niet tussen aanhalingstekens, bijv. /D=C:\\Mijn App\n" \
  "/LOG=BESTAND\telke handeling, één per regel, naar BESTAND schrijven\n" \
  "/NORESTART\tWindows nooit opnieuw starten; een nodige herstart eindigt met 3010\n" \
  "/ALLOWDOWNGRADE\tover een nieuwere versie installeren\n" \
  "/?\tdeze lijst; er wordt niets geïnstalleerd\n\n" \
  "Zonder /D= wordt geïnstalleerd in\n%s", \
  "Ten instalator przyjmuje takie przełączniki:\n\n" \
  "/S\tinstalacja cicha: bez okien i pytań (tylko jako pierwszy przełącznik)\n" \
  "/M4\tbez obrazu powitalnego (tylko jako pierwszy przełącznik)\n" \
  "/D=FOLDER\tinstaluj w FOLDER; ostatni przełącznik, sięga do końca wiersza polecenia i nie jest w cudzysłowie, np. /D=C:\\Moja aplikacja\n" \
  "/LOG=PLIK\tzapisuj każdą czynność, po jednym wierszu, do PLIK\n" \
  "/NORESTART\tnigdy nie uruchamiaj ponownie Windows; potrzebny restart kończy się kodem 3010\n" \
  "/ALLOWDOWNGRADE\tinstaluj w miejsce nowszej wersji\n" \
  "/?\tta lista; nic nie jest instalowane\n\n" \
  "Bez /D= instaluje w\n%s", \
  "Tento instalátor přijímá tyto přepínače:\n\n" \
  "/S\ttichá instalace: žádná okna, žádné dotazy (jen jako první přepínač)\n" \
  "/M4\tbez úvodního obrázku (jen jako první přepínač)\n" \
  "/D=SLOŽKA\tinstalovat do SLOŽKA; poslední přepínač, sahá do konce příkazového řádku a není v uvozovkách, např. /D=C:\\Moje aplikace\n" \
  "/LOG=SOUBOR\tzapisovat každý krok, po řádku, do SOUBOR\n" \
  "/NORESTART\tnikdy nerestartovat Windows; potřebný restart skončí kódem 3010\n" \
  "/ALLOWDOWNGRADE\tinstalovat přes novější verzi\n" \
  "/?\ttento seznam; nic se neinstaluje\n\n" \
  "Bez /D= se instaluje do\n%s", \
  "Этот установщик принимает такие ключи:\n\n" \
  "/S\tтихая установка: без окон и вопросов (только первым ключом)\n" \
  "/M4\tбез заставки (только первым ключом)\n" \
  "/D=ПАПКА\tустановить в ПАПКА; последний ключ, продолжается до конца командной строки и пишется без кавычек, например /D=C:\\My App\n" \
  "/LOG=ФАЙЛ\tзаписывать каждое действие отдельной строкой в ФАЙЛ\n" \
  "/NORESTART\tникогда не перезагружать Windows; если перезагрузка нужна, код выхода 3010\n" \
  "/ALLOWDOWNGRADE\tустановить поверх более новой версии\n" \
  "/?\tэтот список; ничего не устанавливается\n\n" \
  "Без /D= установка идёт в\n%s", \
  "Αυτό το πρόγραμμα εγκατάστασης δέχεται τους εξής διακόπτες:\n\n" \
  "/S\tσιωπηλή εγκατάσταση: χωρίς παράθυρα και ερωτήσεις (μόνο ως πρώτος διακόπτης)\n" \
  "/M4\tχωρίς εικόνα έναρξης (μόνο ως πρώτος διακόπτης)\n" \
  "/D=ΦΑΚΕΛΟΣ\tεγκατάσταση στον ΦΑΚΕΛΟ· ο τελευταίος διακόπτης, φτάνει ως το τέλος της γραμμής εντολών και γράφεται χωρίς εισαγωγικά, π.χ. /D=C:\\My App\n" \
  "/LOG=ΑΡΧΕΙΟ\tκαταγραφή κάθε ενέργειας, μία ανά γραμμή, στο ΑΡΧΕΙΟ\n" \
  "/NORESTART\tποτέ επανεκκίνηση των Windows· μια αναγκαία επανεκκίνηση τελειώνει με 3010\n" \
  "/ALLOWDOWNGRADE\tεγκατάσταση πάνω από νεότερη έκδοση\n" \
  "/?\tαυτή η λίστα· δεν εγκαθίσταται τίποτα\n\n" \
  "Χωρίς /D= η εγκατάσταση γίνεται στο\n%s", \
  "Bu kurulum programı şu anahtarları kabul eder:\n\n" \
  "/S\tsessiz kurulum: pencere yok, soru yok (yalnızca ilk anahtar olarak)\n" \
  "/M4\tgiriş resmi yok (yalnızca ilk anahtar olarak)\n" \
  "/D=KLASÖR\tKLASÖR içine kur; son anahtardır, komut satırının sonuna kadar sürer ve tırnak içine alınmaz, örn. /D=C:\\My App\n" \
  "/LOG=DOSYA\tyapılan her işi satır satır DOSYA içine yaz\n" \
  "/NORESTART\tWindows'u asla yeniden başlatma; gereken bir yeniden başlatma 3010 ile biter\n" \
  "/ALLOWDOWNGRADE\tdaha yeni bir sürümün üzerine kur\n" \
  "/?\tbu liste; hiçbir şey kurulmaz\n\n" \
  "/D= olmadan kurulacağı yer:\n%s", \
  "このインストーラーでは次のスイッチを使用できます:\n\n" \
  "/S\tサイレント インストール: ウィンドウも質問も表示しません (最初のスイッチとしてのみ)\n" \
  "/M4\tスプラッシュ画像を表示しません (最初のスイッチとしてのみ)\n" \
  "/D=フォルダー\tフォルダーにインストールします。最後のスイッチで、コマンド ラインの終わりまで続き、引用符で囲みません。例: /D=C:\\My App\n" \
  "/LOG=ファイル\t実行した処理を 1 行ずつファイルに書き込みます\n" \
  "/NORESTART\tWindows を再起動しません。再起動が必要な場合は 3010 で終了します\n" \
  "/ALLOWDOWNGRADE\t新しいバージョンの上にインストールします\n" \
  "/?\tこの一覧を表示します。何もインストールしません\n\n" \
  "/D= を指定しない場合のインストール先:\n%s", \
  "此安装程序支持以下开关：\n\n" \
  "/S\t静默安装：不显示窗口，不提问（仅可作为第一个开关）\n" \
  "/M4\t不显示启动图片（仅可作为第一个开关）\n" \
  "/D=文件夹\t安装到该文件夹；必须是最后一个开关，一直到命令行末尾，不加引号，例如 /D=C:\\My App\n" \
  "/LOG=文件\t将执行的每项操作逐行写入该文件\n" \
  "/NORESTART\t从不重新启动 Windows；需要重新启动时以 3010 结束\n" \
  "/ALLOWDOWNGRADE\t覆盖安装较新的版本\n" \
  "/?\t显示此列表；不安装任何内容\n\n" \
  "未指定 /D= 时安装到\n%s", \
  "이 설치 프로그램은 다음 스위치를 사용할 수 있습니다.\n\n" \
  "/S\t자동 설치: 창과 질문 없음(첫 번째 스위치로만)\n" \
  "/M4\t시작 그림 없음(첫 번째 스위치로만)\n" \
  "/D=폴더\t폴더에 설치. 마지막 스위치로, 명령줄 끝까지 이어지며 따옴표로 묶지 않음. 예: /D=C:\\My App\n" \
  "/LOG=파일\t수행한 작업을 한 줄씩 파일에 기록\n" \
  "/NORESTART\tWindows를 다시 시작하지 않음. 다시 시작이 필요하면 3010으로 종료\n" \
  "/ALLOWDOWNGRADE\t최신 버전 위에 설치\n" \
  "/?\t이 목록. 아무것도 설치하지 않음\n\n" \
  "/D=가 없으면 설치 위치:\n%s") \
T(HELP_NO_TARGET, help_no_target, \
  "the folder the package names", "den Ordner, den das Paket nennt", \
  "le dossier indiqué par le paquet", "la carpeta que indica el paquete", \
  "la cartella indicata dal pacchetto", "a pasta indicada pelo pacote", \
  "de map die het pakket noemt", "folderze wskazanym przez pakiet", \
  "složky, kterou určuje balíček", "папку, указанную в пакете", \
  "τον φάκελο που ορίζει το πακέτο", "paketin belirttiği klasör", \
  "パッケージが指定するフォルダー", "安装包指定的文件夹", "패키지가 지정한 폴더") \
T(RESTART_QUESTION, restart_question, \
  "The installation is finished. Windows needs to restart before you use it.\n\nRestart now?", \
  "Die Installation ist abgeschlossen. Windows muss vor der Verwendung neu gestartet werden.\n\nJetzt neu starten?", \
  "L'installation est terminée. Windows doit redémarrer avant que vous l'utilisiez.\n\nRedémarrer maintenant ?", \
  "La instalación ha terminado. Windows debe reiniciarse antes de usarla.\n\n¿Reiniciar ahora?", \
  "L'installazione è terminata. Windows deve essere riavviato prima di usarla.\n\nRiavviare ora?", \
  "A instalação terminou. O Windows precisa ser reiniciado antes de usá-la.\n\nReiniciar agora?", \
  "De installatie is voltooid. Windows moet opnieuw worden gestart voordat u het gebruikt.\n\nNu opnieuw starten?", \
  "Instalacja została zakończona. Przed użyciem trzeba ponownie uruchomić system Windows.\n\nUruchomić ponownie teraz?", \
  "Instalace je dokončena. Před použitím je nutné restartovat Windows.\n\nRestartovat nyní?", \
  "Установка завершена. Перед использованием нужно перезагрузить Windows.\n\nПерезагрузить сейчас?", \
  "Η εγκατάσταση ολοκληρώθηκε. Τα Windows πρέπει να επανεκκινηθούν πριν τη χρησιμοποιήσετε.\n\nΕπανεκκίνηση τώρα;", \
  "Kurulum tamamlandı. Kullanmadan önce Windows'un yeniden başlatılması gerekiyor.\n\nŞimdi yeniden başlatılsın mı?", \
  "インストールが完了しました。使用する前に Windows を再起動する必要があります。\n\n今すぐ再起動しますか?", \
  "安装已完成。使用前需要重新启动 Windows。\n\n立即重新启动吗？", \
  "설치가 완료되었습니다. 사용하기 전에 Windows를 다시 시작해야 합니다.\n\n지금 다시 시작하시겠습니까?") \
T(LOG_OFF_QUESTION, log_off_question, \
  "The installation is finished. You need to log off and on again before using it.\n\nLog off now?", \
  "Die Installation ist abgeschlossen. Vor der Verwendung müssen Sie sich ab- und wieder anmelden.\n\nJetzt abmelden?", \
  "L'installation est terminée. Vous devez fermer la session puis vous reconnecter avant de l'utiliser.\n\nFermer la session maintenant ?", \
  "La instalación ha terminado. Debe cerrar la sesión y volver a iniciarla antes de usarla.\n\n¿Cerrar la sesión ahora?", \
  "L'installazione è terminata. Prima di usarla occorre disconnettersi e accedere di nuovo.\n\nDisconnettersi ora?", \
  "A instalação terminou. É preciso sair e entrar novamente antes de usá-la.\n\nSair agora?", \
  "De installatie is voltooid. U moet zich af- en weer aanmelden voordat u het gebruikt.\n\nNu afmelden?", \
  "Instalacja została zakończona. Przed użyciem trzeba się wylogować i zalogować ponownie.\n\nWylogować teraz?", \
  "Instalace je dokončena. Před použitím se musíte odhlásit a znovu přihlásit.\n\nOdhlásit nyní?", \
  "Установка завершена. Перед использованием нужно выйти из системы и войти снова.\n\nВыйти сейчас?", \
  "Η εγκατάσταση ολοκληρώθηκε. Πρέπει να αποσυνδεθείτε και να συνδεθείτε ξανά πριν τη χρησιμοποιήσετε.\n\nΑποσύνδεση τώρα;", \
  "Kurulum tamamlandı. Kullanmadan önce oturumu kapatıp yeniden açmanız gerekiyor.\n\nOturum şimdi kapatılsın mı?", \
  "インストールが完了しました。使用する前にいったんサインアウトして、もう一度サインインする必要があります。\n\n今すぐサインアウトしますか?", \
  "安装已完成。使用前需要注销并重新登录。\n\n立即注销吗？", \
  "설치가 완료되었습니다. 사용하기 전에 로그오프한 후 다시 로그온해야 합니다.\n\n지금 로그오프하시겠습니까?") \
T(UNINSTALL_QUESTION, uninstall_question, \
  "Remove %s and all of its components?", "%s und alle zugehörigen Komponenten entfernen?", \
  "Supprimer %s et tous ses composants ?", "¿Quitar %s y todos sus componentes?", \
  "Rimuovere %s e tutti i suoi componenti?", "Remover %s e todos os seus componentes?", \
  "%s en alle onderdelen ervan verwijderen?", "Usunąć %s i wszystkie składniki?", \
  "Odebrat %s a všechny jeho součásti?", "Удалить %s и все компоненты?", \
  "Κατάργηση του %s και όλων των στοιχείων του;", "%s ve tüm bileşenleri kaldırılsın mı?", \
  "%s とそのすべてのコンポーネントを削除しますか?", "要删除 %s 及其所有组件吗？", \
  "%s 및 모든 구성 요소를 제거하시겠습니까?") \
T(UNINSTALLED, uninstalled, \
  "%s has been removed.", "%s wurde entfernt.", "%s a été supprimé.", "%s se ha quitado.", \
  "%s è stato rimosso.", "%s foi removido.", "%s is verwijderd.", "Program %s został usunięty.", \
  "%s byl odebrán.", "Программа %s удалена.", "Το %s καταργήθηκε.", "%s kaldırıldı.", \
  "%s を削除しました。", "已删除 %s。", "%s을(를) 제거했습니다.") \
T(PATH_SEMICOLON, path_semicolon, \
  "It holds a \";\", which the Path would take as the end of a folder's name.", \
  "Er enthält ein \";\", das der Path als Ende eines Ordnernamens lesen würde.", \
  "Il contient un « ; », que le Path prendrait pour la fin d'un nom de dossier.", \
  "Contiene un \";\", que el Path tomaría como el final del nombre de una carpeta.", \
  "Contiene un \";\", che il Path interpreterebbe come la fine del nome di una cartella.", \
  "Contém um \";\", que o Path tomaria como o fim do nome de uma pasta.", \
  "Het bevat een \";\", die het Path als het einde van een mapnaam zou lezen.", \
  "Zawiera znak \";\", który Path uznałby za koniec nazwy folderu.", \
  "Obsahuje znak \";\", který by Path považoval za konec názvu složky.", \
  "Он содержит «;», который Path примет за конец имени папки.", \
  "Περιέχει «;», που το Path θα θεωρούσε τέλος ονόματος φακέλου.", \
  "Path'in bir klasör adının sonu sayacağı bir \";\" içeriyor.", \
  "Path がフォルダー名の終わりと見なす \";\" が含まれています。", \
  "其中含有 \";\"，Path 会把它当作文件夹名称的结尾。", \
  "Path가 폴더 이름의 끝으로 여기는 \";\"가 들어 있습니다.") \
T(PATH_FOLDER_TOO_LONG, path_folder_too_long, \
  "The folder name is too long for its folders to be put on the Path.", \
  "Der Ordnername ist zu lang, um seine Ordner in den Path aufzunehmen.", \
  "Le nom du dossier est trop long pour que ses dossiers soient ajoutés au Path.", \
  "El nombre de la carpeta es demasiado largo para añadir sus carpetas al Path.", \
  "Il nome della cartella è troppo lungo per aggiungerne le cartelle al Path.", \
  "O nome da pasta é longo demais para que suas pastas sejam postas no Path.", \
  "De mapnaam is te lang om de mappen ervan aan het Path toe te voegen.", \
  "Nazwa folderu jest za długa, aby dodać jego foldery do Path.", \
  "Název složky je příliš dlouhý na to, aby se její složky přidaly do Path.", \
  "Имя папки слишком длинное, чтобы добавить её папки в Path.", \
  "Το όνομα του φακέλου είναι πολύ μεγάλο για να προστεθούν οι φάκελοί του στο Path.", \
  "Klasör adı, klasörlerinin Path'e eklenmesi için çok uzun.", \
  "フォルダー名が長すぎるため、そのフォルダーを Path に追加できません。", \
  "文件夹名称太长，无法将其文件夹加入 Path。", \
  "폴더 이름이 너무 길어 해당 폴더를 Path에 추가할 수 없습니다.") \
T(PATH_TOO_LONG, path_too_long, \
  "It would pass the 32,767 characters a variable holds.", \
  "Er würde die 32.767 Zeichen überschreiten, die eine Variable fasst.", \
  "Elle dépasserait les 32 767 caractères que peut contenir une variable.", \
  "Superaría los 32.767 caracteres que admite una variable.", \
  "Supererebbe i 32.767 caratteri che una variabile può contenere.", \
  "Passaria dos 32.767 caracteres que uma variável comporta.", \
  "Hij zou de 32.767 tekens overschrijden die een variabele kan bevatten.", \
  "Przekroczyłaby 32 767 znaków, które mieści zmienna.", \
  "Překročila by 32 767 znaků, které proměnná pojme.", \
  "Она превысила бы 32 767 символов, которые вмещает переменная.", \
  "Θα ξεπερνούσε τους 32.767 χαρακτήρες που χωρά μια μεταβλητή.", \
  "Bir değişkenin alabileceği 32.767 karakteri aşardı.", \
  "変数に入る 32,767 文字を超えてしまいます。", \
  "将超过变量可容纳的 32,767 个字符。", \
  "변수에 들어갈 수 있는 32,767자를 넘게 됩니다.") \
T(REGISTRY_UNREADABLE, registry_unreadable, \
  "What the value holds now could not be read, to be put back later.", \
  "Der jetzige Inhalt des Werts konnte nicht gelesen werden, um ihn später wiederherzustellen.", \
  "Le contenu actuel de la valeur n'a pas pu être lu pour être rétabli plus tard.", \
  "No se pudo leer el contenido actual del valor para restaurarlo más tarde.", \
  "Non è stato possibile leggere il contenuto attuale del valore per ripristinarlo in seguito.", \
  "Não foi possível ler o conteúdo atual do valor para restaurá-lo depois.", \
  "De huidige inhoud van de waarde kon niet worden gelezen om later terug te zetten.", \
  "Nie można odczytać obecnej zawartości wartości, aby ją później przywrócić.", \
  "Současný obsah hodnoty nelze přečíst, aby se později obnovil.", \
  "Не удалось прочитать текущее содержимое значения, чтобы потом его восстановить.", \
  "Δεν ήταν δυνατή η ανάγνωση του τρέχοντος περιεχομένου της τιμής για να επανέλθει αργότερα.", \
  "Değerin şu anki içeriği daha sonra geri koymak için okunamadı.", \
  "あとで元に戻すための、値の現在の内容を読み取れませんでした。", \
  "无法读取该值的当前内容，以便日后恢复。", \
  "나중에 되돌리기 위한 값의 현재 내용을 읽을 수 없습니다.") \
T(REGISTRY_TOO_LONG, registry_too_long, \
  "The value does not fit once the install folder is put in.", \
  "Der Wert passt nicht mehr, sobald der Installationsordner eingesetzt ist.", \
  "La valeur est trop longue une fois le dossier d'installation inséré.", \
  "El valor no cabe una vez insertada la carpeta de instalación.", \
  "Il valore non entra una volta inserita la cartella di installazione.", \
  "O valor não cabe depois de inserida a pasta de instalação.", \
  "De waarde past niet meer zodra de installatiemap is ingevuld.", \
  "Wartość nie mieści się po wstawieniu folderu instalacji.", \
  "Hodnota se po vložení instalační složky nevejde.", \
  "Значение не помещается после подстановки папки установки.", \
  "Η τιμή δεν χωρά μόλις προστεθεί ο φάκελος εγκατάστασης.", \
  "Kurulum klasörü eklenince değer sığmıyor.", \
  "インストール先フォルダーを入れると値が収まりません。", \
  "填入安装文件夹后，该值放不下。", \
  "설치 폴더를 넣으면 값이 들어가지 않습니다.") \
T(SHORTCUT_NO_FOLDER, shortcut_no_folder, \
  "The shell gives no such folder.", \
  "Die Shell nennt keinen solchen Ordner.", \
  "Le shell ne fournit pas ce dossier.", \
  "El shell no proporciona esa carpeta.", \
  "La shell non fornisce questa cartella.", \
  "O shell não fornece essa pasta.", \
  "De shell geeft zo'n map niet.", \
  "Powłoka nie udostępnia takiego folderu.", \
  "Prostředí takovou složku neposkytuje.", \
  "Оболочка не предоставляет такую папку.", \
  "Το κέλυφος δεν δίνει τέτοιο φάκελο.", \
  "Kabuk böyle bir klasör vermiyor.", \
  "シェルにそのフォルダーがありません。", \
  "外壳程序没有提供这个文件夹。", \
  "셸에 그런 폴더가 없습니다.") \
T(SHORTCUT_PATH_TOO_LONG, shortcut_path_too_long, \
  "Its path is too long.", \
  "Sein Pfad ist zu lang.", \
  "Son chemin est trop long.", \
  "Su ruta es demasiado larga.", \
  "Il suo percorso è troppo lungo.", \
  "O caminho é longo demais.", \
  "Het pad is te lang.", \
  "Jego ścieżka jest za długa.", \
  "Jeho cesta je příliš dlouhá.", \
  "Слишком длинный путь.", \
  "Η διαδρομή του είναι πολύ μεγάλη.", \
  "Yolu çok uzun.", \
  "パスが長すぎます。", \
  "路径太长。", \
  "경로가 너무 깁니다.") \
T(SHORTCUT_FAILED, shortcut_failed, \
  "The shell could not make the shortcut.", \
  "Die Shell konnte die Verknüpfung nicht anlegen.", \
  "Le shell n'a pas pu créer le raccourci.", \
  "El shell no pudo crear el acceso directo.", \
  "La shell non ha potuto creare il collegamento.", \
  "O shell não conseguiu criar o atalho.", \
  "De shell kon de snelkoppeling niet maken.", \
  "Powłoka nie mogła utworzyć skrótu.", \
  "Prostředí nemohlo vytvořit zástupce.", \
  "Оболочке не удалось создать ярлык.", \
  "Το κέλυφος δεν μπόρεσε να δημιουργήσει τη συντόμευση.", \
  "Kabuk kısayolu oluşturamadı.", \
  "シェルがショートカットを作成できませんでした。", \
  "外壳程序无法创建快捷方式。", \
  "셸에서 바로 가기를 만들 수 없습니다.") \
T(FILE_IN_USE, file_in_use, \
  "The file\n\n%s\n\nis in use. Close the program that uses it and choose Retry, or Cancel to stop: nothing will have been removed.", \
  "Die Datei\n\n%s\n\nwird verwendet. Schließen Sie das Programm, das sie verwendet, und wählen Sie Wiederholen, oder Abbrechen zum Beenden: Dann wurde nichts entfernt.", \
  "Le fichier\n\n%s\n\nest utilisé. Fermez le programme qui l'utilise et choisissez Recommencer, ou Annuler pour arrêter : rien n'aura été supprimé.", \
  "El archivo\n\n%s\n\nestá en uso. Cierre el programa que lo usa y elija Reintentar, o Cancelar para detenerse: no se habrá quitado nada.", \
  "Il file\n\n%s\n\nè in uso. Chiudere il programma che lo usa e scegliere Riprova, oppure Annulla per fermarsi: non sarà stato rimosso nulla.", \
  "O arquivo\n\n%s\n\nestá em uso. Feche o programa que o usa e escolha Repetir, ou Cancelar para parar: nada terá sido removido.", \
  "Het bestand\n\n%s\n\nis in gebruik. Sluit het programma dat het gebruikt en kies Opnieuw, of Annuleren om te stoppen: er is dan niets verwijderd.", \
  "Plik\n\n%s\n\njest używany. Zamknij program, który go używa, i wybierz Ponów lub Anuluj, aby przerwać: nic nie zostanie usunięte.", \
  "Soubor\n\n%s\n\nse používá. Zavřete program, který ho používá, a zvolte Opakovat, nebo Storno pro ukončení: nic nebude odebráno.", \
  "Файл\n\n%s\n\nиспользуется. Закройте программу, которая его использует, и нажмите «Повторить» или «Отмена», чтобы прекратить: ничего не будет удалено.", \
  "Το αρχείο\n\n%s\n\nχρησιμοποιείται. Κλείστε το πρόγραμμα που το χρησιμοποιεί και επιλέξτε Επανάληψη ή Άκυρο για διακοπή: δεν θα έχει αφαιρεθεί τίποτα.", \
  "Dosya\n\n%s\n\nkullanımda. Onu kullanan programı kapatıp Yeniden Dene'yi seçin ya da durdurmak için İptal'i seçin: hiçbir şey kaldırılmamış olacak.", \
  "ファイル\n\n%s\n\nは使用中です。使用しているプログラムを閉じて [再試行] を選ぶか、[キャンセル] で中止してください。何も削除されません。", \
  "文件\n\n%s\n\n正在使用中。请关闭使用它的程序并选择“重试”，或选择“取消”以停止：不会删除任何内容。", \
  "파일\n\n%s\n\n이(가) 사용 중입니다. 이 파일을 사용하는 프로그램을 닫고 [다시 시도]를 선택하거나, [취소]를 선택하여 중지하십시오. 아무것도 제거되지 않습니다.")
// clang-format on

// The texts' ids, TEXT_TITLE, TEXT_CANCEL, ..., in the order of the rows.
enum TextId : uint32_t {
// Pastes a row's first argument onto TEXT_ and lets the variadic part swallow the name and the
// fifteen strings, so T(CANCEL, cancel, ...) leaves just "TEXT_CANCEL,". An operand of ## is not
// macro-expanded first, so a macro of some other header that happens to be called like a row's id
// does not change the result. The enumerators are unscoped and share their scope with the language
// ids below: a row called COUNT or LANGUAGE_EN would define a name twice and not compile.
#define TARN_TEXT_ID(id, ...) TEXT_##id,
  // Without initializers the ids count the rows from 0: TEXT_TITLE is 0, TEXT_CANCEL 1, and the
  // last row, TEXT_FILE_IN_USE, 51. TEXT_COUNT must stay behind the expansion, where it becomes
  // 52, the number of rows. It is both the bound that FormatText checks an id against and the
  // length of a column in TableText. A row inserted in the middle renumbers the ones after it here
  // and moves their strings in every column alike, so code that uses the enumerators needs no
  // change once it is compiled again.
  TARN_TEXTS(TARN_TEXT_ID)
#undef TARN_TEXT_ID
  TEXT_COUNT
};

// The languages, TEXT_LANGUAGE_EN, ..., in the order of the columns.
enum TextLanguage : uint32_t {
// Keeps only the upper-case id of a language's line; the code and the primary id are taken by the
// other two macros that run over the same list. The three parameters are spelled out instead of
// variadic, so a line of TARN_TEXT_LANGUAGES with a field too few or too many is refused by the
// preprocessor. The ID must also be the suffix used for the enumerator that UserLanguage falls
// back to, TEXT_LANGUAGE_EN.
#define TARN_TEXT_LANGUAGE_ID(ID, code, primary) TEXT_LANGUAGE_##ID,
  // The languages count from 0 as the rows do: TEXT_LANGUAGE_EN is 0, TEXT_LANGUAGE_DE 1,
  // TEXT_LANGUAGE_KO 14, and TEXT_LANGUAGE_COUNT behind them 15. One such number serves three
  // purposes: it is the index into kTextLanguagePrimary, the position of the code in
  // kTextLanguageCodes and the column that TableText reads. FindAuthorText compares it with the
  // language of an author's line too, so an override and the table's own text are chosen by the
  // same value.
  TARN_TEXT_LANGUAGES(TARN_TEXT_LANGUAGE_ID)
#undef TARN_TEXT_LANGUAGE_ID
  TEXT_LANGUAGE_COUNT
};

// Each column as one string of its texts in row order, each ended by a
// NUL (one array and no pointers per text: the table stays small);
// kTextNames the same for the names, kTextLanguageCodes for the codes.
#define TARN_TEXT_NAME(id, name, ...) #name "\0"
// The names in row order, "title\0cancel\0ok\0...", so the position of a name is the id of its
// text: NthText(kTextNames, 2) gives "ok", and TEXT_OK is 2. The names are the strings an author's
// override uses, which makes them part of the script's format: renaming one breaks scripts that
// use it, while moving its row does not. The literal's own NUL follows the last name's "\0", so
// the list ends in an empty string. As an inline variable it is one object however many sources
// include the header.
inline constexpr char kTextNames[] = TARN_TEXTS(TARN_TEXT_NAME);
#undef TARN_TEXT_NAME
// Turns the lower-case code into a string with #, which takes the argument as it is spelled,
// without expanding it. The "\0" has to be written out because neighbouring literals are joined
// into one and only the end of the whole gets a NUL by itself: without it the list would read
// "endefres" and hold a single string.
#define TARN_TEXT_LANGUAGE_CODE(ID, code, primary) #code "\0"
// "en\0de\0fr\0..." in the order of TextLanguage. Each code has two letters and so takes three
// bytes: "cs", language 8, starts at byte 24, and the array has 15 * 3 + 1 = 46 bytes with the
// literal's closing NUL. A reader that steps from NUL to NUL, as NthText does, does not depend on
// that width, so a longer code could be added. Like the text names, the codes are what a script
// spells out, and changing one breaks the overrides that use it.
inline constexpr char kTextLanguageCodes[] = TARN_TEXT_LANGUAGES(TARN_TEXT_LANGUAGE_CODE);
#undef TARN_TEXT_LANGUAGE_CODE
// Leaves the primary id and a comma for each language. The comma after the last one is allowed
// inside a braced initializer, so the list needs no special case for its final line.
#define TARN_TEXT_LANGUAGE_PRIMARY(ID, code, primary) primary,
// Entry i is the primary language id of column i, and UserLanguage returns the first i whose entry
// equals the user's. PRIMARYLANGID drops the sublanguage, so Austrian German, 0x0C07, becomes 0x07
// and finds index 1, as does the German of Germany, 0x0407. Swedish, 0x1D, matches no entry and
// falls back to English. Two languages with the same primary id could not both be reached, as the
// first would win. The size comes from the same list as TEXT_LANGUAGE_COUNT, which bounds that
// loop.
inline constexpr uint16_t kTextLanguagePrimary[] = {TARN_TEXT_LANGUAGES(TARN_TEXT_LANGUAGE_PRIMARY)};
#undef TARN_TEXT_LANGUAGE_PRIMARY

// Picks one string from a row and ends it with a NUL; the other fourteen macros differ only in the
// parameter they keep. All seventeen parameters are named, so a row that lacks a translation or
// has one too many stops the build instead of shifting the texts after it. A text may be split
// over several literals, as HELP is: with no comma between them they are one argument and are
// joined later. English is column 0, strings 0 to 51 of kTextColumns, and also the column shown
// for languages the table does not know.
#define TARN_TEXT_EN(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) en "\0"
// German is column 1, strings 52 to 103. Its first string shows why the "\0" is needed: without it
// "Installation" and "Abbrechen" would melt into one string, and every text behind them would be
// found one place too early. The preprocessor's strings have their escapes resolved before
// neighbours are joined, so a text that starts with a digit would not be drawn into the "\0"
// before it as an octal number.
#define TARN_TEXT_DE(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) de "\0"
// French is column 2, strings 104 to 155. Commas, parentheses and semicolons inside the quotes do
// not split a macro's arguments, so a sentence can be punctuated as the language wants. A double
// quote has to be written as \", as other columns of PATH_SEMICOLON do; the French text uses
// guillemets and needs none. A comma left out between two strings is the thing to watch for: it
// joins two translations into one argument, and the row is then refused for having too few.
#define TARN_TEXT_FR(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) fr "\0"
// Spanish is column 3, strings 156 to 207. Texts refer to each other within a column: DISK_PROMPT
// tells the user to choose "Aceptar", which is this column's wording of OK, string 156 + 2 = 158.
// Whoever changes the label of OK or CANCEL in a language should look through that column's
// prompts for the old word, since nothing in the table ties the two together.
#define TARN_TEXT_ES(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) es "\0"
// Italian is column 4, strings 208 to 259. The parameter's name is only a label for the seventh
// argument of a row: the preprocessor counts positions and cannot tell one language from another.
// Two translations swapped within a row therefore compile without complaint, and each appears to
// the users of the other language. When a row is added, its strings are best checked against the
// order of TARN_TEXT_LANGUAGES one by one.
#define TARN_TEXT_IT(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) it "\0"
// Portuguese is column 5, strings 260 to 311. The Portuguese of Brazil, 0x0416, and of Portugal,
// 0x0816, both have the primary id 0x16 and share this column. Some texts equal their Spanish
// neighbours, such as "Cancelar" for CANCEL, and are still stored in both columns: a text is found
// by counting strings, so every column has to hold its full 52 and none can be left out or shared.
#define TARN_TEXT_PT(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) pt "\0"
// Dutch is column 6, strings 312 to 363. A backslash in a row is an escape of C++, resolved when
// the header is compiled: "C:\\Mijn App" in HELP holds one backslash in the table, and "\n" is
// already a line break there. FormatText copies both as they are. An author's wording comes from
// the script as plain text, where the backslash is still a character, and FindAuthorText resolves
// its escapes at run time. Only the strings in this header are therefore written with C++ escapes.
#define TARN_TEXT_NL(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) nl "\0"
// Polish is column 7, strings 364 to 415. Letters outside ASCII take two or more bytes each in
// UTF-8, and all of those bytes are 0x80 or above. No such letter can therefore contain a zero
// byte, and walking the table byte by byte from NUL to NUL finds the right ends in every language
// without decoding anything.
#define TARN_TEXT_PL(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) pl "\0"
// Czech is column 8, strings 416 to 467. The literals have no u8 prefix, so they hold whatever the
// compiler's execution character set makes of them: the source has to be read as UTF-8 and its
// narrow strings kept as UTF-8. FormatText decodes the table with CP_UTF8 and without
// MB_ERR_INVALID_CHARS, so strings stored in another code page would not fail there but be shown
// with wrong characters.
#define TARN_TEXT_CS(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) cs "\0"
// Russian is column 9, strings 468 to 519. A Cyrillic letter takes two bytes in the table and one
// unit in UTF-16: the six letters of the CANCEL text are 12 bytes here and six units once
// FormatText has converted them. The byte count matters for the size of the package, the unit
// count for the buffers the runtime shows texts from, so the two have to be measured apart.
#define TARN_TEXT_RU(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) ru "\0"
// Greek is column 10, strings 520 to 571. Every text in every column has to fit into
// TARN_TEXT_LIMIT UTF-16 units before its placeholders are filled in. MultiByteToWideChar returns
// 0 when the room is too small, and FormatText then ends its model at the first unit, so a
// translation that is too long is not cut short but shown as an empty text. The texts with long
// lists, HELP above all, are the ones to measure after a change.
#define TARN_TEXT_EL(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) el "\0"
// Turkish is column 11, strings 572 to 623. Placeholders are filled strictly in the order they
// appear, and there is no way to number them, so a translation has to be phrased around the
// English order. VOLUME_OTHER_NUMBER shows it: FormatText puts firstNumber into the first "%u",
// the volume that was found, and secondNumber into the second, the one that was wanted. A sentence
// that named the wanted volume first would tell the user the opposite.
#define TARN_TEXT_TR(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) tr "\0"
// Japanese is column 12, strings 624 to 675. Kana and most kanji take three bytes in UTF-8 and one
// unit in UTF-16, so the five kana of the CANCEL text are 15 bytes in the table and five units on
// the screen. A placeholder may stand at the very start of a text, as in DISK_PROMPT and
// UNINSTALLED here: FormatText looks for "%" from the first unit on and copies the argument
// without scanning it again, so a file name that holds "%s" or "%u" itself arrives unchanged.
#define TARN_TEXT_JA(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) ja "\0"
// Chinese is column 13, strings 676 to 727, in simplified characters. The choice goes by primary
// language alone, and 0x04 is what is left of both 0x0804 (China) and 0x0404 (Taiwan), so users of
// traditional characters get this column too. A second Chinese column would need more than another
// line in the language list: UserLanguage would have to look at the sublanguage, since it stops at
// the first entry with the same primary id.
#define TARN_TEXT_ZH(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) zh "\0"
// Korean is column 14, the last: strings 728 to 779, which makes 15 * 52 = 780 texts in all. The
// column macros stay defined after their use, unlike the ones above, so their names are taken in
// every source that includes the header. A further column has to be joined to kTextColumns behind
// this one if its language is added at the end of the list. Put anywhere else, it would make
// TableText answer with another language's texts from that place on.
#define TARN_TEXT_KO(id, name, en, de, fr, es, it, pt, nl, pl, cs, ru, el, tr, ja, zh, ko) ko "\0"
// All columns, in the order of TARN_TEXT_LANGUAGES, one string of
// TEXT_LANGUAGE_COUNT * TEXT_COUNT texts.
inline constexpr char kTextColumns[] =
    TARN_TEXTS(TARN_TEXT_EN) TARN_TEXTS(TARN_TEXT_DE) TARN_TEXTS(TARN_TEXT_FR) TARN_TEXTS(TARN_TEXT_ES)
        TARN_TEXTS(TARN_TEXT_IT) TARN_TEXTS(TARN_TEXT_PT) TARN_TEXTS(TARN_TEXT_NL) TARN_TEXTS(TARN_TEXT_PL)
            TARN_TEXTS(TARN_TEXT_CS) TARN_TEXTS(TARN_TEXT_RU) TARN_TEXTS(TARN_TEXT_EL) TARN_TEXTS(TARN_TEXT_TR)
                TARN_TEXTS(TARN_TEXT_JA) TARN_TEXTS(TARN_TEXT_ZH) TARN_TEXTS(TARN_TEXT_KO);

// The n-th NUL-ended string of such a list (n within it).
constexpr const char *NthText(const char *pList, uint32_t n) {
  // Each round skips one string, so n is the number of strings to pass over and counts from 0:
  // with n = 0 the loop is not entered and the list itself is the answer. For NthText(kTextNames,
  // 2) the first round passes "title", the second "cancel", and pList is left on "ok". Nothing
  // here knows how long the list is, so n has to be below the number of strings; in a constant
  // expression a larger one would be a compile error. After the loop n has wrapped around and must
  // not be used.
  while (n--) {
    while (*pList) ++pList;
    // The inner loop stops on the NUL, and this moves on to the first character of the next
    // string. Without it the following round would find the same NUL at once and get no further,
    // and the result would be an empty string for every n above 0. It also makes an empty string
    // count as one entry, so an empty text in a column would not shift the ones after it.
    ++pList;
  }
  // The result points into the list and is not a copy: it is ended by the string's own "\0", stays
  // valid as long as the list does, and is never to be freed. For the tables above that is the
  // whole life of the process. The walk starts from the front each time, so the cost grows with
  // the position: the last Korean text is reached after passing 779 others. That is the price of
  // storing no offsets, and it is paid once per text shown, unless the author has an own wording
  // for it.
  return pList;
}
// The text of an id in a language's column.
constexpr const char *TableText(uint32_t language, uint32_t id) {
  // The columns lie one behind the other, so a text's place is the full columns before it plus its
  // row: CANCEL in German is 1 * 52 + 1 = 53, "Abbrechen". Both arguments have to be in range, and
  // an id that is too large does not show as an error: TableText(0, 52) is the German title, not
  // an English text. FormatText therefore replaces an id of TEXT_COUNT or more by TEXT_TITLE
  // before it calls this, and UserLanguage returns only indexes below TEXT_LANGUAGE_COUNT. Another
  // caller has to keep to the same bounds.
  return NthText(kTextColumns, language * TEXT_COUNT + id);
}

#endif
