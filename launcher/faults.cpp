// faults.cpp - test builds only (stub_faults.exe): failures and other
// programs' deeds staged at chosen steps, for what cannot be provoked from
// outside at the right moment.  TARN_FAULT names the step:
//   register, windows      that step fails as if the system had refused it
//   win95                  the run takes the Windows 95 family's ANSI path
//   unelevated             the token counts as not elevated (Wine's is)
//   swap, swap-held        the file TARN_SWAP is copied over the runtime
//                          file after its write, or once it is held
//   plant                  TARN_SWAP is copied to the runtime file's name
//                          before the file is made
//   made, written, held    the run waits: the private folder's path (UTF-16)
//                          is written to the file TARN_PAUSE, and the run
//                          goes on once that file is gone (at most 15 s), so
//                          that a test or a helper program can act in between;
//                          the folder's access list, as the stub made it, goes
//                          to TARN_PAUSE.acl
#include "launcher/launcher.h"

#ifdef TARN_FAULT_INJECTION

// TARN_FAULT may name several steps joined by "+" (held+unelevated).
bool Faulty(const char *pStep) {
  char value[64];
  DWORD n = GetEnvironmentVariableA("TARN_FAULT", value, sizeof value);
  if (!n || n >= sizeof value) return false;
  for (char *p = value;;) {
    char *end = p;
    while (*end && *end != '+') ++end;
    char was = *end;
    *end = 0;
    if (!lstrcmpA(p, pStep)) return true;
    if (!was) return false;
    p = end + 1;
  }
}

void SwapRuntimeFile(const char *pStep) {
  WCHAR path[MAX_PATH];
  if (Faulty(pStep) && GetEnvironmentVariableW(L"TARN_SWAP", path, MAX_PATH))
    CopyFileW(path, RuntimeFilePath(), FALSE);
}

void PauseFor(const char *pStep) {
  WCHAR path[MAX_PATH];
  if (!Faulty(pStep) || !GetEnvironmentVariableW(L"TARN_PAUSE", path, MAX_PATH)) return;
  WCHAR aclPath[MAX_PATH + 4];
  lstrcpyW(aclPath, path);
  lstrcatW(aclPath, L".acl");
  DWORD n;
  HANDLE h = CreateFileW(aclPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  WriteFile(h, RuntimeFolderAcl(), RuntimeFolderAcl()->AclSize, &n, nullptr);
  CloseHandle(h);
  // The folder's path last: the test waits for it.
  h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  WriteFile(h, RuntimeFolderPath(), 2 * lstrlenW(RuntimeFolderPath()), &n, nullptr);
  CloseHandle(h);
  for (int i = 0; i < 750 && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
}

#endif
