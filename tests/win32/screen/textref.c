/* textref.c - paints the splash texts as they should look, for the screen
 * tests to compare the stub's painting with: a black pop-up window, the
 * title at (8, 6) with TextOutW and the message centred and wrapped in the
 * lower half with DrawTextW, both from UTF-8, in the bold font the stub
 * makes (the same height, weight, charset and face).
 *
 *   textref.exe CASEFILE
 *
 * CASEFILE (UTF-8) has the lines
 *   rect <x> <y> <width> <height>      the window, in screen coordinates
 *   font <points> <charset> <face>
 *   title <text>
 *   message <text>
 *   hold <marker> <go> <ms>            create <marker> once painted, then
 *                                      wait for <go> or <ms> milliseconds
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int X, Y, Width, Height, Points, Charset;
static WCHAR Face[64], Title[512], Message[512];
static char Marker[MAX_PATH], Go[MAX_PATH];
static unsigned HoldMs = 15000;

static void Widen(const char *utf8, WCHAR *out, int size) {
  if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, size)) out[0] = 0;
}

static int ReadCase(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  char line[2048];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    int skip = 0;
    if (sscanf(line, "rect %d %d %d %d", &X, &Y, &Width, &Height) == 4) continue;
    if (sscanf(line, "font %d %d %n", &Points, &Charset, &skip) == 2 && skip) {
      Widen(line + skip, Face, 64);
    } else if (!strncmp(line, "title ", 6)) {
      Widen(line + 6, Title, 512);
    } else if (!strncmp(line, "message ", 8)) {
      Widen(line + 8, Message, 512);
    } else if (!strncmp(line, "hold ", 5)) {
      sscanf(line + 5, "%259s %259s %u", Marker, Go, &HoldMs);
    }
  }
  fclose(f);
  return Width > 0 && Height > 0;
}

static void Paint(HWND hWnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hWnd, &ps);
  RECT all = {0, 0, Width, Height};
  FillRect(hdc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  HFONT hFont = CreateFontW(-MulDiv(Points, GetDeviceCaps(hdc, LOGPIXELSY), 72), 0, 0, 0, 700, 0,
                            0, 0, (BYTE)Charset, 0, 0, 0, 0, Face);
  HGDIOBJ hOld = SelectObject(hdc, hFont);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(255, 255, 255));
  TextOutW(hdc, 8, 6, Title, (int)wcslen(Title));
  RECT lower = {8, Height / 2, Width - 8, Height};
  DrawTextW(hdc, Message, -1, &lower, DT_CENTER | DT_WORDBREAK);
  SelectObject(hdc, hOld);
  DeleteObject(hFont);
  EndPaint(hWnd, &ps);
}

static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hWnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
}

static void Pump(void) {
  MSG msg;
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int main(int argc, char **argv) {
  if (argc != 2 || !ReadCase(argv[1])) {
    fprintf(stderr, "usage: textref CASEFILE (with a rect line)\n");
    return 2;
  }
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = L"TarnTextReference";
  if (!RegisterClassW(&wc)) return 3;
  HWND hWnd = CreateWindowExW(0, wc.lpszClassName, L"reference", WS_POPUP | WS_VISIBLE, X, Y,
                              Width, Height, NULL, NULL, wc.hInstance, NULL);
  if (!hWnd) return 4;
  UpdateWindow(hWnd);
  Pump();
  if (Marker[0]) {
    FILE *f = fopen(Marker, "w");
    if (f) fclose(f);
  }
  DWORD start = GetTickCount();
  while (Go[0] && GetFileAttributesA(Go) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - start < HoldMs) {
    Pump();
    Sleep(10);
  }
  DestroyWindow(hWnd);
  return 0;
}
