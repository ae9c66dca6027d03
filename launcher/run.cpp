// run.cpp - the run sequence: from the header to the end of the process.
// Decoder set-up, the splash, the windows, the length check, the script,
// the runtime extracted, loaded and called, then the clean-up.
#include "inflate/inflate.h"
#include "launcher/launcher.h"
#include "screen/screen.h"

namespace {

char CommandBuffer[TARN_COMMAND_SIZE];  // OrcaMain's follow-up command
char SecondBuffer[TARN_COMMAND_SIZE];   // OrcaMain's fifth argument, the runtime's own

// The detail of the box when the decoder's buffers or the script's block
// cannot be had.
const char kNoMemory[] = "(out of memory)";

// Decodes the member of `stored` bytes at the data file's position into a
// new block of `decoded` + 1 bytes; the byte after the decoded ones is 0.
// Returns the block's address, or null, having read nothing, when the block
// cannot be had (decoded + 1 wraps, or the system has no memory).  The
// decoder is bounded to `decoded` bytes, so a member that decodes to more
// ends as damaged instead of writing past the block.
uint8_t *DecodeToNewBlock(uint32_t decoded, uint32_t stored, HGLOBAL *phMem) {
  *phMem = nullptr;
  if (decoded == 0xFFFFFFFF) return nullptr;
  HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, decoded + 1);
  uint8_t *p = static_cast<uint8_t *>(GlobalLock(hMem));
  if (!p) {
    if (hMem) GlobalFree(hMem);
    return nullptr;
  }
  *phMem = hMem;
  Context.pMemOut = p;
  pMemOutLimit = p + decoded;
  InflateMember(Context.hDataFile, 0, stored, nullptr);
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  p[decoded] = 0;
  return p;
}

// Restart code 0x42 logs the user off on NT; every other code but 1
// restarts Windows.  The shutdown privilege is enabled first where there is
// a token to enable it in.
void RestartOrLogOff(uint32_t restartCode) {
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  HANDLE hToken;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) {
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    AdjustTokenPrivileges(hToken, FALSE, &privileges, 0, nullptr, nullptr);
    // The token handle is not closed: the process ends right after.
  }
  UINT how = EWX_REBOOT;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && restartCode == TARN_RESTART_LOGOFF)
    how = EWX_LOGOFF;
  ExitWindowsEx(how, 0);
}

// One export of the runtime, or null.  FARPROC is cast through void * to
// the export's own type.
template <typename Proc>
Proc Lookup(HMODULE hModule, const char *pName) {
  return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(hModule, pName)));
}

// The second decoding's sink: passes when the next `count` bytes of the
// held runtime file are the decoded ones.  A handle that is not open reads
// as an error, which fails.
uint8_t CompareBuffer[WINDOW_SIZE];
extern "C" int32_t WINAPI CompareWrite(HFILE hHeld, const void *pData, uint32_t count) {
  const uint8_t *p = static_cast<const uint8_t *>(pData);
  if (_lread(hHeld, CompareBuffer, count) != count) return -1;
  for (uint32_t i = 0; i < count; ++i)
    if (CompareBuffer[i] != p[i]) return -1;
  return static_cast<int32_t>(count);
}

// True when the file behind hHeld holds exactly what the runtime member
// decodes to, byte for byte: the member is decoded a second time from
// `start` (file position and ReadPos) into CompareWrite, then the file
// must end there.  A CRC-32 would not do: a library can be made to match
// any CRC.  The data file is left where the first decoding left it.
bool ReadBackMatches(HFILE hHeld, LONG start, uint32_t startReadPos) {
  LONG end = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  // ReadPos and the two byte counts go back to what the first decoding
  // left: the runtime sees one decoding of its member, as before.
  uint32_t endReadPos = Context.ReadPos;
  uint32_t counted = Context.CountedBytes, written = Context.WrittenBytes;
  _llseek(Context.hDataFile, start, FILE_BEGIN);
  Context.ReadPos = startReadPos;
  Context.FileWrite = CompareWrite;
  InflateMember(Context.hDataFile, hHeld, Context.Sizes[TARN_SIZE_RUNTIME_STORED], nullptr);
  Context.FileWrite = StubFileWrite;
  _llseek(Context.hDataFile, end, FILE_BEGIN);
  Context.ReadPos = endReadPos;
  Context.CountedBytes = counted;
  Context.WrittenBytes = written;
  uint8_t extra;
  return !Context.ErrorCode && _lread(hHeld, &extra, 1) == 0;
}

// Loads the runtime from its temporary file, makes the six lookups in
// their order and calls OrcaMain.  Returns the low 16 bits of its result,
// or `failed` when the library does not load or has no OrcaMain.  hHeld,
// the handle that holds the file against writers, is closed once
// LoadLibraryA has mapped it.  The library is released before the caller
// deletes its file.
uint32_t LoadAndRunRuntime(char *pTail, uint32_t *pRestartCode, uint32_t failed, HFILE hHeld) {
  HMODULE hRuntimeLib = LoadRuntimeFile();
  _lclose(hHeld);
  OrcaMainProc pOrcaMain = nullptr;
  if (hRuntimeLib) {
    pOrcaMain = Lookup<OrcaMainProc>(hRuntimeLib, "OrcaMain");
    Context.OrcaMain = pOrcaMain;
    Context.UpdateScreen = Lookup<UpdateScreenProc>(hRuntimeLib, "UpdateScreen");
    Context.DisplayGraphics = Lookup<DisplayGraphicsProc>(hRuntimeLib, "DisplayGraphics");
    pDiskPrompt = Lookup<DiskPromptProc>(hRuntimeLib, "DiskPrompt");
    FileWriteProc pFileWrite = Lookup<FileWriteProc>(hRuntimeLib, "FileWrite");
    if (pFileWrite) Context.FileWrite = pFileWrite;  // else StubFileWrite stays
    Context.HandleFtp = Lookup<HandleFtpProc>(hRuntimeLib, "HandleFtp");
  }
  if (!pOrcaMain) {
    ShowInitError("System DLLs corrupt or missing.", failed);
    if (hRuntimeLib) FreeLibrary(hRuntimeLib);
    return failed;
  }
  uint32_t result = pOrcaMain(&Context, pTail, pRestartCode, CommandBuffer, SecondBuffer) & 0xFFFF;
  FreeLibrary(hRuntimeLib);
  return result;
}

}  // namespace

