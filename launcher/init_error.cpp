// init_error.cpp - the launcher's failure box and the default writer.
#include "launcher/launcher.h"

uint32_t ShowInitError(const char *pDetail, uint32_t exitCode) {
  // An unattended run must not wait for a click: under /S the exit code
  // alone says what failed.
  if (Context.Silent) return exitCode;
  // The last error first, before any other call can change it.
  DWORD error = GetLastError();
  char text[INIT_ERROR_TEXT_SIZE];
  char *pSystemText = nullptr;
  if (error &&
      !FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                      error, 0x400, reinterpret_cast<LPSTR>(&pSystemText), 0, nullptr))
    pSystemText = nullptr;
  BuildInitErrorText(text, pDetail, pSystemText);
  if (pSystemText) LocalFree(pSystemText);
  MessageBoxA(hBackgroundWnd, text, "Install", MB_OK);
  return exitCode;
}

uint32_t ShowCrcError(uint32_t exitCode) {
  SetLastError(0);
  return ShowInitError("(CRC)", exitCode);
}

extern "C" int32_t WINAPI StubFileWrite(HFILE hFile, const void *pData, uint32_t count) {
  return static_cast<int32_t>(_lwrite(hFile, static_cast<LPCSTR>(pData), count));
}
