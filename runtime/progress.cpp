// progress.cpp - the runtime's progress window and its message pump.
//
// The stub runs no message loop: once OrcaMain is running, every message of
// the thread (the stub's two windows included) is dispatched here, between
// members and from UpdateScreen before each Deflate block.  A close command
// on any of the windows sets Cancel, which the decoder sees at its next
// symbol and OrcaMain after the member.
#include "runtime/runtime.h"

namespace {

const char kClassName[] = "TarnRuntimeProgress";
enum {
  CLIENT_WIDTH = 360,
  CLIENT_HEIGHT = 104,
  MARGIN = 12,
  BAR_TOP = 40,
  BAR_HEIGHT = 18,
  BUTTON_WIDTH = 84,
  BUTTON_HEIGHT = 24
};

bool classRegistered;

void RequestCancel() {
  if (State.pContext) State.pContext->Cancel = 1;
}

// The splash title from the text block (face, title, message), read only
// inside the block's 256 bytes; a default when it is empty or unended.
void GetTitle(char *pOut, uint32_t size) {
  lstrcpynA(pOut, "Installing", static_cast<int>(size));
  const char *pBlock = State.pContext->pTextBlock;
  if (!pBlock) return;
  uint32_t i = 0;
  while (i < 256 && pBlock[i]) ++i;  // skip the face name
  uint32_t start = i + 1, end = start;
  while (end < 256 && pBlock[end]) ++end;
  if (end >= 256 || end == start) return;
  lstrcpynA(pOut, pBlock + start, static_cast<int>(end - start + 1 < size ? end - start + 1 : size));
}

void Paint(HWND hWnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hWnd, &ps);
  HGDIOBJ hOldFont = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(hdc, TRANSPARENT);
  char text[RUNTIME_PATH_SIZE + 32];
  wsprintfA(text, "%s  (%u %%)", State.currentName, State.shownPermille / 10);
  RECT line = {MARGIN, MARGIN, CLIENT_WIDTH - MARGIN, BAR_TOP - 4};
  DrawTextA(hdc, text, -1, &line, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX);
  SelectObject(hdc, hOldFont);

  RECT bar = {MARGIN, BAR_TOP, CLIENT_WIDTH - MARGIN, BAR_TOP + BAR_HEIGHT};
  FrameRect(hdc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT done = {bar.left + 1, bar.top + 1, bar.left + 1, bar.bottom - 1};
  done.right += static_cast<LONG>((static_cast<uint32_t>(bar.right - bar.left - 2) * State.shownPermille) / 1000);
  FillRect(hdc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  EndPaint(hWnd, &ps);
}

LRESULT CALLBACK ProgressWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hWnd);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) RequestCancel();
      return 0;
    case WM_CLOSE:
      // The window stays until OrcaMain has undone the run; closing only
      // asks for that.
      RequestCancel();
      return 0;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

}  // namespace

void OpenProgressWindow() {
  State.hProgressWnd = nullptr;
  if (State.pContext->Silent) return;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ProgressWndProc;
  wc.hInstance = hRuntimeInstance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  classRegistered = RegisterClassA(&wc) != 0;
  if (!classRegistered) return;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT r = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  AdjustWindowRect(&r, style, FALSE);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  // Centred across, in the lower quarter: the stub's splash sits in the
  // middle of the screen and keeps its message visible.
  int y = GetSystemMetrics(SM_CYSCREEN) * 3 / 4 - height / 2;
  char title[128];
  GetTitle(title, sizeof title);
  // Owned by the stub's background window, so it stays above it.
  HWND hWnd = CreateWindowExA(0, kClassName, title, style, x, y, width, height,
                              State.pContext->hMainWnd, nullptr, hRuntimeInstance, nullptr);
  if (!hWnd) return;
  HWND hButton = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                 CLIENT_WIDTH - MARGIN - BUTTON_WIDTH, CLIENT_HEIGHT - MARGIN - BUTTON_HEIGHT,
                                 BUTTON_WIDTH, BUTTON_HEIGHT, hWnd, reinterpret_cast<HMENU>(IDCANCEL),
                                 hRuntimeInstance, nullptr);
  // Child controls start with the system font; give it the one the text uses.
  if (hButton) SendMessageA(hButton, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  State.hProgressWnd = hWnd;
  ShowWindow(hWnd, SW_SHOW);
  UpdateWindow(hWnd);
}

void CloseProgressWindow() {
  // The library is released as soon as OrcaMain returns: no window of its
  // class may outlive the call.
  if (State.hProgressWnd) DestroyWindow(State.hProgressWnd);
  State.hProgressWnd = nullptr;
  if (classRegistered) UnregisterClassA(kClassName, hRuntimeInstance);
  classRegistered = false;
}

void ShowMember(const char *pName, uint32_t stored) {
  lstrcpynA(State.currentName, pName, RUNTIME_PATH_SIZE);
  State.memberStored = stored;
  State.memberReadPos = State.pContext->ReadPos;
  if (State.hProgressWnd) InvalidateRect(State.hProgressWnd, nullptr, TRUE);
}

void UpdateProgress() {
  // ReadPos counts only the Deflate bytes read so far: a fair measure of a
  // member's progress, capped at its stored length.
  uint32_t part = State.pContext->ReadPos - State.memberReadPos;
  if (part > State.memberStored) part = State.memberStored;
  uint32_t total = State.info.totalStored;
  uint32_t unit = total / 1000 + 1;
  uint32_t permille = (State.doneStored / unit) + (part / unit);
  if (permille > 1000) permille = 1000;
  if (permille != State.shownPermille) {
    State.shownPermille = permille;
    if (State.hProgressWnd) InvalidateRect(State.hProgressWnd, nullptr, TRUE);
  }
  PumpMessages();
}

void PumpMessages() {
  // UpdateScreen is also called from the stub's window procedure on timer
  // ticks, that is from inside DispatchMessage below: do not nest.
  if (State.pumping) return;
  State.pumping = true;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Someone wants the process to end: treat it as a close command,
      // and keep the request for whoever loops after us.
      RequestCancel();
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (State.hProgressWnd && IsDialogMessageA(State.hProgressWnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  State.pumping = false;
}
