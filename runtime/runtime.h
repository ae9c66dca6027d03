// runtime.h - the sample installer runtime's own declarations: the view of
// its installation script, the run's state, and the routines the exports
// share.  The exports themselves are declared by format/tarn_runtime.h,
// the script model (reader, checker, plan) by script/script.h.
#ifndef TARN_SAMPLE_RUNTIME_H
#define TARN_SAMPLE_RUNTIME_H

#include <stdint.h>
#include <windows.h>

#include "format/tarn_runtime.h"
#include "format/tarn_format.h"
#include "script/script.h"
#include "runtime/texts.h"

// OrcaMain's results; only the low 16 bits reach the process exit code.
// 0 and 1 are avoided for failures: the stub itself ends with 0 before the
// runtime exists and with 1 when it could not start it.
enum RuntimeExit {
  EXIT_DONE = 0,        // installed (or the script's own exit value)
  EXIT_SCRIPT = 2,      // the script is malformed, too long or unsafe
  EXIT_FOLDER = 3,      // the target folder or a subfolder could not be made
  EXIT_CREATE = 4,      // an output file could not be created
  EXIT_DAMAGED = 5,     // a member failed to decode or its CRC-32 differed
  EXIT_WRITE = 6,       // an output write fell short (disk full)
  EXIT_CANCELLED = 7,   // the user closed the installer or the disk prompt
  EXIT_VOLUME = 8,      // a continuation volume was missing or did not fit
  EXIT_CONTEXT = 9,     // the stub handed over no usable StubContext
  EXIT_REGISTER = 10,   // the product could not be registered with Windows
  EXIT_IN_USE = 11,     // uninstall: a file to remove is in use (nothing removed)
  EXIT_RECORD = 12,     // uninstall: the record of the install is missing or damaged
  EXIT_DOWNGRADE = 13,  // a newer version of the product is installed
  EXIT_LOG = 14,        // the log file (/LOG=) could not be created
  EXIT_RESTART_NEEDED = 3010  // installed; the restart it needs was declined or not asked
};

// Every path the runtime builds, in UTF-16 units, and the script's checks
// of them use TARN_SCRIPT_PATH_SIZE (script/script.h).
static_assert(TARN_SCRIPT_PATH_SIZE == MAX_PATH, "the runtime's paths are MAX_PATH buffers");

// The state of one run of OrcaMain.
struct RuntimeState {
  StubContext *pContext;
  ScriptLine script;      // the whole script, bounded by Sizes[0] and its NUL
  ScriptInfo info;
  ScriptPlan plan;        // the outputs and steps of a checked script
  // progress
  HWND hProgressWnd;      // 0 when Silent or when it could not be made
  uint32_t doneStored;    // stored bytes of the members finished so far
  uint32_t memberStored;  // stored length of the member being extracted
  uint32_t memberReadPos; // ReadPos when that member began
  uint32_t shownPermille; // what the bar shows now
  WCHAR currentName[TARN_SCRIPT_PATH_SIZE];
  bool pumping;           // a message pump is running (no nesting)
  bool finished;          // every member is in: the bar shows the end
  // output
  uint32_t created;       // output files made so far (the first n outputs)
  bool inGroup;           // FileWrite splits a solid group's stream
  uint32_t groupNext;     // the group's next output (0-based) in the plan
  uint32_t groupEnd;      // past its last output
  HFILE hGroupFile;       // the group's file being written, or HFILE_ERROR
  uint32_t groupLeft;     // its bytes still to come
  bool createFailed;      // a file could not be created (inside FileWrite)
  bool folderFailed;      // nor its folder
  bool groupMismatch;     // the stream and the files' lengths differ
  HANDLE hLikeBase;       // the base of the output being written ("like"), or
                          // INVALID_HANDLE_VALUE; read on as FileWrite adds to it
  bool likeReadFailed;    // the base could not be read (inside FileWrite)
  bool lzmaActive;        // FileWrite gets an LZMA stream to decode (lzma_payload.cpp)
  bool lzmaDamaged;       // that stream is damaged, or not the script's length or CRC-32
  // cancel
  bool asking;            // the cancel question is on screen
  bool cancelConfirmed;   // the user has confirmed the Cancel that is set
  // target and switches
  WCHAR target[TARN_SCRIPT_PATH_SIZE];  // the folder installed into, expanded
  bool targetGiven;       // /D= named it on the command line
  bool targetTooLong;     // longer than the buffer holds (target holds its start)
  bool helpWanted;        // /? asked for the list of switches
  bool allowDowngrade;    // /ALLOWDOWNGRADE
  bool upgrading;         // the product is registered already (upgrade.cpp)
  WCHAR downgradeFrom[TARN_SCRIPT_PATH_SIZE];  // the refused version, for the box
  // the failure, for the box that reports it
  WCHAR failurePath[TARN_SCRIPT_PATH_SIZE];  // the folder, file or volume concerned
  const WCHAR *pFailureWhy;              // a reason of the runtime's own, or 0
  DWORD failureError;                    // the system's error code, or 0
  // volumes
  uint32_t volumeIndex;   // 0 the package file, k the k-th "volume" line
  bool volumeMissing;     // DiskPrompt had no volume to give
  bool volumeMismatch;    // a volume did not hold the wanted position
  bool volumeWrong;       // the file found was another volume, or none of ours
  bool promptCancelled;   // the user cancelled the disk prompt
  WCHAR volumeWanted[TARN_SCRIPT_PATH_SIZE];  // file name of the volume asked for
};

