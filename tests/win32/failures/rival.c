/* rival.c - another program of the same user, acting on a stub's private
 * folder while the stub waits (stub_faults.exe, TARN_FAULT=made, written or
 * held).  Prints one line per deed, "name=result" (1 done, 0 refused) and
 * the error on refusal.
 *
 *   rival swap FOLDER DLL    rename FOLDER away, then its parent (TEMP);
 *                            where a rename went through, make the same
 *                            path anew with DLL as its runtime.dll
 *   rival acl FOLDER         print FOLDER's owner and access list as SDDL, the
 *                            user's SID and whether the token is elevated
 *   rival write FILE         try to open FILE for writing and to delete it
 */
#include <windows.h>
#include <sddl.h>
#include <aclapi.h>
#include <stdio.h>
#include <wchar.h>

static void Report(const char *what, BOOL ok) {
  if (ok)
    printf("%s=1\n", what);
  else
    printf("%s=0 error=%lu\n", what, (unsigned long)GetLastError());
}

/* Puts DLL at PATH\runtime.dll, making PATH first. */
static void PlantAt(const wchar_t *path, const wchar_t *dll) {
  wchar_t file[MAX_PATH * 2];
  CreateDirectoryW(path, NULL);
  swprintf(file, MAX_PATH * 2, L"%ls\\runtime.dll", path);
  Report("plant", CopyFileW(dll, file, FALSE));
}

static int Swap(const wchar_t *folder, const wchar_t *dll) {
  wchar_t aside[MAX_PATH * 2], parent[MAX_PATH * 2], parentAside[MAX_PATH * 2];
  swprintf(aside, MAX_PATH * 2, L"%ls.old", folder);
  BOOL moved = MoveFileW(folder, aside);
  Report("rename-folder", moved);
  if (moved) {
    PlantAt(folder, dll);
    return 0;
  }
  wcscpy(parent, folder);
  wchar_t *cut = wcsrchr(parent, L'\\');
  if (cut) *cut = 0;
  swprintf(parentAside, MAX_PATH * 2, L"%ls.old", parent);
  moved = MoveFileW(parent, parentAside);
  Report("rename-temp", moved);
  if (moved) {
    CreateDirectoryW(parent, NULL);
    PlantAt(folder, dll);
  }
  return 0;
}

static int Acl(const wchar_t *folder) {
  PSECURITY_DESCRIPTOR sd = NULL;
  DWORD rc = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, NULL,
                                   NULL, NULL, NULL, &sd);
  if (rc != ERROR_SUCCESS) {
    printf("acl=0 error=%lu\n", (unsigned long)rc);
    return 0;
  }
  LPSTR text = NULL;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, NULL))
    printf("sddl=%s\n", text);
  HANDLE token;
  char user[256];
  DWORD n;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenUser, user, sizeof user, &n)) {
    LPSTR sid = NULL;
    if (ConvertSidToStringSidA(((TOKEN_USER *)user)->User.Sid, &sid)) printf("user=%s\n", sid);
    DWORD elevated = 0;
    if (GetTokenInformation(token, TokenElevation, &elevated, sizeof elevated, &n))
      printf("elevated=%lu\n", (unsigned long)elevated);
  }
  return 0;
}

static int Write(const wchar_t *file) {
  HANDLE h = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, 0, NULL);
  Report("open-write", h != INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  Report("delete", DeleteFileW(file));
  return 0;
}

int wmain(int argc, wchar_t **argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc == 4 && !wcscmp(argv[1], L"swap")) return Swap(argv[2], argv[3]);
  if (argc == 3 && !wcscmp(argv[1], L"acl")) return Acl(argv[2]);
  if (argc == 3 && !wcscmp(argv[1], L"write")) return Write(argv[2]);
  fprintf(stderr, "usage: rival swap FOLDER DLL | acl FOLDER | write FILE\n");
  return 2;
}
