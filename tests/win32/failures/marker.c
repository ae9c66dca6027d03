/* marker.c - a follow-up command that leaves a trace.
 *
 *   marker PATH [anything]
 *
 * Writes its whole command line, as it received it, to the file PATH (the
 * first blank-separated word after the program name), made anew.  WinExec
 * returns as soon as the program has started, so a test waits for this
 * file to learn that the command really ran and what it was given.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR pArgs, int show) {
  (void)hInstance; (void)hPrev; (void)show;
  char path[MAX_PATH];
  int n = 0;
  while (pArgs[n] && pArgs[n] != ' ' && n < MAX_PATH - 1) {
    path[n] = pArgs[n];
    ++n;
  }
  path[n] = 0;
  if (!n) return 2;
  /* Written under another name first and renamed, so that a reader that
   * sees the file sees it whole. */
  char part[MAX_PATH + 8];
  lstrcpyA(part, path);
  lstrcatA(part, ".part");
  HANDLE h = CreateFileA(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return 1;
  const char *line = GetCommandLineA();
  DWORD written;
  WriteFile(h, line, lstrlenA(line), &written, NULL);
  CloseHandle(h);
  return MoveFileExA(part, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