extern RuntimeState State;
extern HINSTANCE hRuntimeInstance;

// command.cpp
// Fills the stub's command buffer (TARN_COMMAND_SIZE bytes) with the
// script's follow-up command made safe: the program a full path or a file
// of the system folder, quoted, `{app}` and environment variables
// expanded; empty when it cannot be.
void CommandForTheStub(char *pCommand, ScriptLine command);

// text.cpp
// Converts a line of UTF-8 into a NUL-terminated UTF-16 buffer of size
// units; false when it is not UTF-8 or does not fit.
bool WidenText(WCHAR *pOut, uint32_t size, ScriptLine line);
// The same for a name or path, turning "/" into "\".
bool WidenLine(WCHAR *pOut, uint32_t size, ScriptLine line);
// Appends "\" (unless pPath ends in one or is empty) and the UTF-8 name;
// false when the result does not fit into TARN_SCRIPT_PATH_SIZE units.
bool JoinWide(WCHAR *pPath, ScriptLine name);
// Copies at most size - 1 units of pText and a NUL.
void CopyWide(WCHAR *pOut, uint32_t size, const WCHAR *pText);
// The number of UTF-16 units before the NUL.
uint32_t WideLength(const WCHAR *pText);
// Makes room for `more` units after the `used` ones of a buffer on the
// process heap (*ppBuffer null at first), growing it to twice its capacity
// plus `more` and `slack`; false, the buffer as it was, when the heap has
// no room.
bool GrowWide(WCHAR **ppBuffer, uint32_t *pCapacity, uint32_t used, uint32_t more, uint32_t slack);
// The file name part of a path (after its last "\" or "/").
const WCHAR *WideFileName(const WCHAR *pPath);
// The splash title from the text block, decoded by the code page of the
// header's character set; a default when there is none.
void GetTitle(WCHAR *pOut, uint32_t size);

// folders.cpp
// Creates every missing folder of pPath (a full folder path); remembers the
// ones it made.  False when one cannot be made or is a file (the failure
// then names it).
bool CreateFolderChain(const WCHAR *pPath);
// Creates the folders of a file path up to its last "\".
bool CreateParentFolders(const WCHAR *pFilePath);
// The same, made only from where the file's folder parts from pKnown (the
// last folder made or found: the folders the two share are there; a buffer
// of TARN_SCRIPT_PATH_SIZE units, empty at first), which then names it.
bool CreateParentFoldersKnown(const WCHAR *pFilePath, WCHAR *pKnown);
// Takes back the run's files (UndoFileChanges) and then every folder
// CreateFolderChain made, newest first; count is the number of outputs made.
void RemoveWritten(uint32_t count);
// Forgets what was made (after a successful run).
void ForgetWritten();
// Calls pEach with every folder made so far, oldest first.
void ListMadeFolders(void (*pEach)(const WCHAR *pPath));

