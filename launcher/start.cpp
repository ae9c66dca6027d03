// start.cpp - the stub's entry point: command line, data file and header,
// then the run sequence.
#include "launcher/launcher.h"

// Patched in the file by package builders that move the installation
// data; kept as a word in the read-only data, never folded into code.
extern "C" {
__attribute__((used, section(".rdata"))) const volatile uint32_t StubDataOffsetWord =
    TARN_DATA_OFFSET;
}

WCHAR DataPathW[WIDE_PATH_SIZE];
bool NtFamily;

namespace {
char DataPath[PATH_BUFFER_SIZE];    // pDataPath: the ANSI form, for the runtime and the box
char TextBuffer[PATH_BUFFER_SIZE];  // pTextBlock

// The data-location argument's path as typed, from the wide command line:
// past the 0x7F, its number and the one separator, as ApplyDataLocation
// took it from the ANSI line.  Cut at the buffer's end (then never opened).
DWORD WideDataLocation() {
  const WCHAR *p = GetCommandLineW();
  while (*p && *p != 0x7F) ++p;
  while (*p && *p != ' ') ++p;
  if (*p) ++p;
  uint32_t i = 0;
  while (p[i] && i < WIDE_PATH_SIZE - 1) DataPathW[i] = p[i], ++i;
  DataPathW[i] = 0;
  return p[i] ? ERROR_FILENAME_EXCED_RANGE : 0;
}
}  // namespace

int RunInstallation(char *pTail, HINSTANCE hInstance, const IMAGE_DATA_DIRECTORY *pCertificates);

namespace {
typedef BOOL(WINAPI *SetDefaultDllDirectoriesProc)(DWORD flags);

// From here on a library loaded by name comes from the system folder
// only, never from the folder the package was started from: a download
// folder may hold a planted uxtheme.dll or the like, which the system
// itself loads by name once there are windows.  The call is looked up, not
// imported: systems before Windows 8 (and Windows 7 without its update)
// lack it, and there the search stays as it was.  The runtime is loaded by
// its full path and is not affected; its own LoadLibrary calls are.
void RestrictLibrarySearch() {
#ifndef TARN_NO_LIBRARY_SEARCH_GUARD
  SetDefaultDllDirectoriesProc pSet =
      reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void *>(
          GetProcAddress(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories")));
  if (pSet) pSet(LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
}
}  // namespace

extern "C" int StubStart(void) {
  RestrictLibrarySearch();
  SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  char *pTail = FindArgumentTail(GetCommandLineA());
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  ReadSwitches(pTail, &Context);

  // A module file name that fills the buffer was cut: it names no file.
  // The NT family opens the wide name; the ANSI one, which may be cut or
  // hold best-fit characters there, is only what the runtime and the box
  // are shown.
  bool nt = NtFamily = !(GetVersion() & 0x80000000);
#ifdef TARN_FAULT_INJECTION
  // stub_faults.exe: TARN_FAULT=win95 takes the Windows 95 family's path.
  if (Faulty("win95")) nt = NtFamily = false;
#endif
  DWORD error = 0;
  DWORD n = GetModuleFileNameA(hInstance, DataPath, PATH_BUFFER_SIZE);
  DataPath[PATH_BUFFER_SIZE - 1] = 0;
  if (nt) {
    DWORD w = GetModuleFileNameW(hInstance, DataPathW, WIDE_PATH_SIZE);
    n = w && w < WIDE_PATH_SIZE;
  }
  if (n == 0 || n >= PATH_BUFFER_SIZE) error = ERROR_FILENAME_EXCED_RANGE;

  uint32_t dataOffset = StubDataOffsetWord;
  // A data-location argument's verdict replaces the module name's; on the
  // NT family its path comes from the wide line and may be longer.
  DataLocation location = ApplyDataLocation(pTail, DataPath, &dataOffset);
  if (location != DATA_LOCATION_NONE) {
    error = static_cast<DWORD>(location);
    if (nt && location != DATA_LOCATION_MALFORMED) error = WideDataLocation();
  }

  HFILE hData = HFILE_ERROR;
  if (error)
    SetLastError(error);
  else if (nt)
    // _lopen's own sharing: others may read and write, as before.
    hData = static_cast<HFILE>(reinterpret_cast<intptr_t>(
        CreateFileW(DataPathW, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr)));
  else
    hData = _lopen(DataPath, OF_READ);
  Context.hDataFile = hData;
  if (hData < 0) return static_cast<int>(ShowInitError(DataPath, TARN_EXIT_NO_PACKAGE));

  Context.hSplashWnd = nullptr;
  Context.DataOffset = Context.ReadPos = dataOffset;
  Context.pDataPath = DataPath;
  _llseek(hData, static_cast<LONG>(dataOffset), FILE_BEGIN);
  ReadHeader(hData, &Context, TextBuffer);

  // The certificate table of the stub's own file, from its mapped header;
  // none for a data file named on the command line.
  static const IMAGE_DATA_DIRECTORY kNone = {0, 0};
  const IMAGE_DATA_DIRECTORY *pCertificates = &kNone;
  if (location == DATA_LOCATION_NONE) {
    const uint8_t *pImage = reinterpret_cast<const uint8_t *>(hInstance);
    const IMAGE_NT_HEADERS32 *pNt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(
        pImage + reinterpret_cast<const IMAGE_DOS_HEADER *>(pImage)->e_lfanew);
    pCertificates = &pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  }
  return RunInstallation(pTail, hInstance, pCertificates);
}
