// Whole members: plain and framed framing, the CRC check, Cancel and
// ErrorCode, short writers, volumes, and members that are damaged: cut
// short, too large for their buffer, or with framing they cannot hold.
#include "tests/unit/test_inflate_support.h"

namespace {

Bytes Stored(const Bytes &data, bool final = true) {
  BitWriter w;
  w.Put(final, 1)
      .Put(0, 2)
      .Align()
      .Put(uint32_t(data.size()), 16)
      .Put(0xFFFF & ~uint32_t(data.size()), 16)
      .Raw(data);
  return w.out;
}

Bytes Text(size_t n) {
  Bytes b;
  const char *s = "the quick brown fox jumps over the lazy dog; ";
  while (b.size() < n) b.push_back(uint8_t(s[b.size() % 45] + (b.size() / 997) % 3));
  return b;
}

Bytes Str(const char *s) { return Bytes(s, s + strlen(s)); }

using Member = InflateTest;

TEST_F(Member, CountZeroTouchesNothing) {
  HFILE h = OpenInput(Bytes(10, 1), 0);
  Decoder.MemberCrc = 5;
  Crc32Update("abc", 3);
  uint32_t reg = Decoder.CrcRegister;
  EXPECT_EQ(InflateMember(h, HFILE_ERROR, 0, nullptr), 0);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  EXPECT_EQ(Decoder.MemberCrc, 5u);
  EXPECT_EQ(Decoder.CrcRegister, reg);
}

TEST_F(Member, PlainCountFourLeavesTheTrailerUnread) {
  HFILE h = OpenInput(Le32(0x12345678), 0);
  uint32_t crc = 1;
  EXPECT_EQ(InflateMember(h, HFILE_ERROR, 4, &crc), 0);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  EXPECT_EQ(crc, 1u);
  EXPECT_EQ(Context.ErrorCode, 0);
}

TEST_F(Member, CountSmallerThanTheFramingIsDamagedAndReadsNothing) {
  for (uint32_t count = 1; count < 4; ++count) {
    Context.ErrorCode = 0;
    HFILE h = OpenInput(Bytes(8, 0), 0);
    EXPECT_NE(InflateMember(h, HFILE_ERROR, count, nullptr), 0);
    EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
    EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  }
  Context.Flags = TARN_FLAG_FRAMED;
  Context.ErrorCode = 0;
  HFILE h = OpenInput(FramedMember(Stored({}), 0), 0);
  EXPECT_NE(InflateMember(h, HFILE_ERROR, 29, nullptr), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  // A name longer than the count holds: no seek past the member.
  Context.ErrorCode = 0;
  Bytes m = FramedMember(Stored({}), 0, "name");
  h = OpenInput(m, 0);
  EXPECT_NE(InflateMember(h, HFILE_ERROR, 33, nullptr), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 30);
}

TEST_F(Member, EmptyOutputHasCrcZero) {
  Bytes out;
  uint32_t crc = 9;
  EXPECT_EQ(MemberToMemory(PlainMember(Stored({}), 0), out, 0, &crc), 0);
  EXPECT_EQ(Decoder.MemberCrc, 0u);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(Context.ErrorCode, 0);
}

TEST_F(Member, ExactlyOneWindowIsFlushedOnceByTheBlock) {
  Bytes data = Text(32768);
  Bytes out;
  EXPECT_EQ(MemberToFile(PlainMember(ZlibRaw(data), Crc32Of(data)), out), 0);
  EXPECT_TRUE(out == data);
  EXPECT_EQ(Rec.writes, std::vector<uint32_t>{32768});
  EXPECT_EQ(Context.ErrorCode, 0);
}

TEST_F(Member, CrcMismatchIsDamagedAndCarriesOver) {
  Bytes data = Text(100);
  Bytes out;
  uint32_t crc = 0;
  EXPECT_EQ(MemberToMemory(PlainMember(ZlibRaw(data), 0xDEADBEEF), out, 100, &crc), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(crc, 0xDEADBEEFu);  // the stored value, not the computed one
  EXPECT_TRUE(out == data);
  // The next member decodes its first block only; no check.
  Bytes two = Concat(Stored(Str("one"), false), Stored(Str("two")));
  EXPECT_EQ(MemberToMemory(PlainMember(two, 0), out, 100), 0);
  EXPECT_TRUE(out == Str("one"));
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
}

TEST_F(Member, CancelBeforeTheCallReadsNoData) {
  Context.Cancel = 1;
  Bytes data = Text(1000);
  Bytes m = PlainMember(ZlibRaw(data), Crc32Of(data));
  HFILE h = OpenInput(m, 0);
  EXPECT_NE(InflateMember(h, HFILE_ERROR, uint32_t(m.size()), nullptr), 0);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 0);
  EXPECT_EQ(Context.ErrorCode, 0);
}

TEST_F(Member, CancelDuringTheMemberStopsAtTheNextSymbol) {
  Context.UpdateScreen = TestUpdateScreen;
  Rec.setCancelAtBlock = 2;
  Bytes data = Text(3000);
  Bytes deflate = Concat(Stored(Bytes(data.begin(), data.begin() + 1000), false),
                         ZlibRaw(Bytes(data.begin() + 1000, data.end())));
  Bytes out;
  EXPECT_EQ(MemberToMemory(PlainMember(deflate, Crc32Of(data)), out, 3000), -1);
  EXPECT_EQ(Context.Cancel, 1u);
  EXPECT_EQ(Context.ErrorCode, 0);
  EXPECT_TRUE(out.empty());  // nothing flushed: the member was abandoned
}

TEST_F(Member, ShortWriterInsideABlockEndsIt) {
  Rec.shortBy = 100;
  Bytes data = Text(70000);
  Bytes out;
  EXPECT_EQ(MemberToFile(PlainMember(ZlibRaw(data), Crc32Of(data)), out), -1);
  EXPECT_EQ(Context.Cancel, 1u);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_SHORT_WRITE);
  EXPECT_EQ(Rec.writes.size(), 1u);
}

TEST_F(Member, ShortWriterOnTheLastFlushEndsAsCancelled) {
  // A stored block of exactly one window: the flush comes with the last
  // byte, no Cancel test follows, and the call ends as after a cancel
  // between blocks: trailer read, no check, result 0.
  Rec.shortBy = 1;
  Bytes data = Text(32768);
  Bytes m = PlainMember(Concat(Stored(data, false), Stored({})), 0);
  HFILE h = OpenInput(m, 0);
  std::string outPath = TempDir() + "/" + NextName("out");
  HFILE hOut = _lcreat(outPath.c_str(), 0);
  opened.push_back(hOut);
  uint32_t crc = 0;
  EXPECT_EQ(InflateMember(h, hOut, uint32_t(m.size()), &crc), 0);
  EXPECT_EQ(Context.Cancel, 1u);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_SHORT_WRITE);
  // The refills read all the data ahead; the trailer follows it.
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), int32_t(m.size()));
  EXPECT_EQ(crc, 0u);  // read, not checked
}