// record.cpp
// True when pPath lies inside pFolder (a prefix, then "\\" and components
// none of which is empty, "." or "..", and no "/" or ":").
bool PathInside(const WCHAR *pPath, const WCHAR *pFolder);
// The record's path in pFolder, in pOut; false when it does not fit.
bool RecordPath(const WCHAR *pFolder, WCHAR *pOut);
// With a product: creates the record in the target (an earlier one set
// aside) and writes its head and the folders made so far; false (the
// failure named) when it cannot be created.
bool OpenRecord();
// Lines of the record, while it is open (nothing otherwise).
void RecordFolder(const WCHAR *pPath);
void RecordFile(const WCHAR *pPath);
void RecordKey(const WCHAR *pKeyPath);
// A Path entry this install added; newValue: the Path value was made for it.
void RecordPathEntry(const WCHAR *pEntry, bool newValue);
void RecordShortcut(const WCHAR *pPath);  // a "shortcut" line
// Closes the record, with its "done" line when the install finished.
void CloseRecord(bool done);
// Reads a finished record into memory (one at a time); false when it is
// missing, too large, not a record or unfinished.
bool LoadRecord(const WCHAR *pPath);
bool RecordLoaded();
void FreeRecord();
// Calls pEach with the path of every line of the loaded record of kind
// pKind ("file", "folder"), newest or oldest first; stops (false) when
// pEach returns false.
bool EachRecordPath(const char *pKind, bool newestFirst, bool (*pEach)(const WCHAR *pPath));
// Calls pEach with every line of the loaded record, newest or oldest
// first: its kind and the fields after it (tab-separated, pointing into
// the record); stops (false) when pEach returns false.
bool EachRecordLine(bool newestFirst, bool (*pEach)(ScriptLine kind, ScriptLine fields));
// A record line written in parts, while the record is open: text, UTF-16
// text as UTF-8, bytes as lower-case hex; RecordBytes as they are.
bool RecordIsOpen();
void RecordText(const char *pText);
void RecordBytes(ScriptLine text);
void RecordWideText(const WCHAR *pText);
void RecordHex(const BYTE *p, uint32_t n);

// path_entries.cpp
// Before anything is made: false (the failure named) when the target
// cannot stand in the Path, which the script's "path" lines add it to (it
// holds a ";", or a folder joined to it is too long).
bool PathTargetUsable();
// Once every file is in: adds the "path" lines' folders under the target
// to the scope's Path where they are absent, records them and tells the
// windows; false (the failure named, this run's entries taken back) when
// the Path cannot be read or written.
bool AddPathEntries();
// A run that fails after AddPathEntries: takes back the entries it added.
void UndoPathEntries();
// A successful upgrade: takes the old record's entries that the package no
// longer gives off the Path.
void DropOldPathEntries();
// The uninstaller: takes the entries the loaded record lists off the Path.
void RemoveRecordedPathEntries();

// restart.cpp
// Takes /NORESTART at p (an argument's start).
void ReadRestartSwitch(const char *p);
// After a successful run: leaves the script's restart code for the stub
// when the user agreed (or /S with restart-when-silent); else leaves it
// alone and returns EXIT_RESTART_NEEDED in place of exitValue.
uint32_t SettleRestart(uint32_t *pRestartCode, uint32_t exitValue);

// log.cpp
// Takes /LOG=FILE at p (an argument's start).
void ReadLogSwitch(const char *p);
// Creates the log when /LOG= asked for one; false (the failure named) when
// it cannot be created.
bool OpenLog();
// One line: the action, its path or key, and a value name (or 0).
void LogAction(const char *pAction, const WCHAR *pObject, const WCHAR *pValue);
// The result line, and the log closed.
void CloseLog(uint32_t result);

// upgrade.cpp
// Takes /ALLOWDOWNGRADE at p (an argument's start).
void ReadUpgradeSwitch(const char *p);
// Before the target is settled: for a product registered already, the
// registered folder (unless /D= names one) and the downgrade check;
// EXIT_DOWNGRADE when refused.
uint32_t PrepareUpgrade();
// Once the target is settled, before the new record: reads the old one.
void LoadOldRecord();
// Once every new file is in: sets aside the old record's files that the
// new package does not install; false (the failure named) when one cannot be.
bool SetAsideDroppedFiles();
// At the end of the run: removes the old folders left empty (on success)
// and forgets the old record.
void FinishUpgrade(bool succeeded);

