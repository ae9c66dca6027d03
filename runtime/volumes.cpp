// volumes.cpp - DiskPrompt: keeping the stub's reads on the right file of
// a package that is split over several volumes, and asking for a volume
// that is not where it should be.
//
// The stub calls DiskPrompt whenever a read of hDataFile yields nothing,
// and also with (0, 0) each time the decoder looks ahead past a member's
// last Deflate byte.  After a 0 answer it seeks hDataFile to
// ReadPos - VolumeBase.  ReadPos counts only the Deflate bytes the stub has
// read through its buffer, not the member framing and CRC trailers it read
// directly, so it is not the file position.  Hence:
//   - while the open file still has bytes, the answer is 0 with VolumeBase
//     set so that the seek lands exactly where the file stands;
//   - when it is exhausted, the next volume from the script is opened and
//     its base (the ReadPos at which its bytes begin) goes to VolumeBase;
//   - with no further volume the answer is 1.
#include "runtime/runtime.h"

namespace {

enum { IDC_PROMPT_TEXT = 100, IDC_PROMPT_FOLDER = 101 };

// What a volume found is instead of the one wanted (a text), and the
// prompt's note: its path, a line break, that text and two line breaks.
constexpr uint32_t kWhySize = TARN_TEXT_LIMIT + 2 * 10 + 1;
constexpr uint32_t kNoteSize = TARN_SCRIPT_PATH_SIZE + kWhySize + 4;

// Where continuation volumes are looked for: the package's folder at
// first, then whatever folder the user last gave.
WCHAR volumeFolder[TARN_SCRIPT_PATH_SIZE];

struct PromptData {
  const WCHAR *pName;
  const WCHAR *pNote;  // why the last look failed, or 0
  WCHAR *pFolder;
};

// An in-memory dialog template: DLGTEMPLATE, menu, class, title, font,
// then each DLGITEMTEMPLATE on a 4-byte boundary with its class atom,
// title and creation-data size.  The message, the folder and the texts in
// the user's language are set at WM_INITDIALOG.
struct TemplateWriter {
  WORD *p;
  void Word(WORD w) { *p++ = w; }
  void Dword(DWORD d) { Word(LOWORD(d)); Word(HIWORD(d)); }
  void Text(const char *s) {
    do Word(static_cast<unsigned char>(*s)); while (*s++);
  }
  void Align() {
    if (reinterpret_cast<uintptr_t>(p) & 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
            const char *pTitle = "") {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x)); Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx)); Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF); Word(atom);
    Text(pTitle);
    Word(0);  // no creation data
  }
};

const DLGTEMPLATE *BuildPromptTemplate(DWORD *pBuffer) {
  TemplateWriter w = {reinterpret_cast<WORD *>(pBuffer)};
  w.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  w.Dword(0);
  w.Word(4);  // items
  w.Word(0); w.Word(0); w.Word(240); w.Word(116);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text("Next disk");
  w.Word(8);
  w.Text("MS Shell Dlg");
  w.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 226, 60, IDC_PROMPT_TEXT, 0x0082);
  w.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 72, 226, 12, IDC_PROMPT_FOLDER, 0x0081);
  w.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 127, 94, 50, 14, IDOK, 0x0080, "OK");
  w.Item(BS_PUSHBUTTON | WS_TABSTOP, 183, 94, 50, 14, IDCANCEL, 0x0080, "Cancel");
  return reinterpret_cast<const DLGTEMPLATE *>(pBuffer);
}

