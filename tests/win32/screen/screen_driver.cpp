// screen_driver.cpp - runs the stub's real screen code (screen/*.cpp, built
// into this program) on a StubContext filled the way the start routine
// fills it, and reports what the code did.
//
// Usage: screen_driver.exe CASEFILE
//
// CASEFILE is a script, one directive per line.  Before "create":
//   report PATH            where the report goes (first line)
//   flags N | silent N | skipsplash N | displayflags N
//   font CHARSET POINTS    the header's font bytes
//   gradient R G B DR DG DB
//   text HEX               the text block's bytes (at most 255; the rest 0;
//                          the block's 256 bytes end at an inaccessible page)
//   splash PATH [LENGTH]   a decoded bitmap: its first LENGTH bytes (all by
//                          default) end exactly at an inaccessible page, so
//                          a read past them faults; SplashDibLength = LENGTH
//   splashlength N         SplashDibLength = N, buffer unchanged
//   hooks                  HandleFtp, DisplayGraphics, UpdateScreen record
//   fail globalalloc|splashwindow|backgroundwindow
//   runtimepalette RRGGBB  hRuntimePalette = a one-entry palette
// "create" calls RegisterWindowClass and, when that succeeds,
// CreateMainWindows.  After it:
//   pump MS                dispatch messages for MS milliseconds
//   post|send WINDOW MSG WPARAM LPARAM
//                          WINDOW: bg, splash or media; WPARAM may name a
//                          window too (bg, splash, media)
//   set timerpending N | set cancel N | set displayflags N | set splashdib 0
//   unhook                 the three runtime hooks back to 0
//   show WINDOW            ShowWindow(SW_SHOWNOACTIVATE)
//   move WINDOW X Y W H    SetWindowPos (no z-order change, no activation)
//   invalidate WINDOW      InvalidateRect + UpdateWindow
//   state                  one "state" line
//   hold PAINTED GO MS     write file PAINTED, pump until file GO exists
//
// The report is tab-separated lines: "class", "create", "state", "palette",
// "call" (each Win32 call the screen code made, with handles by name),
// "hook" (the runtime hooks), "media" (what the media window received),
// "result" (of send), "do" (each later directive, as a marker) and "end".  Calls are seen through the import slots:
// this program defines the __imp_ symbols the screen code calls through,
// logs, and forwards to the system's functions.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/stub_context.h"
#include "screen/screen.h"

namespace {

FILE *Report;
char *TextBuffer;  // 256 bytes, the last one just before an inaccessible page
HWND hMediaWnd;
HPALETTE hTestRuntimePalette;
bool FailGlobalAlloc, FailSplashWindow, FailBackgroundWindow;

void Out(const char *format, ...) {
  if (!Report) return;
  va_list args;
  va_start(args, format);
  vfprintf(Report, format, args);
  va_end(args);
  fflush(Report);
}

// ------------------------------------------------------------ handle names

struct Named {
  void *handle;
  char name[16];
};
Named Names[4096];
int NameCount;
int DcCount, BrushCount, FontCount, PaletteCount;

const char *NameOf(const void *handle) {
  static char buffers[8][24];
  static int next;
  if (!handle) return "0";
  if (handle == hBackgroundWnd) return "bg";
  if (Context.hSplashWnd && handle == Context.hSplashWnd) return "splash";
  if (handle == hMediaWnd) return "media";
  if (handle == hTestRuntimePalette) return "runtimepal";
  for (int i = NameCount - 1; i >= 0; --i)
    if (Names[i].handle == handle) return Names[i].name;
  char *b = buffers[next++ & 7];
  snprintf(b, 24, "h%p", handle);
  return b;
}

void Name(void *handle, const char *prefix, int *pCounter) {
  if (!handle || NameCount == 4096) return;
  snprintf(Names[NameCount].name, 16, "%s%d", prefix, ++*pCounter);
  Names[NameCount++].handle = handle;
}

// Text as a report field: printable bytes as they are, others as \xNN.
const char *Quote(const char *p, int length) {
  static char buffer[1200];
  int n = 0;
  if (length < 0) length = static_cast<int>(strlen(p));
  for (int i = 0; i < length && n < 1190; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\')
      buffer[n++] = static_cast<char>(c);
    else
      n += snprintf(buffer + n, 8, "\\x%02x", c);
  }
  buffer[n] = 0;
  return buffer;
}

// ------------------------------------------------- the system's functions

template <typename T>
T Real(const char *module, const char *name) {
  return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(module), name)));
}
#define REAL(module, name) static auto real = Real<decltype(&name)>(module, #name)

