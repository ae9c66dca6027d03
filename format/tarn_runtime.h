/* tarn_runtime.h - the interface between the tarn launcher stub and an
 * installer runtime: the layout of StubContext, the block the stub hands to
 * the runtime's OrcaMain, and the signatures of the routines that cross
 * between the two.  Types only; include it on its own.
 *
 * Every routine here uses the WINAPI (stdcall) convention.  The runtime is a
 * 32-bit DLL; the stub finds these exports by their undecorated names:
 *   OrcaMain (required), UpdateScreen, DisplayGraphics, DiskPrompt,
 *   FileWrite, HandleFtp.
 * The stub itself exports _MainWndProc@16 and _StubFileWrite@12, and hands
 * the runtime its decoder (InflateMember) and CRC-32 (Crc32Update) through
 * slots of StubContext.
 *
 * Libraries: the stub restricts its process's library search to the system
 * folder before anything else (SetDefaultDllDirectories with
 * LOAD_LIBRARY_SEARCH_SYSTEM32, where Windows has it), so that nothing
 * planted beside the package is loaded.  A runtime loads its own libraries
 * by full path; a bare name finds only system libraries.
 */
#ifndef TARN_RUNTIME_H
#define TARN_RUNTIME_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
/* Non-Windows builds of the portable decoder use the same layout with
 * opaque handle types; only the 32-bit Windows build fixes the offsets. */
#ifndef WINAPI
#define WINAPI
#endif
typedef void *HWND;
typedef void *HDC;
typedef void *HINSTANCE;
typedef void *HPALETTE;
typedef void *HGLOBAL;
typedef int32_t HFILE;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct StubContext;

/* Runtime exports. */
typedef uint32_t(WINAPI *OrcaMainProc)(struct StubContext *pContext,
                                       char *pArgTail, uint32_t *pRestartCode,
                                       char *pCommand /* 128 bytes, [0] = 0 */,
                                       char *pSecond /* 128 bytes */);
typedef int32_t(WINAPI *UpdateScreenProc)(uint32_t value);
typedef int32_t(WINAPI *DisplayGraphicsProc)(HWND hWnd, HDC hdc);
/* Returns 0 when hDataFile/VolumeBase now hold the file that contains
 * stream position ReadPos; anything else means no further volume. */
typedef int32_t(WINAPI *DiskPromptProc)(int32_t remaining, int32_t wanted);
/* Returns the number of bytes written; fewer than asked cancels the run. */
typedef int32_t(WINAPI *FileWriteProc)(HFILE hFile, const void *pData,
                                       uint32_t count);
typedef int32_t(WINAPI *HandleFtpProc)(UINT msg, WPARAM wParam, LPARAM lParam);

/* Stub services reached through StubContext. */
typedef int32_t(WINAPI *InflateMemberProc)(HFILE hIn, HFILE hOut,
                                           uint32_t count, uint32_t *pCrc);
typedef uint32_t(WINAPI *Crc32UpdateProc)(const void *pData, uint32_t length);

/* The block shared with the runtime.  Offsets are those of the 32-bit
 * build and never change; reserved slots are not used by the stub. */
