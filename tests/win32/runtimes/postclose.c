/* postclose.c - plays the user who closes the installer while it waits.
 *
 *   postclose CAPTION TIMEOUT_MS
 *
 * Waits for a visible dialog (#32770) named CAPTION, follows its chain of
 * owners to the stub's background window (class TARNInstall) and posts it
 * WM_SYSCOMMAND SC_CLOSE, as the system does when the user closes that
 * window.  Prints what it posted to; exit status 0 when it posted, 1 when
 * no such dialog or owner appeared in time.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *Caption;
static HWND Found;

static BOOL CALLBACK Visit(HWND hWnd, LPARAM lParam) {
  (void)lParam;
  char cls[64], text[256];
  if (!IsWindowVisible(hWnd)) return TRUE;
  GetClassNameA(hWnd, cls, sizeof cls);
  GetWindowTextA(hWnd, text, sizeof text);
  if (strcmp(cls, "#32770") || strcmp(text, Caption)) return TRUE;
  Found = hWnd;
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: postclose CAPTION TIMEOUT_MS\n");
    return 2;
  }
  Caption = argv[1];
  DWORD deadline = GetTickCount() + (DWORD)strtoul(argv[2], NULL, 10);
  while ((LONG)(GetTickCount() - deadline) < 0) {
    Found = NULL;
    EnumWindows(Visit, 0);
    for (HWND h = Found ? GetWindow(Found, GW_OWNER) : NULL; h; h = GetWindow(h, GW_OWNER)) {
      char cls[64];
      GetClassNameA(h, cls, sizeof cls);
      if (!strcmp(cls, "TARNInstall")) {
        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        printf("posted\thwnd=%p\n", (void *)h);
        return 0;
      }
    }
    Sleep(50);
  }
  printf("none\n");
  return 1;
}