// The paint device context currently open and the objects it held at
// BeginPaint, to see that a paint leaves them as it found them.
HDC hPaintDc;
HGDIOBJ PaintStart[3];
const UINT PaintKinds[3] = {OBJ_BRUSH, OBJ_FONT, OBJ_PAL};
int LiveObjects;  // brushes and fonts made by the screen and not deleted

}  // namespace

// ------------------------------------------------------------------ hooks

extern "C" {

HWND WINAPI HookCreateWindowExA(DWORD exStyle, LPCSTR pClass, LPCSTR pName, DWORD style, int x,
                                int y, int w, int h, HWND hParent, HMENU hMenu, HINSTANCE hInst,
                                LPVOID pParam) {
  REAL("user32.dll", CreateWindowExA);
  bool fail = (FailSplashWindow && style == (WS_POPUP | WS_VISIBLE)) ||
              (FailBackgroundWindow && style != (WS_POPUP | WS_VISIBLE));
  HWND hWnd = fail ? nullptr
                   : real(exStyle, pClass, pName, style, x, y, w, h, hParent, hMenu, hInst, pParam);
  Out("call\tCreateWindowExA\t%lx\t%s\t%s\t%lx\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\n", exStyle,
      HIWORD(reinterpret_cast<DWORD_PTR>(pClass)) ? pClass : "atom", pName ? Quote(pName, -1) : "null", style, x, y, w, h, NameOf(hParent),
      NameOf(hMenu), hInst == GetModuleHandleA(nullptr) ? "instance" : NameOf(hInst),
      NameOf(pParam), fail ? "failed" : "ok");
  return hWnd;
}

BOOL WINAPI HookSetWindowPos(HWND hWnd, HWND hAfter, int x, int y, int w, int h, UINT flags) {
  REAL("user32.dll", SetWindowPos);
  Out("call\tSetWindowPos\t%s\t%s\t%d\t%d\t%d\t%d\t%x\n", NameOf(hWnd), NameOf(hAfter), x, y, w, h,
      flags);
  return real(hWnd, hAfter, x, y, w, h, flags);
}

BOOL WINAPI HookShowWindow(HWND hWnd, int show) {
  REAL("user32.dll", ShowWindow);
  Out("call\tShowWindow\t%s\t%d\n", NameOf(hWnd), show);
  return real(hWnd, show);
}

BOOL WINAPI HookUpdateWindow(HWND hWnd) {
  REAL("user32.dll", UpdateWindow);
  Out("call\tUpdateWindow\t%s\n", NameOf(hWnd));
  return real(hWnd);
}

UINT_PTR WINAPI HookSetTimer(HWND hWnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  REAL("user32.dll", SetTimer);
  Out("call\tSetTimer\t%s\t%x\t%u\t%p\n", NameOf(hWnd), static_cast<unsigned>(id), ms,
      reinterpret_cast<void *>(proc));
  return real(hWnd, id, ms, proc);
}

HDC WINAPI HookGetDC(HWND hWnd) {
  REAL("user32.dll", GetDC);
  HDC hdc = real(hWnd);
  Name(hdc, "dc", &DcCount);
  Out("call\tGetDC\t%s\t%s\n", NameOf(hWnd), NameOf(hdc));
  return hdc;
}

int WINAPI HookReleaseDC(HWND hWnd, HDC hdc) {
  REAL("user32.dll", ReleaseDC);
  Out("call\tReleaseDC\t%s\t%s\n", NameOf(hWnd), NameOf(hdc));
  return real(hWnd, hdc);
}

HDC WINAPI HookBeginPaint(HWND hWnd, LPPAINTSTRUCT pPaint) {
  REAL("user32.dll", BeginPaint);
  HDC hdc = real(hWnd, pPaint);
  Name(hdc, "dc", &DcCount);
  hPaintDc = hdc;
  for (int i = 0; i < 3; ++i) PaintStart[i] = GetCurrentObject(hdc, PaintKinds[i]);
  Out("call\tBeginPaint\t%s\t%s\n", NameOf(hWnd), NameOf(hdc));
  return hdc;
}

BOOL WINAPI HookEndPaint(HWND hWnd, const PAINTSTRUCT *pPaint) {
  REAL("user32.dll", EndPaint);
  int same = 0;
  for (int i = 0; i < 3; ++i) same += GetCurrentObject(pPaint->hdc, PaintKinds[i]) == PaintStart[i];
  Out("call\tEndPaint\t%s\t%s\trestored=%d\tlive=%d\n", NameOf(hWnd), NameOf(pPaint->hdc),
      same == 3, LiveObjects);
  hPaintDc = nullptr;
  return real(hWnd, pPaint);
}

BOOL WINAPI HookInvalidateRect(HWND hWnd, const RECT *pRect, BOOL erase) {
  REAL("user32.dll", InvalidateRect);
  Out("call\tInvalidateRect\t%s\t%s\t%d\n", NameOf(hWnd), pRect ? "rect" : "all", erase);
  return real(hWnd, pRect, erase);
}

LRESULT WINAPI HookSendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  REAL("user32.dll", SendMessageA);
  Out("call\tSendMessageA\t%s\t%x\t%lx\t%lx\n", NameOf(hWnd), msg, static_cast<unsigned long>(wParam),
      static_cast<unsigned long>(lParam));
  return real(hWnd, msg, wParam, lParam);
}

