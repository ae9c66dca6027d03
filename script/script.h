// script.h - the sample runtime's installation script, one model of it for
// every program that reads or writes one: its words, its kinds of line, the
// one checker that decides whether the runtime installs it, and the plan of
// its outputs (which file each decoded byte goes to, each group's files,
// each copy and each base) worked out once, before anything is decoded.
// Portable (no Win32 call, no C library, no allocation): the runtime and the
// tarn tool compile the same file, so that `tarn build`, `verify`, `extract`
// and `inspect` refuse exactly what the runtime refuses and follow the same
// plan.
#ifndef TARN_SCRIPT_SCRIPT_H
#define TARN_SCRIPT_SCRIPT_H

#include <stdint.h>

// --- the script's words ---
// Lines of "keyword value"; the first line is the magic line, a script
// whose first line is another is not the sample runtime's.  Each value
// stays in the form `constexpr char TARN_NAME[] = "text";` or
// `constexpr uint32_t TARN_NAME = value;`.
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
// folder <name>: a folder to create under the target, empty as the package has it
constexpr char TARN_SCRIPT_FOLDER[] = "folder";
// path <folder>: a folder under the target ("." the target itself) that the
// install adds to the scope's Path; with a product only, each folder once,
// at most TARN_PATH_ENTRY_LIMIT of them
constexpr char TARN_SCRIPT_PATH[] = "path";
constexpr uint32_t TARN_PATH_ENTRY_LIMIT = 16;
// registry <root>TAB<key>TAB<name>TAB<type>[TAB<value>]...: a value the
// install writes and its uninstaller takes back (ScriptRegistryValue);
// file-type <.ext>TAB<ProgID>TAB<description>TAB<command>TAB<icon>: a file
// type registered under the scope's Software\Classes (ScriptFileType).
// Both need "product"; `{app}` stands for the install folder in values only.
constexpr char TARN_SCRIPT_REGISTRY[] = "registry";
constexpr char TARN_SCRIPT_FILE_TYPE[] = "file-type";
// shortcut <place> <icon index> <name>TAB<target>TAB<arguments>TAB<working folder>TAB<icon>TAB<description>:
// a shortcut (.lnk) the install creates; needs "product" (its scope and
// record).  place start-menu or desktop; the icon index a decimal number,
// "-" before a resource id; name a plain file name (".lnk" added); target
// and icon files the package installs (icon empty: the target's own);
// working folder empty for the target's folder, "." for the target folder
// itself, else a folder under it; arguments ({app} the install folder) and
// description text without control characters, either may be empty
constexpr char TARN_SCRIPT_SHORTCUT[] = "shortcut";
constexpr char TARN_SHORTCUT_START_MENU[] = "start-menu";
constexpr char TARN_SHORTCUT_DESKTOP[] = "desktop";
constexpr uint32_t TARN_SHORTCUT_LIMIT = 64;       // shortcut lines in one script
constexpr uint32_t TARN_SHORTCUT_TEXT_SIZE = 1024;  // arguments, description: UTF-16 units, NUL included
constexpr char TARN_SCRIPT_EXIT[] = "exit";        // exit <code>
constexpr char TARN_SCRIPT_PAUSE[] = "pause";      // pause <milliseconds>
// volume-id <number> <length> <CRC-32 of its first TARN_VOLUME_ID_BYTES>,
// one per continuation volume, numbered 2, 3, ... as NAME.w02, NAME.w03
constexpr char TARN_SCRIPT_VOLUME_ID[] = "volume-id";
// restart-when-silent: the restart code holds under /S as well (no value)
constexpr char TARN_SCRIPT_RESTART_WHEN_SILENT[] = "restart-when-silent";
// command-when-silent: the follow-up command runs under /S as well
constexpr char TARN_SCRIPT_COMMAND_WHEN_SILENT[] = "command-when-silent";
// The product, for a package that registers itself with Windows (each line
// at most once; the others need "product"):
//   product <id>              letters, digits, ".", "-", "_", at most TARN_PRODUCT_ID_LIMIT
//   scope user|machine        whose install it is (default machine)
//   display-name <text>       what Windows lists; required with "product"
//   display-version <text> / publisher <text>      optional
//   uninstaller <file name>   the uninstaller the package installs in the target
constexpr char TARN_SCRIPT_PRODUCT[] = "product";
constexpr char TARN_SCRIPT_SCOPE[] = "scope";
constexpr char TARN_SCRIPT_DISPLAY_NAME[] = "display-name";
constexpr char TARN_SCRIPT_DISPLAY_VERSION[] = "display-version";
constexpr char TARN_SCRIPT_PUBLISHER[] = "publisher";
constexpr char TARN_SCRIPT_UNINSTALLER[] = "uninstaller";
constexpr uint32_t TARN_PRODUCT_ID_LIMIT = 64;
// uninstall: the package is an uninstaller (no value); it removes what the
// record beside it lists
constexpr char TARN_SCRIPT_UNINSTALL[] = "uninstall";
// allow-downgrade: may install over a newer registered version (no value)
constexpr char TARN_SCRIPT_ALLOW_DOWNGRADE[] = "allow-downgrade";
// text <language> <name> <value>: the author's wording of one of the
// runtime's texts (runtime/texts.h) in one language, shown in place of the
// runtime's own; in the value "\n" is a line break, "\t" a tab and "\\"
// a backslash, and "%s", "%u" stand where the runtime's own text has them
constexpr char TARN_SCRIPT_TEXT[] = "text";
constexpr uint32_t TARN_TEXT_LIMIT = 1024;  // UTF-16 units of a text's value, at most
// The record of what an install did, in the target folder beside the
// uninstaller (runtime/record.cpp has its lines).
constexpr char TARN_RECORD_NAME[] = "install-record.txt";
constexpr char TARN_RECORD_MAGIC[] = "tarn-record 1";
constexpr uint32_t TARN_VOLUME_ID_BYTES = 4096;  // the head of a volume its CRC-32 covers
constexpr uint32_t TARN_SCRIPT_PATH_SIZE =
    260;  // every path the sample runtime builds, NUL included (MAX_PATH)
