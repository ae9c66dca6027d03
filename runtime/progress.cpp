// progress.cpp - the runtime's progress window and its message pump.
//
// The stub runs no message loop: once OrcaMain is running, every message of
// the thread (the stub's two windows included) is dispatched here, between
// members and from UpdateScreen before each Deflate block.  A close command
// on any of the windows sets Cancel, which the decoder sees at its next
// symbol and OrcaMain after the member.
#include "runtime/runtime.h"

namespace {

const WCHAR kClassName[] = L"TarnRuntimeProgress";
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

// How long the full bar stays up once every member is in, in ms.
const DWORD kFinishedMs = 300;

void Paint(HWND hWnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hWnd, &ps);
  HGDIOBJ hOldFont = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(hdc, TRANSPARENT);
  WCHAR text[TARN_SCRIPT_PATH_SIZE + 32];
  if (State.finished)
    CopyWide(text + FormatText(text, TARN_SCRIPT_PATH_SIZE, TEXT_INSTALLED), 12, L"  (100 %)");
  else
    wsprintfW(text, L"%s  (%u %%)", State.currentName, State.shownPermille / 10);
  RECT line = {MARGIN, MARGIN, CLIENT_WIDTH - MARGIN, BAR_TOP - 4};
  DrawTextW(hdc, text, -1, &line, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX);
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
      if (LOWORD(wParam) == IDCANCEL && !State.finished) RequestCancel();
      return 0;
    case WM_CLOSE:
      // The window stays until OrcaMain has undone the run; closing only
      // asks for that.
      RequestCancel();
      return 0;
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

// The progress over all members in thousandths: stored bytes done (those
// of finished members and the share of the current one) against all of
// them, without 64-bit division (there is no C runtime to provide it).
uint32_t Permille(uint32_t done, uint32_t total) {
  if (total == 0) return 1000;
  while (total > 0x3FFFFF) {  // keep done * 1000 within 32 bits
    total >>= 1;
    done >>= 1;
  }
  if (total == 0) total = 1;
  uint32_t permille = done * 1000 / total;
  return permille > 1000 ? 1000 : permille;
}

}  // namespace

bool RequestCancel() {
  if (!State.pContext) return true;
  if (State.pContext->Cancel) return true;
  if (!ConfirmCancel()) {
    // A close command given while the question was up is answered too.
    State.pContext->Cancel = 0;
    return false;
  }
  State.cancelConfirmed = true;
  State.pContext->Cancel = 1;
  return true;
}

void OpenProgressWindow() {
  State.hProgressWnd = nullptr;
  if (State.pContext->Silent) return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ProgressWndProc;
  wc.hInstance = hRuntimeInstance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  classRegistered = RegisterClassW(&wc) != 0;
  if (!classRegistered) return;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT r = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  AdjustWindowRect(&r, style, FALSE);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  // Centred across, in the lower quarter: the stub's splash sits in the
  // middle of the screen and keeps its message visible.
  int y = GetSystemMetrics(SM_CYSCREEN) * 3 / 4 - height / 2;
  WCHAR title[256];
  GetTitle(title, 256);
  // Owned by the stub's background window, so it stays above it.
  HWND hWnd = CreateWindowExW(0, kClassName, title, style, x, y, width, height,
                              State.pContext->hMainWnd, nullptr, hRuntimeInstance, nullptr);
  if (!hWnd) return;
  WCHAR cancel[64];
  FormatText(cancel, 64, TEXT_CANCEL);
  HWND hButton = CreateWindowExW(0, L"BUTTON", cancel, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                 CLIENT_WIDTH - MARGIN - BUTTON_WIDTH, CLIENT_HEIGHT - MARGIN - BUTTON_HEIGHT,
                                 BUTTON_WIDTH, BUTTON_HEIGHT, hWnd, reinterpret_cast<HMENU>(IDCANCEL),
                                 hRuntimeInstance, nullptr);
  // Child controls start with the system font; give it the one the text uses.
  if (hButton) SendMessageW(hButton, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  State.hProgressWnd = hWnd;
  ShowWindow(hWnd, SW_SHOW);
  UpdateWindow(hWnd);
}

void CloseProgressWindow() {
  // The library is released as soon as OrcaMain returns: no window of its
  // class may outlive the call.
  if (State.hProgressWnd) DestroyWindow(State.hProgressWnd);
  State.hProgressWnd = nullptr;
  if (classRegistered) UnregisterClassW(kClassName, hRuntimeInstance);
  classRegistered = false;
}

void ShowMember(const WCHAR *pName, uint32_t stored) {
  CopyWide(State.currentName, TARN_SCRIPT_PATH_SIZE, pName);
  State.memberStored = stored;
  State.memberReadPos = State.pContext->ReadPos;
  if (State.hProgressWnd) InvalidateRect(State.hProgressWnd, nullptr, TRUE);
}

void ShowName(const WCHAR *pName) {
  CopyWide(State.currentName, TARN_SCRIPT_PATH_SIZE, pName);
  if (State.hProgressWnd) InvalidateRect(State.hProgressWnd, nullptr, TRUE);
}

void UpdateProgress() {
  // ReadPos counts only the Deflate bytes read so far: a fair measure of a
  // member's progress, capped at its stored length.
  uint32_t part = State.pContext->ReadPos - State.memberReadPos;
  if (part > State.memberStored) part = State.memberStored;
  uint32_t done = State.doneStored + part;
  if (done < part) done = 0xFFFFFFFFu;
  uint32_t permille = Permille(done, State.info.totalStored);
  // The full bar is kept for the end, when every member is in.
  if (permille == 1000 && !State.finished) permille = 999;
  if (permille != State.shownPermille) {
    State.shownPermille = permille;
    if (State.hProgressWnd) InvalidateRect(State.hProgressWnd, nullptr, TRUE);
  }
  PumpMessages();
}

void ShowFinished() {
  State.finished = true;
  State.shownPermille = 1000;
  if (!State.hProgressWnd) return;
  InvalidateRect(State.hProgressWnd, nullptr, TRUE);
  UpdateWindow(State.hProgressWnd);
  DWORD start = GetTickCount();
  while (GetTickCount() - start < kFinishedMs) {
    PumpMessages();
    Sleep(10);
  }
}

void PumpMessages() {
  // UpdateScreen is also called from the stub's window procedure on timer
  // ticks, that is from inside DispatchMessage below: do not nest.
  if (State.pumping) return;
  State.pumping = true;
  StubContext *pContext = State.pContext;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Someone wants the process to end: treat it as a close command
      // (nobody to ask), and keep the request for whoever loops after us.
      pContext->Cancel = 1;
      State.cancelConfirmed = true;
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    bool wasCancelled = pContext->Cancel != 0;
    if (!State.hProgressWnd || !IsDialogMessageW(State.hProgressWnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // A close command on one of the stub's windows sets Cancel itself; the
    // decoder sees it only after this pump returns, so it may still be
    // taken back when the user does not confirm it.
    if (!wasCancelled && pContext->Cancel && !State.cancelConfirmed && !pContext->ErrorCode) {
      pContext->Cancel = 0;
      RequestCancel();
    }
  }
  State.pumping = false;
}