// Puts the prompt just below the progress window, so that both can be
// seen, as long as it stays on the screen; else it stays centred.
void PlaceBelowOwner(HWND hDlg) {
  HWND hOwner = GetWindow(hDlg, GW_OWNER);
  if (!hOwner || hOwner != State.hProgressWnd) return;
  RECT owner, self;
  GetWindowRect(hOwner, &owner);
  GetWindowRect(hDlg, &self);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = (owner.left + owner.right - width) / 2;
  int y = owner.bottom + 8;
  if (x < 0 || y + height > GetSystemMetrics(SM_CYSCREEN)) return;
  SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK PromptProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const PromptData *pData = reinterpret_cast<const PromptData *>(lParam);
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      // The note (a wrong volume's path and what it is), then the request.
      static WCHAR text[kNoteSize + TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE];
      const uint32_t size = sizeof text / sizeof text[0];
      CopyWide(text, size, pData->pNote);
      uint32_t n = WideLength(text);
      FormatText(text + n, size - n, TEXT_DISK_PROMPT, pData->pName);
      SetDlgItemTextW(hDlg, IDC_PROMPT_TEXT, text);
      FormatText(text, size, TEXT_DISK_PROMPT_TITLE);
      SetWindowTextW(hDlg, text);
      FormatText(text, size, TEXT_OK);
      SetDlgItemTextW(hDlg, IDOK, text);
      FormatText(text, size, TEXT_CANCEL);
      SetDlgItemTextW(hDlg, IDCANCEL, text);
      SetDlgItemTextW(hDlg, IDC_PROMPT_FOLDER, pData->pFolder);
      SendDlgItemMessageW(hDlg, IDC_PROMPT_FOLDER, EM_LIMITTEXT, TARN_SCRIPT_PATH_SIZE - 2, 0);
      PlaceBelowOwner(hDlg);
      // A close command on the stub's windows arrives through this modal
      // loop; the timer notices it and ends the prompt once confirmed.
      SetTimer(hDlg, 1, 200, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (State.pContext->Cancel && !State.cancelConfirmed) {
        State.pContext->Cancel = 0;
        RequestCancel();
      }
      if (State.pContext->Cancel) EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        PromptData *pData = reinterpret_cast<PromptData *>(GetWindowLongPtrW(hDlg, DWLP_USER));
        GetDlgItemTextW(hDlg, IDC_PROMPT_FOLDER, pData->pFolder, TARN_SCRIPT_PATH_SIZE);
        EndDialog(hDlg, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        if (RequestCancel()) EndDialog(hDlg, IDCANCEL);
      }
      return TRUE;
  }
  return FALSE;
}

// Asks for the folder holding the volume; false when the user cancelled
// (or the run was cancelled meanwhile).  pFolder is updated on OK.
bool AskForVolume(const WCHAR *pName, const WCHAR *pNote, WCHAR *pFolder) {
  DWORD buffer[256];
  PromptData data = {pName, pNote, pFolder};
  HWND hOwner = State.hProgressWnd ? State.hProgressWnd : State.pContext->hMainWnd;
  INT_PTR answer = DialogBoxIndirectParamW(hRuntimeInstance, BuildPromptTemplate(buffer), hOwner,
                                           PromptProc, reinterpret_cast<LPARAM>(&data));
  return answer == IDOK && !State.pContext->Cancel;
}

// The package file's path in UTF-16.  The stub holds it in the ANSI code
// page, as GetModuleFileNameA or the command line gave it, which cannot
// spell a folder outside that code page ("?" or a best-fit letter stands
// in).  When the data file is the program itself (its module name, made
// ANSI, is the stub's path), the module's own UTF-16 name is taken.
void PackagePath(WCHAR *pOut) {
  pOut[0] = 0;
  const char *pPath = State.pContext->pDataPath;
  if (!pPath) return;
  int n = 0;
  while (n < int(TARN_SCRIPT_PATH_SIZE) - 1 && pPath[n]) ++n;
  DWORD units = GetModuleFileNameW(nullptr, pOut, TARN_SCRIPT_PATH_SIZE);
  if (units > 0 && units < TARN_SCRIPT_PATH_SIZE) {
    char ansi[2 * TARN_SCRIPT_PATH_SIZE];
    int bytes = WideCharToMultiByte(CP_ACP, 0, pOut, int(units), ansi, int(sizeof ansi), nullptr, nullptr);
    bool same = bytes == n;
    for (int i = 0; same && i < n; ++i) same = ansi[i] == pPath[i];
    if (same) return;
  }
  int w = MultiByteToWideChar(CP_ACP, 0, pPath, n, pOut, TARN_SCRIPT_PATH_SIZE - 1);
  pOut[w > 0 ? w : 0] = 0;
}

// The folder of the package file, with its trailing separator.
void PackageFolder(WCHAR *pOut) {
  PackagePath(pOut);
  const_cast<WCHAR *>(WideFileName(pOut))[0] = 0;
}

// Case-insensitive comparison of two stretches of text.
bool SameText(const WCHAR *a, uint32_t an, const WCHAR *b, uint32_t bn) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, static_cast<int>(an), b,
                        static_cast<int>(bn)) == CSTR_EQUAL;
}

// The index of the last "." of a name, or n when it has none.
uint32_t LastDot(const WCHAR *pName, uint32_t n) {
  for (uint32_t i = n; i > 0; --i)
    if (pName[i - 1] == L'.') return i - 1;
  return n;
}

