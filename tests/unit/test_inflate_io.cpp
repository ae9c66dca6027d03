// The decoder's state, input side (refills, volume changes, the bit reader
// and its filler), output side (sinks, counters, bound) and CRC-32.
#include <fcntl.h>

#include "tests/unit/test_inflate_support.h"

namespace {

using InflateIo = InflateTest;

TEST_F(InflateIo, CrcTableAndCheckValue) {
  EXPECT_EQ(Decoder.pCrcTable[0], 0u);
  EXPECT_EQ(Decoder.pCrcTable[1], 0x77073096u);
  EXPECT_EQ(Decoder.pCrcTable[128], 0xEDB88320u);
  EXPECT_EQ(Decoder.pCrcTable[255], 0x2D02EF8Du);
  EXPECT_EQ(Crc32Update(nullptr, 12345), 0u);  // the length of a reset is not looked at
  EXPECT_EQ(Crc32Update("123456789", 9), 0xCBF43926u);
  uint32_t reg = Decoder.CrcRegister;
  EXPECT_EQ(Crc32Update("x", 0), 0xCBF43926u);  // length 0: current CRC, register unchanged
  EXPECT_EQ(Decoder.CrcRegister, reg);
  Crc32Update(nullptr, 0);
  EXPECT_EQ(Crc32Update("", 0), 0u);
  // Pieces give the CRC of everything since the reset.
  Crc32Update("12345", 5);
  EXPECT_EQ(Crc32Update("6789", 4), 0xCBF43926u);
}

TEST_F(InflateIo, RegisterStartsAsAfterReset) {
  // The decoder's set-up leaves the register as a reset does, so a CRC with
  // no reset since then matches one after a reset.
  FreeDecompressor();
  Decoder.CrcRegister = 0x12345678u;
  ASSERT_TRUE(InitDecompressor());
  EXPECT_EQ(Decoder.CrcRegister, 0xFFFFFFFFu);
  EXPECT_EQ(Crc32Update("123456789", 9), 0xCBF43926u);
}

TEST_F(InflateIo, InitReportsEachFailedAllocationAndHoldsNothing) {
  FreeDecompressor();
  for (int failing = 0; failing < 3; ++failing) {
    host::FailAllocAfter(failing);
    EXPECT_FALSE(InitDecompressor()) << "allocation " << failing;
    EXPECT_EQ(host::LiveBlocks(), baseBlocks);
    EXPECT_EQ(Decoder.pWindow, nullptr);
    EXPECT_EQ(Decoder.pInBuf, nullptr);
    EXPECT_EQ(Decoder.pCrcTable, nullptr);
  }
  host::FailAllocAfter(-1);
  ASSERT_TRUE(InitDecompressor());
  EXPECT_EQ(host::LiveBlocks(), baseBlocks + 3);
  FreeDecompressor();
  FreeDecompressor();  // harmless twice
  EXPECT_EQ(host::LiveBlocks(), baseBlocks);
  ASSERT_TRUE(InitDecompressor());
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + i / 256);
  return b;
}

TEST_F(InflateIo, RefillRequestsAtMostOneChunk) {
  Bytes data = Pattern(50000);
  HFILE h = OpenInput(data, 40000);
  Context.ReadPos = 100;
  EXPECT_EQ(RefillInput(), data[0]);
  EXPECT_EQ(Decoder.InCount, 32768u);  // the file holds more: n is the request
  EXPECT_EQ(Decoder.InPos, 1u);
  EXPECT_EQ(Decoder.Remaining, 40000 - 32768);
  EXPECT_EQ(Context.ReadPos, 100u + 32768);
  EXPECT_EQ(RefillInput(), data[32768]);
  EXPECT_EQ(Decoder.InCount, 7232u);
  EXPECT_EQ(Decoder.Remaining, 0);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 40000);
  // All read: a further refill asks for 0 bytes and hands out the marker.
  EXPECT_EQ(RefillInput(), -1);
  EXPECT_EQ(Decoder.InCount, 7232u);
  EXPECT_EQ(Decoder.FillerBytes, 1u);
}

