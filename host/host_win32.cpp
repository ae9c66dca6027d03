// host_win32.cpp - the portable core's platform seam on POSIX: the OpenFile
// family of file calls and moveable global memory, with Win32's results.
#include "host/host_win32.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int failCountdown = -1;  // calls until the next injected failure
bool failSticky = false;
int liveBlocks = 0;

// A moveable block: the handle is this record, the memory follows it.
struct Block {
  SIZE_T bytes;
  int locks;
};

int ModeFlags(int mode) {
  switch (mode & 3) {
    case OF_WRITE: return O_WRONLY;
    case OF_READWRITE: return O_RDWR;
    default: return O_RDONLY;
  }
}

}  // namespace

namespace host {
void FailAllocAfter(int n, bool sticky) {
  failCountdown = n;
  failSticky = sticky;
}
int LiveBlocks() { return liveBlocks; }
}  // namespace host

extern "C" {

HFILE _lopen(LPCSTR path, int mode) {
  int fd = open(path, ModeFlags(mode) | O_CLOEXEC);
  return fd < 0 ? HFILE_ERROR : fd;
}

HFILE _lcreat(LPCSTR path, int /*attribute*/) {
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? HFILE_ERROR : fd;
}

UINT _lread(HFILE hFile, void *pBuffer, UINT count) {
  // Win32 reads until the count is met or the file ends.
  UINT done = 0;
  while (done < count) {
    ssize_t n = read(hFile, static_cast<char *>(pBuffer) + done, count - done);
    if (n < 0) return done ? done : static_cast<UINT>(HFILE_ERROR);
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

UINT _lwrite(HFILE hFile, LPCSTR pBuffer, UINT count) {
  UINT done = 0;
  while (done < count) {
    ssize_t n = write(hFile, pBuffer + done, count - done);
    if (n <= 0) return done ? done : static_cast<UINT>(HFILE_ERROR);
    done += static_cast<UINT>(n);
  }
  return done;
}

LONG _llseek(HFILE hFile, LONG offset, int origin) {
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t pos = lseek(hFile, offset, whence);
  return pos < 0 ? HFILE_ERROR : static_cast<LONG>(pos);
}

HFILE _lclose(HFILE hFile) { return close(hFile) == 0 ? 0 : HFILE_ERROR; }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (failCountdown >= 0) {
    if (failCountdown == 0) {
      if (!failSticky) failCountdown = -1;
      return nullptr;
    }
    --failCountdown;
  }
  if (bytes > (SIZE_T)0x7FFFFFFF) return nullptr;
  Block *b = static_cast<Block *>(malloc(sizeof(Block) + bytes));
  if (!b) return nullptr;
  b->bytes = bytes;
  b->locks = 0;
  if (flags & GMEM_ZEROINIT) memset(b + 1, 0, bytes);
  ++liveBlocks;
  return b;
}

void *GlobalLock(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  Block *b = static_cast<Block *>(hMem);
  ++b->locks;
  return b + 1;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  if (!hMem) return 0;
  Block *b = static_cast<Block *>(hMem);
  if (b->locks > 0) --b->locks;
  return b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  free(hMem);
  --liveBlocks;
  return nullptr;
}

}  // extern "C"
