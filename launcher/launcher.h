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
  INIT_ERROR_TEXT_SIZE = 512  // the failure box's text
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
// Shows the launcher's one failure box, owned by the background window.
void ShowInitError(const char *pDetail);
// The "(CRC)" box, for failures that no system call reports (the length
// check, a damaged member): without the text of whatever call failed last.
void ShowCrcError();
// Fills the 256-byte pName with the path of a new, empty temporary file.
void MakeTempName(char *pName);
extern "C" int32_t WINAPI StubFileWrite(HFILE hFile, const void *pData, uint32_t count);
#endif

#endif
