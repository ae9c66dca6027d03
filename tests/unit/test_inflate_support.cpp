// test_inflate_support.cpp - the decoder fixture and the test hooks that
// stand in for the installer runtime's FileWrite, DiskPrompt and UpdateScreen.
#include "tests/unit/test_inflate_support.h"

#include <fcntl.h>

// Gives the decoder recording hooks in place of its write, disk-prompt and screen callbacks, and
// runs it on members stored in temporary files. The hooks and the tests share one global recorder,
// which setup replaces before each test. The helpers point the decoder's global state at an input
// and a sink, and keep input handles open until teardown.
Recorder Rec;

int32_t WINAPI TestFileWrite(HFILE hFile, const void *pData, uint32_t count) {
  Rec.writes.push_back(count);
  uint32_t n = count;
  // The count is already recorded, so shortWrite is zero-based: with shortWrite 0 and shortBy 1, a
  // first write of 500 bytes puts out and returns 499.
  if (Rec.shortBy >= 0 && Rec.writes.size() == Rec.shortWrite + 1) n = count - Rec.shortBy;
  return static_cast<int32_t>(_lwrite(hFile, static_cast<LPCSTR>(pData), n));
}

int32_t WINAPI TestDiskPrompt(int32_t remaining, int32_t wanted) {
  Rec.prompts.push_back({remaining, wanted});
  // A nonzero result leaves the current volume in place. Once the list is used up, the prompt
  // returns 0 and also changes nothing.
  if (Rec.promptResult) return Rec.promptResult;
  if (Rec.nextVolume < Rec.volumes.size()) {
    Context.hDataFile = Rec.volumes[Rec.nextVolume].first;
    Context.VolumeBase = Rec.volumes[Rec.nextVolume].second;
    ++Rec.nextVolume;
  }
  return 0;
}

int32_t WINAPI TestUpdateScreen(uint32_t value) {
  EXPECT_EQ(value, 1u);
  // Counting comes before comparing, so a value of 1 cancels on the first call and the default 0
  // does not cancel.
  if (++Rec.updateCalls == Rec.setCancelAtBlock) Context.Cancel = 1;
  return 0;
}

void InflateTest::SetUp() {
  Rec = Recorder();
  Context = StubContext();
  Context.FileWrite = TestFileWrite;
  Context.hDataFile = HFILE_ERROR;
  pDiskPrompt = nullptr;
  pMemOutLimit = nullptr;
  host::FailAllocAfter(-1);
  // Taken before the decoder allocates, so teardown also counts its buffers if they are not freed.
  baseBlocks = host::LiveBlocks();
  // Nothing of an earlier test's member carries over.
  Decoder.InPos = Decoder.InCount = Decoder.BitBuf = Decoder.BitCount = Decoder.WindowPos = 0;
  Decoder.FillerBytes = Decoder.Fault = 0;
  Decoder.Remaining = 0;
  ASSERT_TRUE(InitDecompressor());
}

void InflateTest::TearDown() {
  while (Decoder.PoolRefCount) PoolRelease();
  FreeDecompressor();
  host::FailAllocAfter(-1);
  for (HFILE h : opened) _lclose(h);
  pDiskPrompt = nullptr;
  pMemOutLimit = nullptr;
  EXPECT_EQ(host::LiveBlocks(), baseBlocks) << "memory blocks left behind";
}

HFILE InflateTest::OpenInput(const Bytes &data, int32_t remaining) {
  HFILE h = _lopen(WriteTempFile(NextName("in"), data).c_str(), OF_READ);
  opened.push_back(h);
  Decoder.hInFile = h;
  Decoder.Remaining = remaining;
  // Drops buffered bytes and bits of an earlier input, so a test can call the block decoder
  // directly on this one.
  Decoder.InPos = Decoder.InCount = Decoder.BitBuf = Decoder.BitCount = Decoder.WindowPos = 0;
  Decoder.FillerBytes = Decoder.Fault = 0;
  return h;
}

int32_t InflateTest::MemberToMemory(const Bytes &member, Bytes &out, size_t capacity,
                                    uint32_t *pCrc, bool bound) {
  HFILE h = _lopen(WriteTempFile(NextName("member"), member).c_str(), OF_READ);
  opened.push_back(h);
  out.assign(capacity + 1, 0xEE);  // one guard byte past the bound
  Context.pMemOut = out.data();
  pMemOutLimit = bound ? out.data() + capacity : nullptr;
  int32_t result = InflateMember(h, HFILE_ERROR, static_cast<uint32_t>(member.size()), pCrc);
  // The decoder advances the pointer as it writes, so the difference is the output length, also
  // after a failed decode. It must be read before the pointer is cleared.
  size_t n = Context.pMemOut - out.data();
  EXPECT_EQ(out[capacity], 0xEE) << "the memory sink wrote past its bound";
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  out.resize(n);
  return result;
}

int32_t InflateTest::MemberToFile(const Bytes &member, Bytes &out, uint32_t *pCrc) {
  HFILE h = _lopen(WriteTempFile(NextName("member"), member).c_str(), OF_READ);
  opened.push_back(h);
  std::string outPath = TempDir() + "/" + NextName("out");
  HFILE hOut = _lcreat(outPath.c_str(), 0);
  int32_t result = InflateMember(h, hOut, static_cast<uint32_t>(member.size()), pCrc);
  _lclose(hOut);
  out = ReadFileBytes(outPath);
  return result;
}
