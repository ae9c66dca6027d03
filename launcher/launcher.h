// launcher.h - the launcher's own routines: command line, header, failure
// box and temporary name.  The pure ones (command line, header, failure
// text) touch only their arguments and the platform seam, so host tests call
// them on plain strings and files.
#ifndef TARN_LAUNCHER_H
#define TARN_LAUNCHER_H

#include <stdint.h>

#include "format/length_check.h"
#include "launcher/stub_context.h"

enum {
  PATH_BUFFER_SIZE = 256,     // data path, text block, runtime file name
  INIT_ERROR_TEXT_SIZE = 512, // the failure box's text
  WIDE_PATH_SIZE = 32768      // a wide path: the longest the NT family's calls take
};

// The data offset as stored in the stub's initialised data; a package
// builder may patch this word.
extern "C" const volatile uint32_t StubDataOffsetWord;

// Returns the argument tail of a command line as GetCommandLineA gives it:
// past the program name (quoted or not) and the blanks after it.
char *FindArgumentTail(char *pCommandLine);

// Reads /S and /M4 from the first three characters of the tail into
// Silent and SkipSplash; sets, never clears.
void ReadSwitches(const char *pTail, StubContext *pContext);

// What ApplyDataLocation found; each verdict but NONE is the last-error
// value the start routine reports for it (0 when the path can be opened).
enum DataLocation {
  DATA_LOCATION_NONE = -1,       // no 0x7F: path and offset unchanged
  DATA_LOCATION_SET = 0,         // path replaced, number added to the offset
  DATA_LOCATION_MALFORMED = 87,  // ERROR_INVALID_PARAMETER: a non-digit in the number, or no path
  DATA_LOCATION_TOO_LONG = 206   // ERROR_FILENAME_EXCED_RANGE: pDataPath holds the path's start
};

// Finds the data-location argument (0x7F, a decimal number, a blank, the
// path to the end of the line) in the tail, cuts it off in place, adds the
// number to *pDataOffset and copies the path into the 256-byte pDataPath.
// Never reads past the string's NUL nor writes past 256 bytes.
DataLocation ApplyDataLocation(char *pTail, char *pDataPath, uint32_t *pDataOffset);

// Reads the header at the file's current position into pContext (Flags,
// Gradient, HeaderExtra, Sizes, the font bytes, pTextBlock) and the text
// block into the 256-byte pTextBuffer, which is cleared first so that a
// short block or a short file leaves NULs, never stale bytes.
void ReadHeader(HFILE hFile, StubContext *pContext, char *pTextBuffer);

// Builds "Could not initialize installation. " + detail [+ " " + system
// text] into the 512-byte pOut, cut at the buffer's end.
void BuildInitErrorText(char *pOut, const char *pDetail, const char *pSystemText);

#ifdef _WIN32
// True on the NT family, whose file calls take wide-character paths; the
// Windows 95 family has only the ANSI ones.  Set first thing by the start
// routine.
extern bool NtFamily;
// The data file's path as the NT family opens it: never through the ANSI
// code page, whose best-fit names may open another file.
extern WCHAR DataPathW[WIDE_PATH_SIZE];

// Shows the launcher's one failure box, owned by the background window,
// unless the run is silent (/S); returns exitCode, the run's TARN_EXIT_ code.
uint32_t ShowInitError(const char *pDetail, uint32_t exitCode);
// The "(CRC)" box, for failures that no system call reports (the length
// check, a damaged member): without the text of whatever call failed last.
uint32_t ShowCrcError(uint32_t exitCode);
// The installer runtime's file (runtime_file.cpp).  CreateRuntimeFile
// makes it, on the NT family in a private folder of this run, and returns
// its handle for writing, or HFILE_ERROR with the reason in the last error
// (what it made is then removed); HoldRuntimeFile opens it again for
// reading, denying others write and delete access; LoadRuntimeFile loads
// it by its full path; RemoveRuntimeFile deletes it and its folder (the
// library must have been released).
HFILE CreateRuntimeFile();
HFILE HoldRuntimeFile();
HMODULE LoadRuntimeFile();
void RemoveRuntimeFile();

// Test builds only (stub_faults.exe, faults.cpp): TARN_FAULT names a step
// that is made to fail or at which another program's deed is staged.
#ifdef TARN_FAULT_INJECTION
bool Faulty(const char *pStep);
void SwapRuntimeFile(const char *pStep);
void PauseFor(const char *pStep);
const WCHAR *RuntimeFilePath();
const WCHAR *RuntimeFolderPath();
const ACL *RuntimeFolderAcl();
#else
inline bool Faulty(const char *) { return false; }
inline void SwapRuntimeFile(const char *) {}
inline void PauseFor(const char *) {}
#endif
extern "C" int32_t WINAPI StubFileWrite(HFILE hFile, const void *pData, uint32_t count);
#endif

#endif
