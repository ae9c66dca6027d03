// paint.cpp - WM_PAINT for both windows: the splash bitmap with its title
// and message, and the background's gradient of 96 bands.  Every GDI object
// made here is selected out and deleted before the paint ends.
#include "format/gradient.h"
#include "screen/screen.h"

namespace {

enum {
  DISPLAY_NO_GRADIENT = 3  // DisplayFlags bits 0-1
};

// The bitmap at its own size at the client area's origin, then the title
// and, word-wrapped and centred in the bitmap's lower half, the message, in
// one bold font, white and without a background.  Draws nothing when the
// bitmap is absent or cannot be drawn inside its length.
void PaintSplash(HDC hdc) {
  const uint8_t *pDib = Context.pSplashDib;
  const uint8_t *pBits = SplashBits(pDib, SplashDibLength);
  if (!pBits) return;
  const BITMAPINFOHEADER *pHeader = reinterpret_cast<const BITMAPINFOHEADER *>(pDib);
  int32_t width = pHeader->biWidth;
  int32_t height = pHeader->biHeight;
  const char *pBlock = Context.pTextBlock;

  HFONT hFont = CreateFontA(-MulDiv(Context.PointSize, GetDeviceCaps(hdc, LOGPIXELSY), 72), 0, 0,
                            0, FW_BOLD, FALSE, FALSE, FALSE, Context.CharSet, 0, 0, 0, 0,
                            TextBlockString(pBlock, 0));
  StretchDIBits(hdc, 0, 0, width, height, 0, 0, width, height, pBits,
                reinterpret_cast<const BITMAPINFO *>(pDib), DIB_RGB_COLORS, SRCCOPY);
  HGDIOBJ hPreviousFont = SelectObject(hdc, hFont);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(255, 255, 255));
  // The block's last byte is always 0 (the header reader leaves it), so
  // both strings end inside it.
  const char *pTitle = TextBlockString(pBlock, 1);
  const char *pEnd = pTitle;
  while (*pEnd) ++pEnd;
  TextOutA(hdc, 8, 6, pTitle, static_cast<int>(pEnd - pTitle));
  RECT lower = {8, height / 2, width - 8, height};
  DrawTextA(hdc, TextBlockString(pBlock, 2), -1, &lower, DT_CENTER | DT_WORDBREAK);
  SelectObject(hdc, hPreviousFont);
  DeleteObject(hFont);
}

// The gradient's bands (format/gradient.h) over the client area; with a
// splash palette, band i is its entry i.
void PaintGradient(HDC hdc, bool usePalette) {
  int32_t width = Context.ScreenWidth;
  int32_t height = Context.ScreenHeight;
  const int16_t *pGradient = Context.Gradient;
  for (int32_t i = 0; i < TARN_GRADIENT_BANDS; ++i) {
    int32_t top = i * height / TARN_GRADIENT_BANDS;
    int32_t bottom = (i + 1) * height / TARN_GRADIENT_BANDS;
    COLORREF colour = PALETTEINDEX(i);
    if (!usePalette) {
      colour = 0;
      for (int k = 0; k < 3; ++k)
        colour |= static_cast<COLORREF>(GradientComponent(pGradient[k], pGradient[k + 3], i))
                  << (8 * k);
    }
    HBRUSH hBrush = CreateSolidBrush(colour);
    HGDIOBJ hPrevious = SelectObject(hdc, hBrush);
    PatBlt(hdc, 0, top, width, bottom - top, PATCOPY);
    SelectObject(hdc, hPrevious);
    DeleteObject(hBrush);
  }
}

}  // namespace

void PaintWindow(HWND hWnd) {
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(hWnd, &paint);
  // Both windows paint under the splash palette when there is one; the
  // runtime's palette serves only the palette messages.
  HPALETTE hPalette = Context.hSplashPalette;
  HPALETTE hPrevious = nullptr;
  if (hPalette) {
    hPrevious = SelectPalette(hdc, hPalette, FALSE);
    RealizePalette(hdc);
  }
  bool splash = hWnd == Context.hSplashWnd;
  if (splash) {
    PaintSplash(hdc);
  } else {
    UpdateClientSize();
    if (!(Context.DisplayFlags & DISPLAY_NO_GRADIENT)) PaintGradient(hdc, hPalette != nullptr);
  }
  if (hPalette) SelectPalette(hdc, hPrevious, TRUE);
  // The runtime draws over the gradient, or over nothing when it is off.
  if (!splash && Context.DisplayGraphics) Context.DisplayGraphics(hWnd, hdc);
  EndPaint(hWnd, &paint);
}