constexpr uint32_t TARN_SCRIPT_PAUSE_LIMIT =
    60000;  // the longest pause a script may ask for, in ms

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
  uint32_t folderCount;   // "folder" lines
  uint32_t pathCount;     // "path" lines
  uint32_t registryCount; // "registry" lines
  uint32_t fileTypeCount; // "file-type" lines
  uint32_t shortcutCount; // "shortcut" lines
  uint32_t startMenuShortcuts;  // of them in the Start menu: 2 or more go in the product's folder
  bool hasRestart;
  uint32_t restartCode;
  ScriptLine command;     // length 0 when there is none
  bool hasExit;
  uint32_t exitCode;      // 0 unless the script says otherwise
  bool hasPause;
  uint32_t pauseMs;       // how long the screens stay up before installing
  uint32_t volumeIdCount; // "volume-id" lines: 0, or one per volume
  bool commandWhenSilent; // the command runs under /S as well
  uint32_t stepCount;     // members and copies: "file", "piece", "group" and "same" lines
  // The product, when the package registers itself ("product" line; all
  // of length 0 without one).
  ScriptLine productId;
  ScriptLine displayName;
  ScriptLine displayVersion;
  ScriptLine publisher;
  ScriptLine uninstaller; // a plain file name in the target
  bool hasScope;
  bool userScope;         // "scope user"; machine without a scope line
  bool uninstall;         // "uninstall": this package is the product's uninstaller
  bool allowDowngrade;    // "allow-downgrade": may replace a newer version
  bool restartWhenSilent; // "restart-when-silent": the restart code holds under /S too
  uint32_t textCount;     // "text" lines: the author's wording of the runtime's texts
};

// What a "volume-id" line says of continuation volume `number` (2, 3, ...).
struct VolumeId {
  uint32_t number;
  uint32_t length;        // the volume file's length in bytes
  uint32_t crc;           // CRC-32 of its first TARN_VOLUME_ID_BYTES (or all of it)
};

