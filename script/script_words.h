// script_words.h - the sample runtime's script: its keywords and limits,
// defined once for the runtime that reads the script and the tool that
// writes and reads it back.  The stub knows nothing of it: to the stub the
// script is a member it hands to the runtime.
#ifndef TARN_SCRIPT_WORDS_H
#define TARN_SCRIPT_WORDS_H

#include <stdint.h>

// Lines of "keyword value"; the first line is the magic line, a script
// whose first line is another is not the sample runtime's.
constexpr char TARN_SCRIPT_MAGIC[] = "tarn-script 1";
constexpr char TARN_SCRIPT_TARGET[] = "target";    // target <folder>, exactly once
constexpr char TARN_SCRIPT_FILE[] = "file";        // file <stored length> <name>: a member, one file
constexpr char TARN_SCRIPT_PIECE[] = "piece";      // piece <stored length>: a member continuing that file
constexpr char TARN_SCRIPT_GROUP[] = "group";      // group <stored length>: a solid member of several files,
constexpr char TARN_SCRIPT_IN[] = "in";            // in <decoded length> <name>: each of them, in order
constexpr char TARN_SCRIPT_SAME[] = "same";        // same <output> <name>: a copy of output n (from 1)
// like <output>: the next "file" or "in" line's decoded bytes are added,
// byte by byte modulo 256, to the bytes at the same offsets of output n
// (an earlier one, from 1); past that output's end they stand as decoded
constexpr char TARN_SCRIPT_LIKE[] = "like";
constexpr char TARN_GROUP_NAME[] = "tarn-group-";  // a framed group's local header name, then its number
constexpr char TARN_SCRIPT_VOLUME[] = "volume";    // volume <base> <file name>, bases rising
constexpr char TARN_SCRIPT_RESTART[] = "restart";  // restart <code>
constexpr char TARN_SCRIPT_COMMAND[] = "command";  // command <line>
constexpr char TARN_SCRIPT_EXIT[] = "exit";        // exit <code>
constexpr char TARN_SCRIPT_PAUSE[] = "pause";      // pause <milliseconds>
// volume-id <number> <length> <CRC-32 of its first TARN_VOLUME_ID_BYTES>,
// one per continuation volume, numbered 2, 3, ... as NAME.w02, NAME.w03
constexpr char TARN_SCRIPT_VOLUME_ID[] = "volume-id";
// command-when-silent: the follow-up command runs under /S as well
constexpr char TARN_SCRIPT_COMMAND_WHEN_SILENT[] = "command-when-silent";
constexpr uint32_t TARN_VOLUME_ID_BYTES = 4096;  // the head of a volume its CRC-32 covers
constexpr uint32_t TARN_SCRIPT_PATH_SIZE =
    260;  // every path the sample runtime builds, NUL included (MAX_PATH)
constexpr uint32_t TARN_SCRIPT_PAUSE_LIMIT =
    60000;  // the longest pause a script may ask for, in ms

#endif
