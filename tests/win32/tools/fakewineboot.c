/* fakewineboot.c - stands in for Wine's wineboot.exe in a test prefix.
 *
 * Under Wine, ExitWindowsEx does not touch the host: it starts
 * "wineboot.exe --end-session ..." (and "--shutdown" for a log-off), which
 * ends every windowed process of the prefix.  Put in place of
 * system32\wineboot.exe (and chosen with WINEDLLOVERRIDES=wineboot.exe=n),
 * this program only appends its command line, one line per call, to the
 * file named by TARN_WINEBOOT_LOG, or C:\wineboot-calls.txt, and exits 0.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR pCmd, int show) {
  (void)hInstance; (void)hPrev; (void)pCmd; (void)show;
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARN_WINEBOOT_LOG", path, sizeof path);
  if (n == 0 || n >= sizeof path) lstrcpyA(path, "C:\\wineboot-calls.txt");
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return 1;
  const char *line = GetCommandLineA();
  DWORD written;
  WriteFile(h, line, lstrlenA(line), &written, NULL);
  WriteFile(h, "\n", 1, &written, NULL);
  CloseHandle(h);
  return 0;
}
