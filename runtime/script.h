// script.h - the sample runtime's installation script: its lines, its
// entries and the one checker that decides whether the runtime installs it.
// Portable (no Win32 call, no C library): the tarn tool compiles the same
// file, so that `tarn build`, `verify` and `inspect` refuse exactly what the
// runtime refuses.  The format's words and limits are in tarn_format.h.
#ifndef TARN_SAMPLE_RUNTIME_SCRIPT_H
#define TARN_SAMPLE_RUNTIME_SCRIPT_H

#include <stdint.h>

#include "launcher/tarn_format.h"

// One line of the script, without its "\n" and without a "\r" before it.
struct ScriptLine {
  const char *p;
  uint32_t length;
};

// What a validated script holds; the lines point into the script itself.
struct ScriptInfo {
  ScriptLine target;      // the target folder
  uint32_t outputCount;   // "file", "in" and "same" lines: the files written
  uint32_t totalStored;   // sum of the members' stored lengths (for progress)
  uint32_t volumeCount;   // "volume" lines
  bool hasRestart;
  uint32_t restartCode;
  ScriptLine command;     // length 0 when there is none
  bool hasExit;
  uint32_t exitCode;      // 0 unless the script says otherwise
  bool hasPause;
  uint32_t pauseMs;       // how long the screens stay up before installing
  uint32_t volumeIdCount; // "volume-id" lines: 0, or one per volume
  bool commandWhenSilent; // the command runs under /S as well
};

// What a "volume-id" line says of continuation volume `number` (2, 3, ...).
struct VolumeId {
  uint32_t number;
  uint32_t length;        // the volume file's length in bytes
  uint32_t crc;           // CRC-32 of its first TARN_VOLUME_ID_BYTES (or all of it)
};

// One entry, "file <stored> <name>" or "volume <base> <name>" (and the
// other lines of a number and a name: "in", "same"; "piece", "group" and
// "like" have no name).
struct ScriptEntry {
  uint32_t number;        // stored length, base, decoded length or output
  ScriptLine name;
  uint32_t crc;           // "lzma": the CRC-32 of the decoded bytes
};

// The lines that stand for members and for the files they write.
// ENTRY_LIKE ("like <output>") is neither: it tells how the next file or
// "in" line's output is made; ENTRY_LZMA ("lzma <decoded> <crc>") how the
// next member is to be read.
enum EntryKind : uint32_t {
  ENTRY_OTHER, ENTRY_FILE, ENTRY_PIECE, ENTRY_GROUP, ENTRY_IN, ENTRY_SAME, ENTRY_LIKE, ENTRY_LZMA
};

// Why a name is refused (CheckScriptName), one reason each.
enum ScriptNameFault : uint32_t {
  NAME_OK = 0,
  NAME_EMPTY,           // no characters at all
  NAME_CONTROL,         // a character below 0x20
  NAME_BAD_CHARACTER,   // one of : * ? " < > | (the part is that character)
  NAME_FOLDER,          // a separator where no folders are allowed
  NAME_EMPTY_PART,      // a leading, doubled or trailing separator
  NAME_DOT_OR_BLANK,    // a component ending in "." or " " ("." and ".." among them)
  NAME_DEVICE,          // a component naming a device (NUL, COM1, ...)
  NAME_NOT_UTF8         // bytes that are not UTF-8 (names are created in UTF-16)
};

// Why a script is refused (ReadScript), one reason each.
enum ScriptFault : uint32_t {
  SCRIPT_OK = 0,
  SCRIPT_NOT_SAMPLE,     // the first line is not TARN_SCRIPT_MAGIC
  SCRIPT_REPEATED,       // a second target, restart, command, exit or pause line
  SCRIPT_BAD_TARGET,     // empty, a control character, not UTF-8, or no room for the NUL
  SCRIPT_BAD_ENTRY,      // "file" or "volume" without a number and a name
  SCRIPT_BAD_NAME,       // a file or volume name CheckScriptName refuses
  SCRIPT_TOO_LARGE,      // the files' stored lengths pass 32 bits together
  SCRIPT_FALLING_BASE,   // a volume's base not above the one before
  SCRIPT_BAD_NUMBER,     // restart, exit or pause not a 32-bit number
  SCRIPT_BAD_COMMAND,    // empty, a control character, or too long for its buffer
  SCRIPT_LONG_PAUSE,     // a pause past TARN_SCRIPT_PAUSE_LIMIT
  SCRIPT_NO_TARGET,      // no target line at all
  SCRIPT_PATH_TOO_LONG,  // the target, a separator and the longest file name do not fit
  SCRIPT_OUT_OF_PLACE,   // a piece not after a file or piece, an "in" line not after a
                         // group or "in", a group without an "in" line after it
  SCRIPT_BAD_COPY,       // "same" names no output before it
  SCRIPT_BAD_VOLUME_ID,  // a volume-id line malformed, out of order, or not one per volume
  SCRIPT_UNWANTED_VALUE, // a value after a keyword that takes none (command-when-silent)
  SCRIPT_BAD_LIKE,       // "like" names no output before it, or no "file" or "in" line follows it
  SCRIPT_BAD_LZMA        // "lzma" without two numbers, not followed by a file, piece or group
                         // line, or its length not the sum of its group's "in" lines
};

// Where ReadScript found its fault, for messages.  lineNumber is 1-based and
// 0 for the faults of the whole script (no target, path too long); name and
// part describe a SCRIPT_BAD_NAME, name the longest file name for
// SCRIPT_PATH_TOO_LONG.
struct ScriptFaultPlace {
  uint32_t lineNumber;
  ScriptLine line;
  ScriptLine keyword;
  ScriptLine name;
  ScriptNameFault nameFault;
  ScriptLine part;  // the component or character at fault
};

// Takes the next line from *pCursor (up to end); false at the end.
bool NextScriptLine(const char **pCursor, const char *pEnd, ScriptLine *pLine);
// Checks the whole script and fills *pInfo (only when it passes); a fault
// names the first check that fails and, when pPlace is not null, where.
ScriptFault ReadScript(ScriptLine script, ScriptInfo *pInfo, ScriptFaultPlace *pPlace);
// The number of UTF-16 units the UTF-8 text becomes; false when it is not
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).  Path limits count these units, as Windows does.
bool Utf16Length(ScriptLine text, uint32_t *pUnits);
// The "volume-id" line of continuation volume `number`; false when the
// script has none.
bool FindVolumeId(ScriptLine script, uint32_t number, VolumeId *pId);
// The index-th (0-based) "file" or "volume" line; false when absent.
bool FindScriptEntry(ScriptLine script, const char *pKeyword, uint32_t index,
                     ScriptEntry *pEntry);
// The index-th (0-based) output: "file", "in" or "same" line.
bool FindOutputEntry(ScriptLine script, uint32_t index, ScriptEntry *pEntry);
// What the next line from *pCursor is, with its fields (checked by
// ReadScript beforehand); ENTRY_OTHER for every other line.  False at the
// end of the script.
bool NextEntry(const char **pCursor, const char *pEnd, EntryKind *pKind, ScriptEntry *pEntry);
// NAME_OK when name is a relative path that stays inside the folder it is
// joined to (subfolders allowed only when allowFolders); else the first
// fault, with *pPart (when not null) the component or character at fault.
ScriptNameFault CheckScriptName(ScriptLine name, bool allowFolders, ScriptLine *pPart);
// Copies a line into a NUL-terminated buffer of size bytes, turning "/"
// into "\"; false when it does not fit.
bool CopyLine(char *pOut, uint32_t size, ScriptLine line);

#endif