// The names the volume is looked for under, best first.  The script names
// it after the package as built ("setup.w02" beside "setup.exe"); a
// package renamed with its volumes ("App-1.0.exe", "App-1.0.w02") is found
// by the package's actual name in place of the script's stem.
uint32_t VolumeCandidates(ScriptLine scriptName, WCHAR (*pNames)[TARN_SCRIPT_PATH_SIZE]) {
  if (!WidenLine(pNames[1], TARN_SCRIPT_PATH_SIZE, scriptName)) return 0;
  WCHAR package[TARN_SCRIPT_PATH_SIZE];
  PackagePath(package);
  const WCHAR *pPackage = WideFileName(package);
  uint32_t packageLength = WideLength(pPackage);
  uint32_t packageStem = LastDot(pPackage, packageLength);
  const WCHAR *pScript = pNames[1];
  uint32_t scriptLength = WideLength(pScript);
  uint32_t scriptStem = LastDot(pScript, scriptLength);
  // The script's name follows the package's when its stem is the package's
  // name ("setup.exe.w02") or the package's stem ("setup.w02").
  bool follows = packageLength == 0 || scriptStem == scriptLength ||
                 SameText(pScript, scriptStem, pPackage, packageLength) ||
                 SameText(pScript, scriptStem, pPackage, packageStem);
  if (follows || packageStem + (scriptLength - scriptStem) >= TARN_SCRIPT_PATH_SIZE) {
    CopyWide(pNames[0], TARN_SCRIPT_PATH_SIZE, pNames[1]);
    return 1;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < packageStem; ++i) pNames[0][n++] = pPackage[i];
  for (uint32_t i = scriptStem; i < scriptLength; ++i) pNames[0][n++] = pScript[i];
  pNames[0][n] = 0;
  return 2;
}

// Joins folder and file name into pPath; false when it does not fit.
bool JoinFolder(const WCHAR *pFolder, const WCHAR *pName, WCHAR *pPath) {
  CopyWide(pPath, TARN_SCRIPT_PATH_SIZE, pFolder);
  uint32_t n = WideLength(pPath);
  if (n > 0 && pPath[n - 1] != L'\\' && pPath[n - 1] != L'/') {
    if (n + 1 >= TARN_SCRIPT_PATH_SIZE) return false;
    pPath[n++] = L'\\';
  }
  if (n + WideLength(pName) >= TARN_SCRIPT_PATH_SIZE) return false;
  CopyWide(pPath + n, TARN_SCRIPT_PATH_SIZE - n, pName);
  return true;
}

