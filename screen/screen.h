// screen.h - the screen's chief header: the window class TARNInstall, the
// background and splash windows, the splash palette, painting and the
// window procedure that both windows share.
#ifndef TARN_SCREEN_H
#define TARN_SCREEN_H

#include <stdint.h>

#include "launcher/stub_context.h"

// The splash window's timer; its tick ends the splash's showing time.
constexpr UINT SPLASH_TIMER = 0x2069;

// The decoded length of the bitmap behind Context.pSplashDib: the header's
// splash size when the bitmap was had, 0 when it was not.  The launcher sets
// it together with pSplashDib; no read of the bitmap goes past it.
extern uint32_t SplashDibLength;

// Registers TARNInstall for hInstance; the class atom, 0 on failure.
ATOM RegisterWindowClass(HINSTANCE hInstance);

// Creates the background window (handle in hBackgroundWnd), lays it out by
// the window mode, Silent and SkipSplash, and unless the run is silent or
// the splash is skipped opens the splash window with its palette and its
// 3000 ms timer.  A splash bitmap that SplashBits refuses opens no splash
// window and makes no palette.  1 when the background window exists, else 0.
int CreateMainWindows(HINSTANCE hInstance);

// Makes Context.hSplashPalette from the 2^biBitCount colour-table entries
// that begin 40 bytes into the length-byte bitmap pDib; entries beyond the
// length stay black.  More than 8 bits per pixel: no palette, field kept.
void CreateSplashPalette(const uint8_t *pDib, uint32_t length);

// Stores the background window's client width and height in ScreenWidth
// and ScreenHeight; keeps them when the size cannot be had.
void UpdateClientSize();

// The procedure of both windows; exported as _MainWndProc@16.
extern "C" LRESULT WINAPI MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Inside the screen.

// The pixel bits of the length-byte bitmap pDib when all of it can be drawn
// without reading past its end: an uncompressed bottom-up bitmap with a
// header of at least 40 bytes, 1, 4, 8, 16, 24 or 32 bits per pixel, and its
// colour table and bits inside the length.  Null for anything else.
const uint8_t *SplashBits(const uint8_t *pDib, uint32_t length);

// Handles WM_PAINT for either window: the splash bitmap and its texts for
// Context.hSplashWnd, the gradient and the runtime's DisplayGraphics for
// any other window.
void PaintWindow(HWND hWnd);

#endif
