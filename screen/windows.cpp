// windows.cpp - the window class, the background and splash windows and
// their layout (the client size kept in StubContext), and the splash palette.
#include "screen/screen.h"

namespace {

const char ClassName[] = "TARNInstall";

enum {
  SPLASH_TIMER_MS = 3000,
  // An overlapped window without a minimize box (Flags bit 3), or a bare
  // sizing pop-up; neither is visible until the layout shows it.
  FRAMED_STYLE = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
  POPUP_STYLE = WS_POPUP | WS_THICKFRAME,
  SPLASH_STYLE = WS_POPUP | WS_VISIBLE
};

// Sizes and shows the new background window by Silent, the window mode
// (Flags bits 0-1) and SkipSplash, from the display size in ScreenWidth and
// ScreenHeight.  Whenever a splash follows, the window is left hidden.
void LayOutBackground(HWND hWnd) {
  int32_t width = Context.ScreenWidth;
  int32_t height = Context.ScreenHeight;
  UINT position = SWP_NOZORDER;
  int show = -1;
  if (!Context.Silent) {
    switch (Context.Flags & 3) {
      case 0:
        if (Context.SkipSplash) {
          ShowWindow(hWnd, SW_SHOWMAXIMIZED);
          return;
        }
        position |= SWP_NOACTIVATE;
        show = SW_HIDE;
        break;
      case 1:
        // Three quarters of the display's height; wraps rather than
        // overflows, as 32-bit arithmetic would.
        height = static_cast<int32_t>(static_cast<uint32_t>(height) * 3u) / 4;
        Context.ScreenHeight = height;
        show = Context.SkipSplash ? SW_SHOW : SW_HIDE;
        break;
      case 2:
        break;
      default:
        return;  // mode 3: creation size, hidden
    }
  }
  SetWindowPos(hWnd, nullptr, 0, 0, width, height, position);
  if (show >= 0) ShowWindow(hWnd, show);
}

}  // namespace

ATOM RegisterWindowClass(HINSTANCE hInstance) {
  WNDCLASSA windowClass;
  windowClass.style = 0;  // WM_SIZE invalidates the whole client area itself
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = hInstance;
  windowClass.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(TARN_ICON_ID));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = ClassName;
  return RegisterClassA(&windowClass);
}

void CreateSplashPalette(const uint8_t *pDib, uint32_t length) {
  if (length < sizeof(BITMAPINFOHEADER)) return;
  uint32_t depth = reinterpret_cast<const BITMAPINFOHEADER *>(pDib)->biBitCount;
  if (depth > 8) return;
  uint32_t count = 1u << depth;
  // The table is read from 40 bytes in whatever biSize says; the entries a
  // short bitmap does not hold stay as GHND zeroed them, black.
  uint32_t have = (length - sizeof(BITMAPINFOHEADER)) / sizeof(RGBQUAD);
  if (have > count) have = count;

  HGLOBAL hBlock = GlobalAlloc(GHND, sizeof(LOGPALETTE) + (count - 1) * sizeof(PALETTEENTRY));
  LOGPALETTE *pPalette = static_cast<LOGPALETTE *>(GlobalLock(hBlock));
  if (!pPalette) {
    GlobalFree(hBlock);  // no palette without its block
    return;
  }
  pPalette->palVersion = 0x300;
  pPalette->palNumEntries = static_cast<WORD>(count);
  const RGBQUAD *pColours = reinterpret_cast<const RGBQUAD *>(pDib + sizeof(BITMAPINFOHEADER));
  for (uint32_t i = 0; i < have; ++i) {
    // RGBQUAD is blue, green, red; PALETTEENTRY is red, green, blue.
    pPalette->palPalEntry[i].peRed = pColours[i].rgbRed;
    pPalette->palPalEntry[i].peGreen = pColours[i].rgbGreen;
    pPalette->palPalEntry[i].peBlue = pColours[i].rgbBlue;
  }
  Context.hSplashPalette = CreatePalette(pPalette);
  GlobalUnlock(hBlock);
  GlobalFree(hBlock);
}

void UpdateClientSize() {
  RECT client;
  if (GetClientRect(hBackgroundWnd, &client)) {
    Context.ScreenWidth = client.right;
    Context.ScreenHeight = client.bottom;
  }
}

int CreateMainWindows(HINSTANCE hInstance) {
  DWORD style = (Context.Flags & 8) ? FRAMED_STYLE : POPUP_STYLE;
  HWND hWnd = CreateWindowExA(0, ClassName, " ", style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                              nullptr, nullptr, hInstance, nullptr);
  hBackgroundWnd = hWnd;
  if (!hWnd) return 0;

  HDC hdc = GetDC(hWnd);
  Context.ScreenWidth = GetDeviceCaps(hdc, HORZRES);
  Context.ScreenHeight = GetDeviceCaps(hdc, VERTRES);
  ReleaseDC(hWnd, hdc);
  LayOutBackground(hWnd);
  UpdateClientSize();
  UpdateWindow(hWnd);

  if (Context.Silent || Context.SkipSplash) return 1;
  // Only a bitmap that can be drawn whole gets a window; a missing or
  // damaged one leaves the run without a splash.
  const uint8_t *pDib = Context.pSplashDib;
  if (!SplashBits(pDib, SplashDibLength)) return 1;

  // The palette comes first so that the window's first paint selects it,
  // and hSplashWnd is stored before that paint, which tells the splash
  // window from the background window by it.
  CreateSplashPalette(pDib, SplashDibLength);
  HWND hSplash = CreateWindowExA(0, ClassName, TextBlockString(Context.pTextBlock, 1),
                                 SPLASH_STYLE, CW_USEDEFAULT, 100, CW_USEDEFAULT, 100,
                                 nullptr, nullptr, hInstance, nullptr);
  Context.hSplashWnd = hSplash;
  if (!hSplash) return 1;  // no window: no timer, SplashShowing stays 0

  // Centred on a rectangle of the client size at the screen's origin; a
  // bitmap larger than that gets negative coordinates (halves truncate).
  const BITMAPINFOHEADER *pHeader = reinterpret_cast<const BITMAPINFOHEADER *>(pDib);
  int32_t width = pHeader->biWidth;
  int32_t height = pHeader->biHeight;
  SetWindowPos(hSplash, nullptr, (Context.ScreenWidth - width) / 2,
               (Context.ScreenHeight - height) / 2, width, height, SWP_NOZORDER);
  UpdateWindow(hSplash);
  Context.SplashShowing = 1;
  SetTimer(hSplash, SPLASH_TIMER, SPLASH_TIMER_MS, nullptr);
  return 1;
}
