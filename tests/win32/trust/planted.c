/* planted.c - a library planted where a package is started, built as
 * uxtheme.dll: a name the system loads by name into every process that
 * makes windows.  Loaded, it leaves a trace and does nothing else: its
 * DllMain creates the file that TARN_PLANTED_MARKER names.  The trust tests
 * (tests/e2e/trust) look for that file.
 */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
  (void)hInstance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TARN_PLANTED_MARKER", path, sizeof path);
    if (n && n < sizeof path) {
      HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  return TRUE;
}
