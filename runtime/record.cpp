// record.cpp - the record of what an install put on the machine, written
// as the install goes, beside the uninstaller in the target folder
// (TARN_RECORD_NAME).  The uninstaller and an upgrade read it.  UTF-8
// lines ending in "\r\n", fields separated by one tab:
//
//   tarn-record 1
//   product <id> <user|machine>
//   folder <full path>            a folder the install created
//   file <full path>              a file the install wrote
//   key <HKCU|HKLM> <key path>    the registration
//   done                          the install finished (last line)
//
// The record is itself an output of the run: an earlier one is set aside
// like any replaced file, so a failed run leaves the old record (and a
// failed first install none at all).
#include "runtime/runtime.h"

namespace {

HANDLE hRecord = INVALID_HANDLE_VALUE;
WCHAR recordPath[TARN_SCRIPT_PATH_SIZE];

void WriteBytes(const char *p, uint32_t n) {
  DWORD written;
  if (hRecord != INVALID_HANDLE_VALUE && n) WriteFile(hRecord, p, n, &written, nullptr);
}

void WriteText(const char *p) {
  uint32_t n = 0;
  while (p[n]) ++n;
  WriteBytes(p, n);
}

void WriteWide(const WCHAR *p) {
  // Static: the stack of a library without stack probes stays small.
  static char utf8[TARN_SCRIPT_PATH_SIZE * 3];
  int n = WideCharToMultiByte(CP_UTF8, 0, p, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n > 1) WriteBytes(utf8, static_cast<uint32_t>(n - 1));
}

void WriteScriptText(ScriptLine text) { WriteBytes(text.p, text.length); }

void WriteLine(const char *pKind, const WCHAR *pPath) {
  if (hRecord == INVALID_HANDLE_VALUE) return;
  WriteText(pKind);
  WriteText("\t");
  WriteWide(pPath);
  WriteText("\r\n");
}

void WriteFolderLine(const WCHAR *pPath) { WriteLine("folder", pPath); }

}  // namespace

bool RecordPath(const WCHAR *pFolder, WCHAR *pOut) {
  CopyWide(pOut, TARN_SCRIPT_PATH_SIZE, pFolder);
  ScriptLine name = {TARN_RECORD_NAME, sizeof TARN_RECORD_NAME - 1};
  return JoinWide(pOut, name);
}

bool OpenRecord() {
  if (!State.info.productId.p) return true;
  if (!RecordPath(State.target, recordPath) || !SetAsideExisting(recordPath)) return false;
  hRecord = CreateFileW(recordPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hRecord == INVALID_HANDLE_VALUE) {
    SetFailure(recordPath, nullptr, GetLastError());
    return false;
  }
  if (!NoteCreated(recordPath)) {
    CloseHandle(hRecord);
    hRecord = INVALID_HANDLE_VALUE;
    return false;
  }
  WriteText(TARN_RECORD_MAGIC);
  WriteText("\r\nproduct\t");
  WriteScriptText(State.info.productId);
  WriteText(State.info.userScope ? "\tuser\r\n" : "\tmachine\r\n");
  // The folders made before the record could be (the target's chain).
  ListMadeFolders(WriteFolderLine);
  return true;
}

void RecordFolder(const WCHAR *pPath) { WriteFolderLine(pPath); }

void RecordFile(const WCHAR *pPath) {
  if (hRecord != INVALID_HANDLE_VALUE && lstrcmpiW(pPath, recordPath) == 0) return;
  WriteLine("file", pPath);
}

void RecordKey(const WCHAR *pKeyPath) {
  if (hRecord == INVALID_HANDLE_VALUE) return;
  WriteText(State.info.userScope ? "key\tHKCU\t" : "key\tHKLM\t");
  WriteWide(pKeyPath);
  WriteText("\r\n");
}

void CloseRecord(bool done) {
  if (hRecord == INVALID_HANDLE_VALUE) return;
  if (done) WriteText("done\r\n");
  CloseHandle(hRecord);
  hRecord = INVALID_HANDLE_VALUE;
}