// uninstall.cpp
// The run of an uninstaller ("uninstall" line): removes what the record
// beside the package lists; an OrcaMain result.
uint32_t Uninstall();

// rollback.cpp
// Before an output is created at pPath: a file that is there is moved to a
// temporary name in its folder and journalled; false (the failure named)
// when it is there and cannot be moved.
bool SetAsideExisting(const WCHAR *pPath);
// After an output was created at pPath: journals it; false (the file
// deleted again, the failure named) when it cannot be remembered.
bool NoteCreated(const WCHAR *pPath);
// The same for a file outside the target (a shortcut), which has its own
// record and log lines: journals it only.
bool NoteMade(const WCHAR *pPath);
// The same, told whether a file was set aside for it (its log line).
bool NoteCreatedAs(const WCHAR *pPath, bool replaced);
// SetAsideExisting that tells whether a file was set aside.
bool SetAsideExistingFor(const WCHAR *pPath, bool *pSetAside);
// Creates the output file pPath for writing, a file that is there set
// aside first (*pReplaced then true), and journals it, but writes neither
// its record line nor its log line (NoteWritten, in script order); the
// handle, or INVALID_HANDLE_VALUE with the failure named.  Any thread.
HANDLE CreateJournalled(const WCHAR *pPath, bool *pReplaced);
// The record's and the log's line of an output CreateJournalled made.
void NoteWritten(const WCHAR *pPath, bool replaced);
// A failed or cancelled run: deletes the files it created and puts back
// the ones it set aside, newest first.
void UndoFileChanges();
// A successful run: deletes the files it set aside.
void CommitFileChanges();
// True when the run created a file at pPath.
bool JournalCreated(const WCHAR *pPath);
// The bytes of the files the run created, as they stand now, but pExcept.
uint64_t InstalledBytes(const WCHAR *pExcept);

// shortcuts.cpp
// Once every file is in: makes the script's shortcuts (.lnk files through
// the shell's link object), each an output of the run (set aside, journal,
// record, log), and for an upgrade sets aside the old record's shortcuts
// this version does not make; false (the failure named) when one cannot be.
bool CreateShortcuts();
// The uninstaller: sets aside every shortcut the loaded record lists (only
// .lnk files in the scope's Programs or desktop folder); false (the
// failure named) when one cannot be.
bool SetAsideShortcuts();

// registration.cpp
// Writes the product's Uninstall key (nothing without a "product" line);
// false (the failure named, no half key left) when it cannot be written.
bool RegisterProduct();
// Deletes the product's Uninstall key, if it is there.
void UnregisterProduct();
// Opens (or creates) the product's Uninstall key in the scope's hive and
// view; false with the system's error as the last error.
bool OpenProductKey(REGSAM access, bool create, HKEY *phKey, bool *pCreated);

// registry_values.cpp
// After the files: writes the script's registry values and file types,
// recording each (and what it replaced) for the uninstaller and keeping
// it in a journal for UndoRegistryChanges; false (the failure named) at
// the first that cannot be written.
bool WriteRegistryValues();
// A failed or cancelled run: puts back every value it replaced, deletes
// the ones it added and the keys it created, newest first.
void UndoRegistryChanges();
// A successful run: forgets the journal; tells the shell when file types
// changed.
void CommitRegistryChanges();
// The uninstaller: takes back the values, keys and file types the loaded
// record lists, newest first (an association another program took over
// since is left alone).
void RemoveRecordedRegistry();

// progress.cpp
void OpenProgressWindow();
void CloseProgressWindow();
// Shows the member being extracted (name only) and resets its share.
void ShowMember(const WCHAR *pName, uint32_t stored);
// Shows the file being written (its name only), inside a member.
void ShowName(const WCHAR *pName);
// Shows the bar full, for a moment, once every member is in.
void ShowFinished();
// Brings the bar up to date from ReadPos and runs the message pump.
void UpdateProgress();
// Dispatches every waiting message of the thread; does nothing when a pump
// is already running further up the stack.
void PumpMessages();