TEST_F(Member, FramedMemberIgnoresItsSizeFields) {
  Context.Flags = TARN_FLAG_FRAMED;
  Bytes data = Text(5000);
  Bytes out;
  uint32_t crc = 0;
  EXPECT_EQ(
      MemberToMemory(FramedMember(ZlibRaw(data), Crc32Of(data), "dir/file.bin", 0xFFFFFFFF, 7), out,
                     5000, &crc),
      0);
  EXPECT_TRUE(out == data);
  EXPECT_EQ(crc, Crc32Of(data));
  EXPECT_EQ(Context.ErrorCode, 0);
}

TEST_F(Member, FramedFromTheDataFileThroughDiskPrompt) {
  Context.Flags = TARN_FLAG_FRAMED;
  Bytes data = Text(2000);
  Bytes m = FramedMember(ZlibRaw(data), Crc32Of(data));
  Bytes volume = Concat(Bytes(50, 0), m);
  HFILE hVol = OpenInput(volume, 0);
  Rec.volumes.push_back({hVol, 1000});
  pDiskPrompt = TestDiskPrompt;
  Context.ReadPos = 1050;
  Bytes out(2001);
  Context.pMemOut = out.data();
  EXPECT_EQ(InflateMember(HFILE_ERROR, HFILE_ERROR, uint32_t(m.size()), nullptr), 0);
  EXPECT_EQ(Rec.prompts.front(), std::make_pair(0, 0));
  EXPECT_EQ(Context.ErrorCode, 0);
  EXPECT_TRUE(Bytes(out.begin(), out.begin() + 2000) == data);
  Context.pMemOut = nullptr;
}

TEST_F(Member, FramedWithDiskPromptRefusingReadsNothing) {
  Context.Flags = TARN_FLAG_FRAMED;
  pDiskPrompt = TestDiskPrompt;
  Rec.promptResult = 1;
  EXPECT_EQ(InflateMember(HFILE_ERROR, HFILE_ERROR, 100, nullptr), 0);
  EXPECT_EQ(Context.ErrorCode, 0);
  EXPECT_EQ(Rec.prompts.size(), 1u);
}

