// The LZMA packing policy: incompressible files found by their samples,
// the x86 filter chosen by trial, chunked members, and LZMA's group bounds
// in the plan.
#include <gtest/gtest.h>
#include <lzma.h>

#include <fstream>
#include <random>

#include <unistd.h>

#include "lzma/lzma.h"
#include "tools/build/lzma_chunks.h"
#include "tools/build/lzma_encode.h"
#include "tools/payloads.h"

namespace tarn {
namespace {

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t &b : out) b = uint8_t(rng());
  return out;
}

// x86-like code: bytes of a small alphabet with a call (E8 rel32) every
// 16 bytes or so to one of a few routines, whose relative operands differ
// at every call site.
Bytes Calls(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() + 5 < n) {
    if (rng() % 16 == 0) {
      uint32_t target = 4096 * (rng() % 8);
      uint32_t relative = target - uint32_t(out.size() + 5);
      out.push_back(0xE8);
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(relative >> (8 * i)));
    } else {
      out.push_back(uint8_t(0x40 + rng() % 12));
    }
  }
  out.resize(n, 0x90);
  return out;
}

Bytes Repeated(const Bytes &block, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The stream decoded by lzma/, the runtime's decoder.
Bytes Decode(const Bytes &stream, uint32_t length) {
  Bytes out;
  std::vector<uint8_t> window(LzmaWindowNeeded(LzmaHeaderDictionary(stream.data()), length));
  auto sink = [](void *p, const uint8_t *data, uint32_t count) {
    static_cast<Bytes *>(p)->insert(static_cast<Bytes *>(p)->end(), data, data + count);
    return true;
  };
  LzmaDecoder d;
  LzmaInit(&d, window.data(), uint32_t(window.size()), length, sink, &out);
  EXPECT_GE(LzmaFeed(&d, stream.data(), uint32_t(stream.size())), LZ_OK);
  EXPECT_EQ(LzmaFinish(&d), LZ_DONE);
  return out;
}

TEST(LzmaEncode, IncompressibleSamples) {
  Bytes ramp(8192);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);  // every byte value, evenly
  Bytes text;
  while (text.size() < 8192) text.push_back(uint8_t("the quick brown fox "[text.size() % 20]));
  Bytes mostly = RandomBytes(8192, 2);
  for (size_t i = 0; i < 1024; ++i) mostly[i] = 0;
  struct Case {
    const char *name;
    Bytes sample;
    bool dense;
  } cases[] = {{"random", RandomBytes(8192, 1), true}, {"ramp", ramp, false}, {"text", text, false},
               {"zeros", Bytes(8192), false},         {"1 KB of zeros", mostly, false},
               {"empty", {}, false}};
  for (const Case &c : cases) EXPECT_EQ(SampleLooksDense(c.sample.data(), c.sample.size()), c.dense) << c.name;
}

TEST(LzmaEncode, IncompressibleFilesBySamplesSpreadOverThem) {
  const fs::path dir = fs::temp_directory_path() / ("tarn-dense-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Bytes tail = RandomBytes(200000, 3);
  std::fill(tail.end() - 9000, tail.end(), 0);  // the last sample is zeros
  Bytes middle = RandomBytes(200000, 4);
  std::fill(middle.begin() + 100000, middle.begin() + 120000, 'a');
  struct Case {
    const char *name;
    Bytes data;
    bool dense;
  } cases[] = {{"random", RandomBytes(200000, 5), true},
               {"random, below the sampled size", RandomBytes(kDenseFrom - 1, 6), false},
               {"random, its end zeros", tail, false},
               {"random, 20 KB of text in the middle", middle, false}};
  for (const Case &c : cases) {
    const fs::path file = dir / "f";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(c.data.data()),
                                                std::streamsize(c.data.size()));
    EXPECT_EQ(FileLooksDense(file, c.data.size()), c.dense) << c.name;
  }
  fs::remove_all(dir);
}

