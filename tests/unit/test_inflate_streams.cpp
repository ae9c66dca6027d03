// One table of tiny hand-built Deflate streams, each under a comment that
// gives its bits, decoded as plain members with the expected result.
#include <functional>
#include <optional>

#include "tests/unit/test_inflate_support.h"

namespace {

// Fixed codes (RFC 1951, 3.2.6), most significant bit first.
void Lit(BitWriter &w, uint32_t v) {
  if (v < 144)
    w.Code(0x30 + v, 8);
  else
    w.Code(0x190 + v - 144, 9);
}
void Sym(BitWriter &w, uint32_t s) {  // 256..287
  if (s < 280)
    w.Code(s - 256, 7);
  else
    w.Code(0xC0 + s - 280, 8);
}
void Dist(BitWriter &w, uint32_t d) { w.Code(d, 5); }

// A dynamic header from raw code-length symbols: (symbol, extra bits value).
void PutRawDynamic(BitWriter &w, bool final, uint32_t nl, uint32_t nd,
                   const std::vector<uint32_t> &cl,
                   const std::vector<std::pair<uint32_t, uint32_t>> &seq, uint32_t nc = 19) {
  static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
  Code code(cl);
  w.Put(final, 1).Put(2, 2).Put(nl - 257, 5).Put(nd - 1, 5).Put(nc - 4, 4);
  for (uint32_t i = 0; i < nc; ++i) w.Put(cl[order[i]], 3);
  for (auto [s, extra] : seq) {
    code.Put(w, s);
    if (s == 16) w.Put(extra, 2);
    if (s == 17) w.Put(extra, 3);
    if (s == 18) w.Put(extra, 7);
  }
}

std::vector<uint32_t> CodeLengths(std::initializer_list<std::pair<uint32_t, uint32_t>> symLen) {
  std::vector<uint32_t> cl(19, 0);
  for (auto [s, l] : symLen) cl[s] = l;
  return cl;
}

struct Case {
  const char *name;
  std::function<void(BitWriter &)> bits;
  int32_t result;
  std::optional<Bytes> output;  // checked when given (and the CRC then matches)
};

Bytes Str(const char *s) { return Bytes(s, s + strlen(s)); }

const Case CASES[] = {
    // 1 11: final, type 3
    {"type 3", [](BitWriter &w) { w.Put(1, 1).Put(3, 2); }, -2, {}},
    // 1 00, to the byte boundary, LEN 0000, NLEN ffff
    {"stored empty", [](BitWriter &w) { w.Put(1, 1).Put(0, 2).Align().Put(0, 16).Put(0xFFFF, 16); },
     0, Bytes{}},
    // 1 00, LEN 5, NLEN fffb (not ~5)
    {"stored complement wrong",
     [](BitWriter &w) {
       w.Put(1, 1).Put(0, 2).Align().Put(5, 16).Put(0xFFFB, 16).Raw(Str("hello"));
     },
     -1,
     {}},
    // 1 00, LEN 3, NLEN fffc, "abc"
    {"stored abc",
     [](BitWriter &w) { w.Put(1, 1).Put(0, 2).Align().Put(3, 16).Put(0xFFFC, 16).Raw(Str("abc")); },
     0, Str("abc")},
    // 1 01, literal 'a', 285 (length 258), distance code 0 (1), 256
    {"259 x a",
     [](BitWriter &w) {
       w.Put(1, 1).Put(1, 2);
       Lit(w, 'a');
       Sym(w, 285);
       Dist(w, 0);
       Sym(w, 256);
     },
     0, Bytes(259, 'a')},
    // 1 01, 256
    {"fixed empty", [](BitWriter &w) { w.Put(1, 1).Put(1, 2), Sym(w, 256); }, 0, Bytes{}},
    // 1 01, 'x', 286
    {"fixed symbol 286",
     [](BitWriter &w) {
       w.Put(1, 1).Put(1, 2);
       Lit(w, 'x');
       Sym(w, 286);
     },
     -1,
     {}},
    // 1 01, 'x', 287
    {"fixed symbol 287",
     [](BitWriter &w) {
       w.Put(1, 1).Put(1, 2);
       Lit(w, 'x');
       Sym(w, 287);
     },
     -1,
     {}},
    // 1 01, 'x', 257 (length 3), distance code 30
    {"fixed distance 30",
     [](BitWriter &w) {
       w.Put(1, 1).Put(1, 2);
       Lit(w, 'x');
       Sym(w, 257);
       Dist(w, 30);
     },
     -1,
     {}},
    // 1 01, 'x', 257, distance code 31
    {"fixed distance 31",
     [](BitWriter &w) {
       w.Put(1, 1).Put(1, 2);
       Lit(w, 'x');
       Sym(w, 257);
       Dist(w, 31);
     },
     -1,
     {}},
    // 0 01 'x' 256 (18 bits), then 1 00 at bit 18, skip to bit 24, LEN 2 "yz"
    {"stored after a block ending mid-byte",
     [](BitWriter &w) {
       w.Put(0, 1).Put(1, 2);
       Lit(w, 'x');
       Sym(w, 256);
       w.Put(1, 1).Put(0, 2).Align().Put(2, 16).Put(0xFFFD, 16).Raw(Str("yz"));
     },
     0, Str("xyz")},
    // 1 10, HLIT 30 (nl 287), HDIST 0, HCLEN 0: -1 after the counts
    {"dynamic nl field 30",
     [](BitWriter &w) { w.Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4).Put(0, 12); },
     -1,
     {}},
    {"dynamic nl field 31",
     [](BitWriter &w) { w.Put(1, 1).Put(2, 2).Put(31, 5).Put(0, 5).Put(0, 4).Put(0, 12); },
     -1,
     {}},
    // HDIST 30 (nd 31), HDIST 31 (nd 32)
    {"dynamic nd field 30",
     [](BitWriter &w) { w.Put(1, 1).Put(2, 2).Put(0, 5).Put(30, 5).Put(0, 4).Put(0, 12); },
     -1,
     {}},
    {"dynamic nd field 31",
     [](BitWriter &w) { w.Put(1, 1).Put(2, 2).Put(0, 5).Put(31, 5).Put(0, 4).Put(0, 12); },
     -1,
     {}},
    // code-length code with no lengths at all (HCLEN 4, four 000)
    {"dynamic empty code-length code",
     [](BitWriter &w) { w.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 12); },
     -1,
     {}},
    // code-length code 0:1 8:2 1:3: incomplete with a longest code of 3
    {"dynamic incomplete code-length code",
     [](BitWriter &w) {
       PutRawDynamic(w, true, 257, 1, CodeLengths({{0, 1}, {8, 2}, {1, 3}}), {});
     },
     -1,
     {}},
    // code-length code 0:1 8:1 1:1: over-subscribed
    {"dynamic over-subscribed code-length code",
     [](BitWriter &w) {
       PutRawDynamic(w, true, 257, 1, CodeLengths({{0, 1}, {8, 1}, {1, 1}}), {});
     },
     -3,
     {}},
    // code-length code with the single 1-bit symbol 8: patterns 0 and 1 both
    // give 8, so 258 lengths of 8 over-subscribe the literal/length code (-3;
    // reading the pattern 1 as invalid would give -1)
    {"single code-length symbol: both patterns",
     [](BitWriter &w) {
       std::vector<std::pair<uint32_t, uint32_t>> seq(258, {8, 0});
       PutRawDynamic(w, true, 257, 1, CodeLengths({{8, 1}}), {});
       for (int i = 0; i < 258; ++i) w.Put(i & 1, 1);
     },
     -3,
     {}},
    // 18 repeating 0 past nl + nd
    {"repeat one past the end",
     [](BitWriter &w) {
       PutRawDynamic(w, true, 257, 1, CodeLengths({{18, 1}, {1, 1}}),
                     {{18, 127}, {18, 127}, {18, 5}});
     },
     -1,
     {}},
    // 16 first: repeats length 0 three times; then 18+127 (138 zeros),
    // 18+101 (112 zeros), 17+0 (3 zeros): 256 zeros; 256 = 1, distance 0 =
    // 1.  The literal/length code is 256 alone, a single 1-bit code: 0.
    {"16 first repeats length 0",
     [](BitWriter &w) {
       PutRawDynamic(w, true, 257, 1, CodeLengths({{16, 2}, {18, 2}, {17, 2}, {1, 2}}),
                     {{16, 0}, {18, 127}, {18, 101}, {17, 0}, {1, 0}, {1, 0}});
       w.Put(0, 1);  // 256: end of block
     },
     0, Bytes{}},
};

