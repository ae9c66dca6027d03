// start.cpp - the stub's entry point: command line, data file and header,
// then the run sequence.
#include "launcher/launcher.h"

// Patched by package builders that move the installation data; kept as a
// word in initialised data, never folded into code.
extern "C" {
__attribute__((used)) volatile uint32_t StubDataOffsetWord = TARN_DATA_OFFSET;
}

namespace {
char DataPath[PATH_BUFFER_SIZE];   // pDataPath
char TextBuffer[PATH_BUFFER_SIZE]; // pTextBlock
}  // namespace

int RunInstallation(char *pTail, HINSTANCE hInstance);

extern "C" int StubStart(void) {
  SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  char *pTail = FindArgumentTail(GetCommandLineA());
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  ReadSwitches(pTail, &Context);

  // A module file name that fills the buffer was cut: it names no file.
  DWORD error = 0;
  DWORD n = GetModuleFileNameA(hInstance, DataPath, PATH_BUFFER_SIZE);
  DataPath[PATH_BUFFER_SIZE - 1] = 0;
  if (n == 0 || n >= PATH_BUFFER_SIZE) error = ERROR_FILENAME_EXCED_RANGE;

  uint32_t dataOffset = StubDataOffsetWord;
  // A data-location argument's verdict replaces the module name's.
  DataLocation location = ApplyDataLocation(pTail, DataPath, &dataOffset);
  if (location != DATA_LOCATION_NONE) error = static_cast<DWORD>(location);

  HFILE hData = HFILE_ERROR;
  if (error)
    SetLastError(error);
  else
    hData = _lopen(DataPath, OF_READ);
  Context.hDataFile = hData;
  if (hData < 0) {
    ShowInitError(DataPath);
    return 0;
  }

  Context.hSplashWnd = nullptr;
  Context.DataOffset = Context.ReadPos = dataOffset;
  Context.pDataPath = DataPath;
  _llseek(hData, static_cast<LONG>(dataOffset), FILE_BEGIN);
  ReadHeader(hData, &Context, TextBuffer);
  return RunInstallation(pTail, hInstance);
}