TEST(LzmaEncode, TheX86FilterWhereItMakesTheStreamSmaller) {
  // Calls from everywhere to a few routines: the filter makes their
  // operands alike.  One block of code many times over: its operands are
  // alike already, and the filter would make each copy's different.  The
  // small inputs are decided by both whole streams, the large (1 MiB and
  // more) by the fast trial.
  struct Case {
    const char *name;
    Bytes input;
    bool x86;
  } cases[] = {{"calls, 200 KB", Calls(200000, 7), true},
               {"calls, 1.5 MB", Calls(1500000, 8), true},
               {"copies, 200 KB", Repeated(Calls(20000, 9), 10), false},
               {"copies, 1.5 MB", Repeated(Calls(60000, 10), 25), false}};
  for (const Case &c : cases) {
    CompressedPart part = CompressLzmaPart(c.input, true);
    ASSERT_TRUE(part.lzma);
    // The member is stored blocks of the stream: 5 bytes before each 65,535.
    Bytes stream;
    for (size_t at = 0; at < part.deflate.size();) {
      size_t n = part.deflate[at + 1] | part.deflate[at + 2] << 8;
      stream.insert(stream.end(), part.deflate.begin() + long(at + 5), part.deflate.begin() + long(at + 5 + n));
      at += 5 + n;
    }
    EXPECT_EQ(stream[0], c.x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE) << c.name;
    EXPECT_EQ(part.lzmaDecoded, c.input.size());
    EXPECT_TRUE(Decode(stream, part.lzmaDecoded) == c.input) << c.name;
    // Without the try, never the filter.
    EXPECT_EQ(LzmaStream(c.input, false)[0], LZ_FILTER_NONE);
  }
}

// The payload stream inside a member's stored blocks (5 bytes before each).
Bytes StreamOf(const CompressedPart &part) {
  Bytes stream;
  for (size_t at = 0; at < part.deflate.size();) {
    size_t n = part.deflate[at + 1] | part.deflate[at + 2] << 8;
    stream.insert(stream.end(), part.deflate.begin() + long(at + 5), part.deflate.begin() + long(at + 5 + n));
    at += 5 + n;
  }
  return stream;
}

// liblzma's x86 filter alone: the bytes an LZMA1-only decoder reads back
// from liblzma's filtered stream.
Bytes LiblzmaX86(const Bytes &input) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_filter both[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter lzma1[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes packed(input.size() * 2 + 1024), out(input.size() + 1);
  size_t n = 0, in = 0, made = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(both, nullptr, input.data(), input.size(), packed.data(), &n, packed.size()), LZMA_OK);
  lzma_raw_buffer_decode(lzma1, nullptr, packed.data(), &in, n, out.data(), &made, out.size());
  out.resize(made);
  return out;
}

TEST(LzmaEncode, TheX86FilterOfAWholeMemberIsLiblzmas) {
  Bytes soup;
  std::mt19937 rng(20);
  static const uint8_t kSoup[] = {0xE8, 0xE9, 0x00, 0xFF, 0x12, 0x34};
  while (soup.size() < 50000) soup.push_back(kSoup[rng() % 6]);
  struct Case {
    const char *name;
    Bytes input;
  } cases[] = {{"calls", Calls(300000, 21)},
               {"opcodes and near tops in every order", soup},
               {"a call in the last five bytes", {0x90, 0x90, 0xE8, 0x01, 0x02, 0x00}},
               {"four bytes", {0xE8, 0, 0, 0}},
               {"nothing", {}}};
  for (const Case &c : cases) {
    Bytes ours = X86Encode(c.input);
    EXPECT_TRUE(ours == LiblzmaX86(c.input)) << c.name;
  }
}

TEST(LzmaEncode, ChunkedMembersAreTheSameForAnyNumberOfWorkers) {
  // Longer than one job may take (kLzmaWholeUpTo): chunks side by side,
  // each primed with the bytes before it; up to that, one plain stream of
  // one job.  The
  // x86 filter by the trials of each chunk length (calls take it, copies
  // of one block do not), one filter over the whole stream.  Level 1 keeps
  // it quick.
  struct Case {
    const char *name;
    Bytes input;
    bool x86;
    bool chunked;
  } cases[] = {{"calls, 2 chunks and a bit", Calls(2 * kLzmaChunk + 12345, 22), true, true},
               {"copies, 2 chunks and a bit", Repeated(Calls(1u << 18, 23), (2 * kLzmaChunk >> 18) + 1), false,
                true},
               {"calls, as long as one job takes: whole", Calls(kLzmaWholeUpTo, 24), true, false},
               {"calls, a byte more: 2 chunks", Calls(kLzmaWholeUpTo + 1, 24), true, true},
               {"copies, a chunk and a bit: whole", Repeated(Calls(1u << 18, 25), (kLzmaChunk >> 18) + 1),
                false, false}};
  for (const Case &c : cases) {
    Bytes made[2];
    for (unsigned workers : {1u, 6u}) {
      CompressedPart part;
      {
        JobPool pool(workers, 2 * workers);
        SubmitChunkedLzma(pool, [&] { return c.input; }, c.input.size(), true, 1, {},
                          [&](CompressedPart &&p) { part = std::move(p); });
        pool.Finish();
      }
      ASSERT_TRUE(part.lzma) << c.name;
      EXPECT_EQ(part.lzmaDecoded, c.input.size());
      Bytes stream = StreamOf(part);
      EXPECT_EQ(stream[0], (c.chunked ? uint8_t(LZ_FLAG_CHUNKED) : uint8_t(0)) |
                               (c.x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE))
          << c.name;
      if (!c.chunked) {
        EXPECT_TRUE(stream == LzmaStream(c.input, c.x86, 1)) << c.name << ": not the plain stream of it";
      }
      EXPECT_TRUE(Decode(stream, part.lzmaDecoded) == c.input) << c.name;
      made[workers > 1] = stream;
    }
    EXPECT_TRUE(made[0] == made[1]) << c.name << ": one worker and six made other streams";
  }
}