class Streams : public InflateTest {};

TEST_F(Streams, TableOfTinyStreams) {
  for (const Case &c : CASES) {
    BitWriter w;
    c.bits(w);
    Bytes out;
    uint32_t crc = c.output ? Crc32Of(*c.output) : 0;
    Context.ErrorCode = 0;
    int32_t r = MemberToMemory(PlainMember(w.out, crc), out, 1000);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(Context.ErrorCode, c.result ? TARN_ERROR_DAMAGED : 0) << c.name;
    if (c.output) {
      EXPECT_TRUE(out == *c.output) << c.name;
    }
    while (Decoder.PoolRefCount) PoolRelease();
  }
}

TEST_F(Streams, FinalFlagIsStoredForType3) {
  BitWriter w;
  w.Put(1, 1).Put(3, 2);  // 1 11
  OpenInput(w.out, int32_t(w.out.size()));
  uint32_t last = 7;
  EXPECT_EQ(InflateBlock(&last), INFLATE_BLOCK_TYPE_3);
  EXPECT_EQ(last, 1u);
}

TEST_F(Streams, StoredBlockOfFortyThousandFlushesOnce) {
  Bytes data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 253);
  BitWriter w;
  w.Put(0, 1).Put(0, 2).Align().Put(40000, 16).Put(0xFFFF & ~40000u, 16).Raw(data);
  OpenInput(w.out, int32_t(w.out.size()));
  Bytes sink(40000);
  Context.pMemOut = sink.data();
  uint32_t last;
  EXPECT_EQ(InflateBlock(&last), 0);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(Context.pMemOut, sink.data() + 32768);
  EXPECT_EQ(Decoder.WindowPos, 7232u);
  EXPECT_TRUE(Bytes(Decoder.pWindow, Decoder.pWindow + 7232) ==
              Bytes(data.begin() + 32768, data.end()));
  Context.pMemOut = nullptr;
}

