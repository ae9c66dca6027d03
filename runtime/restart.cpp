// restart.cpp - a restart (or log-off) the script asks for is asked of
// the user, not imposed.  The stub restarts Windows (or logs the user off,
// for 0x42 on the NT family) whenever OrcaMain leaves the restart code at
// anything but 1, its preset.  So the runtime leaves the script's code
// only when the user said Yes, or under /S when the script says
// restart-when-silent; otherwise it leaves 1 (no restart) and returns
// EXIT_RESTART_NEEDED, the code deployment tools read as "installed, a
// restart is needed".  /NORESTART never restarts.
#include "runtime/runtime.h"

namespace {

bool noRestart;  // /NORESTART

constexpr uint32_t kLogOff = 0x42;

bool AskRestart(uint32_t code) {
  WCHAR title[256];
  GetTitle(title, 256);
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  bool logOff = code == kLogOff && GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  static WCHAR text[TARN_TEXT_LIMIT + 1];
  FormatText(text, TARN_TEXT_LIMIT + 1, logOff ? TEXT_LOG_OFF_QUESTION : TEXT_RESTART_QUESTION);
  return MessageBoxW(State.pContext->hMainWnd, text, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

void ReadRestartSwitch(const char *p) {
  static const char kSwitch[] = "/NORESTART";
  for (uint32_t i = 0; i < sizeof kSwitch - 1; ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSwitch[i]) return;
  }
  if (p[sizeof kSwitch - 1] == ' ' || p[sizeof kSwitch - 1] == 0) noRestart = true;
}

uint32_t SettleRestart(uint32_t *pRestartCode, uint32_t exitValue) {
  const ScriptInfo &info = State.info;
  if (!info.hasRestart || info.restartCode == 1 || !pRestartCode) return exitValue;
  bool restart;
  if (noRestart)
    restart = false;
  else if (State.pContext->Silent)
    restart = info.restartWhenSilent;
  else
    restart = AskRestart(info.restartCode);
  if (!restart) {
    LogAction("restart-needed", L"", nullptr);
    return EXIT_RESTART_NEEDED;
  }
  *pRestartCode = info.restartCode;
  return exitValue;
}
