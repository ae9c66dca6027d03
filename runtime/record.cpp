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
//   path <entry>                  a Path entry the install added (path_entries.cpp)
//   path-new <entry>              the same, and the Path value was made for it
//   reg-key <HKCU|HKLM> <key path>               a registry key the install created
//   reg-value <HKCU|HKLM> <key> <name> <old> <ours>
//                                 a value it wrote: <old> "-" when there was
//                                 none, else "<type>:<hex of its bytes>";
//                                 <ours> "-", or the hex of what it wrote when
//                                 only that is to be taken back (registry_values.cpp)
//   file-type <.ext> <ProgID>     a file type it registered
//   shortcut <full path>          a shortcut (.lnk) the install made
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

// --- reading a record (the uninstaller's, or the one an upgrade replaces)
char *pRecordText;        // the whole record, on the process heap
uint32_t recordLength;

constexpr uint32_t kRecordLimit = 64u << 20;

// Reads the whole record; false when it is missing, too large or not one.
bool ReadRecordText(const WCHAR *pPath) {
  HANDLE h = CreateFileW(pPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0, size = GetFileSize(h, &high);
  bool ok = high == 0 && size != INVALID_FILE_SIZE && size < kRecordLimit;
  if (ok) pRecordText = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size + 1));
  DWORD got = 0;
  ok = ok && pRecordText && ReadFile(h, pRecordText, size, &got, nullptr) && got == size;
  CloseHandle(h);
  if (!ok) return false;
  recordLength = size;
  pRecordText[size] = 0;
  ScriptLine text = {pRecordText, recordLength}, first;
  const char *pCursor = text.p;
  if (!NextScriptLine(&pCursor, text.p + text.length, &first)) return false;
  if (first.length != sizeof TARN_RECORD_MAGIC - 1) return false;
  for (uint32_t i = 0; i < first.length; ++i)
    if (first.p[i] != TARN_RECORD_MAGIC[i]) return false;
  return true;
}

// One record line: its kind and its first field (the path, or for "key"
// the hive, then the path).
struct RecordLine {
  ScriptLine kind, field;
};

RecordLine SplitRecordLine(ScriptLine line) {
  RecordLine r = {{line.p, 0}, {line.p + line.length, 0}};
  uint32_t i = 0;
  while (i < line.length && line.p[i] != '\t') ++i;
  r.kind.length = i;
  if (i < line.length) r.field = {line.p + i + 1, line.length - i - 1};
  return r;
}

bool KindIs(ScriptLine kind, const char *pText) {
  uint32_t i = 0;
  for (; i < kind.length; ++i)
    if (pText[i] != kind.p[i]) return false;
  return pText[i] == 0;
}

// Reading the record backwards: the line that ends at *pEnd (its "\r\n"
// taken off), *pEnd moved before it; false once the first line was given
// (*pDone).  Start with *pEnd the record's length, *pDone whether it is 0.
bool LineBefore(uint32_t *pEnd, bool *pDone, ScriptLine *pLine) {
  if (*pDone) return false;
  uint32_t start = *pEnd;
  while (start > 0 && pRecordText[start - 1] != '\n') --start;
  *pLine = {pRecordText + start, *pEnd - start};
  while (pLine->length && (pLine->p[pLine->length - 1] == '\n' || pLine->p[pLine->length - 1] == '\r'))
    --pLine->length;
  *pDone = start == 0;
  *pEnd = start > 0 ? start - 1 : 0;
  return true;
}

// The record's lines of one kind, newest first, each given to pEach with
// its path in UTF-16; stops when pEach returns false (and returns false).
bool EachNewestFirst(const char *pKind, bool (*pEach)(const WCHAR *pPath)) {
  // Static: the stack of a library without stack probes stays small.
  static WCHAR path[TARN_SCRIPT_PATH_SIZE];
  uint32_t end = recordLength;
  bool done = end == 0;
  ScriptLine line;
  while (LineBefore(&end, &done, &line)) {
    RecordLine r = SplitRecordLine(line);
    if (KindIs(r.kind, pKind) && WidenText(path, TARN_SCRIPT_PATH_SIZE, r.field) && !pEach(path)) return false;
  }
  return true;
}

bool HasDoneLine() {
  const char *pCursor = pRecordText;
  ScriptLine line;
  bool done = false;
  while (NextScriptLine(&pCursor, pRecordText + recordLength, &line))
    if (line.length) done = KindIs(SplitRecordLine(line).kind, "done");
  return done;
}