int RunInstallation(char *pTail, HINSTANCE hInstance, const IMAGE_DATA_DIRECTORY *pCertificates) {
  uint32_t exitCode = TARN_EXIT_NOT_STARTED;
  if (!InitDecompressor()) return static_cast<int>(ShowInitError(kNoMemory, TARN_EXIT_NO_MEMORY));
  Context.InflateMember = InflateMember;
  Context.Crc32Update = Crc32Update;
  Context.FileWrite = StubFileWrite;

  // The splash first: the windows are sized and the palette built from it.
  // One that cannot be had is skipped, so the script is still read from
  // where the splash member ends.
  Context.pSplashDib = DecodeToNewBlock(Context.Sizes[TARN_SIZE_SPLASH_DECODED],
                                      Context.Sizes[TARN_SIZE_SPLASH_STORED], &Context.hSplashDib);
  if (Context.pSplashDib)
    SplashDibLength = Context.Sizes[TARN_SIZE_SPLASH_DECODED];
  else
    _llseek(Context.hDataFile, static_cast<LONG>(Context.Sizes[TARN_SIZE_SPLASH_STORED]),
            FILE_CURRENT);

  if (Context.Flags & TARN_FLAG_NO_GRADIENT) Context.DisplayFlags = 1;
  if (Faulty("register") || !RegisterWindowClass(hInstance)) return TARN_EXIT_NO_WINDOWS;
  if (Faulty("windows") || !CreateMainWindows(hInstance)) return TARN_EXIT_NO_WINDOWS;
  Context.hMainWnd = hBackgroundWnd;
  Context.hInstance = hInstance;
  Context.pGradient = Context.Gradient;

  // Length check, back to where the splash member ended.
  if (Context.Sizes[TARN_SIZE_FILE_LENGTH]) {
    LONG position = _llseek(Context.hDataFile, 0, FILE_CURRENT);
    LONG length = _llseek(Context.hDataFile, 0, FILE_END);
    _llseek(Context.hDataFile, position, FILE_BEGIN);
    if (!FileLengthPasses(static_cast<uint32_t>(length), Context.Sizes[TARN_SIZE_FILE_LENGTH],
                          pCertificates->VirtualAddress, pCertificates->Size))
      return static_cast<int>(ShowCrcError(TARN_EXIT_DAMAGED));
  }

  Context.pScript = reinterpret_cast<char *>(DecodeToNewBlock(Context.Sizes[TARN_SIZE_SCRIPT_DECODED],
                                                            Context.Sizes[TARN_SIZE_SCRIPT_STORED],
                                                            &Context.hScript));
  if (!Context.pScript) return static_cast<int>(ShowInitError(kNoMemory, TARN_EXIT_NO_MEMORY));

  // The runtime file (runtime_file.cpp): no other program may write it
  // while it is written; then it is opened again, denying others write
  // access and (by not sharing it) deletion and renaming, compared byte for
  // byte with what its member decodes to, and that handle holds it until
  // the library is mapped.  A file that differs is a damaged runtime
  // member: the (CRC) box, and nothing is loaded.
  HFILE hRuntime = CreateRuntimeFile();
  if (hRuntime < 0) return static_cast<int>(ShowInitError("(temporary folder)", TARN_EXIT_NO_TEMP));
  LONG start = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  uint32_t startReadPos = Context.ReadPos;
  InflateMember(Context.hDataFile, hRuntime, Context.Sizes[TARN_SIZE_RUNTIME_STORED], nullptr);
  _lclose(hRuntime);
  SwapRuntimeFile("swap");
  PauseFor("written");
  HFILE hHeld = HoldRuntimeFile();
  if (!Context.ErrorCode && !ReadBackMatches(hHeld, start, startReadPos))
    Context.ErrorCode = TARN_ERROR_DAMAGED;
  SwapRuntimeFile("swap-held");
  PauseFor("held");

  CommandBuffer[0] = 0;
  uint32_t restartCode = TARN_RESTART_NONE;
  if (Context.ErrorCode) {
    _lclose(hHeld);
    ShowCrcError(exitCode);
  } else {
    exitCode = LoadAndRunRuntime(pTail, &restartCode, exitCode, hHeld);
  }

  // Clean-up, in this order.
  FreeDecompressor();
  // DeleteFile, not OpenFile's OF_DELETE: OpenFile holds only 128-byte
  // names, and a temporary folder deeper than that would keep the file.
  RemoveRuntimeFile();
  if (Context.hSplashPalette) DeleteObject(Context.hSplashPalette);
  if (restartCode != TARN_RESTART_NONE) RestartOrLogOff(restartCode);
  CommandBuffer[sizeof CommandBuffer - 1] = 0;  // the runtime's string, ended in the buffer
  if (CommandBuffer[0]) WinExec(CommandBuffer, SW_SHOW);
  ExitProcess(exitCode);
}