BOOL WINAPI HookGetClientRect(HWND hWnd, LPRECT pRect) {
  REAL("user32.dll", GetClientRect);
  BOOL ok = real(hWnd, pRect);
  Out("call\tGetClientRect\t%s\t%d\t%ld\t%ld\n", NameOf(hWnd), ok, ok ? pRect->right : 0L,
      ok ? pRect->bottom : 0L);
  return ok;
}

int WINAPI HookDrawTextA(HDC hdc, LPCSTR pText, int length, LPRECT pRect, UINT format) {
  REAL("user32.dll", DrawTextA);
  Out("call\tDrawTextA\t%s\t%s\t%d\t%ld\t%ld\t%ld\t%ld\t%x\n", NameOf(hdc),
      Quote(pText, length < 0 ? static_cast<int>(strlen(pText)) : length), length, pRect->left,
      pRect->top, pRect->right, pRect->bottom, format);
  return real(hdc, pText, length, pRect, format);
}

HBRUSH WINAPI HookCreateSolidBrush(COLORREF colour) {
  REAL("gdi32.dll", CreateSolidBrush);
  HBRUSH hBrush = real(colour);
  if (hBrush) ++LiveObjects;
  Name(hBrush, "brush", &BrushCount);
  Out("call\tCreateSolidBrush\t%08lx\t%s\n", colour, NameOf(hBrush));
  return hBrush;
}

HFONT WINAPI HookCreateFontA(int height, int width, int escapement, int orientation, int weight,
                             DWORD italic, DWORD underline, DWORD strike, DWORD charSet,
                             DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                             DWORD pitchFamily, LPCSTR pFace) {
  REAL("gdi32.dll", CreateFontA);
  HFONT hFont = real(height, width, escapement, orientation, weight, italic, underline, strike,
                     charSet, outPrecision, clipPrecision, quality, pitchFamily, pFace);
  if (hFont) ++LiveObjects;
  Name(hFont, "font", &FontCount);
  Out("call\tCreateFontA\t%d\t%d\t%d\t%d\t%d\t%lu\t%lu\t%lu\t%lu\t%lu\t%lu\t%lu\t%lu\t%s\t%s\n",
      height, width, escapement, orientation, weight, italic, underline, strike, charSet,
      outPrecision, clipPrecision, quality, pitchFamily, Quote(pFace, -1), NameOf(hFont));
  return hFont;
}