TEST_F(Streams, CopyAcrossTheWindowEndAndDistance32768) {
  // 1 00 stored 32,760 bytes (non-final), then 1 01 fixed: 257+ (length 10)
  // at distance 5, then length 258 at distance 32,768, then 256.
  Bytes data(32760);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
  BitWriter w;
  w.Put(0, 1).Put(0, 2).Align().Put(32760, 16).Put(0xFFFF & ~32760u, 16).Raw(data);
  w.Put(1, 1).Put(1, 2);
  Sym(w, 264);  // length 10
  Dist(w, 3);   // distance 4 (code 3: 4, no extra) -- copies 10 bytes from 4 back
  Sym(w, 285);  // length 258
  Dist(w, 29);  // 24577 + 13 extra bits: 8191 -> 32,768
  w.Put(8191, 13);
  Sym(w, 256);
  Bytes expect = data;
  for (int i = 0; i < 10; ++i) expect.push_back(expect[expect.size() - 4]);
  for (int i = 0; i < 258; ++i) expect.push_back(expect[expect.size() - 32768]);
  Bytes out;
  EXPECT_EQ(MemberToMemory(PlainMember(w.out, Crc32Of(expect)), out, expect.size()), 0);
  EXPECT_EQ(Context.ErrorCode, 0);
  EXPECT_TRUE(out == expect);
}

TEST_F(Streams, DistanceBeforeTheFirstByteCopiesTheWindow) {
  // 1 01, 257 (length 3) at distance 1, 256: copies window position 32,767.
  BitWriter w;
  w.Put(1, 1).Put(1, 2);
  Sym(w, 257);
  Dist(w, 0);
  Sym(w, 256);
  Decoder.pWindow[32767] = 'Q';
  Bytes out;
  EXPECT_EQ(MemberToMemory(PlainMember(w.out, Crc32Of(Str("QQQ"))), out, 10), 0);
  EXPECT_TRUE(out == Str("QQQ"));
  EXPECT_EQ(Context.ErrorCode, 0);
}

class Dynamic : public InflateTest {
 protected:
  int32_t Run(const BitWriter &w, const Bytes &expect) {
    Bytes out;
    Context.ErrorCode = 0;
    int32_t r = MemberToMemory(PlainMember(w.out, Crc32Of(expect)), out, 1000);
    if (!r) {
      EXPECT_TRUE(out == expect);
      EXPECT_EQ(Context.ErrorCode, 0);
    }
    while (Decoder.PoolRefCount) PoolRelease();
    return r;
  }
};

