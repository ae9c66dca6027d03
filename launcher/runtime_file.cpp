// runtime_file.cpp - where the installer runtime is written, checked,
// loaded from and removed again: a private folder of this run under TEMP on
// the NT family, a temporary file in TEMP on the Windows 95 family.
//
// On the NT family the folder is what keeps another program from putting a
// library of its own in the runtime's place.  Its name is drawn from the
// system's random source and made fresh (CreateDirectoryW fails on a name
// that exists); its access list admits only this run's user, or, for an
// elevated run, only the administrators and the system, so that the user's
// unelevated programs cannot add, replace or link anything in it; and a
// handle held without delete sharing keeps it from being renamed or removed
// while the run uses it.  The runtime file in it is made with CREATE_NEW
// (never through a name or link that is there already).  On Windows the
// folders above it cannot be renamed either while files under them are
// open; Wine lets them be (tests/e2e/failures, the folder-swap case).
// The Windows 95 family has neither other users' rights to guard nor
// access lists, and only the ANSI calls: there the file is made as before.
#include "launcher/launcher.h"

#include <wincrypt.h>

namespace {

char RuntimeName[MAX_PATH];          // the Windows 95 family's runtime file
WCHAR FolderBuffer[WIDE_PATH_SIZE];  // the NT family's private folder, maybe after "\\?\"
WCHAR *FolderPath;                   // its path, as the calls take it; null before
                                     // (zero: an initialised pointer would be writable data)
WCHAR RuntimePath[WIDE_PATH_SIZE];   // the runtime file in it
HANDLE hFolder;                      // holds the folder against rename and removal
bool MadeRuntimeFile;                // RuntimePath is this run's own file
SECURITY_DESCRIPTOR Security;        // the folder's, zeroed but for what
uint8_t Acl[8 + 2 * (8 + SECURITY_MAX_SID_SIZE)];  // MakePrivateSecurity sets

// The runtime file's name inside the folder, and the folders' own names:
// the prefix and 16 random hexadecimal digits.
const WCHAR kRuntimeLeaf[] = L"\\runtime.dll";
const WCHAR kFolderPattern[] = L"tarn-*";  // the prefix, and a wildcard for the search
constexpr uint32_t kRandomBytes = 8;

// SIDs in their binary form: revision 1, sub-authority count, the NT
// authority (5), then the sub-authorities.
const uint8_t kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};  // S-1-5-32-544
const uint8_t kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};                         // S-1-5-18