TEST(LzmaEncode, JobsGoInWavesTrialsFirstThenLongestFirst) {
  // One worker runs the jobs in the order submitted.  Units 0-1 make the
  // first wave (their encoding costs reach one worker's wave, unit 1 is
  // not cut), unit 2 the second.
  const uint64_t w = kLzmaWholeUpTo;
  struct Listed {
    size_t unit;
    bool trial;
    uint64_t cost;
    const char *name;
  } listed[] = {{0, false, w / 2, "a0"}, {0, true, 10, "at"},   {1, false, w / 4, "b0"},
                {1, true, 20, "bt"},     {1, false, w, "b1"},   {1, false, w / 2, "b2"},
                {2, false, 5, "c0"},     {2, true, 30, "ct"},   {2, false, 50, "c1"}};
  std::string ran;
  std::vector<OrderedJob> jobs;
  for (const Listed &l : listed)
    jobs.push_back(OrderedJob{l.unit, l.trial, l.cost,
                              [&ran, name = std::string(l.name)] {
                                ran += name + " ";
                                return CompressedPart{};
                              },
                              [](CompressedPart &&) {}});
  {
    JobPool pool(1, 100);
    SubmitInWaves(pool, std::move(jobs), 1);
    pool.Finish();
  }
  // Unit 1's trial before unit 0's: unit 1 has the longer job waiting.
  EXPECT_EQ(ran, "bt at b1 a0 b2 b0 ct c1 c0 ");
}

TEST(LzmaEncode, RivalsTrialsLeaveTheClearLoserUnmade) {
  // Two versions of one group longer than a chunk: the one whose trials
  // are more than kRivalMarginPercent larger is not made; within it both are.
  const Bytes copies = Repeated(Calls(1u << 16, 26), (kLzmaChunk >> 16) + 2);
  Bytes noisier = copies;
  std::mt19937 rng(27);
  for (size_t i = 0; i < noisier.size(); i += 64) noisier[i] = uint8_t(rng());
  Bytes slightly = copies;
  for (size_t i = 0; i < slightly.size(); i += 1u << 20) slightly[i] ^= 1;
  struct Case {
    const char *name;
    const Bytes &differences, &whole;
    bool differencesMade, wholeMade;
  } cases[] = {{"differences far smaller", copies, noisier, true, false},
               {"as they are far smaller", noisier, copies, false, true},
               {"within the margin", copies, slightly, true, true}};
  for (const Case &c : cases) {
    CompressedPart parts[2];
    {
      JobPool pool(4, 8);
      auto rivals = MakeLzmaRivals();
      std::vector<OrderedJob> jobs;
      const Bytes *inputs[2] = {&c.differences, &c.whole};
      for (int side = 0; side < 2; ++side)
        for (OrderedJob &j : ChunkedLzmaJobs([input = inputs[side]] { return *input; },
                                             inputs[side]->size(), false, 1, {},
                                             [&parts, side](CompressedPart &&p) { parts[side] = std::move(p); },
                                             0, rivals, side))
          jobs.push_back(std::move(j));
      SubmitInWaves(pool, std::move(jobs), 4);
      pool.Finish();
    }
    EXPECT_EQ(parts[0].made, c.differencesMade) << c.name;
    EXPECT_EQ(parts[1].made, c.wholeMade) << c.name;
    for (int side = 0; side < 2; ++side)
      if (parts[side].made) {
        EXPECT_TRUE(Decode(StreamOf(parts[side]), parts[side].lzmaDecoded) ==
                    (side ? c.whole : c.differences))
            << c.name;
      } else {
        EXPECT_TRUE(parts[side].deflate.empty()) << c.name;
      }
  }
}