bool WriteOldFolderLine(const WCHAR *pPath) {
  if (GetFileAttributesW(pPath) != INVALID_FILE_ATTRIBUTES) WriteFolderLine(pPath);
  return true;
}

}  // namespace

bool LoadRecord(const WCHAR *pPath) {
  FreeRecord();
  if (ReadRecordText(pPath) && HasDoneLine()) return true;
  FreeRecord();
  return false;
}

bool RecordLoaded() { return pRecordText != nullptr; }

void FreeRecord() {
  if (pRecordText) HeapFree(GetProcessHeap(), 0, pRecordText);
  pRecordText = nullptr;
  recordLength = 0;
}

bool EachRecordLine(bool newestFirst, bool (*pEach)(ScriptLine kind, ScriptLine fields)) {
  if (!pRecordText) return true;
  if (!newestFirst) {
    const char *pCursor = pRecordText;
    ScriptLine line;
    while (NextScriptLine(&pCursor, pRecordText + recordLength, &line)) {
      RecordLine r = SplitRecordLine(line);
      if (line.length && !pEach(r.kind, r.field)) return false;
    }
    return true;
  }
  uint32_t end = recordLength;
  bool done = end == 0;
  ScriptLine line;
  while (LineBefore(&end, &done, &line)) {
    RecordLine r = SplitRecordLine(line);
    if (line.length && !pEach(r.kind, r.field)) return false;
  }
  return true;
}

bool RecordIsOpen() { return hRecord != INVALID_HANDLE_VALUE; }
void RecordText(const char *pText) { WriteText(pText); }
void RecordBytes(ScriptLine text) { WriteBytes(text.p, text.length); }
void RecordWideText(const WCHAR *pText) { WriteWide(pText); }

void RecordHex(const BYTE *p, uint32_t n) {
  static char chunk[512];
  static const char kDigits[] = "0123456789abcdef";
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    chunk[used++] = kDigits[p[i] >> 4];
    chunk[used++] = kDigits[p[i] & 15];
    if (used == sizeof chunk) {
      WriteBytes(chunk, used);
      used = 0;
    }
  }
  WriteBytes(chunk, used);
}

bool EachRecordPath(const char *pKind, bool newestFirst, bool (*pEach)(const WCHAR *pPath)) {
  if (!pRecordText) return true;
  if (newestFirst) return EachNewestFirst(pKind, pEach);
  static WCHAR path[TARN_SCRIPT_PATH_SIZE];
  const char *pCursor = pRecordText;
  ScriptLine line;
  while (NextScriptLine(&pCursor, pRecordText + recordLength, &line)) {
    RecordLine r = SplitRecordLine(line);
    if (KindIs(r.kind, pKind) && WidenText(path, TARN_SCRIPT_PATH_SIZE, r.field) && !pEach(path)) return false;
  }
  return true;
}

bool PathInside(const WCHAR *pPath, const WCHAR *pFolder) {
  uint32_t n = WideLength(pFolder);
  if (WideLength(pPath) <= n + 1 || pPath[n] != L'\\' ||
      CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, pPath, static_cast<int>(n), pFolder, static_cast<int>(n)) !=
          CSTR_EQUAL)
    return false;
  // A record is read from a file: "." and ".." components, "/" and ":"
  // would lead elsewhere.
  const WCHAR *pPart = pPath + n + 1;
  for (const WCHAR *p = pPart;; ++p) {
    if (*p == L'/' || *p == L':') return false;
    if (*p != L'\\' && *p != 0) continue;
    uint32_t length = static_cast<uint32_t>(p - pPart);
    if (length == 0 || (pPart[0] == L'.' && (length == 1 || (length == 2 && pPart[1] == L'.')))) return false;
    if (*p == 0) return true;
    pPart = p + 1;
  }
}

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
  // An upgrade's record keeps the folders the first install made (those
  // still there), oldest first, so that an uninstall removes them too.
  EachRecordPath("folder", false, WriteOldFolderLine);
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

void RecordPathEntry(const WCHAR *pEntry, bool newValue) { WriteLine(newValue ? "path-new" : "path", pEntry); }

void RecordShortcut(const WCHAR *pPath) { WriteLine(TARN_SCRIPT_SHORTCUT, pPath); }

void CloseRecord(bool done) {
  if (hRecord == INVALID_HANDLE_VALUE) return;
  if (done) WriteText("done\r\n");
  CloseHandle(hRecord);
  hRecord = INVALID_HANDLE_VALUE;
}