BOOL WINAPI HookDeleteObject(HGDIOBJ hObject) {
  REAL("gdi32.dll", DeleteObject);
  // An object still selected into the paint context when it is deleted is
  // a fault even where GDI lets it pass.
  int selected = 0;
  if (hPaintDc)
    for (UINT kind : PaintKinds) selected |= GetCurrentObject(hPaintDc, kind) == hObject;
  const char *name = NameOf(hObject);
  bool counted = !strncmp(name, "brush", 5) || !strncmp(name, "font", 4);
  BOOL ok = real(hObject);
  if (ok && counted) --LiveObjects;
  Out("call\tDeleteObject\t%s\tselected=%d\t%d\n", name, selected, ok);
  return ok;
}

HGDIOBJ WINAPI HookSelectObject(HDC hdc, HGDIOBJ hObject) {
  REAL("gdi32.dll", SelectObject);
  HGDIOBJ hPrevious = real(hdc, hObject);
  Out("call\tSelectObject\t%s\t%s\t%s\n", NameOf(hdc), NameOf(hObject), NameOf(hPrevious));
  return hPrevious;
}

HPALETTE WINAPI HookSelectPalette(HDC hdc, HPALETTE hPalette, BOOL background) {
  REAL("gdi32.dll", SelectPalette);
  HPALETTE hPrevious = real(hdc, hPalette, background);
  Out("call\tSelectPalette\t%s\t%s\t%d\t%s\n", NameOf(hdc), NameOf(hPalette), background,
      NameOf(hPrevious));
  return hPrevious;
}

UINT WINAPI HookRealizePalette(HDC hdc) {
  REAL("gdi32.dll", RealizePalette);
  UINT n = real(hdc);
  Out("call\tRealizePalette\t%s\t%u\n", NameOf(hdc), n);
  return n;
}

HPALETTE WINAPI HookCreatePalette(const LOGPALETTE *pPalette) {
  REAL("gdi32.dll", CreatePalette);
  HPALETTE hPalette = real(pPalette);
  Name(hPalette, "pal", &PaletteCount);
  Out("call\tCreatePalette\t%x\t%u\t%s\n", pPalette->palVersion, pPalette->palNumEntries,
      NameOf(hPalette));
  return hPalette;
}

BOOL WINAPI HookPatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  REAL("gdi32.dll", PatBlt);
  HGDIOBJ hBrush = GetCurrentObject(hdc, OBJ_BRUSH);
  Out("call\tPatBlt\t%s\t%d\t%d\t%d\t%d\t%lx\t%s\n", NameOf(hdc), x, y, w, h, rop, NameOf(hBrush));
  return real(hdc, x, y, w, h, rop);
}

int WINAPI HookStretchDIBits(HDC hdc, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                             int sh, const VOID *pBits, const BITMAPINFO *pInfo, UINT usage,
                             DWORD rop) {
  REAL("gdi32.dll", StretchDIBits);
  Out("call\tStretchDIBits\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%ld\t%s\t%u\t%lx\n", NameOf(hdc),
      dx, dy, dw, dh, sx, sy, sw, sh,
      static_cast<long>(static_cast<const char *>(pBits) - reinterpret_cast<const char *>(pInfo)),
      reinterpret_cast<const void *>(pInfo) == Context.pSplashDib ? "dib" : "other", usage, rop);
  return real(hdc, dx, dy, dw, dh, sx, sy, sw, sh, pBits, pInfo, usage, rop);
}

BOOL WINAPI HookTextOutA(HDC hdc, int x, int y, LPCSTR pText, int length) {
  REAL("gdi32.dll", TextOutA);
  HGDIOBJ hFont = GetCurrentObject(hdc, OBJ_FONT);
  Out("call\tTextOutA\t%s\t%d\t%d\t%s\t%d\t%s\t%d\t%06lx\n", NameOf(hdc), x, y, Quote(pText, length),
      length, NameOf(hFont), GetBkMode(hdc), GetTextColor(hdc));
  return real(hdc, x, y, pText, length);
}

int WINAPI HookGetDeviceCaps(HDC hdc, int index) {
  REAL("gdi32.dll", GetDeviceCaps);
  int value = real(hdc, index);
  Out("call\tGetDeviceCaps\t%s\t%d\t%d\n", NameOf(hdc), index, value);
  return value;
}

HGLOBAL WINAPI HookGlobalAlloc(UINT flags, SIZE_T bytes) {
  REAL("kernel32.dll", GlobalAlloc);
  HGLOBAL hBlock = FailGlobalAlloc ? nullptr : real(flags, bytes);
  if (!hBlock) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  Out("call\tGlobalAlloc\t%x\t%lu\t%s\n", flags, static_cast<unsigned long>(bytes),
      hBlock ? "ok" : "failed");
  return hBlock;
}