TEST_F(Dynamic, RepeatEndingExactlyAtTheLastLength) {
  // Code-length code 1:1 17:2 18:2.  nl 257, nd 3: lengths 0 = 1, 1..138
  // zero (18+127), 139..255 zero (18+106), 256 = 1, then 17+0: three zeros,
  // the distance lengths, ending exactly at nl + nd.
  std::vector<uint32_t> cl = CodeLengths({{1, 1}, {17, 2}, {18, 2}});
  auto header = [&](BitWriter &w, uint32_t lastExtra) {
    PutRawDynamic(w, true, 257, 3, cl, {{1, 0}, {18, 127}, {18, 106}, {1, 0}, {17, lastExtra}});
  };
  BitWriter w;
  header(w, 0);
  w.Put(0, 1).Put(1, 1);  // symbol 0, then 256
  EXPECT_EQ(Run(w, Bytes{0}), 0);
  BitWriter w2;  // 17+1: four zeros, one past the end
  header(w2, 1);
  EXPECT_EQ(Run(w2, {}), -1);
}

TEST_F(Dynamic, RepeatRunsFromLiteralIntoDistanceLengths) {
  // nl 258, nd 4: 97 zeros (18+86), 'a' = 1, 138 + 20 zeros (18+127,
  // 18+9), 256 = 1, then 17+0: zeros for 257 and distances 0 and 1, then
  // distances 2 and 3 = 1.
  BitWriter w;
  PutRawDynamic(w, true, 258, 4, CodeLengths({{1, 1}, {17, 2}, {18, 2}}),
                {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {1, 0}, {17, 0}, {1, 0}, {1, 0}});
  w.Put(0, 1).Put(0, 1).Put(1, 1);  // 'a', 'a', 256
  EXPECT_EQ(Run(w, Str("aa")), 0);
}

TEST_F(Dynamic, NoDistanceCodesLiteralsOnly) {
  std::vector<uint32_t> lit(257, 0), dist(1, 0);
  lit['a'] = 1;
  lit[256] = 1;
  BitWriter w;
  PutDynamicHeader(w, true, lit, dist);
  Code c(lit);
  c.Put(w, 'a');
  c.Put(w, 'a');
  c.Put(w, 256);
  EXPECT_EQ(Run(w, Str("aa")), 0);
  // The same with a length symbol: -1 when it is met.
  std::vector<uint32_t> lit2(258, 0);
  lit2['a'] = 1;
  lit2[256] = 2;
  lit2[257] = 2;
  BitWriter w2;
  PutDynamicHeader(w2, true, lit2, dist);
  Code c2(lit2);
  c2.Put(w2, 'a');
  c2.Put(w2, 257);
  EXPECT_EQ(Run(w2, {}), -1);
}

TEST_F(Dynamic, SingleOneBitDistanceCode) {
  std::vector<uint32_t> lit(258, 0), dist(2, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  dist[1] = 1;  // distance 2, code 0; the pattern 1 is invalid
  Code c(lit);
  BitWriter w;
  PutDynamicHeader(w, true, lit, dist);
  c.Put(w, 'a');
  c.Put(w, 'a');
  c.Put(w, 257);
  w.Put(0, 1);  // distance 2: copies "aa" and one more 'a'
  c.Put(w, 256);
  EXPECT_EQ(Run(w, Str("aaaaa")), 0);
  BitWriter w2;
  PutDynamicHeader(w2, true, lit, dist);
  c.Put(w2, 'a');
  c.Put(w2, 257);
  w2.Put(1, 1);  // the unused distance pattern
  EXPECT_EQ(Run(w2, {}), -1);
}

TEST_F(Dynamic, IncompleteAndOversubscribedCodes) {
  std::vector<uint32_t> dist(1, 1);
  std::vector<uint32_t> lit(257, 0);
  lit['a'] = 2;
  lit[256] = 2;  // two 2-bit codes of four: incomplete
  BitWriter w;
  PutDynamicHeader(w, true, lit, dist);
  EXPECT_EQ(Run(w, {}), -1);
  lit['b'] = 1;
  lit['c'] = 1;  // 1 + 1 + 1/4 + 1/4: over-subscribed
  BitWriter w2;
  PutDynamicHeader(w2, true, lit, dist);
  EXPECT_EQ(Run(w2, {}), -3);
  std::vector<uint32_t> okLit(257, 0);
  okLit['a'] = 1;
  okLit[256] = 1;
  std::vector<uint32_t> badDist = {2, 2, 0};  // incomplete distance code
  BitWriter w3;
  PutDynamicHeader(w3, true, okLit, badDist);
  EXPECT_EQ(Run(w3, {}), -1);
  std::vector<uint32_t> overDist = {1, 1, 1};
  BitWriter w4;
  PutDynamicHeader(w4, true, okLit, overDist);
  EXPECT_EQ(Run(w4, {}), -3);
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
}

}  // namespace
