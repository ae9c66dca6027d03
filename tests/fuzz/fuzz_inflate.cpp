// fuzz_inflate.cpp - libFuzzer target for InflateMember on both framings,
// with a bounded memory sink or a file sink.
//
// Input: byte 0 chooses the mode, byte 1 the memory sink's size, the rest
// is the member (its whole count).
//   bit 0  framed members (Flags bit 8)
//   bit 1  file sink (a writer that discards), else memory
//   bit 2  the writer falls one byte short on its second call
//   bit 3  a DiskPrompt that refuses (no further volume)
//   bit 4  UpdateScreen sets Cancel before the second block
//   bit 5  hIn -1: read from hDataFile at ReadPos
// Checked: no write past the memory sink's bound, the sink's cursor stays
// inside it, and (through the sanitizers) no bad access, leak or overflow.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "inflate/inflate.h"

namespace {

int writes;
bool shortWrite;
uint32_t blocks;
bool cancelAtSecond;

int32_t WINAPI DiscardWrite(HFILE, const void *, uint32_t count) {
  return ++writes == 2 && shortWrite ? int32_t(count) - 1 : int32_t(count);
}
int32_t WINAPI RefusePrompt(int32_t, int32_t) { return 1; }
int32_t WINAPI CountBlocks(uint32_t) {
  if (++blocks == 2 && cancelAtSecond) Context.Cancel = 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = InitDecompressor();
  static int fd = memfd_create("member", 0);
  if (!ready || fd < 0 || size < 2) return 0;
  uint8_t mode = data[0];
  size_t capacity = (size_t(data[1]) + 1) * 256;
  const uint8_t *member = data + 2;
  size_t count = size - 2;

  if (ftruncate(fd, 0) || pwrite(fd, member, count, 0) != ssize_t(count)) abort();
  lseek(fd, 0, SEEK_SET);

  Context = StubContext();
  Context.Flags = mode & 1 ? TARN_FLAG_FRAMED : 0;
  Context.FileWrite = DiscardWrite;
  Context.UpdateScreen = CountBlocks;
  Context.hDataFile = fd;
  pDiskPrompt = mode & 8 ? RefusePrompt : nullptr;
  writes = 0;
  blocks = 0;
  shortWrite = mode & 4;
  cancelAtSecond = mode & 16;

  uint8_t *buffer = nullptr;
  if (!(mode & 2)) {
    buffer = static_cast<uint8_t *>(malloc(capacity + 1));
    buffer[capacity] = 0x5A;
    Context.pMemOut = buffer;
    pMemOutLimit = buffer + capacity;
  }
  uint32_t crc;
  InflateMember(mode & 32 ? HFILE_ERROR : fd, 3, uint32_t(count), &crc);
  if (buffer) {
    if (buffer[capacity] != 0x5A) abort();  // wrote past the bound
    if (Context.pMemOut < buffer || Context.pMemOut > buffer + capacity) abort();
    free(buffer);
  }
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  // A failed member leaves its tables; the next good one would drain them.
  while (Decoder.PoolRefCount) PoolRelease();
  return 0;
}