// What a "shortcut" line says (the lines point into the script).
struct ScriptShortcut {
  bool desktop;           // else the Start menu's Programs folder
  int32_t iconIndex;
  ScriptLine name;        // the .lnk's name without ".lnk"
  ScriptLine target;      // an output, relative to the target folder
  ScriptLine arguments;   // may be empty; {app} is the install folder
  ScriptLine workingFolder;  // empty: the target's folder; ".": the install folder
  ScriptLine icon;        // empty: the target's own
  ScriptLine description; // may be empty
};

// One entry, "file <stored> <name>" or "volume <base> <name>" (and the
// other lines of a number and a name: "in", "same"; "piece", "group" and
// "like" have no name, "lzma" a second number instead).
struct ScriptEntry {
  uint32_t number;        // stored length, base, decoded length or output
  ScriptLine name;
  uint32_t crc;           // "lzma": the CRC-32 of the decoded bytes
};

// The kinds of line that stand for members, for the files they write and
// for how those are made; one enum for the runtime and the tool.  A new
// kind is a row here and in kScriptLineShapes, and a case where it is read.
// LINE_LIKE ("like <output>") is neither member nor output: it tells how
// the next file or "in" line's output is made; LINE_LZMA ("lzma <decoded>
// <crc>") neither: it tells how the next member is to be read.
enum ScriptLineKind : uint32_t {
  LINE_OTHER,  // any other line: not a member or output
  LINE_FILE,   // file <stored> <name>: a member and its output
  LINE_PIECE,  // piece <stored>: a member continuing the file before it
  LINE_GROUP,  // group <stored>: a solid member, its outputs the "in" lines after it
  LINE_IN,     // in <decoded> <name>: one output of the group
  LINE_SAME,   // same <output> <name>: an output copied from an earlier one
  LINE_LIKE,   // like <output>: the next file or "in" output is added to that one
  LINE_LZMA,   // lzma <decoded> <crc>: the next member is an LZMA stream
  LINE_KINDS
};

// What each kind of line is: its keyword, whether it is a member (stored
// bytes in the data) and whether it is an output (a file, with a name).
struct ScriptLineShape {
  const char *keyword;
  bool member;
  bool output;
};
constexpr ScriptLineShape kScriptLineShapes[] = {
    {"", false, false},              // LINE_OTHER
    {TARN_SCRIPT_FILE, true, true},  // LINE_FILE
    {TARN_SCRIPT_PIECE, true, false},
    {TARN_SCRIPT_GROUP, true, false},
    {TARN_SCRIPT_IN, false, true},
    {TARN_SCRIPT_SAME, false, true},
    {TARN_SCRIPT_LIKE, false, false},
    {TARN_SCRIPT_LZMA, false, false},
};
static_assert(sizeof kScriptLineShapes / sizeof kScriptLineShapes[0] == LINE_KINDS,
              "one shape per kind of line");
constexpr bool IsMemberLine(ScriptLineKind kind) { return kind < LINE_KINDS && kScriptLineShapes[kind].member; }
constexpr bool IsOutputLine(ScriptLineKind kind) { return kind < LINE_KINDS && kScriptLineShapes[kind].output; }

// The plan of a checked script, in script order.  A step is a member (a
// "file", "piece" or "group" line: stored bytes to decode) or a copy (a
// "same" line); outputs are the files written, numbered from 1 over the
// "file", "in" and "same" lines.  Decoded bytes go to the step's outputs in
// order: a file's member and its pieces to one output, a group's stream
// split over its outputs by their lengths.
struct ScriptStep {
  ScriptLineKind kind;  // LINE_FILE, LINE_PIECE, LINE_GROUP or LINE_SAME
  uint32_t stored;      // a member's stored length; 0 for a copy
  uint32_t output;      // the first output it writes (0-based); a piece: the one it continues
  uint32_t outputs;     // how many: a group's "in" lines, 0 for a piece, else 1
  // A member after an "lzma" line: its bytes (in stored blocks) are an LZMA
  // stream that decodes to lzmaDecoded bytes with CRC-32 lzmaCrc.
  bool lzma;
  uint32_t lzmaDecoded;
  uint32_t lzmaCrc;
};

