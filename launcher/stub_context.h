// stub_context.h - the launcher's chief header: the one StubContext shared
// with the installer runtime, the package format (format/tarn_format.h)
// and the stub-wide values that live outside StubContext.
#ifndef TARN_STUB_CONTEXT_H
#define TARN_STUB_CONTEXT_H

#include <stddef.h>

#include "format/tarn_format.h"
#include "format/tarn_runtime.h"
#ifndef _WIN32
#include "host/host_win32.h"
#endif

// The block handed to OrcaMain; static, all zero at process start.
extern StubContext Context;

// The background window as the screen created it; the owner of failure
// boxes (null until the window exists).  Kept outside StubContext so that a
// runtime writing hMainWnd does not change it.
extern HWND hBackgroundWnd;

// Returns string `index` (0 font face, 1 title, 2 message) of the 256-byte
// text block.  The header reader leaves byte 255 at 0, so every string ends
// inside the block; a string the block does not hold reads as empty.
const char *TextBlockString(const char *pBlock, int index);

#if UINTPTR_MAX == 0xFFFFFFFFu
// A runtime reaches every field by position: the 32-bit layout is fixed.
#define TARN_CHECK_OFFSET(field, offset) \
  static_assert(offsetof(StubContext, field) == (offset), #field)
TARN_CHECK_OFFSET(hMainWnd, 0x00);
TARN_CHECK_OFFSET(hSplashWnd, 0x04);
TARN_CHECK_OFFSET(hInstance, 0x08);
TARN_CHECK_OFFSET(ReadPos, 0x0C);
TARN_CHECK_OFFSET(VolumeBase, 0x10);
TARN_CHECK_OFFSET(DataOffset, 0x14);
TARN_CHECK_OFFSET(CountedBytes, 0x18);
TARN_CHECK_OFFSET(WrittenBytes, 0x1C);
TARN_CHECK_OFFSET(hDataFile, 0x20);
TARN_CHECK_OFFSET(Cancel, 0x24);
TARN_CHECK_OFFSET(ErrorCode, 0x28);
TARN_CHECK_OFFSET(ScreenWidth, 0x2C);
TARN_CHECK_OFFSET(ScreenHeight, 0x30);
TARN_CHECK_OFFSET(TimerPending, 0x34);
TARN_CHECK_OFFSET(Silent, 0x38);
TARN_CHECK_OFFSET(SplashShowing, 0x3C);
TARN_CHECK_OFFSET(Flags, 0x40);
TARN_CHECK_OFFSET(DisplayFlags, 0x44);
TARN_CHECK_OFFSET(hRuntimePalette, 0x48);
TARN_CHECK_OFFSET(hSplashPalette, 0x4C);
TARN_CHECK_OFFSET(Reserved50, 0x50);
TARN_CHECK_OFFSET(Sizes, 0x54);
TARN_CHECK_OFFSET(HeaderExtra, 0x94);
TARN_CHECK_OFFSET(pGradient, 0x9C);
TARN_CHECK_OFFSET(hScript, 0xA0);
TARN_CHECK_OFFSET(pScript, 0xA4);
TARN_CHECK_OFFSET(hSplashDib, 0xA8);
TARN_CHECK_OFFSET(pSplashDib, 0xAC);
TARN_CHECK_OFFSET(pMemOut, 0xB0);
TARN_CHECK_OFFSET(pDataPath, 0xB4);
TARN_CHECK_OFFSET(InflateMember, 0xB8);
TARN_CHECK_OFFSET(Crc32Update, 0xBC);
TARN_CHECK_OFFSET(ReservedC0, 0xC0);
TARN_CHECK_OFFSET(DisplayGraphics, 0xC4);
TARN_CHECK_OFFSET(UpdateScreen, 0xC8);
TARN_CHECK_OFFSET(SkipSplash, 0xCC);
TARN_CHECK_OFFSET(FileWrite, 0xD0);
TARN_CHECK_OFFSET(pTextBlock, 0xD4);
TARN_CHECK_OFFSET(CharSet, 0xD8);
TARN_CHECK_OFFSET(PointSize, 0xD9);
TARN_CHECK_OFFSET(TextLength, 0xDA);
TARN_CHECK_OFFSET(ReservedDB, 0xDB);
TARN_CHECK_OFFSET(HandleFtp, 0xDC);
TARN_CHECK_OFFSET(Gradient, 0xE0);
TARN_CHECK_OFFSET(OrcaMain, 0xEC);
static_assert(sizeof(StubContext) == 0xF0, "StubContext size");
#undef TARN_CHECK_OFFSET
#endif

#endif