BOOL WINAPI HookGlobalUnlock(HGLOBAL hBlock) {
  REAL("kernel32.dll", GlobalUnlock);
  Out("call\tGlobalUnlock\n");
  return real(hBlock);
}

HGLOBAL WINAPI HookGlobalFree(HGLOBAL hBlock) {
  REAL("kernel32.dll", GlobalFree);
  Out("call\tGlobalFree\t%s\n", hBlock ? "block" : "0");
  return real(hBlock);
}

// The import slots the screen code calls through.
#define IMPORT_SLOT(name, bytes) \
  void *Slot##name __asm__("__imp__" #name "@" #bytes) = reinterpret_cast<void *>(Hook##name)
IMPORT_SLOT(CreateWindowExA, 48);
IMPORT_SLOT(SetWindowPos, 28);
IMPORT_SLOT(ShowWindow, 8);
IMPORT_SLOT(UpdateWindow, 4);
IMPORT_SLOT(SetTimer, 16);
IMPORT_SLOT(GetDC, 4);
IMPORT_SLOT(ReleaseDC, 8);
IMPORT_SLOT(BeginPaint, 8);
IMPORT_SLOT(EndPaint, 8);
IMPORT_SLOT(InvalidateRect, 12);
IMPORT_SLOT(SendMessageA, 16);
IMPORT_SLOT(GetClientRect, 8);
IMPORT_SLOT(DrawTextA, 20);
IMPORT_SLOT(CreateSolidBrush, 4);
IMPORT_SLOT(CreateFontA, 56);
IMPORT_SLOT(DeleteObject, 4);
IMPORT_SLOT(SelectObject, 8);
IMPORT_SLOT(SelectPalette, 12);
IMPORT_SLOT(RealizePalette, 4);
IMPORT_SLOT(CreatePalette, 4);
IMPORT_SLOT(PatBlt, 24);
IMPORT_SLOT(StretchDIBits, 52);
IMPORT_SLOT(TextOutA, 20);
IMPORT_SLOT(GetDeviceCaps, 8);
IMPORT_SLOT(GlobalAlloc, 8);
IMPORT_SLOT(GlobalUnlock, 4);
IMPORT_SLOT(GlobalFree, 4);

}  // extern "C"

namespace {

// ------------------------------------------------------------ runtime hooks

int32_t WINAPI TestHandleFtp(UINT msg, WPARAM wParam, LPARAM lParam) {
  Out("hook\tHandleFtp\t%x\t%lx\t%lx\n", msg, static_cast<unsigned long>(wParam),
      static_cast<unsigned long>(lParam));
  return 0x1234;  // ignored by the stub
}

int32_t WINAPI TestDisplayGraphics(HWND hWnd, HDC hdc) {
  Out("hook\tDisplayGraphics\t%s\t%s\n", NameOf(hWnd), NameOf(hdc));
  return 0;
}

int32_t WINAPI TestUpdateScreen(uint32_t value) {
  Out("hook\tUpdateScreen\t%u\n", value);
  return 0;
}

LRESULT CALLBACK MediaProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 0x0806 || msg == WM_CLOSE) {
    Out("media\t%x\t%lx\t%lx\n", msg, static_cast<unsigned long>(wParam),
        static_cast<unsigned long>(lParam));
    return 0;  // a media window that stays
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// ------------------------------------------------------------------ state

void OutWindow(const char *label, HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) {
    Out("\t%s=none", label);
    return;
  }
  RECT r, c;
  GetWindowRect(hWnd, &r);
  Real<decltype(&GetClientRect)>("user32.dll", "GetClientRect")(hWnd, &c);
  POINT origin = {0, 0};
  ClientToScreen(hWnd, &origin);
  char caption[256];
  GetWindowTextA(hWnd, caption, sizeof caption);
  Out("\t%s=%ld,%ld,%ld,%ld\t%s_client=%ld,%ld\t%s_origin=%ld,%ld\t%s_style=%lx\t%s_exstyle=%lx"
      "\t%s_visible=%d\t%s_iconic=%d\t%s_zoomed=%d\t%s_caption=%s",
      label, r.left, r.top, r.right, r.bottom, label, c.right, c.bottom, label, origin.x,
      origin.y, label, static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_STYLE)), label,
      static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_EXSTYLE)), label,
      IsWindowVisible(hWnd) ? 1 : 0, label, IsIconic(hWnd) ? 1 : 0, label, IsZoomed(hWnd) ? 1 : 0,
      label, Quote(caption, -1));
}