struct ScriptOutput {
  ScriptLine name;      // relative to the target; "/" and "\" both separate
  uint32_t lineNumber;  // its line, from 1
  ScriptLineKind kind;  // LINE_FILE, LINE_IN or LINE_SAME
  uint32_t step;        // the step (0-based) that writes it
  uint32_t length;      // LINE_IN: its bytes in the group's stream; else 0
  uint32_t copies;      // LINE_SAME: the output it copies (from 1), as the line says; else 0
  uint32_t like;        // LINE_FILE, LINE_IN: the output its bytes are added to (from 1), 0 none
  // The output decoded from members whose bytes this one's equal: itself,
  // or for a copy the one at the end of its chain of copies.  A base that
  // is a copy stands for its origin.
  uint32_t origin;      // from 1
  uint32_t likeOrigin;  // the origin of `like`; 0 none
};

// Room for a plan: info.stepCount steps, info.outputCount outputs and as
// many order words (scratch for the names' comparison).
struct ScriptPlan {
  ScriptStep *pSteps;
  ScriptOutput *pOutputs;
  uint32_t *pOrder;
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
  SCRIPT_BAD_PRODUCT,    // a product line malformed, repeated or without "product",
                         // or "product" without "display-name"
  SCRIPT_BAD_LZMA,       // "lzma" without two numbers, not followed by a file, piece or group,
                         // or a group whose "in" lines do not add up to its length
  SCRIPT_BAD_PATH,       // a "path" folder refused as a name, holding ";" or "%", given
                         // twice, past TARN_PATH_ENTRY_LIMIT, or without "product"
  SCRIPT_BAD_TEXT,       // a "text" line ReadTextLine refuses
  SCRIPT_BAD_REGISTRY,   // a registry line malformed (fields, root, key, name, type, value), an
                         // HKLM key in a per-user product, or registry lines without "product"
  SCRIPT_BAD_FILE_TYPE,  // a file-type line malformed (extension, ProgID, description, command,
                         // icon), or file-type lines without "product"
  SCRIPT_BAD_SHORTCUT,   // a shortcut line malformed: its fields, place, icon index, a name
                         // or path, a text too long, or more than TARN_SHORTCUT_LIMIT lines
  SCRIPT_SHORTCUT_WITHOUT_PRODUCT,  // shortcuts in a script without "product"
  SCRIPT_SHORTCUT_FOLDER_NAME,      // several Start-menu shortcuts, and a display name
                                    // that cannot name their folder
  SCRIPT_SHORTCUT_NOT_INSTALLED,    // a shortcut's target or icon is no output of the script
  SCRIPT_SHORTCUT_TWICE,            // two shortcuts of one name in one place
  SCRIPT_SAME_NAME       // two outputs of one name, as Windows compares names (case, "/" and "\\")
};

// Where the checker found its fault, for messages.  lineNumber is 1-based
// and 0 for the faults of the whole script (no target, path too long); name
// and part describe a SCRIPT_BAD_NAME, name the longest file name for
// SCRIPT_PATH_TOO_LONG; for SCRIPT_SAME_NAME name is the later output's,
// part and otherLine the earlier output's name and line.  SCRIPT_BAD_PATH
// has the folder in name, and nameFault and part when it is refused as a
// name, or otherLine when an earlier line gives it.
struct ScriptFaultPlace {
  uint32_t lineNumber;
  ScriptLine line;
  ScriptLine keyword;
  ScriptLine name;
  ScriptNameFault nameFault;
  ScriptLine part;  // the component or character at fault
  uint32_t otherLine;
  const char *pField;  // the shortcut's field at fault ("name", "target", ...), or 0
};

