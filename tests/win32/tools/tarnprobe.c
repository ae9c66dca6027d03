/* tarnprobe.c - a scriptable Win32 program for checking the test harness
 * itself: what tarnrun and tarnwine report must match what this program
 * demonstrably did.
 *
 * The argument tail is a list of actions separated by ';':
 *   window R G B      a visible 200x100 pop-up at (10,20), class TarnProbe,
 *                     caption "probe", filled with that colour; it then owns
 *                     the boxes below
 *   box TEXT          MessageBoxA(owner, TEXT, "Probe", MB_OK)
 *   yesno TEXT        the same with MB_YESNO
 *   temp FILE         writes GetTempPathA's result into FILE
 *   cmdline FILE      writes the command line (GetCommandLineA, as it was
 *                     before these actions were split) into FILE
 *   mark FILE         creates FILE, empty (a signal to the test)
 *   waitfor FILE      pumps messages until FILE exists (at most 10 s)
 *   exitwindows FLAGS ExitWindowsEx(FLAGS, 0), FLAGS decimal
 *   sleep MS          pumps messages for MS milliseconds
 *   exit N            ExitProcess(N), N decimal (32 bits); "exit box" exits
 *                     with the last box's result
 * Without an exit action it returns 0.
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

static HWND hProbeWnd;
static HBRUSH hFill;
static int LastBox;
static char *pCommandLine;

static LRESULT CALLBACK ProbeWndProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, hFill);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

static void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

static void MakeWindow(const char *arg) {
  int r = 0, g = 0, b = 0;
  r = strtol(arg, (char **)&arg, 10);
  g = strtol(arg, (char **)&arg, 10);
  b = strtol(arg, (char **)&arg, 10);
  hFill = CreateSolidBrush(RGB(r, g, b));
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = ProbeWndProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "TarnProbe";
  wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  RegisterClassA(&wc);
  hProbeWnd = CreateWindowExA(0, "TarnProbe", "probe", WS_POPUP | WS_VISIBLE, 10, 20, 200, 100,
                              NULL, NULL, wc.hInstance, NULL);
  UpdateWindow(hProbeWnd);
  Pump(50);
}

static void WriteBytes(const char *file, const char *p, DWORD n) {
  HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, p, n, &written, NULL);
  CloseHandle(h);
}

static void WriteTempPath(const char *file) {
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  WriteBytes(file, path, n < sizeof path ? n : 0);
}

static void Act(char *action) {
  while (*action == ' ') ++action;
  char *arg = action;
  while (*arg && *arg != ' ') ++arg;
  if (*arg) *arg++ = 0;
  if (!strcmp(action, "window")) MakeWindow(arg);
  else if (!strcmp(action, "box")) LastBox = MessageBoxA(hProbeWnd, arg, "Probe", MB_OK);
  else if (!strcmp(action, "yesno")) LastBox = MessageBoxA(hProbeWnd, arg, "Probe", MB_YESNO);
  else if (!strcmp(action, "temp")) WriteTempPath(arg);
  else if (!strcmp(action, "cmdline")) WriteBytes(arg, pCommandLine, lstrlenA(pCommandLine));
  else if (!strcmp(action, "mark")) WriteBytes(arg, "", 0);
  else if (!strcmp(action, "waitfor"))
    for (int i = 0; i < 200 && GetFileAttributesA(arg) == INVALID_FILE_ATTRIBUTES; ++i) Pump(50);
  else if (!strcmp(action, "exitwindows")) ExitWindowsEx(strtoul(arg, NULL, 10), 0);
  else if (!strcmp(action, "sleep")) Pump(strtoul(arg, NULL, 10));
  else if (!strcmp(action, "exit"))
    ExitProcess(!strcmp(arg, "box") ? (UINT)LastBox : (UINT)strtoul(arg, NULL, 10));
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR pTail, int show) {
  (void)hInstance; (void)hPrev; (void)show;
  /* pTail points into the same buffer, which the split below cuts up. */
  const char *pLine = GetCommandLineA();
  pCommandLine = (char *)malloc(lstrlenA(pLine) + 1);
  lstrcpyA(pCommandLine, pLine);
  char *p = pTail;
  while (*p) {
    char *end = strchr(p, ';');
    if (end) *end = 0;
    Act(p);
    if (!end) break;
    p = end + 1;
  }
  return 0;
}
