// host_win32.h - the few Win32 file and memory services that the portable
// core (inflate/, the header and command-line readers of launcher/) calls,
// and the bitmap header that the splash check (screen/splash_dib.cpp)
// reads, declared for non-Windows hosts.  host_win32.cpp implements them on POSIX
// with the results Win32 gives: file handles are small non-negative
// integers, HFILE_ERROR is -1, short reads are passed through.
#ifndef TARN_HOST_WIN32_H
#define TARN_HOST_WIN32_H

#include <stddef.h>
#include <stdint.h>

#include "format/tarn_runtime.h"

typedef int32_t LONG;
typedef int BOOL;
typedef size_t SIZE_T;
typedef char *LPSTR;
typedef const char *LPCSTR;

typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t ATOM;

// The packed splash bitmap's header, which the screen's check reads.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;
#define BI_RGB 0

#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif

HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
UINT _lread(HFILE hFile, void *pBuffer, UINT count);
UINT _lwrite(HFILE hFile, LPCSTR pBuffer, UINT count);
LONG _llseek(HFILE hFile, LONG offset, int origin);
HFILE _lclose(HFILE hFile);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void *GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);

#ifdef __cplusplus
}
#endif

// Test controls, host builds only.
namespace host {
// Make the GlobalAlloc call `n` calls from now (0 = the next one) fail, and
// every one after it while `sticky`; -1 turns failures off.
void FailAllocAfter(int n, bool sticky = false);
// Blocks obtained and not yet freed.
int LiveBlocks();
}  // namespace host

#endif