// Sets Cancel for a Cancel the user gave, once confirmed (see
// ConfirmCancel); true when the run is to stop.
bool RequestCancel();

// volumes.cpp
void ResetVolumes();
// main.cpp
// Writes decoded bytes of the member under way to its output (a group's
// stream split over its files, a "like" output added to its base); the
// count written, short or -1 on failure.
int32_t WriteStream(HFILE hFile, const void *pData, uint32_t count);
// lzma_payload.cpp
// The member that follows is an LZMA stream of the script's decoded length
// and CRC-32: FileWrite hands its bytes to TakeLzmaStream until
// EndLzmaMember, which (when the member itself decoded) finishes the
// stream and checks it; false, and lzmaDamaged set, when it is not right.
void BeginLzmaMember(uint32_t decoded, uint32_t crc);
int32_t TakeLzmaStream(HFILE hFile, const uint8_t *pData, uint32_t count);
bool EndLzmaMember(bool decoded);
// workers.cpp
// Reading ahead: LZMA members after the one being written are read now and
// decoded on worker threads (one per processor, at most 16, fewer when
// memory is short).  StartWorkers sets the number for the run and
// StopWorkers waits for and frees every job; ReadAhead reads further
// members (the plan's member steps) while jobs are free; TakeReadAhead
// writes step k's decoded bytes to hOut through WriteStream when it was
// read ahead (false: it was not, and is to be decoded in place).  While a
// job is being filled, FileWrite hands its bytes to CollectStream.
void StartWorkers();
void StopWorkers();
void ReadAhead();
bool TakeReadAhead(uint32_t k, HFILE hOut);
// Step k's member (a file or a group) when a worker has decoded it and
// written its outputs: waits for it, then gives its outputs' names, record
// and log lines in script order and its failure, if any, to the run; false
// when it was not written so (it is then taken as above).
bool TakeWritten(uint32_t k);
// Output o, a "same" copy, when the worker of the member it copies wrote
// it: its name, record and log lines, as CopyOutput would; false when not.
bool TakeCopied(uint32_t o);
// The lock of the folders made, the journal, the record and the log while
// workers write outputs (a critical section, taken again by its holder).
struct OutputsLock {
  OutputsLock();
  ~OutputsLock();
};
// On a worker thread (true) a failure is kept in its job for the job's
// turn: SetFailure calls this first.
bool KeepWorkerFailure(const WCHAR *pPath, const WCHAR *pWhy, DWORD error);
bool CollectingStream();
int32_t CollectStream(const uint8_t *pData, uint32_t count);
// The stream's window could not be had.
bool LzmaOutOfMemory();
// Gives the window back at the end of the run.
void ReleaseLzmaMemory();

// switches.cpp
// Reads the switches of the argument tail: /? and /D=FOLDER.
void ReadSwitches(const char *pArgTail);
// Settles the folder to install into: /D= or the script's target, with
// its environment variables expanded; false (the failure named) when it
// is not usable.
bool SettleTarget();
// Shows the list of switches (the /? answer).
void ShowHelp();

// messages.cpp
// Asks whether to stop the installation; true for yes.  Not asked in a
// silent run, nor twice at once.
bool ConfirmCancel();
// Remembers what failed, for FailureBox: a reason as a text of the table
// (or one already made, or 0) and the system's error code (or 0).
void SetFailure(const WCHAR *pPath, TextId why, DWORD error);
void SetFailure(const WCHAR *pPath, const WCHAR *pWhy, DWORD error);
// In an interactive run, the box that tells why the run ended with result.
void ShowFailure(uint32_t result);

// texts.cpp
// Writes text id in the user's language (the author's wording of it when
// the script has one) into pOut, at most size - 1 units and a NUL: each
// "%s" the next of the strings, each "%u" the next of the numbers (an
// argument not given is empty, or 0).  The units written, without the NUL.
uint32_t FormatText(WCHAR *pOut, uint32_t size, TextId id, const WCHAR *pFirst = nullptr,
                    const WCHAR *pSecond = nullptr, uint32_t firstNumber = 0, uint32_t secondNumber = 0);

#endif
