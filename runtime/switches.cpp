// switches.cpp - what the command line asks of the runtime, and the folder
// it installs into.
//
// The stub reads /S and /M4, and only as the first argument; the runtime
// reads the rest of the argument tail it is handed:
//   /?          the list of switches in a box; nothing is installed
//   /D=FOLDER   install into FOLDER; the last argument: it runs to the end
//               of the command line, may hold blanks and is not quoted
// The target, the script's or the one /D= gives, may hold environment
// variables (%ProgramFiles%\My App), expanded here, at install time.
#include "runtime/runtime.h"

namespace {

bool IsSwitch(const char *p, char letter) {
  return p[0] == '/' && (p[1] == letter || p[1] == letter + 32);
}

// Where /D= starts in a wide command line's argument tail, or 0.  The
// program name is skipped as the stub skips it: quoted, or up to a blank.
const WCHAR *FindWideFolderSwitch(const WCHAR *p) {
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ') ++p;
  }
  bool atStart = true;
  for (; *p; ++p) {
    if (atStart && p[0] == L'/' && (p[1] == L'D' || p[1] == L'd') && p[2] == L'=') return p + 3;
    atStart = *p == L' ';
  }
  return nullptr;
}

// The folder /D= names, from the wide command line, so that a name outside
// the ANSI code page arrives intact; the tail's own text in that code page
// otherwise.  It ends at the end of the line, or where the stub cut off its
// data-location argument (0x7F); trailing blanks and one pair of quotes
// around it are dropped.  A folder longer than the path buffer holds is
// not cut short: it is marked too long (its start kept, for the message).
void TakeFolderSwitch(const char *pAnsiValue) {
  WCHAR *pOut = State.target;
  const WCHAR *pWide = FindWideFolderSwitch(GetCommandLineW());
  uint32_t n = 0;
  if (pWide) {
    while (pWide[n] && pWide[n] != 0x7F) ++n;
    while (n > 0 && pWide[n - 1] == L' ') --n;
    if (n >= 2 && pWide[0] == L'"' && pWide[n - 1] == L'"') {
      ++pWide;
      n -= 2;
    }
    if (n >= TARN_SCRIPT_PATH_SIZE) {
      State.targetTooLong = true;
      n = TARN_SCRIPT_PATH_SIZE - 1;
    }
    for (uint32_t i = 0; i < n; ++i) pOut[i] = pWide[i];
    pOut[n] = 0;
  } else {
    int length = 0;
    while (pAnsiValue[length]) ++length;
    while (length > 0 && pAnsiValue[length - 1] == ' ') --length;
    if (length >= 2 && pAnsiValue[0] == '"' && pAnsiValue[length - 1] == '"') {
      ++pAnsiValue;
      length -= 2;
    }
    int w = length ? MultiByteToWideChar(CP_ACP, 0, pAnsiValue, length, pOut, TARN_SCRIPT_PATH_SIZE - 1) : 0;
    if (length && w <= 0) State.targetTooLong = true;  // it did not fit
    n = w > 0 ? static_cast<uint32_t>(w) : 0;
    pOut[n] = 0;
  }
  State.targetGiven = true;
}

// A full path: "X:\..." or "\\server\share..." (the rule the tool applies).
bool IsFullPath(const WCHAR *p) { return IsFullPathText(p, WideLength(p)); }

// True when a "%NAME%" is left after expansion: a variable that is not set.
bool HasUnsetVariable(const WCHAR *p) {
  for (; *p; ++p) {
    if (*p != L'%') continue;
    const WCHAR *q = p + 1;
    while (*q && *q != L'%' && *q != L'\\' && *q != L'/') ++q;
    if (*q == L'%' && q > p + 1) return true;
  }
  return false;
}

bool HasWideControlCharacter(const WCHAR *p) {
  for (; *p; ++p)
    if (*p < 0x20) return true;
  return false;
}

bool TargetProblem(TextId why) {
  SetFailure(State.target, why, 0);
  return false;
}

}  // namespace

void ReadSwitches(const char *pArgTail) {
  if (!pArgTail) return;
  bool atStart = true;
  for (const char *p = pArgTail; *p; ++p) {
    if (atStart && IsSwitch(p, 'D') && p[2] == '=') {
      TakeFolderSwitch(p + 3);
      return;  // the rest of the line is the folder
    }
    if (atStart && p[0] == '/' && p[1] == '?' && (p[2] == ' ' || p[2] == 0)) State.helpWanted = true;
    if (atStart) ReadUpgradeSwitch(p);
    if (atStart) ReadLogSwitch(p);    
    if (atStart) ReadRestartSwitch(p);
    atStart = *p == ' ';
  }
}

bool SettleTarget() {
  WCHAR given[TARN_SCRIPT_PATH_SIZE];
  if (State.targetTooLong) return TargetProblem(TEXT_FOLDER_TOO_LONG);
  if (State.targetGiven) {
    CopyWide(given, TARN_SCRIPT_PATH_SIZE, State.target);
  } else if (!WidenLine(given, TARN_SCRIPT_PATH_SIZE, State.info.target)) {
    FormatText(State.target, TARN_SCRIPT_PATH_SIZE, TEXT_SCRIPT_TARGET);
    return TargetProblem(TEXT_FOLDER_NOT_TEXT);
  }
  bool expands = false;
  for (const WCHAR *p = given; *p; ++p) expands |= *p == L'%';
  DWORD n = ExpandEnvironmentStringsW(given, State.target, TARN_SCRIPT_PATH_SIZE);
  if (n == 0 || n > TARN_SCRIPT_PATH_SIZE) {
    CopyWide(State.target, TARN_SCRIPT_PATH_SIZE, given);
    return TargetProblem(TEXT_FOLDER_TOO_LONG);
  }
  if (State.target[0] == 0) return TargetProblem(TEXT_NO_FOLDER);
  if (HasWideControlCharacter(State.target))
    return TargetProblem(TEXT_FOLDER_CONTROL);
  if (expands && HasUnsetVariable(State.target))
    return TargetProblem(TEXT_FOLDER_UNSET_VARIABLE);
  // The script's own target was checked when the package was built (older
  // packages may name a relative one, which stays relative); a folder
  // from the command line or from a variable must be a full path.
  if ((State.targetGiven || expands) && !IsFullPath(State.target))
    return TargetProblem(TEXT_FOLDER_NOT_FULL);
  // Every output path must fit, counted in UTF-16 units as Windows does.
  for (uint32_t i = 0; i < State.info.outputCount; ++i) {
    WCHAR path[TARN_SCRIPT_PATH_SIZE];
    CopyWide(path, TARN_SCRIPT_PATH_SIZE, State.target);
    if (!JoinWide(path, State.plan.pOutputs[i].name))
      return TargetProblem(TEXT_FOLDER_TOO_LONG_FOR_FILES);
  }
  return true;
}

void ShowHelp() {
  if (State.pContext->Silent) return;
  WCHAR target[TARN_SCRIPT_PATH_SIZE];
  if (!State.info.target.p || !WidenLine(target, TARN_SCRIPT_PATH_SIZE, State.info.target))
    FormatText(target, TARN_SCRIPT_PATH_SIZE, TEXT_HELP_NO_TARGET);
  static WCHAR text[TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE];
  FormatText(text, sizeof text / sizeof text[0], TEXT_HELP, target);
  WCHAR title[256];
  GetTitle(title, 256);
  MessageBoxW(State.pContext->hMainWnd, text, title, MB_OK | MB_ICONINFORMATION);
}