TEST_F(InflateIo, LookAheadPastTheMemberAsksDiskPromptWithZeros) {
  pDiskPrompt = TestDiskPrompt;
  Bytes other = Pattern(10);
  HFILE hOther = _lopen(WriteTempFile(NextName("vol"), other).c_str(), OF_READ);
  opened.push_back(hOther);
  Context.hDataFile = hOther;
  Context.ReadPos = 7;
  Context.VolumeBase = 2;
  OpenInput(Pattern(4), 0);
  EXPECT_EQ(RefillInput(), -1);
  ASSERT_EQ(Rec.prompts.size(), 1u);
  EXPECT_EQ(Rec.prompts[0], std::make_pair(0, 0));
  // The input is now hDataFile, positioned at ReadPos - VolumeBase.
  EXPECT_EQ(Decoder.hInFile, hOther);
  EXPECT_EQ(_llseek(hOther, 0, FILE_CURRENT), 5);
}

TEST_F(InflateIo, CancelHandsOutFillerWithoutTouchingFiles) {
  pDiskPrompt = TestDiskPrompt;
  HFILE h = OpenInput(Pattern(100), 100);
  Context.Cancel = 1;
  uint32_t bitBuf = 0, bitCount = 0;
  NeedBits(16, bitBuf, bitCount);
  EXPECT_EQ(bitBuf, 0xFFFFu);
  EXPECT_EQ(bitCount, 16u);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  EXPECT_TRUE(Rec.prompts.empty());
  NeedBits(16, bitBuf, bitCount);  // already held: no byte taken
  EXPECT_EQ(bitCount, 16u);
}

TEST_F(InflateIo, FillerPastTwoBytesIsAFaultAndStopsReading) {
  pDiskPrompt = TestDiskPrompt;
  OpenInput(Bytes{0x12}, 1);
  uint32_t bitBuf = 0, bitCount = 0;
  NeedBits(16, bitBuf, bitCount);
  NeedBits(24 - 8, bitBuf, bitCount);
  EXPECT_EQ(bitBuf, 0xFF12u);
  DumpBits(16, bitBuf, bitCount);
  NeedBits(8, bitBuf, bitCount);  // the second filler byte: still a valid look-ahead
  EXPECT_EQ(Decoder.FillerBytes, 2u);
  EXPECT_EQ(Decoder.Fault, 0u);
  EXPECT_FALSE(DecodingStopped());
  DumpBits(8, bitBuf, bitCount);
  NeedBits(8, bitBuf, bitCount);
  EXPECT_EQ(Decoder.Fault, 1u);
  EXPECT_TRUE(DecodingStopped());
  size_t prompts = Rec.prompts.size();
  EXPECT_EQ(prompts, 3u);
  DumpBits(8, bitBuf, bitCount);
  NeedBits(16, bitBuf, bitCount);  // after the fault no file and no DiskPrompt
  EXPECT_EQ(Rec.prompts.size(), prompts);
}

TEST_F(InflateIo, NegativeRemainingNeverBecomesARequest) {
  HFILE h = OpenInput(Pattern(100), -3);
  EXPECT_EQ(RefillInput(), -1);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  EXPECT_EQ(Decoder.Remaining, -3);
}

TEST_F(InflateIo, VolumeChangeContinuesAtReadPos) {
  // A member's 50,000 bytes: 20,000 in the first volume, the rest in the
  // second, which starts at stream position 1,000 + 20,000.
  Bytes data = Pattern(50000);
  OpenInput(Bytes(data.begin(), data.begin() + 20000), 50000);
  Bytes second = Concat(Bytes(5, 0), Bytes(data.begin() + 20000, data.end()));
  HFILE h2 = _lopen(WriteTempFile(NextName("vol"), second).c_str(), OF_READ);
  opened.push_back(h2);
  Rec.volumes.push_back({h2, 1000 + 20000 - 5});
  pDiskPrompt = TestDiskPrompt;
  Context.ReadPos = 1000;
  Bytes got;
  for (int i = 0; i < 2; ++i) {
    int32_t first = RefillInput();
    ASSERT_GE(first, 0);
    got.insert(got.end(), Decoder.pInBuf, Decoder.pInBuf + Decoder.InCount);
  }
  ASSERT_EQ(Rec.prompts.size(), 1u);
  EXPECT_EQ(Rec.prompts[0], std::make_pair(30000, 30000));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(Context.ReadPos, 51000u);
  EXPECT_EQ(Decoder.hInFile, h2);
  EXPECT_EQ(RefillInput(), -1);  // past the member: DiskPrompt(0, 0)
  EXPECT_EQ(Rec.prompts.back(), std::make_pair(0, 0));
}