// The checker is ReadScript, then PlanScript: the runtime installs a script
// that passes both.  ReadScript checks the lines one by one and fills *pInfo (only when they pass); a
// fault names the first check that fails and, when pPlace is not null,
// where.
ScriptFault ReadScript(ScriptLine script, ScriptInfo *pInfo, ScriptFaultPlace *pPlace);
// Works out the plan of a script ReadScript passed (into pPlan's room, see
// ScriptPlan) and makes the check across lines: no two outputs of one name
// as Windows compares them.
ScriptFault PlanScript(ScriptLine script, const ScriptInfo &info, const ScriptPlan &plan,
                       ScriptFaultPlace *pPlace);
// Whether a folder path is a full one, for the runtime's wide text and the
// tool's UTF-8 alike: "X:\..." or "\\server\share..." ("/" as well as "\").
template <typename Char>
constexpr bool IsFullPathText(const Char *p, uint32_t n) {
  auto separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
  if (n >= 3 && separator(p[0]) && separator(p[1])) return !separator(p[2]);
  return n >= 3 && ((p[0] >= Char('A') && p[0] <= Char('Z')) || (p[0] >= Char('a') && p[0] <= Char('z'))) &&
         p[1] == Char(':') && separator(p[2]);
}

// Takes the next line from *pCursor (up to end); false at the end.
bool NextScriptLine(const char **pCursor, const char *pEnd, ScriptLine *pLine);
// The number of UTF-16 units the UTF-8 text becomes; false when it is not
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).  Path limits count these units, as Windows does.
bool Utf16Length(ScriptLine text, uint32_t *pUnits);
// The "volume-id" line of continuation volume `number`; false when the
// script has none.
bool FindVolumeId(ScriptLine script, uint32_t number, VolumeId *pId);
// The value of the index-th (0-based) line of a keyword; false when absent.
bool FindScriptValue(ScriptLine script, const char *pKeyword, uint32_t index, ScriptLine *pValue);
// The index-th (0-based) "file" or "volume" line; false when absent.
bool FindScriptEntry(ScriptLine script, const char *pKeyword, uint32_t index,
                     ScriptEntry *pEntry);
// The fields of a "shortcut" line's value; SCRIPT_OK, or SCRIPT_BAD_SHORTCUT
// with the field at fault (and a name's fault) in *pPlace when not null.
ScriptFault ReadShortcut(ScriptLine value, ScriptShortcut *pShortcut, ScriptFaultPlace *pPlace);
// The index-th (0-based) "shortcut" line of a checked script; false when absent.
bool FindShortcut(ScriptLine script, uint32_t index, ScriptShortcut *pShortcut);
// The index-th (0-based) output: "file", "in" or "same" line.
bool FindOutputEntry(ScriptLine script, uint32_t index, ScriptEntry *pEntry);
// What the next line from *pCursor is, with its fields (checked by
// ReadScript beforehand); LINE_OTHER for every other line.  False at the
// end of the script.
bool NextEntry(const char **pCursor, const char *pEnd, ScriptLineKind *pKind, ScriptEntry *pEntry);
// NAME_OK when name is a relative path that stays inside the folder it is
// joined to (subfolders allowed only when allowFolders); else the first
// fault, with *pPart (when not null) the component or character at fault.
ScriptNameFault CheckScriptName(ScriptLine name, bool allowFolders, ScriptLine *pPart);
// Copies a line into a NUL-terminated buffer of size bytes, turning "/"
// into "\"; false when it does not fit.
bool CopyLine(char *pOut, uint32_t size, ScriptLine line);

// Why a "text" line's value is refused (ReadTextLine), one reason each.
enum ScriptTextFault : uint32_t {
  TEXT_LINE_OK = 0,
  TEXT_LINE_SHAPE,         // not "<language> <name> <value>", or an empty value
  TEXT_LINE_LANGUAGE,      // a language the runtime has no column for
  TEXT_LINE_NAME,          // a name that is none of the runtime's texts
  TEXT_LINE_PLACEHOLDERS,  // not the runtime's own text's "%s" and "%u", in its order
  TEXT_LINE_ESCAPE,        // a control character, or a backslash not before n, t or another
  TEXT_LINE_LONG,          // not UTF-8, or longer than TARN_TEXT_LIMIT UTF-16 units
};
// A "text" line's value, read: the language (TextLanguage), the text
// (TextId) and the wording, still escaped.
struct ScriptText {
  uint32_t language;
  uint32_t id;
  ScriptLine value;
};
ScriptTextFault ReadTextLine(ScriptLine line, ScriptText *pText);
// True when text has the placeholders of model ("%s" and "%u", in order;
// "%%" is a percent sign) and no "%" that is none of them.
bool SamePlaceholders(ScriptLine text, const char *pModel);

