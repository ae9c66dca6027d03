// command.cpp - the follow-up command, made safe to hand to the stub.
//
// The stub starts the command with WinExec, which would search for an
// unquoted program word by word ("C:\Program Files\A\a.exe" runs a
// C:\Program.exe) and look beside the package first for a bare name.  So
// the command is rebuilt here: its program, with `{app}` standing for the
// install folder and its environment variables expanded, must be a full
// path, or a bare name of a file in the system folder, which it is turned
// into; it is quoted, and the rest follows, expanded the same way.  The
// whole is converted to the ANSI code page WinExec takes; a command that
// cannot be made so, or does not fit the stub's buffer, is not run.
#include "runtime/runtime.h"

namespace {

constexpr uint32_t kRoom = 1024;  // units; more than any command can grow to and still fit

bool Append(WCHAR *pOut, uint32_t size, const WCHAR *pText, uint32_t count) {
  uint32_t at = WideLength(pOut);
  if (at + count + 1 > size) return false;
  for (uint32_t i = 0; i < count; ++i) pOut[at + i] = pText[i];
  pOut[at + count] = 0;
  return true;
}

// The UTF-8 part, `{app}` replaced by the install folder and its
// environment variables expanded, into pOut of kRoom units.
bool ExpandPart(WCHAR *pOut, ScriptLine part) {
  static WCHAR wide[TARN_COMMAND_SIZE], replaced[kRoom];
  pOut[0] = replaced[0] = 0;
  if (!part.length) return true;
  if (!WidenText(wide, TARN_COMMAND_SIZE, part)) return false;
  const uint32_t tag = sizeof TARN_SCRIPT_APP_FOLDER - 1;
  for (uint32_t i = 0; wide[i];) {
    bool app = true;
    for (uint32_t k = 0; k < tag && app; ++k)
      app = wide[i + k] == static_cast<WCHAR>(TARN_SCRIPT_APP_FOLDER[k]);
    if (app) {
      if (!Append(replaced, kRoom, State.target, WideLength(State.target))) return false;
      i += tag;
    } else {
      if (!Append(replaced, kRoom, wide + i, 1)) return false;
      ++i;
    }
  }
  DWORD n = ExpandEnvironmentStringsW(replaced, pOut, kRoom);
  return n && n <= kRoom;
}

bool IsFullPath(const WCHAR *p) {
  bool drive = ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && p[2] == '\\';
  return drive || (p[0] == '\\' && p[1] == '\\');
}

bool HasFolder(const WCHAR *p) {
  for (; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return true;
  return false;
}

}  // namespace

void CommandForTheStub(char *pCommand, ScriptLine command) {
  static WCHAR program[kRoom], rest[kRoom], whole[kRoom];
  pCommand[0] = 0;
  ScriptLine programPart, restPart;
  bool quoted = false;
  if (!SplitScriptCommand(command, &programPart, &restPart, &quoted)) return;
  if (!ExpandPart(program, programPart) || !ExpandPart(rest, restPart)) return;
  for (WCHAR *p = program; *p; ++p) {
    if (*p == '/') *p = '\\';
    if (*p == '"') return;  // it would end the quotes early
  }
  whole[0] = 0;
  if (!HasFolder(program)) {
    // A bare name runs only from the system folder, and only when it is there.
    UINT n = GetSystemDirectoryW(whole + 1, kRoom - 2);
    if (!n || n >= kRoom - 2) return;
    whole[0] = '"';
    if (!Append(whole, kRoom, L"\\", 1) || !Append(whole, kRoom, program, WideLength(program))) return;
    // Without an extension the program is NAME.exe, as process creation takes it.
    bool dot = false;
    for (const WCHAR *p = program; *p; ++p) dot = dot || *p == '.';
    if (!dot && !Append(whole, kRoom, L".exe", 4)) return;
    DWORD attributes = GetFileAttributesW(whole + 1);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      LogAction("command-refused", program, L"not in the system folder");
      return;
    }
  } else if (IsFullPath(program)) {
    whole[0] = '"';
    whole[1] = 0;
    if (!Append(whole, kRoom, program, WideLength(program))) return;
  } else {
    LogAction("command-refused", program, L"not a full path");
    return;
  }
  if (!Append(whole, kRoom, L"\"", 1) || !Append(whole, kRoom, rest, WideLength(rest))) return;
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, whole, -1, pCommand, TARN_COMMAND_SIZE,
                              nullptr, &lossy);
  if (n <= 0 || lossy) {
    pCommand[0] = 0;
    LogAction("command-refused", whole, L"too long, or not in the ANSI code page");
    return;
  }
  LogAction("command", whole, nullptr);
}