// Removes the file at pPath, and a link there itself, never what it points
// to: opened as the entry it is (FILE_FLAG_OPEN_REPARSE_POINT) with
// delete-on-close.  (Wine follows a link to a file even so.)
void DeleteEntry(const WCHAR *pPath) {
  CloseHandle(CreateFileW(pPath, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

// Holds every folder above pPath's last part (from the drive's first one
// down) against rename and removal, as the private folder itself is held:
// Windows refuses to rename a folder above an open file anyway, Wine does
// not, and a renamed TEMP would let another program put a folder of the
// same name, with a library of its own, where the path leads.  The
// handles stay open to the end of the process.
void HoldFoldersAbove(WCHAR *pPath) {
  // Past the drive's root: C:\ or \\?\C:\ (never the volume itself).
  for (WCHAR *p = pPath + (pPath[0] == '\\' ? 7 : 3); *p; ++p) {
    if (*p != '\\') continue;
    *p = 0;
    CreateFileW(pPath, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    *p = '\\';
  }
}

// Copies the NUL-terminated pFrom to pTo; returns the end (its NUL).  The
// callers' paths are at most the temporary folder (which GetTempPathW
// bounds to less than WIDE_PATH_SIZE - 64) and a few short parts.
WCHAR *Append(WCHAR *pTo, const WCHAR *pFrom) {
  while ((*pTo = *pFrom++)) ++pTo;
  return pTo;
}

// Adds one ACE to pAcl that allows the SID everything on the folder and,
// inherited, on what is made in it.
void AllowSid(ACL *pAcl, const uint8_t *pSid) {
  uint32_t sidLength = 8 + 4 * pSid[1];
  uint8_t *p = reinterpret_cast<uint8_t *>(pAcl) + pAcl->AclSize;
  p[0] = ACCESS_ALLOWED_ACE_TYPE;
  p[1] = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  *reinterpret_cast<uint16_t *>(p + 2) = static_cast<uint16_t>(8 + sidLength);
  *reinterpret_cast<uint32_t *>(p + 4) = FILE_ALL_ACCESS;
  memcpy(p + 8, pSid, sidLength);
  pAcl->AclSize = static_cast<uint16_t>(pAcl->AclSize + 8 + sidLength);
  ++pAcl->AceCount;
}

// Fills pSd with a protected access list (nothing inherited from TEMP):
// this run's user alone, or, when the token is elevated, the
// administrators (also the owner, never the user's own SID, which the
// user's unelevated programs hold too) and the system.  False when the
// token cannot be read.
bool MakePrivateSecurity(SECURITY_DESCRIPTOR *pSd, ACL *pAcl) {
  HANDLE hToken;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return false;
  union {
    TOKEN_USER user;
    uint8_t bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } token;
  DWORD elevated = 0, n;
  // Systems before Vista have no elevation: the query fails there.
  GetTokenInformation(hToken, TokenElevation, &elevated, sizeof elevated, &n);
#ifdef TARN_FAULT_INJECTION
  if (Faulty("unelevated")) elevated = 0;
#endif
  bool known = GetTokenInformation(hToken, TokenUser, &token, sizeof token, &n);
  CloseHandle(hToken);
  if (!known) return false;
  pAcl->AclRevision = ACL_REVISION;
  pAcl->AclSize = sizeof(ACL);
  if (elevated) {
    AllowSid(pAcl, kAdministrators);
    AllowSid(pAcl, kSystem);
    pSd->Owner = const_cast<uint8_t *>(kAdministrators);
  } else {
    AllowSid(pAcl, static_cast<const uint8_t *>(token.user.User.Sid));
  }
  pSd->Revision = SECURITY_DESCRIPTOR_REVISION;
  pSd->Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
  pSd->Dacl = pAcl;
  return true;
}

// Removes the folders that earlier runs left behind when they crashed or
// were ended (a running stub's folder is held and its file open, so its
// removal fails and it stays).  Links are passed over, never followed.
// pEnd is the end of the temporary folder's path in FolderPath.
void RemoveCrashedFolders(WCHAR *pEnd) {
  WIN32_FIND_DATAW found;
  Append(pEnd, kFolderPattern);
  HANDLE hFind = FindFirstFileW(FolderPath, &found);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
        FILE_ATTRIBUTE_DIRECTORY)
      continue;
    WCHAR *pName = Append(pEnd, found.cFileName);
    Append(pName, kRuntimeLeaf);
    DeleteEntry(FolderPath);
    *pName = 0;
    RemoveDirectoryW(FolderPath);
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);
}

// The NT family's private folder and the runtime file in it, made
// exclusively; the file's handle (write access, shared with no one), or
// HFILE_ERROR with the reason in the last error, having removed whatever
// it made.
HFILE CreatePrivateRuntimeFile() {
  // GetTempPathW gives the full path with its trailing backslash; room is
  // kept for the "\\?\" before it and the folder's and the file's names.
  WCHAR *pTemp = FolderBuffer + 4;
  DWORD n = GetTempPathW(WIDE_PATH_SIZE - 64, pTemp);
  if (n == 0 || n >= WIDE_PATH_SIZE - 64) return HFILE_ERROR;
  // Past MAX_PATH the calls take a drive path only in its "\\?\" form
  // (CreateDirectoryW stops at 248 characters without it).
  FolderPath = pTemp;
  if (n > MAX_PATH - 40 && pTemp[1] == ':') {
    FolderPath = FolderBuffer;
    Append(FolderBuffer, L"\\\\?");
    FolderBuffer[3] = L'\\';
  }
  WCHAR *pEnd = pTemp + n;
  RemoveCrashedFolders(pEnd);

  // A name no one can guess: a fixed fallback name would be one to plant.
  uint8_t random[kRandomBytes];
  HCRYPTPROV hProvider;
  if (!CryptAcquireContextA(&hProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ||
      !CryptGenRandom(hProvider, sizeof random, random))
    return HFILE_ERROR;
  WCHAR *p = Append(pEnd, kFolderPattern) - 1;  // the prefix, the digits over the wildcard
  for (uint32_t i = 0; i < 2 * kRandomBytes; ++i)
    *p++ = "0123456789abcdef"[(random[i / 2] >> (i & 1 ? 0 : 4)) & 15];
  *p = 0;

  if (!MakePrivateSecurity(&Security, reinterpret_cast<ACL *>(Acl))) return HFILE_ERROR;
  // Set field by field: an initialiser with an address in it becomes a
  // copy in writable data, which the stub's image has no room for.
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = &Security;
  attributes.bInheritHandle = FALSE;
  if (!CreateDirectoryW(FolderPath, &attributes)) return HFILE_ERROR;
  // Read access takes part in the sharing check; no delete sharing.
  hFolder = CreateFileW(FolderPath, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr);
  HANDLE hFile = INVALID_HANDLE_VALUE;
  if (hFolder != INVALID_HANDLE_VALUE) {
    HoldFoldersAbove(FolderPath);
    Append(Append(RuntimePath, FolderPath), kRuntimeLeaf);
    SwapRuntimeFile("plant");
    PauseFor("made");
    hFile = CreateFileW(RuntimePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  }
  MadeRuntimeFile = hFile != INVALID_HANDLE_VALUE;
  if (!MadeRuntimeFile) {
    DWORD error = GetLastError();
    RemoveRuntimeFile();
    SetLastError(error);
  }
  return static_cast<HFILE>(reinterpret_cast<intptr_t>(hFile));
}

// The Windows 95 family's temporary file, made empty by GetTempFileNameA
// in TEMP (or the Windows folder); none when neither gives a name.
HFILE CreateTempRuntimeFile() {
  char directory[PATH_BUFFER_SIZE];
  // Both calls return the length they need when the buffer is too small,
  // and leave it unset: only a result below the buffer's size is a path.
  UINT n = GetTempPathA(sizeof directory, directory);
  if (n == 0 || n >= sizeof directory) {
    n = GetWindowsDirectoryA(directory, sizeof directory);
    if (n == 0 || n >= sizeof directory) return HFILE_ERROR;
  }
  // RuntimeName holds the MAX_PATH bytes GetTempFileNameA may write.
  if (!GetTempFileNameA(directory, "QRX", 0, RuntimeName)) return HFILE_ERROR;
  return _lopen(RuntimeName, OF_READWRITE | OF_SHARE_DENY_WRITE);
}

}  // namespace

HFILE CreateRuntimeFile() {
  return NtFamily ? CreatePrivateRuntimeFile() : CreateTempRuntimeFile();
}

HFILE HoldRuntimeFile() {
  if (!NtFamily) return _lopen(RuntimeName, OF_READ | OF_SHARE_DENY_WRITE);
  return static_cast<HFILE>(reinterpret_cast<intptr_t>(CreateFileW(
      RuntimePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)));
}

HMODULE LoadRuntimeFile() {
  return NtFamily ? LoadLibraryW(RuntimePath) : LoadLibraryA(RuntimeName);
}

void RemoveRuntimeFile() {
  // Names not yet set are empty, handles not yet open 0 or
  // INVALID_HANDLE_VALUE: the calls then fail and change nothing.
  if (!NtFamily) {
    DeleteFileA(RuntimeName);
    return;
  }
  // What holds the name when CREATE_NEW failed is not this run's to delete.
  if (MadeRuntimeFile) DeleteEntry(RuntimePath);
  CloseHandle(hFolder);
  hFolder = nullptr;
  if (FolderPath) RemoveDirectoryW(FolderPath);
}

#ifdef TARN_FAULT_INJECTION
const WCHAR *RuntimeFilePath() { return RuntimePath; }
const WCHAR *RuntimeFolderPath() { return FolderPath; }
const ACL *RuntimeFolderAcl() { return reinterpret_cast<const ACL *>(Acl); }
#endif