typedef struct StubContext {
  /* windows and module */
  HWND hMainWnd;                /* 0x00 background window */
  HWND hSplashWnd;              /* 0x04 splash window, 0 when none */
  HINSTANCE hInstance;          /* 0x08 the stub's module */
  /* stream positions */
  uint32_t ReadPos;             /* 0x0C next Deflate byte to be refilled */
  uint32_t VolumeBase;          /* 0x10 stream position where hDataFile begins */
  uint32_t DataOffset;          /* 0x14 header position in the package */
  /* output counters */
  uint32_t CountedBytes;        /* 0x18 bytes written while Flags bit 16 */
  uint32_t WrittenBytes;        /* 0x1C all bytes written to files */
  /* input and outcome */
  HFILE hDataFile;              /* 0x20 the open data file */
  uint32_t Cancel;              /* 0x24 non-zero stops all decoding */
  uint8_t ErrorCode;            /* 0x28 0 none, 1 short write, 2 damaged */
  uint8_t Reserved29[3];        /* 0x29 */
  /* screen */
  int32_t ScreenWidth;          /* 0x2C display, then client width */
  int32_t ScreenHeight;         /* 0x30 display, then client height */
  uint32_t TimerPending;        /* 0x34 cleared by timer 0x2069 ticks */
  uint32_t Silent;              /* 0x38 /S given */
  uint32_t SplashShowing;       /* 0x3C splash open, first tick not yet */
  uint32_t Flags;               /* 0x40 the header's flags word */
  uint8_t DisplayFlags;         /* 0x44 bits 0-1 no gradient, bit 2 replay media */
  uint8_t Reserved45[3];        /* 0x45 */
  HPALETTE hRuntimePalette;     /* 0x48 installed by the runtime */
  HPALETTE hSplashPalette;      /* 0x4C built from the splash bitmap */
  uint32_t Reserved50;          /* 0x50 */
  /* header data */
  uint32_t Sizes[16];           /* 0x54 the header's size table */
  uint8_t HeaderExtra[8];       /* 0x94 kept for the runtime */
  int16_t *pGradient;           /* 0x9C address of Gradient below */
  /* decoded members */
  HGLOBAL hScript;              /* 0xA0 */
  char *pScript;                /* 0xA4 installation script */
  HGLOBAL hSplashDib;           /* 0xA8 */
  uint8_t *pSplashDib;          /* 0xAC packed DIB */
  uint8_t *pMemOut;             /* 0xB0 memory sink cursor, 0 = file sink */
  char *pDataPath;              /* 0xB4 path of the data file */
  /* services and hooks */
  InflateMemberProc InflateMember;     /* 0xB8 */
  Crc32UpdateProc Crc32Update;         /* 0xBC */
  uint32_t ReservedC0;                 /* 0xC0 */
  DisplayGraphicsProc DisplayGraphics; /* 0xC4 runtime hook or 0 */
  UpdateScreenProc UpdateScreen;       /* 0xC8 runtime hook or 0 */
  uint32_t SkipSplash;                 /* 0xCC /M4 or Flags bit 30 */
  FileWriteProc FileWrite;             /* 0xD0 writer for output files */
  char *pTextBlock;                    /* 0xD4 face, title, message */
  uint8_t CharSet;                     /* 0xD8 splash font */
  uint8_t PointSize;                   /* 0xD9 splash font, points */
  uint8_t TextLength;                  /* 0xDA text block length */
  uint8_t ReservedDB;                  /* 0xDB */
  HandleFtpProc HandleFtp;             /* 0xDC runtime hook or 0 */
  int16_t Gradient[6];          /* 0xE0 start r,g,b; change r,g,b */
  OrcaMainProc OrcaMain;        /* 0xEC the runtime's main entry */
} StubContext;                  /* 0xF0 bytes */

/* Restart codes left in *pRestartCode by OrcaMain. */
enum {
  TARN_RESTART_NONE = 1,   /* nothing */
  TARN_RESTART_LOGOFF = 0x42 /* log off on NT, restart elsewhere */
  /* any other value: restart Windows */
};

/* ErrorCode values. */
enum {
  TARN_ERROR_NONE = 0,
  TARN_ERROR_SHORT_WRITE = 1,
  TARN_ERROR_DAMAGED = 2
};

/* The stub's own exit codes, for runs that end before or without the
 * runtime's result; a runtime's codes should stay clear of them.  0 is only
 * ever a runtime's success.  Under /S these failures show no box: the code
 * is the whole answer. */
enum {
  TARN_EXIT_NOT_STARTED = 1,   /* the runtime could not be started: a launcher member
                                  damaged, the runtime file not what was decoded, not a
                                  library, or no OrcaMain */
  TARN_EXIT_NO_PACKAGE = 240,  /* the package file could not be opened (or its name read) */
  TARN_EXIT_DAMAGED = 241,     /* the file's length is not the one the header gives */
  TARN_EXIT_NO_MEMORY = 242,   /* no memory for the decoder or the script */
  TARN_EXIT_NO_WINDOWS = 243,  /* the window class or the windows could not be made */
  TARN_EXIT_NO_TEMP = 244      /* no private temporary folder or runtime file */
};

#ifdef __cplusplus
}
#endif

#endif
