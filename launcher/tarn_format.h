// tarn_format.h - the package format, defined once: where the installation
// data starts, the header's layout, the flags bits the stub acts on, the
// size entries with a fixed meaning, the framing of members, and the sample
// runtime's script (its first line, keywords and limits).  The stub, the
// tool, the sample runtime and the C++ tests include it; tests/tarnformat.py
// reads the same statements for the Python tests, so each value stays in the
// form `constexpr uint32_t TARN_NAME = value;` (numbers, earlier names, |
// and <<) or `constexpr char TARN_NAME[] = "text";`.  Names only: nothing
// here costs the stub a byte.
#ifndef TARN_FORMAT_H
#define TARN_FORMAT_H

// --- the stub's resources; resources/stub.rc reads this one line too ---
#define TARN_ICON_ID 108  // the stub's icon group

#ifndef RC_INVOKED
#include <stdint.h>

// --- the package ---
// A package is the stub, zero-padded to the data offset, then the header,
// then the members: splash, script and runtime (the launcher's three), then
// the payloads.  The stub may be no larger than the default data offset.
constexpr uint32_t TARN_DATA_OFFSET = 0x3A00;  // where the installation data starts by default

// --- the header, in file order (little-endian, no padding) ---
constexpr uint32_t TARN_HEADER_LEADING = 0;  // one byte, 0
constexpr uint32_t TARN_HEADER_FLAGS = 1;    // u32, the flags word
constexpr uint32_t TARN_HEADER_GRADIENT =
    5;  // 6 x i16: start red, green, blue; change red, green, blue
constexpr uint32_t TARN_HEADER_EXTRA = 17;        // 8 bytes kept for the runtime
constexpr uint32_t TARN_HEADER_SIZES = 25;        // 16 x u32, the size table
constexpr uint32_t TARN_HEADER_CHARSET = 89;      // u8, the splash font's character set
constexpr uint32_t TARN_HEADER_POINT_SIZE = 90;   // u8, the splash font's size in points
constexpr uint32_t TARN_HEADER_TEXT_LENGTH = 91;  // u8, the text block's length
constexpr uint32_t TARN_HEADER_FIXED_SIZE = 92;   // the header before its text block
constexpr uint32_t TARN_GRADIENT_VALUES = 6;      // i16 values of the gradient
constexpr uint32_t TARN_EXTRA_BYTES = 8;          // bytes of the runtime's extra field
constexpr uint32_t TARN_SIZE_ENTRIES = 16;        // u32 entries of the size table
constexpr uint32_t TARN_TEXT_BLOCK_MAX =
    255;  // the text block: face, title, message, each ended by a NUL

// --- flags bits the stub acts on; all others are the runtime's ---
constexpr uint32_t TARN_FLAG_WINDOW_MODE =
    0x00000003;                                     // bits 0-1: how the background window is shown
constexpr uint32_t TARN_FLAG_CAPTION = 0x00000008;  // bit 3: caption, system menu, sizing frame
constexpr uint32_t TARN_FLAG_FRAMED =
    0x00000100;  // bit 8: members open with a ZIP-style local header
constexpr uint32_t TARN_FLAG_NO_GRADIENT = 0x00001000;  // bit 12: no gradient on the background
constexpr uint32_t TARN_FLAG_COUNTED_BYTES =
    0x00010000;  // bit 16: written bytes also count in CountedBytes
constexpr uint32_t TARN_FLAG_NO_SPLASH = 0x40000000;  // bit 30: no splash, as /M4
constexpr uint32_t TARN_STUB_FLAG_BITS = TARN_FLAG_WINDOW_MODE | TARN_FLAG_CAPTION |
                                         TARN_FLAG_FRAMED | TARN_FLAG_NO_GRADIENT |
                                         TARN_FLAG_COUNTED_BYTES | TARN_FLAG_NO_SPLASH;

// --- size table entries with a fixed meaning; 3 to 12 are the runtime's ---
constexpr uint32_t TARN_SIZE_SCRIPT_DECODED = 0;   // the script's decoded length
constexpr uint32_t TARN_SIZE_SCRIPT_STORED = 1;    // the script member's stored length
constexpr uint32_t TARN_SIZE_RUNTIME_STORED = 2;   // the runtime member's stored length
constexpr uint32_t TARN_SIZE_FILE_LENGTH = 13;     // the package file's length, 0: not checked
constexpr uint32_t TARN_SIZE_SPLASH_STORED = 14;   // the splash member's stored length, 0: none
constexpr uint32_t TARN_SIZE_SPLASH_DECODED = 15;  // the splash's decoded length (a packed DIB)

// --- members ---
// A plain member is Deflate data and a 4-byte CRC-32 of the decoded bytes.
// A framed member (TARN_FLAG_FRAMED) is a ZIP-style local header, its name,
// then the Deflate data; its CRC-32 is in the local header.  The stored
// length of either counts the framing too.
constexpr uint32_t TARN_PLAIN_TRAILER_SIZE = 4;        // the CRC-32 after a plain member's data
constexpr uint32_t TARN_LOCAL_SIGNATURE = 0x04034B50;  // u32 at 0, "PK\3\4"
constexpr uint32_t TARN_LOCAL_VERSION = 4;             // u16, version needed (20: 2.0, Deflate)
constexpr uint32_t TARN_LOCAL_GENERAL_FLAGS = 6;       // u16, 0
constexpr uint32_t TARN_LOCAL_METHOD = 8;              // u16, 8: Deflate
constexpr uint32_t TARN_LOCAL_TIME = 10;               // u16
constexpr uint32_t TARN_LOCAL_DATE = 12;               // u16
constexpr uint32_t TARN_LOCAL_CRC = 14;                // u32, CRC-32 of the decoded bytes
constexpr uint32_t TARN_LOCAL_STORED = 18;  // u32, the Deflate data's length (not read by the stub)
constexpr uint32_t TARN_LOCAL_DECODED = 22;       // u32, the decoded length (not read by the stub)
constexpr uint32_t TARN_LOCAL_NAME_LENGTH = 26;   // u16, the name's length
constexpr uint32_t TARN_LOCAL_EXTRA_LENGTH = 28;  // u16, 0: the stub skips no extra field
constexpr uint32_t TARN_LOCAL_HEADER_SIZE = 30;   // then the name, then the Deflate data

// --- the buffers OrcaMain fills ---
constexpr uint32_t TARN_COMMAND_SIZE = 128;  // the follow-up command, its NUL included

// --- the sample runtime's script ---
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
// lzma <decoded length> <crc>: the next "file", "piece" or "group" member
// holds, in stored blocks, an LZMA payload stream (lzma/lzma.h) that
// decodes to that many bytes with that CRC-32; a group's length is the sum
// of its "in" lines
constexpr char TARN_SCRIPT_LZMA[] = "lzma";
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

#endif  // RC_INVOKED
#endif
