// log.cpp - /LOG=FILE: one UTF-8 line per action of the run, written as it
// goes, and last the result.  Fields are separated by one tab, lines end
// in "\r\n" (runtime/README.md lists the actions):
//
//   <action> TAB <path or key> [TAB <value name>]
//   result TAB <exit code> TAB <its meaning>
#include "runtime/runtime.h"

namespace {

HANDLE hLog = INVALID_HANDLE_VALUE;
WCHAR logPath[TARN_SCRIPT_PATH_SIZE];
bool logWanted;

void Write(const char *p, uint32_t n) {
  DWORD written;
  if (hLog != INVALID_HANDLE_VALUE && n) WriteFile(hLog, p, n, &written, nullptr);
}

void WriteText(const char *p) {
  uint32_t n = 0;
  while (p[n]) ++n;
  Write(p, n);
}

void WriteWide(const WCHAR *p) {
  static char utf8[TARN_SCRIPT_PATH_SIZE * 3 + 8];
  int n = WideCharToMultiByte(CP_UTF8, 0, p, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n > 1) Write(utf8, static_cast<uint32_t>(n - 1));
}

const char *Meaning(uint32_t code) {
  switch (code) {
    case EXIT_DONE: return "done";
    case EXIT_SCRIPT: return "the installation data's script cannot be used";
    case EXIT_FOLDER: return "a folder could not be created";
    case EXIT_CREATE: return "a file could not be created";
    case EXIT_DAMAGED: return "the installation data is damaged";
    case EXIT_WRITE: return "a write fell short (disk full)";
    case EXIT_CANCELLED: return "cancelled";
    case EXIT_VOLUME: return "a volume is missing or wrong";
    case EXIT_REGISTER: return "the product could not be registered";
    case EXIT_IN_USE: return "a file to remove is in use";
    case EXIT_RECORD: return "the record of the installation is missing or damaged";
    case EXIT_DOWNGRADE: return "a newer version is installed";
  }
  return "the script's exit value";
}

}  // namespace

void ReadLogSwitch(const char *p) {
  static const char kSwitch[] = "/LOG=";
  for (uint32_t i = 0; i < sizeof kSwitch - 1; ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSwitch[i]) return;
  }
  // The name runs to the next blank, or between quotes.
  const char *pName = p + sizeof kSwitch - 1;
  char end = ' ';
  if (*pName == '"') {
    end = '"';
    ++pName;
  }
  uint32_t n = 0;
  while (pName[n] && pName[n] != end) ++n;
  logWanted = true;
  logPath[0] = 0;
  if (n == 0 || n >= TARN_SCRIPT_PATH_SIZE) return;
  int units = MultiByteToWideChar(CP_ACP, 0, pName, static_cast<int>(n), logPath, TARN_SCRIPT_PATH_SIZE - 1);
  logPath[units > 0 ? units : 0] = 0;
}

bool OpenLog() {
  if (!logWanted) return true;
  if (logPath[0])
    hLog = CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (hLog != INVALID_HANDLE_VALUE) return true;
  SetFailure(logPath, nullptr, logPath[0] ? GetLastError() : 0);
  return false;
}

void LogAction(const char *pAction, const WCHAR *pObject, const WCHAR *pValue) {
  if (hLog == INVALID_HANDLE_VALUE) return;
  WriteText(pAction);
  WriteText("\t");
  WriteWide(pObject);
  if (pValue) {
    WriteText("\t");
    WriteWide(pValue);
  }
  WriteText("\r\n");
}

void CloseLog(uint32_t result) {
  if (hLog == INVALID_HANDLE_VALUE) return;
  char number[16];
  wsprintfA(number, "%u", result);
  WriteText("result\t");
  WriteText(number);
  WriteText("\t");
  WriteText(Meaning(result));
  WriteText("\r\n");
  CloseHandle(hLog);
  hLog = INVALID_HANDLE_VALUE;
}