TEST_F(InflateIo, FailedReadAfterVolumeChangeAsksAgainOnlyOnTheNextRefill) {
  OpenInput(Bytes{}, 10);
  pDiskPrompt = TestDiskPrompt;  // leaves hDataFile at -1: the read fails
  EXPECT_EQ(RefillInput(), -1);
  EXPECT_EQ(Rec.prompts.size(), 1u);
  EXPECT_EQ(Decoder.InCount, 0u);
  EXPECT_EQ(RefillInput(), -1);
  EXPECT_EQ(Rec.prompts.size(), 2u);
  Rec.promptResult = 1;  // refusing: the read yields nothing
  EXPECT_EQ(RefillInput(), -1);
  EXPECT_EQ(Rec.prompts.size(), 3u);
}

class InflateFlush : public InflateTest {
 protected:
  void SetUp() override {
    InflateTest::SetUp();
    outPath = TempDir() + "/" + NextName("flush");
    Decoder.hOutFile = _lcreat(outPath.c_str(), 0);
    opened.push_back(Decoder.hOutFile);
    for (int i = 0; i < 100; ++i) Decoder.pWindow[i] = uint8_t(i);
    Crc32Update(nullptr, 0);
  }
  std::string outPath;
};

TEST_F(InflateFlush, EmptyWindowDoesNothing) {
  Decoder.WindowPos = 0;
  Decoder.MemberCrc = 77;
  FlushWindow();
  EXPECT_TRUE(Rec.writes.empty());
  EXPECT_EQ(Context.WrittenBytes, 0u);
  EXPECT_EQ(Decoder.MemberCrc, 77u);
  EXPECT_EQ(Decoder.CrcRegister, 0xFFFFFFFFu);
}

TEST_F(InflateFlush, FileSinkCounters) {
  Decoder.WindowPos = 100;
  FlushWindow();
  EXPECT_EQ(Context.WrittenBytes, 100u);
  EXPECT_EQ(Context.CountedBytes, 0u);
  EXPECT_EQ(Decoder.WindowPos, 0u);
  EXPECT_EQ(Decoder.MemberCrc, Crc32Of(Bytes(Decoder.pWindow, Decoder.pWindow + 100)));
  Context.Flags = TARN_FLAG_COUNTED_BYTES;
  Decoder.WindowPos = 10;
  FlushWindow();
  EXPECT_EQ(Context.WrittenBytes, 110u);
  EXPECT_EQ(Context.CountedBytes, 10u);
  EXPECT_EQ(ReadFileBytes(outPath).size(), 110u);
  EXPECT_EQ(Context.Cancel, 0u);
}

TEST_F(InflateFlush, MemorySinkLeavesCountersAlone) {
  Context.Flags = TARN_FLAG_COUNTED_BYTES;
  Bytes buf(200, 0);
  Context.pMemOut = buf.data();
  Decoder.WindowPos = 100;
  FlushWindow();
  EXPECT_EQ(Context.pMemOut, buf.data() + 100);
  EXPECT_EQ(Context.WrittenBytes, 0u);
  EXPECT_EQ(Context.CountedBytes, 0u);
  EXPECT_TRUE(Rec.writes.empty());
  EXPECT_EQ(buf[99], 99);
  Context.pMemOut = nullptr;
}

TEST_F(InflateFlush, ShortWriterCancelsAndTheBytesStillCount) {
  Rec.shortBy = 1;
  Decoder.WindowPos = 100;
  FlushWindow();
  EXPECT_EQ(Context.Cancel, 1u);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_SHORT_WRITE);
  EXPECT_EQ(Context.WrittenBytes, 100u);
  EXPECT_EQ(Decoder.MemberCrc, Crc32Of(Bytes(Decoder.pWindow, Decoder.pWindow + 100)));
}

TEST_F(InflateFlush, MemorySinkStopsAtItsBound) {
  Bytes buf(60, 0xEE);
  Context.pMemOut = buf.data();
  pMemOutLimit = buf.data() + 50;
  Decoder.WindowPos = 40;
  FlushWindow();
  EXPECT_EQ(Decoder.Fault, 0u);
  Decoder.WindowPos = 40;
  FlushWindow();  // 10 of 40 fit
  EXPECT_EQ(Decoder.Fault, 1u);
  EXPECT_EQ(Context.pMemOut, buf.data() + 50);
  EXPECT_EQ(buf[49], 9);
  EXPECT_EQ(buf[50], 0xEE);
  // The CRC still covers the whole window.
  Bytes all(Decoder.pWindow, Decoder.pWindow + 40);
  EXPECT_EQ(Decoder.MemberCrc, Crc32Of(Concat(all, all)));
  Context.pMemOut = nullptr;
}

}  // namespace