TEST_F(Member, ShortLocalHeaderOrTrailerIsDamaged) {
  Context.Flags = TARN_FLAG_FRAMED;
  uint32_t crc = 77;
  // No DiskPrompt, hIn -1: the header cannot be read.
  EXPECT_NE(InflateMember(HFILE_ERROR, HFILE_ERROR, 100, &crc), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(crc, 77u);
  // A file that ends inside the header: no seek by a name length it lacks.
  Context.ErrorCode = 0;
  Bytes m = FramedMember(Stored({}), 0);
  HFILE h = OpenInput(Bytes(m.begin(), m.begin() + 20), 0);
  EXPECT_NE(InflateMember(h, HFILE_ERROR, uint32_t(m.size()), &crc), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(_llseek(h, 0, FILE_CURRENT), 20);
  // A plain member whose trailer is cut: damaged, pCrc not written.
  Context.Flags = 0;
  Context.ErrorCode = 0;
  Bytes p = PlainMember(Stored(Str("abc")), Crc32Of(Str("abc")));
  h = OpenInput(Bytes(p.begin(), p.end() - 2), 0);
  Bytes out(4);
  Context.pMemOut = out.data();
  EXPECT_EQ(InflateMember(h, HFILE_ERROR, uint32_t(p.size()), &crc), 0);
  Context.pMemOut = nullptr;
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(crc, 77u);
}

TEST_F(Member, ThreeMembersBackToBack) {
  Bytes a = Text(100), b = Text(40000), c = Bytes(70000, 'z');
  Bytes ma = PlainMember(ZlibRaw(a), Crc32Of(a)), mb = PlainMember(ZlibRaw(b, 9), Crc32Of(b)),
        mc = PlainMember(ZlibRaw(c, 1), Crc32Of(c));
  HFILE h = OpenInput(Concat(Concat(ma, mb), mc), 0);
  for (auto [m, d] : {std::pair{&ma, &a}, {&mb, &b}, {&mc, &c}}) {
    Bytes out(d->size() + 1);
    Context.pMemOut = out.data();
    EXPECT_EQ(InflateMember(h, HFILE_ERROR, uint32_t(m->size()), nullptr), 0);
    EXPECT_EQ(Context.ErrorCode, 0);
    EXPECT_EQ(size_t(Context.pMemOut - out.data()), d->size());
    out.resize(d->size());
    EXPECT_TRUE(out == *d);
  }
  Context.pMemOut = nullptr;
}

TEST_F(Member, VolumeChangeInTheMiddleLosesAndRepeatsNothing) {
  Bytes data = Text(120000);
  Bytes m = PlainMember(ZlibRaw(data), Crc32Of(data));
  size_t cut = m.size() / 2 + 333;
  // Stream positions: the member starts at 10,000; the second volume holds
  // the rest behind a header of 64 bytes.
  HFILE h1 = OpenInput(Bytes(m.begin(), m.begin() + cut), 0);
  HFILE h2 = _lopen(
      WriteTempFile(NextName("vol"), Concat(Bytes(64, 0xAA), Bytes(m.begin() + cut, m.end())))
          .c_str(),
      OF_READ);
  opened.push_back(h2);
  Rec.volumes.push_back({h2, uint32_t(10000 + cut - 64)});
  pDiskPrompt = TestDiskPrompt;
  Context.ReadPos = 10000;
  Bytes out;
  std::string outPath = TempDir() + "/" + NextName("out");
  HFILE hOut = _lcreat(outPath.c_str(), 0);
  EXPECT_EQ(InflateMember(h1, hOut, uint32_t(m.size()), nullptr), 0);
  _lclose(hOut);
  EXPECT_EQ(Context.ErrorCode, 0);
  EXPECT_TRUE(ReadFileBytes(outPath) == data);
  EXPECT_EQ(Context.ReadPos, 10000 + m.size() - 4);
  ASSERT_GE(Rec.prompts.size(), 1u);
  EXPECT_EQ(Rec.prompts[0].first, int32_t(m.size() - 4 - cut));
}

// Cut short: the filler past the input must not decode for ever.
TEST_F(Member, CutShortMembersAreDamagedAndBounded) {
  Bytes data = Text(3000);
  Bytes deflate = ZlibRaw(data, 9);
  for (size_t keep = 1; keep + 2 < deflate.size(); keep += 1 + keep / 7) {
    Context.ErrorCode = 0;
    Bytes out;
    int32_t r = MemberToMemory(
        PlainMember(Bytes(deflate.begin(), deflate.begin() + keep), Crc32Of(data)), out, 1 << 20);
    EXPECT_NE(r, 0) << keep;
    EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED) << keep;
    EXPECT_LE(out.size(), data.size()) << keep;
    while (Decoder.PoolRefCount) PoolRelease();
  }
}

TEST_F(Member, FixedBlockOnFillerWouldWriteForEver) {
  // 0 01: a non-final fixed block, then nothing: the filler reads as the
  // literal 255 (111111111) again and again.
  BitWriter w;
  w.Put(0, 1).Put(1, 2);
  Bytes out;
  EXPECT_EQ(MemberToFile(PlainMember(w.out, 0), out), -1);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_LE(out.size(), 0u);  // abandoned before any flush
  EXPECT_LE(Decoder.FillerBytes, 4u);
}

TEST_F(Member, FillerTakenUnderCancelCountsToo) {
  OpenInput(Bytes{}, 0);
  Context.Cancel = 1;
  uint32_t bitBuf = 0, bitCount = 0;
  NeedBits(16, bitBuf, bitCount);
  NeedBits(24, bitBuf, bitCount);
  Context.Cancel = 0;  // a runtime clearing Cancel does not hide the filler
  EXPECT_TRUE(DecodingStopped());
}

TEST_F(Member, BlockThatReachesItsEndOnFillerIsDamaged) {
  // A final dynamic block whose end code is the all-ones pattern: 257 = 1
  // (code 0), 'a' = 2 (10), 'b' = 3 (110), 'c' = 4 (1110), 256 = 4 (1111);
  // one distance code, 28 (base 16,385, 13 extra bits), of 1 bit.  The data
  // ends, byte-aligned, right after a copy's distance code: its 13 extra bits
  // take two filler bytes, the end code's lookup a third.
  std::vector<uint32_t> lit(258, 0), dist(29, 0);
  lit[257] = 1;
  lit['a'] = 2;
  lit['b'] = 3;
  lit['c'] = 4;
  lit[256] = 4;
  dist[28] = 1;
  Code c(lit);
  for (int pad = 0; pad < 16; ++pad) {
    BitWriter w;
    PutDynamicHeader(w, true, lit, dist);
    Bytes expect;
    for (int i = 0; i < pad % 4 + pad / 4; ++i) {
      char ch = i < pad % 4 ? 'a' : 'b';
      c.Put(w, ch);
      expect.push_back(ch);
    }
    if ((w.bitPos + 2) % 8) continue;
    c.Put(w, 257);  // length 3
    w.Put(0, 1);    // distance code 28
    ASSERT_EQ(w.bitPos % 8, 0u);
    // The copy reaches 24,576 bytes back into a zeroed window.
    memset(Decoder.pWindow, 0, WINDOW_SIZE);
    expect.insert(expect.end(), 3, 0);
    Bytes out;
    Context.ErrorCode = 0;
    EXPECT_EQ(MemberToMemory(PlainMember(w.out, Crc32Of(expect)), out, 100), -1);
    EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
    EXPECT_EQ(Decoder.FillerBytes, 3u);
    return;
  }
  FAIL() << "no padding reached a byte boundary";
}

TEST_F(Member, MemoryBoundIsNeverPassed) {
  // The output fits up to the last flush: the final flush is cut.
  Bytes data = Text(5000);
  Bytes out;
  EXPECT_EQ(MemberToMemory(PlainMember(ZlibRaw(data), Crc32Of(data)), out, 4999), 0);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(out.size(), 4999u);
  // Past the bound inside a block: the block stops at the next symbol.
  Context.ErrorCode = 0;
  Bytes big = Text(100000);
  EXPECT_EQ(MemberToMemory(PlainMember(ZlibRaw(big), Crc32Of(big)), out, 40000), -1);
  EXPECT_EQ(Context.ErrorCode, TARN_ERROR_DAMAGED);
  EXPECT_EQ(out.size(), 40000u);
  // No bound: the written behaviour, for the runtime's own memory members.
  Context.ErrorCode = 0;
  EXPECT_EQ(MemberToMemory(PlainMember(ZlibRaw(data), Crc32Of(data)), out, 5000, nullptr, false),
            0);
  EXPECT_EQ(Context.ErrorCode, 0);
}

}  // namespace