void OutState() {
  Out("state\tScreenWidth=%ld\tScreenHeight=%ld\tSplashShowing=%lu\tTimerPending=%lu\tCancel=%lu"
      "\thSplashWnd=%s\thSplashPalette=%s\thMainWnd=%s",
      static_cast<long>(Context.ScreenWidth), static_cast<long>(Context.ScreenHeight),
      static_cast<unsigned long>(Context.SplashShowing),
      static_cast<unsigned long>(Context.TimerPending), static_cast<unsigned long>(Context.Cancel),
      NameOf(Context.hSplashWnd), NameOf(Context.hSplashPalette), NameOf(Context.hMainWnd));
  OutWindow("bg", hBackgroundWnd);
  OutWindow("splash", Context.hSplashWnd);
  Out("\n");
}

void OutPalette() {
  HPALETTE hPalette = Context.hSplashPalette;
  if (!hPalette) return;
  PALETTEENTRY entries[256];
  UINT count = GetPaletteEntries(hPalette, 0, 0, nullptr);
  UINT got = GetPaletteEntries(hPalette, 0, count > 256 ? 256 : count, entries);
  Out("palette\t%u", count);
  for (UINT i = 0; i < got; ++i)
    Out("\t%02x%02x%02x%02x", entries[i].peRed, entries[i].peGreen, entries[i].peBlue,
        entries[i].peFlags);
  Out("\n");
}

void OutClass(HINSTANCE hInstance) {
  WNDCLASSA wc;
  if (!GetClassInfoA(hInstance, "TARNInstall", &wc)) {
    Out("class\tnone\n");
    return;
  }
  Out("class\tstyle=%x\tproc_is_main=%d\tcls_extra=%d\twnd_extra=%d\tinstance=%d\ticon_108=%d"
      "\tcursor_arrow=%d\tbrush_white=%d\tmenu=%d\n",
      wc.style, wc.lpfnWndProc == MainWndProc, wc.cbClsExtra, wc.cbWndExtra,
      wc.hInstance == hInstance, wc.hIcon && wc.hIcon == LoadIconA(hInstance, MAKEINTRESOURCEA(108)),
      wc.hCursor && wc.hCursor == LoadCursorA(nullptr, IDC_ARROW),
      wc.hbrBackground == GetStockObject(WHITE_BRUSH), wc.lpszMenuName != nullptr);
}

// ------------------------------------------------------------- the script

// Returns `length` writable bytes that end where an inaccessible page
// begins, so that the first byte read past them faults.
uint8_t *GuardedBlock(uint32_t length) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  SIZE_T page = si.dwPageSize;
  SIZE_T pages = (length + page - 1) / page + 1;
  uint8_t *pBase = static_cast<uint8_t *>(
      VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!pBase) return nullptr;
  DWORD old;
  VirtualProtect(pBase + (pages - 1) * page, page, PAGE_NOACCESS, &old);
  return pBase + (pages - 1) * page - length;
}

// The first `length` bytes of a file (all of it when `whole`) in a guarded
// block; SplashDibLength is set to their number.
uint8_t *LoadSplash(const char *path, uint32_t length, bool whole) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (whole || length > static_cast<uint32_t>(size)) length = static_cast<uint32_t>(size);
  uint8_t *p = GuardedBlock(length);
  if (p && fread(p, 1, length, f) != length) p = nullptr;
  fclose(f);
  SplashDibLength = length;
  return p;
}

HWND WindowNamed(const char *name) {
  if (!strcmp(name, "bg")) return hBackgroundWnd;
  if (!strcmp(name, "splash")) return Context.hSplashWnd;
  if (!strcmp(name, "media")) return hMediaWnd;
  return nullptr;
}