// The follow-up command's program and what follows it.  A quoted program
// runs to its closing quote (false when there is none, or it is empty);
// an unquoted one is the shortest start of the command that ends in .exe,
// .com, .bat or .cmd before a blank or the end, else its first word.  The
// program comes back without its quotes; the rest starts after them (its
// leading blank kept).  `{app}` stands for the install folder in either.
constexpr char TARN_SCRIPT_APP_FOLDER[] = "{app}";
bool SplitScriptCommand(ScriptLine command, ScriptLine *pProgram, ScriptLine *pRest, bool *pQuoted);

// --- registry values and file types ---
// The value types of a "registry" line, by their words.
enum ScriptRegistryType : uint32_t {
  REGISTRY_STRING,  // REG_SZ, one value field
  REGISTRY_EXPAND,  // REG_EXPAND_SZ, one value field (its %VARIABLES% kept)
  REGISTRY_DWORD,   // REG_DWORD, one decimal field up to 4294967295
  REGISTRY_QWORD,   // REG_QWORD, one decimal field up to 18446744073709551615
  REGISTRY_MULTI,   // REG_MULTI_SZ, any number of value fields, none empty
  REGISTRY_TYPES
};
constexpr const char *kScriptRegistryTypes[] = {"string", "expand", "dword", "qword", "multi"};
static_assert(sizeof kScriptRegistryTypes / sizeof kScriptRegistryTypes[0] == REGISTRY_TYPES,
              "one word per registry type");
constexpr uint32_t TARN_REGISTRY_KEY_LIMIT = 255;     // UTF-16 units of a key path or value name
constexpr uint32_t TARN_REGISTRY_VALUE_LIMIT = 2047;  // UTF-16 units of a line's value fields
constexpr uint32_t TARN_PROG_ID_LIMIT = 39;           // characters of a ProgID
constexpr uint32_t TARN_EXTENSION_LIMIT = 32;         // characters of ".ext", the dot included
constexpr uint32_t TARN_FILE_TYPE_TEXT_LIMIT = 1023;  // UTF-16 units of a command or an icon

// A "registry" line's fields, pointing into the line.
struct ScriptRegistryValue {
  bool machine;             // HKLM; else HKCU
  ScriptLine key;           // below the root, "\" between keys
  ScriptLine name;          // empty: the key's default value
  ScriptRegistryType type;
  ScriptLine values;        // the value fields, TAB between them (empty: none)
  uint64_t number;          // dword, qword
};
// A "file-type" line's fields.
struct ScriptFileType {
  ScriptLine extension;     // ".ext"
  ScriptLine progId;
  ScriptLine description;
  ScriptLine command;       // the open command, `{app}` for the install folder
  ScriptLine icon;          // "file,index", or empty for none
};
// Takes the next TAB-separated field from *pRest; false when none is left.
bool NextTabField(ScriptLine *pRest, ScriptLine *pField);
// The fields of a line ReadScript passed (false for any other).
bool ParseRegistryLine(ScriptLine value, ScriptRegistryValue *pValue);
bool ParseFileTypeLine(ScriptLine value, ScriptFileType *pType);
// ".ext": a dot and 1 to TARN_EXTENSION_LIMIT - 1 ASCII letters, digits,
// "-", "_", "+" or "~".
bool IsFileExtension(ScriptLine text);
// A ProgID: 1 to TARN_PROG_ID_LIMIT ASCII letters, digits and dots, a
// letter first, no empty part between dots, none at the end.
bool IsProgId(ScriptLine text);
// Whether text holds `{app}`.
bool HasAppFolder(ScriptLine text);

#endif
