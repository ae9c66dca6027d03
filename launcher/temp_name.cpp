// temp_name.cpp - the temporary file that receives the installer runtime.
#include "launcher/launcher.h"

namespace {
const char kFallbackName[] = "C:\\~QRX1034.TMP";
}

void MakeTempName(char *pName) {
  char directory[PATH_BUFFER_SIZE];
  // Both calls return the length they need when the buffer is too small,
  // and leave it unset: only a result below the buffer's size is a path.
  UINT n = GetTempPathA(sizeof directory, directory);
  if (n == 0 || n >= sizeof directory) {
    n = GetWindowsDirectoryA(directory, sizeof directory);
    if (n == 0 || n >= sizeof directory) directory[0] = 0;
  }
  // GetTempFileNameA writes up to MAX_PATH bytes, more than pName holds.
  char name[MAX_PATH];
  if (directory[0] && GetTempFileNameA(directory, "QRX", 0, name)) {
    if (lstrlenA(name) < PATH_BUFFER_SIZE) {
      lstrcpyA(pName, name);
      return;
    }
    DeleteFileA(name);  // made, but its name does not fit
  }
  lstrcpyA(pName, kFallbackName);
}