unsigned long Number(const char *s) {
  HWND hWnd = WindowNamed(s);
  if (hWnd) return reinterpret_cast<unsigned long>(hWnd);
  return strtoul(s, nullptr, 0);
}

void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) Out("quit\t%lu\n", static_cast<unsigned long>(msg.wParam));
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
  }
}

bool FileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// A read past a guarded block ends the run at once with the fault's code,
// noted in the report, instead of starting the debugger.
LONG WINAPI ReportFault(EXCEPTION_POINTERS *pInfo) {
  Out("fault\t%08lx\t%p\n", pInfo->ExceptionRecord->ExceptionCode,
      pInfo->ExceptionRecord->ExceptionAddress);
  ExitProcess(pInfo->ExceptionRecord->ExceptionCode);
}

}  // namespace

int main(int argc, char **argv) {
  SetUnhandledExceptionFilter(ReportFault);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc != 2) {
    fprintf(stderr, "usage: screen_driver CASEFILE\n");
    return 2;
  }
  FILE *script = fopen(argv[1], "r");
  if (!script) return 3;
  HINSTANCE hInstance = GetModuleHandleA(nullptr);

  WNDCLASSA media = {};
  media.lpfnWndProc = MediaProc;
  media.hInstance = hInstance;
  media.lpszClassName = "TarnTestMedia";
  RegisterClassA(&media);
  hMediaWnd = Real<decltype(&CreateWindowExA)>("user32.dll", "CreateWindowExA")(
      0, "TarnTestMedia", "media", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, hInstance, nullptr);

  // As the start routine leaves them: the text block read into a zeroed
  // 256-byte buffer, no splash window yet.
  TextBuffer = reinterpret_cast<char *>(GuardedBlock(256));
  memset(TextBuffer, 0, 256);
  Context.pTextBlock = TextBuffer;
  bool created = false;
  char line[2048];
  while (fgets(line, sizeof line, script)) {
    line[strcspn(line, "\r\n")] = 0;
    char word[32] = "", a[600] = "", b[600] = "", c[64] = "", d[64] = "";
    int fields = sscanf(line, "%31s %599s %599s %63s %63s", word, a, b, c, d);
    if (fields < 1) continue;
    // After "create" each directive marks its place in the report.
    if (created && strcmp(word, "post") && strcmp(word, "send") && strcmp(word, "state"))
      Out("do\t%s\n", line);
    if (!strcmp(word, "report")) {
      Report = fopen(a, "w");
    } else if (!strcmp(word, "flags")) {
      Context.Flags = strtoul(a, nullptr, 0);
    } else if (!strcmp(word, "silent")) {
      Context.Silent = strtoul(a, nullptr, 0);
    } else if (!strcmp(word, "skipsplash")) {
      Context.SkipSplash = strtoul(a, nullptr, 0);
    } else if (!strcmp(word, "displayflags")) {
      Context.DisplayFlags = static_cast<uint8_t>(strtoul(a, nullptr, 0));
    } else if (!strcmp(word, "font")) {
      Context.CharSet = static_cast<uint8_t>(strtoul(a, nullptr, 0));
      Context.PointSize = static_cast<uint8_t>(strtoul(b, nullptr, 0));
    } else if (!strcmp(word, "gradient")) {
      int v[6];
      if (sscanf(line, "%*s %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
        for (int i = 0; i < 6; ++i) Context.Gradient[i] = static_cast<int16_t>(v[i]);
    } else if (!strcmp(word, "text")) {
      memset(TextBuffer, 0, 256);
      size_t n = strlen(a) / 2;
      if (n > 255) n = 255;
      for (size_t i = 0; i < n; ++i) {
        char hex[3] = {a[2 * i], a[2 * i + 1], 0};
        TextBuffer[i] = static_cast<char>(strtoul(hex, nullptr, 16));
      }
      Context.TextLength = static_cast<uint8_t>(n);
    } else if (!strcmp(word, "splash")) {
      Context.pSplashDib = LoadSplash(a, strtoul(b, nullptr, 0), fields < 3);
      if (!Context.pSplashDib) Out("error\tsplash %s\n", a);
    } else if (!strcmp(word, "splashlength")) {
      SplashDibLength = strtoul(a, nullptr, 0);
    } else if (!strcmp(word, "hooks")) {
      Context.HandleFtp = TestHandleFtp;
      Context.DisplayGraphics = TestDisplayGraphics;
      Context.UpdateScreen = TestUpdateScreen;
    } else if (!strcmp(word, "fail")) {
      FailGlobalAlloc |= !strcmp(a, "globalalloc");
      FailSplashWindow |= !strcmp(a, "splashwindow");
      FailBackgroundWindow |= !strcmp(a, "backgroundwindow");
    } else if (!strcmp(word, "runtimepalette")) {
      unsigned long rgb = strtoul(a, nullptr, 16);
      LOGPALETTE palette = {0x300, 1, {{static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                                        static_cast<BYTE>(rgb), 0}}};
      hTestRuntimePalette = Real<decltype(&CreatePalette)>("gdi32.dll", "CreatePalette")(&palette);
      Context.hRuntimePalette = hTestRuntimePalette;
    } else if (!strcmp(word, "create")) {
      created = true;
      ATOM atom = RegisterWindowClass(hInstance);
      Out("register\t%d\n", atom != 0);
      OutClass(hInstance);
      DWORD start = GetTickCount();
      int created = atom ? CreateMainWindows(hInstance) : 0;
      Out("create\t%d\t%lu\n", created, GetTickCount() - start);
      OutState();
      OutPalette();
    } else if (!strcmp(word, "pump")) {
      Pump(strtoul(a, nullptr, 0));
    } else if (!strcmp(word, "post") || !strcmp(word, "send")) {
      HWND hWnd = WindowNamed(a);
      UINT msg = strtoul(b, nullptr, 0);
      WPARAM wParam = Number(c);
      LPARAM lParam = static_cast<LPARAM>(Number(d));
      Out("%s\t%s\t%x\t%lx\t%lx\n", word, a, msg, static_cast<unsigned long>(wParam),
          static_cast<unsigned long>(lParam));
      if (word[0] == 'p') {
        PostMessageA(hWnd, msg, wParam, lParam);
      } else {
        LRESULT result = Real<decltype(&SendMessageA)>("user32.dll", "SendMessageA")(
            hWnd, msg, wParam, lParam);
        Out("result\t%lx\n", static_cast<unsigned long>(result));
      }
    } else if (!strcmp(word, "set")) {
      uint32_t value = strtoul(b, nullptr, 0);
      if (!strcmp(a, "timerpending")) Context.TimerPending = value;
      if (!strcmp(a, "cancel")) Context.Cancel = value;
      if (!strcmp(a, "displayflags")) Context.DisplayFlags = static_cast<uint8_t>(value);
      if (!strcmp(a, "splashdib")) Context.pSplashDib = nullptr;
    } else if (!strcmp(word, "unhook")) {
      Context.HandleFtp = nullptr;
      Context.DisplayGraphics = nullptr;
      Context.UpdateScreen = nullptr;
    } else if (!strcmp(word, "show")) {
      Real<decltype(&ShowWindow)>("user32.dll", "ShowWindow")(WindowNamed(a), SW_SHOWNOACTIVATE);
    } else if (!strcmp(word, "move")) {
      int x, y, w, h;
      if (sscanf(line, "%*s %*s %d %d %d %d", &x, &y, &w, &h) == 4)
        Real<decltype(&SetWindowPos)>("user32.dll", "SetWindowPos")(
            WindowNamed(a), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (!strcmp(word, "invalidate")) {
      Real<decltype(&InvalidateRect)>("user32.dll", "InvalidateRect")(WindowNamed(a), nullptr, TRUE);
      Real<decltype(&UpdateWindow)>("user32.dll", "UpdateWindow")(WindowNamed(a));
    } else if (!strcmp(word, "state")) {
      OutState();
    } else if (!strcmp(word, "hold")) {
      Pump(100);
      FILE *marker = fopen(a, "w");
      if (marker) fclose(marker);
      DWORD start = GetTickCount();
      DWORD limit = strtoul(c, nullptr, 0);
      while (!FileExists(b) && GetTickCount() - start < limit) Pump(20);
    } else {
      Out("error\tunknown directive %s\n", word);
    }
  }
  fclose(script);
  Out("end\n");
  if (Report) fclose(Report);
  return 0;
}