HFILE OpenVolume(const WCHAR *pFolder, const WCHAR *pName, WCHAR *pPath) {
  if (!JoinFolder(pFolder, pName, pPath)) return HFILE_ERROR;
  HANDLE h = CreateFileW(pPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // On the NT family a file handle is what the stub's _l calls take.
  return h == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}

// Stops the member for good: the stub would otherwise ask again for every
// byte it still wants.
int32_t GiveUp(bool *pReason) {
  *pReason = true;
  State.pContext->Cancel = 1;
  State.cancelConfirmed = true;
  return 1;
}

// The head of a volume, for its identity (static: the stack stays small).
uint8_t volumeHead[TARN_VOLUME_ID_BYTES];
// Why the last volume looked at was not the one wanted, for the failure
// box, and with its path for the prompt.
WCHAR wrongNote[kWhySize];
WCHAR promptNote[kNoteSize];

uint32_t Crc32(const uint8_t *p, uint32_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Which volume of the package the open file is by its "volume-id" lines
// (its length and the CRC-32 of its head): its number, or 0 when it is none
// of them (another package's volume, or damaged).
uint32_t IdentifyVolume(HFILE hVolume, LONG length) {
  if (length <= 0) return 0;
  uint32_t head = static_cast<uint32_t>(length) < TARN_VOLUME_ID_BYTES ? static_cast<uint32_t>(length)
                                                                         : TARN_VOLUME_ID_BYTES;
  _llseek(hVolume, 0, FILE_BEGIN);
  if (_lread(hVolume, volumeHead, head) != head) return 0;
  uint32_t crc = Crc32(volumeHead, head);
  for (uint32_t k = 2; k < State.info.volumeIdCount + 2; ++k) {
    VolumeId id;
    if (FindVolumeId(State.script, k, &id) && id.length == static_cast<uint32_t>(length) &&
        id.crc == crc)
      return k;
  }
  return 0;
}

// True when the open file is the volume wanted; else wrongNote says what
// it is.  Without volume-id lines (an older package) any file passes.
bool IsWantedVolume(HFILE hVolume) {
  if (State.info.volumeIdCount == 0) return true;
  uint32_t wanted = State.volumeIndex + 2;
  uint32_t found = IdentifyVolume(hVolume, _llseek(hVolume, 0, FILE_END));
  if (found == wanted) return true;
  if (found)
    FormatText(wrongNote, kWhySize, TEXT_VOLUME_OTHER_NUMBER, nullptr, nullptr, found, wanted);
  else
    FormatText(wrongNote, kWhySize, TEXT_VOLUME_UNKNOWN, nullptr, nullptr, wanted);
  return false;
}

int32_t OpenNextVolume() {
  StubContext *pContext = State.pContext;
  ScriptEntry volume;
  if (State.volumeIndex >= State.info.volumeCount ||
      !FindScriptEntry(State.script, TARN_SCRIPT_VOLUME, State.volumeIndex, &volume)) {
    // Past the last byte of the last volume.  Harmless for a look-ahead;
    // when the member still wants bytes the decoder reports damaged data.
    return 1;
  }
  if (!volumeFolder[0]) PackageFolder(volumeFolder);
  WCHAR names[2][TARN_SCRIPT_PATH_SIZE];
  uint32_t nameCount = VolumeCandidates(volume.name, names);
  if (nameCount == 0) return GiveUp(&State.volumeMissing);
  CopyWide(State.volumeWanted, TARN_SCRIPT_PATH_SIZE, names[0]);

  HFILE hVolume = HFILE_ERROR;
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  for (;;) {
    // Each name the volume may have; a file of that name that is another
    // volume (swapped disks) or no volume of ours is passed over.
    WCHAR wrongPath[TARN_SCRIPT_PATH_SIZE];
    bool wrong = false;
    for (uint32_t i = 0; hVolume == HFILE_ERROR && i < nameCount; ++i) {
      hVolume = OpenVolume(volumeFolder, names[i], path);
      if (hVolume != HFILE_ERROR && !IsWantedVolume(hVolume)) {
        _lclose(hVolume);
        hVolume = HFILE_ERROR;
        CopyWide(wrongPath, TARN_SCRIPT_PATH_SIZE, path);
        wrong = true;
      }
    }
    if (hVolume != HFILE_ERROR) break;
    if (wrong) {
      // "<path>\n<what it is>\n\n", each part whole (kNoteSize holds them).
      CopyWide(promptNote, kNoteSize, wrongPath);
      CopyWide(promptNote + WideLength(promptNote), 2, L"\n");
      CopyWide(promptNote + WideLength(promptNote), kWhySize, wrongNote);
      CopyWide(promptNote + WideLength(promptNote), 3, L"\n\n");
    }
    if (pContext->Silent) {
      if (wrong) {
        SetFailure(wrongPath, wrongNote, 0);
        return GiveUp(&State.volumeWrong);
      }
      JoinFolder(volumeFolder, names[0], path);
      SetFailure(path, TEXT_VOLUME_NOT_FOUND, 0);
      return GiveUp(&State.volumeMissing);
    }
    if (!AskForVolume(names[0], wrong ? promptNote : nullptr, volumeFolder))
      return GiveUp(&State.promptCancelled);
  }

  // The volume must hold the position the stub will seek to.
  LONG length = _llseek(hVolume, 0, FILE_END);
  uint32_t offset = pContext->ReadPos - volume.number;
  if (length < 0 || volume.number > pContext->ReadPos || offset > static_cast<uint32_t>(length)) {
    _lclose(hVolume);
    SetFailure(path, TEXT_VOLUME_NOT_OURS, 0);
    return GiveUp(&State.volumeMismatch);
  }
  // Volumes after the first are ours to close; the package file is the
  // stub's.
  if (State.volumeIndex > 0) _lclose(pContext->hDataFile);
  pContext->hDataFile = hVolume;
  pContext->VolumeBase = volume.number;
  ++State.volumeIndex;
  return 0;
}

}  // namespace

void ResetVolumes() {
  State.volumeIndex = 0;
  State.volumeMissing = State.volumeMismatch = State.volumeWrong = State.promptCancelled = false;
  volumeFolder[0] = 0;
}

extern "C" __declspec(dllexport) int32_t WINAPI DiskPrompt(int32_t remaining, int32_t wanted) {
  (void)remaining;
  (void)wanted;
  StubContext *pContext = State.pContext;
  if (!pContext) return 1;
  if (State.volumeMissing || State.volumeMismatch || State.volumeWrong || State.promptCancelled)
    return 1;
  HFILE hData = pContext->hDataFile;
  LONG position = _llseek(hData, 0, FILE_CURRENT);
  LONG length = position >= 0 ? _llseek(hData, 0, FILE_END) : -1;
  if (position >= 0) _llseek(hData, position, FILE_BEGIN);
  if (position >= 0 && length > position) {
    // Still data here (the look-ahead at a member's end, or the framing
    // that follows it): keep reading this file where it stands.
    pContext->VolumeBase = pContext->ReadPos - static_cast<uint32_t>(position);
    return 0;
  }
  return OpenNextVolume();
}