TEST(PlanPayloads, LzmaGroupBounds) {
  // LZMA's plan (every file below the bound grouped): the first group holds
  // a quarter of the bound; a group that would end inside a family of
  // builds of one library ends before it, unless the family fills it; an
  // incompressible file is a member of its own.
  auto lines = [](const std::vector<PayloadShape> &in) {
    std::string got;
    for (const PlannedLine &l : PlanPayloads(in, PackSettings{1000, 1000, true, true, 1000}).lines) {
      got += kScriptLineShapes[l.kind].keyword;
      if (l.kind == LINE_IN || l.kind == LINE_FILE) got += " " + in[l.payload].name;
      got += ";";
    }
    return got;
  };
  auto shape = [](const char *name, uint64_t size, bool dense = false, bool image = false) {
    PayloadShape s;
    s.name = name;
    s.size = size;
    s.dense = dense;
    s.image = image;
    return s;
  };
  auto image = [&](const char *name, uint64_t size) { return shape(name, size, false, true); };
  struct Case {
    std::vector<PayloadShape> in;
    std::string plan;
  } cases[] = {
      {{shape("a.dll", 200), shape("b.dll", 100), shape("c.dll", 300), shape("lib_1.dll", 300),
        shape("lib_2.dll", 300), shape("lib_3.dll", 300), shape("z.txt", 100), shape("r.bin", 500, true)},
       "group;in a.dll;group;in b.dll;in c.dll;group;in lib_1.dll;in lib_2.dll;in lib_3.dll;in z.txt;"
       "file r.bin;"},
      {{shape("a.dll", 100), shape("x1.dll", 400), shape("x2.dll", 400), shape("x3.dll", 400),
        shape("x4.dll", 400)},
       "group;in a.dll;group;in x1.dll;in x2.dll;group;in x3.dll;in x4.dll;"},
      // Windows images after the other files, and never in one group with
      // them, though all four fit in the first.
      {{image("a.dll", 50), shape("b.txt", 50), image("c.exe", 50), shape("d", 50)},
       "group;in d;in b.txt;group;in a.dll;in c.exe;"},
      // The first group takes the rest of its run of one extension when
      // the run ends within half the bound (b.md), at the end of the files
      // too (f.md)...
      {{shape("a.md", 200), shape("b.md", 200), shape("c.txt", 100)},
       "group;in a.md;in b.md;group;in c.txt;"},
      {{shape("e.md", 200), shape("f.md", 200)}, "group;in e.md;in f.md;"},
      // ...and stays a quarter when the run goes on past half the bound,
      // or when what follows is an image.
      {{shape("a.md", 200), shape("b.md", 200), shape("c.md", 200), shape("d.txt", 100)},
       "group;in a.md;group;in b.md;in c.md;in d.txt;"},
      {{shape("a.txt", 200), image("b.txt", 200)}, "group;in a.txt;group;in b.txt;"},
      // Images by extension, name, folder: the builds of one library in
      // several folders side by side; other files by folder, then name.
      {{image("4.0\\System.dll", 100), image("4.0\\Xml.dll", 100), image("4.5\\System.dll", 100),
        image("4.5\\Xml.dll", 100), shape("b\\a.txt", 10), shape("a\\z.txt", 10)},
       "group;in a\\z.txt;in b\\a.txt;"
       "group;in 4.0\\System.dll;in 4.5\\System.dll;in 4.0\\Xml.dll;in 4.5\\Xml.dll;"},
      // A family is told by its base names, whatever the folders: the
      // group ends before 4.0-api\s.dll, not between the two builds.
      {{image("a.dll", 450), image("b.dll", 500), image("4.0-api\\s.dll", 300), image("4.5\\s.dll", 300)},
       "group;in a.dll;group;in b.dll;group;in 4.0-api\\s.dll;in 4.5\\s.dll;"},
  };
  for (const Case &c : cases) EXPECT_EQ(lines(c.in), c.plan);
  // Deflate's plan keeps the classes together in one order by extension
  // (images by name, then folder, as LZMA's; the rest by folder, then name).
  struct DeflateCase {
    size_t from;
    std::string plan;
  } deflateCases[] = {{2, "group;in d;in a.dll;in c.exe;in b.txt;"},
                      {7, "group;in 4.0\\System.dll;in 4.5\\System.dll;in 4.0\\Xml.dll;in 4.5\\Xml.dll;"
                          "in a\\z.txt;in b\\a.txt;"}};
  for (const DeflateCase &c : deflateCases) {
    const std::vector<PayloadShape> &mixed = cases[c.from].in;
    std::string deflate;
    for (const PlannedLine &l : PlanPayloads(mixed, PackSettings{1000, 1000, true, true}).lines)
      deflate += std::string(kScriptLineShapes[l.kind].keyword) +
                 (l.kind == LINE_IN ? " " + mixed[l.payload].name : "") + ";";
    EXPECT_EQ(deflate, c.plan);
  }
}

}  // namespace
}  // namespace tarn
