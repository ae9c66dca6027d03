// window_proc.cpp - MainWndProc, the procedure of both stub windows: close
// command, timer ticks, palettes, the runtime's private messages and media
// windows.
#include "screen/screen.h"

namespace {

enum {
  WM_FTP_FIRST = WM_USER + 1,         // the two messages HandleFtp receives
  WM_FTP_SECOND = WM_USER + 2,
  MEDIA_NOTIFYMODE = WM_USER + 200,   // MCIWNDM_NOTIFYMODE
  MEDIA_MODE_STOP = 525,              // MCI_MODE_STOP
  MEDIA_PLAY = 0x0806,                // MCI_PLAY, sent to the media window
  DISPLAY_REPLAY_MEDIA = 4            // DisplayFlags bit 2
};

// Realizes the runtime's palette, or else the splash palette, in a context
// of hWnd and repaints the window when that changed any entry.  The number
// of entries changed; 0 without a palette.
LRESULT RealizeWindowPalette(HWND hWnd) {
  HPALETTE hPalette = Context.hRuntimePalette ? Context.hRuntimePalette : Context.hSplashPalette;
  if (!hPalette) return 0;
  HDC hdc = GetDC(hWnd);
  HPALETTE hPrevious = SelectPalette(hdc, hPalette, FALSE);
  UINT changed = RealizePalette(hdc);
  if (changed) InvalidateRect(hWnd, nullptr, TRUE);
  SelectPalette(hdc, hPrevious, TRUE);
  RealizePalette(hdc);
  ReleaseDC(hWnd, hdc);
  return changed;
}

}  // namespace

extern "C" LRESULT WINAPI MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      InvalidateRect(hWnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      PaintWindow(hWnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the client area; never erased
    case WM_SYSCOMMAND:
      // The system keeps its own bits in the low four bits of the command.
      // Close only cancels; the window stays.
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      Context.Cancel = 1;
      return 0;
    case WM_TIMER:
      // Any timer on the splash window ends its showing time; 0x2069 on
      // another window clears TimerPending; other ticks go to the runtime.
      if (hWnd == Context.hSplashWnd)
        Context.SplashShowing = 0;
      else if (wParam == SPLASH_TIMER)
        Context.TimerPending = 0;
      else if (Context.UpdateScreen)
        Context.UpdateScreen(0);
      return 0;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) == hWnd) return 0;  // our own realization
      [[fallthrough]];
    case WM_QUERYNEWPALETTE:
      return RealizeWindowPalette(hWnd);
    case WM_FTP_FIRST:
    case WM_FTP_SECOND:
      if (Context.HandleFtp) Context.HandleFtp(msg, wParam, lParam);
      return 0;
    case MEDIA_NOTIFYMODE:
      // lParam is the media window's new mode, wParam the media window.
      if (lParam == MEDIA_MODE_STOP)
        SendMessageA(reinterpret_cast<HWND>(wParam),
                     (Context.DisplayFlags & DISPLAY_REPLAY_MEDIA) ? MEDIA_PLAY : WM_CLOSE, 0, 0);
      return 0;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}
