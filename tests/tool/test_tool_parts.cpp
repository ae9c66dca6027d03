// Tests of the tool's parts: volume planning, the runtime check, the
// script, output names, the header and stored blocks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <tuple>

#include "tools/build/build.h"
#include "tools/build/compress.h"
#include "tools/contents.h"
#include "tools/package/header.h"
#include "tools/payloads.h"
#include "tools/pe/pe_image.h"
#include "tools/script.h"
#include "tools/text/utf8.h"

using namespace tarn;

namespace {

// Builds a member from sizes alone: the buffers hold zero bytes, because the tests below look at
// lengths and offsets and not at the data.
MemberPlan Plan(uint64_t framing, uint64_t deflate, uint64_t trailer, bool splittable) {
  MemberPlan m;
  m.framing.resize(framing);
  m.deflate.resize(deflate);
  m.trailer.resize(trailer);
  m.splittable = splittable;
  return m;
}

// Deflate data of every splittable member as [start, end) offsets.
std::vector<std::pair<uint64_t, uint64_t>> Ranges(uint64_t prefix,
                                                  const std::vector<MemberPlan> &members) {
  // The offset "at" moves past every member, also the ones that cannot be split, so that each
  // range is an absolute position in the package. The first member starts at prefix. A member's
  // range leaves out its framing and trailer, where no cut may fall.
  std::vector<std::pair<uint64_t, uint64_t>> out;
  uint64_t at = prefix;
  for (const MemberPlan &m : members) {
    if (m.splittable)
      out.push_back({at + m.framing.size(), at + m.framing.size() + m.deflate.size()});
    at += m.Stored();
  }
  return out;
}

// Checks the plan against rules worked out here from Ranges, not against fixed cut positions, for
// six split sizes and two member shapes. Each cut must lie in splittable data, carry the right
// base and come no later than necessary.
TEST(PlanVolumes, CutsOnlyInsidePayloadDeflateData) {
  const uint64_t prefix = TARN_DATA_OFFSET + 100;
  for (uint64_t split : {1u, 50u, 999u, 1000u, 4096u, 20000u}) {
    for (uint64_t framing : {0u, 40u}) {
      // The two shapes are members with 40 bytes of framing and no trailer, and members with no
      // framing and a 4-byte trailer. Both put bytes between the deflate ranges that count for
      // offsets but not for bases.
      uint64_t trailer = framing ? 0 : 4;
      std::vector<MemberPlan> members = {
          Plan(framing, 300, trailer, false), Plan(framing, 200, trailer, false),
          Plan(framing, 5000, trailer, false), Plan(framing, 1, trailer, true),
          Plan(framing, 9000, trailer, true), Plan(framing, 2, trailer, true),
          Plan(framing, 7000, trailer, true)};
      VolumePlan plan = PlanVolumes(prefix, members, split);
      auto ranges = Ranges(prefix, members);
      // The 5500 deflate bytes of the three members that cannot be split lie before any possible
      // cut, so they are part of every base.
      uint64_t previous = 0, deflateBase = 300 + 200 + 5000;
      for (size_t k = 0; k < plan.cuts.size(); ++k) {
        uint64_t cut = plan.cuts[k];
        EXPECT_GT(cut, previous);
        bool inside = false;
        // Counts the splittable deflate bytes before the cut. With no framing, the first three
        // members take 304 + 204 + 5004 = 5512 bytes and the 1-byte member 5 more, so the
        // 9000-byte range starts at prefix + 5517. A cut at prefix + 5518 has 1 + 1 = 2 such bytes
        // before it, and its base is TARN_DATA_OFFSET + 5500 + 2.
        uint64_t before = 0;
        for (auto [s, e] : ranges) {
          // Both comparisons are strict, so each side of a cut keeps at least one byte of the
          // member's data. A 1-byte member therefore has no place for a cut, and a 2-byte member
          // has exactly one.
          inside |= s < cut && cut < e;
          if (cut > s) before += std::min(cut, e) - s;
        }
        EXPECT_TRUE(inside) << "split " << split << " cut " << cut;
        EXPECT_EQ(plan.bases[k], TARN_DATA_OFFSET + deflateBase + before);
        // A volume longer than the split size has no allowed cut within it.
        if (cut - previous > split) {
          // The allowed cuts of a range run from s + 1 to e - 1, and the ones within the split
          // size from previous + 1 to previous + split. The two intervals overlap when the larger
          // start is not above the smaller end. For the range 10 to 20, previous 0 and split 5, 11
          // is above 5, so the long volume is justified.
          for (auto [s, e] : ranges)
            EXPECT_FALSE(std::max(s + 1, previous + 1) <= std::min(e - 1, previous + split))
                << "volume at " << previous << " could have been cut";
        }
        previous = cut;
      }
      // The last volume has no cut after it to check. If it is longer than the split size, no
      // allowed cut may remain behind the previous one: in each range the last allowed place, e -
      // 1, is either no place at all (not above s) or not past previous.
      if (plan.total - previous > split) {
        for (auto [s, e] : ranges) EXPECT_LE(e - 1, std::max(s, previous)) << split;
      }
    }
  }
}

// A split size of 0 means no splitting. With a split size of 10 the package is far too long, but
// its one splittable member has a single byte, so the plan still has no cut.
TEST(PlanVolumes, NoSplitOrNothingSplittable) {
  std::vector<MemberPlan> members = {Plan(0, 300, 4, false), Plan(0, 300, 4, false),
                                     Plan(0, 300, 4, false), Plan(0, 1, 4, true)};
  EXPECT_TRUE(PlanVolumes(TARN_DATA_OFFSET, members, 0).cuts.empty());
  EXPECT_TRUE(PlanVolumes(TARN_DATA_OFFSET, members, 10).cuts.empty());  // a 1-byte member
  // The total counts from the start of the package, prefix included: three members of 300 + 4
  // bytes and one of 1 + 4.
  EXPECT_EQ(PlanVolumes(TARN_DATA_OFFSET, members, 10).total, TARN_DATA_OFFSET + 3 * 304u + 5);
}

// The volume number has at least two digits, so 2 becomes w02 and 11 becomes w11. A name without
// an extension gets one added.
TEST(VolumeName, ReplacesTheExtension) {
  EXPECT_EQ(VolumeName("dir/setup.exe", 2), fs::path("dir/setup.w02"));
  EXPECT_EQ(VolumeName("pkg", 11), fs::path("pkg.w11"));
}

// A PE image with one section holding an export directory.
Bytes Pe(uint16_t machine, uint16_t magic, bool dll, std::vector<std::string> names) {
  // The headers lie in the first 0x200 bytes and the section's data in the second. The section is
  // mapped at 0x1000, so an address r in it is found at file offset 0x200 + (r - 0x1000). The
  // names and their pointers must fit into those 0x200 bytes together with the 40-byte directory.
  Bytes img(0x400, 0);
  img[0] = 'M';
  img[1] = 'Z';
  // The field at 0x3C gives the offset of the PE signature. The file header follows the 4-byte
  // signature at 0x44, and the optional header follows that 20-byte header at 0x58.
  Put32(&img[0x3C], 0x40);
  memcpy(&img[0x40], "PE\0\0", 4);
  uint8_t *fh = &img[0x44];
  Put16(fh, machine);
  Put16(fh + 2, 1);
  // The size of a PE32 optional header: 96 bytes of fields and 16 data directories of 8 bytes. The
  // section table is found by this size, which is why sec below is opt + 224.
  Put16(fh + 16, 224);
  // The two values differ in bit 0x2000, which marks a DLL. The other bits say that the image is
  // executable and for a 32-bit machine.
  Put16(fh + 18, dll ? 0x2102 : 0x0102);
  uint8_t *opt = &img[0x58];
  Put16(opt, magic);
  // The directory count and the export directory's address go to their PE32 offsets whatever the
  // magic is. The directory's size, at offset 100, stays 0, so an accepted image shows that the
  // check does not depend on it.
  Put32(opt + 92, 16);
  Put32(opt + 96, 0x1000);
  uint8_t *sec = opt + 224;
  memcpy(sec, ".edata", 6);
  // The section's size in memory, its address, its size in the file and its file offset, in that
  // order. They are what turns the export addresses into file offsets.
  Put32(sec + 8, 0x200);
  Put32(sec + 12, 0x1000);
  Put32(sec + 16, 0x200);
  Put32(sec + 20, 0x200);
  uint8_t *dir = &img[0x200];
  // Of the export directory only the number of names and the address of the name pointers are set.
  // The pointers follow the 40-byte directory directly.
  Put32(dir + 24, uint32_t(names.size()));
  Put32(dir + 32, 0x1000 + 40);
  // The strings start after the pointers, 4 bytes for each name. With two names the first string
  // is at 0x1000 + 40 + 8 = 0x1030, which is file offset 0x230.
  uint32_t text = 0x1000 + 40 + 4 * uint32_t(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Put32(dir + 40 + 4 * i, text);
    // The copy includes the terminating NUL, which the text address below must count too, or the
    // next name would overwrite it.
    memcpy(&img[0x200 + (text - 0x1000)], names[i].c_str(), names[i].size() + 1);
    text += uint32_t(names[i].size() + 1);
  }
  return img;
}

// An empty result means that the image is accepted; otherwise the text says why not.
TEST(CheckRuntimeImage, AcceptsOnlyA32BitDllExportingOrcaMain) {
  EXPECT_EQ(CheckRuntimeImage(Pe(0x14C, 0x10B, true, {"DiskPrompt", "OrcaMain"})), "");
  // The export must match as a whole: neither a longer name that begins with OrcaMain nor a
  // shorter beginning of it will do.
  EXPECT_NE(CheckRuntimeImage(Pe(0x14C, 0x10B, true, {"OrcaMainX", "Orca"})), "");
  EXPECT_NE(CheckRuntimeImage(Pe(0x14C, 0x10B, false, {"OrcaMain"})).find("not a DLL"),
            std::string::npos);
  EXPECT_NE(CheckRuntimeImage(Pe(0x8664, 0x20B, true, {"OrcaMain"})).find("32-bit"),
            std::string::npos);
  EXPECT_NE(CheckRuntimeImage(Bytes(10, 'M')), "");
  // Every truncation, and hostile counts and offsets, stay inside the buffer.
  Bytes good = Pe(0x14C, 0x10B, true, {"OrcaMain"});
  // The directory, one name pointer, and the 8 letters of OrcaMain with their NUL.
  const size_t nameEnd = 0x200 + 40 + 4 + 9;  // the image's last byte that matters
  // The section header still promises 0x200 bytes, more than this shortened file has. The image is
  // accepted all the same, because what the check reads is there.
  EXPECT_EQ(CheckRuntimeImage(Bytes(good.begin(), good.begin() + nameEnd)), "");
  // The lengths go up in steps of 3 from 0 to 564. The last of them is one below nameEnd (565), so
  // it cuts off just the NUL of the name, and that is refused too.
  for (size_t n = 0; n < nameEnd; n += 3) {
    Bytes cut(good.begin(), good.begin() + n);
    EXPECT_NE(CheckRuntimeImage(cut), "") << n;
  }
  Bytes hostile = good;
  // The first name would still match, but a count that the file cannot hold is reason enough to
  // refuse the image.
  Put32(&hostile[0x200 + 24], 0xFFFFFFFF);  // name count
  EXPECT_NE(CheckRuntimeImage(hostile), "");
  hostile = good;
  Put16(&hostile[0x46], 0xFFFF);  // section count
  EXPECT_NE(CheckRuntimeImage(hostile), "");
  hostile = good;
  // An offset close to 2^32: adding the 24 bytes of signature and file header in 32 bits would
  // wrap around to 8 and seem to lie inside the file.
  Put32(&hostile[0x3C], 0xFFFFFFF0);
  EXPECT_NE(CheckRuntimeImage(hostile), "");
}

TEST(Script, WritesAndReadsBack) {
  RuntimeScript s;
  s.target = "C:\\Program Files\\My App";
  // The sum fits; the second is added to the first ("like").
  s.files = {{0, "a b.txt", LINE_FILE, std::nullopt},
             {4294967295u, "sub\\dir\\c.dll", LINE_FILE, 1u}};
  // The bases must rise from volume to volume, and the second one needs all 32 bits: it is too
  // large for a signed number.
  s.volumes = {{15000, "setup.w02"}, {4000000000u, "setup.w03"}};
  s.restart = 0x42;
  s.command = "notepad.exe C:\\x y.txt";
  s.exitCode = 7;
  s.pauseMs = 1500;
  s.folders = {"logs", "var\\spool \u00e9"};
  s.paths = {"bin", ".", "tools\\x86 \u00e9"};
  // The path lines above need a product; the checker refuses a script that has them without one.
  s.product = RuntimeScript::Product{"P", true, "P", "", "", "", false, false};
  std::string text = WriteScript(s);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the magic and target lines.
  EXPECT_EQ(text.rfind("tarn-script 1\ntarget C:\\Program Files\\My App\n", 0), 0u);
  auto back = ParseScript(text, "s");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->target, s.target);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].number, 4294967295u);
  EXPECT_EQ(back->files[0].name, "a b.txt");
  EXPECT_EQ(back->files[0].like, std::nullopt);
  EXPECT_EQ(back->files[1].like, 1u);
  // The like line stands before the line it applies to. It counts outputs from 1, so "like 1" is
  // the file "a b.txt".
  EXPECT_NE(text.find("\nlike 1\nfile 4294967295 sub"), std::string::npos);
  EXPECT_EQ(back->volumes[1].base, 4000000000u);
  EXPECT_EQ(back->restart, 0x42u);
  EXPECT_EQ(back->command, s.command);
  EXPECT_EQ(back->exitCode, 7u);
  EXPECT_EQ(back->pauseMs, 1500u);
  EXPECT_EQ(back->folders, s.folders);
  EXPECT_EQ(back->paths, s.paths);
  // Shortcuts, with a product: every field back as written, the extreme
  // icon indexes among them; one name in two places is two shortcuts.
  RuntimeScript k = s;
  k.product = RuntimeScript::Product{"P", true, "My App", "", "", "", false, false};
  // Targets and icons are files from s.files, because the checker refuses a shortcut to something
  // the script does not install. The first shortcut fills every text field; the second leaves
  // arguments, icon and description empty, and empty fields must keep their places between the
  // tabs.
  k.shortcuts = {{false, INT32_MIN, "My App", "sub\\dir\\c.dll", "--x \"{app}\\a b.txt\"", "sub", "a b.txt", "Runs it"},
                 {true, INT32_MAX, "My App", "a b.txt", "", ".", "", ""}};
  auto linked = ParseScript(WriteScript(k), "s");
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked->shortcuts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const RuntimeScript::Shortcut &a = k.shortcuts[i], &b = linked->shortcuts[i];
    EXPECT_EQ(std::tie(a.desktop, a.iconIndex, a.name, a.target, a.arguments, a.workingFolder, a.icon, a.description),
              std::tie(b.desktop, b.iconIndex, b.name, b.target, b.arguments, b.workingFolder, b.icon, b.description));
  }
  // Fixed-width bases keep the length whatever their values.
  RuntimeScript t = s;
  // Ten digits are enough for the largest 32-bit number, 4294967295. With that width the bases 1
  // and 15000 take the same room, and the last check shows that the filling does not change the
  // number read back.
  t.volumes[0].base = 1;
  EXPECT_EQ(WriteScript(s, 10).size(), WriteScript(t, 10).size());
  EXPECT_EQ(ParseScript(WriteScript(t, 10), "s")->volumes[0].base, 1u);
  // CRLF lines and unknown lines.
  auto crlf = ParseScript("tarn-script 1\r\ntarget C:\\T\r\nfile 5 x\r\nwhatever 1 2\r\n", "s");
  ASSERT_TRUE(crlf);
  // The name is "x" without the carriage return, and the unknown line after it does no harm.
  EXPECT_EQ(crlf->files[0].name, "x");
  // A text without the magic line gives an empty result and no exception, so a caller can tell a
  // script of another kind from a broken one of this kind.
  EXPECT_FALSE(ParseScript("something else\n", "s"));
  // These begin with the right magic line, so a fault in them throws: a number that is none, a
  // missing name, a base above 32 bits, and folders that climb up or have no name.
  for (const char *bad : {"tarn-script 1\nfile x y\n", "tarn-script 1\nfile 5\n",
                          "tarn-script 1\nvolume 99999999999 v\n", "tarn-script 1\nexit z\n",
                          "tarn-script 1\ntarget C:\\T\nfolder a\\..\\b\n", "tarn-script 1\ntarget C:\\T\nfolder \n"})
    EXPECT_THROW(ParseScript(bad, "s"), ToolError) << bad;
}

TEST(Script, LinesOfGroupsPiecesAndCopies) {
  // The outputs count from 1 and only named lines make one: e.txt is 1, "a b.txt" is 2 and big is
  // 3. So "like 2" and "same 2" both mean "a b.txt". The group and piece lines make no output.
  const std::string good =
      "tarn-script 1\ntarget T\ngroup 50\nin 0 e.txt\nlike 1\nin 7 a b.txt\nlike 2\nfile 9 big\n"
      "piece 8\nvolume 16000 v.w02\npiece 3\nsame 2 c.txt\n";
  auto s = ParseScript(good, "s");
  ASSERT_TRUE(s);
  // The entries are the group, its two files, big, two pieces and the copy. Like and volume lines
  // get no entry of their own: a like becomes a field of the entry after it, and volumes are kept
  // apart.
  ASSERT_EQ(s->files.size(), 7u);
  EXPECT_EQ(s->files[2].name, "a b.txt");
  EXPECT_EQ(s->files[2].like, 1u);
  EXPECT_EQ(s->files[3].like, 2u);
  EXPECT_EQ(s->files[4].like, std::nullopt);
  EXPECT_EQ(s->files[5].kind, LINE_PIECE);  // a volume line between pieces
  EXPECT_EQ(s->files[6].number, 2u);
  // The position of a volume line is not kept. The writer puts the volumes after all files, so the
  // text comes back the same except for that line.
  EXPECT_EQ(WriteScript(*s), good.substr(0, good.find("volume")) + "piece 3\nsame 2 c.txt\n" +
                                 "volume 16000 v.w02\n");
  // Lines out of place, as the sample runtime refuses them too: each for
  // its own reason, on its own line (after the magic and target lines).
  const char *kOutOfPlace = "a \"piece\" must follow a file or piece";
  const char *kBadCopy = "\"same\" names no output before it";
  const char *kBadLike = "\"like\" names no output before it";
  const struct {
    const char *lines;
    int line;
    const char *reason;
  } kBad[] = {
      {"piece 5\n", 3, kOutOfPlace},
      {"group 5\n", 3, kOutOfPlace},
      {"group 5\nfile 3 x\n", 4, kOutOfPlace},
      {"in 3 x\n", 3, kOutOfPlace},
      {"file 3 x\ngroup 4\nin 1 y\npiece 2\n", 6, kOutOfPlace},
      {"same 1 x\n", 3, kBadCopy},
      {"file 3 x\nsame 2 y\n", 4, kBadCopy},
      {"file 3 x\nsame 0 y\n", 4, kBadCopy},
      {"piece -1\n", 3, "needs a 32-bit number"},
      // "like": an earlier output, then a file or "in" line
      {"like 1\nfile 3 x\n", 3, kBadLike},
      {"file 3 x\nlike 0\nfile 3 y\n", 4, kBadLike},
      {"file 3 x\nlike 2\nfile 3 y\n", 4, kBadLike},
      {"file 3 x\nlike 1\n", 4, kBadLike},
      {"file 3 x\nlike 1\nsame 1 y\n", 5, kBadLike},
      {"file 3 x\nlike 1\npiece 2\n", 5, kBadLike},
      {"file 3 x\nlike 1\ngroup 4\nin 4 y\n", 5, kBadLike},
      {"file 3 x\nlike 1\nlike 1\nfile 3 y\n", 5, kBadLike},
      {"file 3 x\nlike\nfile 3 y\n", 4, kBadLike},
      {"file 3 x\nlike 1 z\nfile 3 y\n", 4, kBadLike},
  };
  for (const auto &bad : kBad) {
    std::string text = std::string("tarn-script 1\ntarget T\n") + bad.lines;
    try {
      ParseScript(text, "s");
      ADD_FAILURE() << "taken: " << bad.lines;
    } catch (const ToolError &e) {
      // The end of a script names its last line (a group or like at the end).
      std::string what = e.what();
      EXPECT_NE(what.find("s: script line " + std::to_string(bad.line) + " "), std::string::npos)
          << bad.lines << what;
      EXPECT_NE(what.find(bad.reason), std::string::npos) << bad.lines << what;
    }
  }
}

// The checker's verdict (ReadScript, then PlanScript), with its place.
ScriptFault Verdict(const std::string &text, ScriptFaultPlace *pAt) {
  // The line only points into the text, so the text must live until both passes are done.
  ScriptLine script{text.data(), uint32_t(text.size())};
  ScriptInfo info;
  ScriptFault fault = ReadScript(script, &info, pAt);
  // The second pass needs the counts that a successful first pass leaves in info. A fault in the
  // first pass therefore ends the check, and its place is the one reported.
  if (fault != SCRIPT_OK) return fault;
  // PlanScript works in arrays that its caller provides. They are sized by the counts from
  // ReadScript: one entry for each step, and two arrays with one entry for each output.
  std::vector<ScriptStep> steps(info.stepCount);
  std::vector<ScriptOutput> outputs(info.outputCount);
  std::vector<uint32_t> order(info.outputCount);
  return PlanScript(script, info, {steps.data(), outputs.data(), order.data()}, pAt);
}

TEST(ScriptChecker, EveryFaultWithItsLineAndReason) {
  const std::string head = "tarn-script 1\ntarget C:\\T\n";
  // The target has 3 + 200 = 203 characters. With a separator and the 56-character name of its
  // case, the path has 260, one more than the 259 allowed.
  const std::string longTarget = "tarn-script 1\ntarget C:\\" + std::string(200, 't') + "\n";
  const std::string product = "product P\ndisplay-name P\n";
  std::string manyPaths;
  for (int i = 0; i < 16; ++i) manyPaths += "path p" + std::to_string(i) + "\n";
  // The five tabs part six fields: name, target, arguments, working folder, icon and description.
  // The last four are empty, but their tabs must be there.
  const std::string inMenu = "shortcut start-menu 0 A\tx\t\t\t\t\n", inMenu2 = "shortcut start-menu 0 B\tx\t\t\t\t\n";
  std::string manyShortcuts;
  for (uint32_t i = 0; i <= TARN_SHORTCUT_LIMIT; ++i)
    manyShortcuts += "shortcut desktop 0 s" + std::to_string(i) + "\tx\t\t\t\t\n";
  const struct {
    ScriptFault fault;
    std::string text;
    uint32_t line;       // 0: the whole script
    const char *reason;  // in the tool's message (none for a script of another runtime)
  } kCases[] = {
      {SCRIPT_NOT_SAMPLE, "tarn-script 2\ntarget T\n", 1, nullptr},
      {SCRIPT_REPEATED, head + "target U\n", 3, "a second \"target\" line"},
      {SCRIPT_REPEATED, head + "command a\ncommand b\n", 4, "a second \"command\" line"},
      {SCRIPT_BAD_TARGET, "tarn-script 1\ntarget C:\\\x01\n", 2, "without control characters"},
      {SCRIPT_BAD_TARGET, "tarn-script 1\ntarget C:\\" + std::string(257, 't') + "\n", 2,
       "the target folder has 260 characters (UTF-16 units)"},
      {SCRIPT_BAD_ENTRY, head + "file x y\n", 3, "needs a 32-bit number and a name"},
      {SCRIPT_BAD_ENTRY, head + "volume 0x a.w02\n", 3, "needs a 32-bit number and a name"},
      {SCRIPT_BAD_NAME, head + "file 3 ..\\x\n", 3, "refusing payload name \"..\\x\""},
      {SCRIPT_BAD_NAME, head + "file 3 COM\u00b9\n", 3, "\"COM\u00b9\" names a device"},
      {SCRIPT_BAD_NAME, head + "in 3 x\\lpt\u00b3.txt\n", 3, "\"lpt\u00b3.txt\" names a device"},
      {SCRIPT_BAD_NAME, head + "volume 5 a\\b.w02\n", 3, "refusing volume name"},
      {SCRIPT_TOO_LARGE, head + "file 4294967295 a\nfile 1 b\n", 4, "more than 32 bits"},
      {SCRIPT_FALLING_BASE, head + "volume 5 a.w02\nvolume 5 a.w03\n", 4, "not above the base"},
      {SCRIPT_BAD_NUMBER, head + "exit z\n", 3, "not a 32-bit number"},
      {SCRIPT_BAD_NUMBER, head + "restart 0x100000000\n", 3, "not a 32-bit number"},
      {SCRIPT_BAD_COMMAND, head + "command notepad\tx.txt\n", 3, "(tab included)"},
      {SCRIPT_BAD_COMMAND, head + "command " + std::string(128, 'c') + "\n", 3, "has 128 bytes"},
      {SCRIPT_BAD_COMMAND, head + "command \n", 3, "the follow-up command is empty"},
      {SCRIPT_LONG_PAUSE, head + "pause 60001\n", 3, "longer than 60000 ms"},
      {SCRIPT_NO_TARGET, "tarn-script 1\nfile 3 x\n", 0, "the script: it has no target line"},
      {SCRIPT_PATH_TOO_LONG, longTarget + "file 3 " + std::string(56, 'n') + "\n", 0,
       "longest file name (56 characters) make a path of more than 259"},
      {SCRIPT_OUT_OF_PLACE, head + "piece 5\n", 3, "a \"piece\" must follow a file or piece"},
      {SCRIPT_BAD_COPY, head + "same 1 x\n", 3, "\"same\" names no output before it"},
      {SCRIPT_BAD_VOLUME_ID, head + "volume 5 a.w02\nvolume-id 3 10 0x1\n", 4, "the volume-id lines"},
      {SCRIPT_BAD_VOLUME_ID, head + "volume 5 a.w02\nvolume 9 a.w03\nvolume-id 2 10 0x1\n", 0,
       "the volume-id lines"},
      {SCRIPT_UNWANTED_VALUE, head + "command-when-silent yes\n", 3, "\"command-when-silent\" takes no value"},
      {SCRIPT_BAD_LIKE, head + "like 1\nfile 3 x\n", 3, "\"like\" names no output before it"},
      {SCRIPT_BAD_PRODUCT, head + "product a/b\ndisplay-name B\n", 3, "the product lines"},
      {SCRIPT_BAD_PRODUCT, head + "publisher P\n", 0, "none without \"product\""},
      {SCRIPT_BAD_LZMA, head + "lzma 3\nfile 3 x\n", 3, "\"lzma\" needs a decoded length and a CRC-32"},
      {SCRIPT_BAD_TEXT, head + "text de title\n", 3, "\"text\" needs a language, a text's name and a wording"},
      {SCRIPT_BAD_TEXT, head + "text xx title T\n", 3, "no language \"xx\" (it has en, de,"},
      {SCRIPT_BAD_TEXT, head + "text de titel T\n", 3, "no text named \"titel\""},
      {SCRIPT_BAD_TEXT, head + "text de failed_folder Ordner\n", 3, "must hold the placeholder %s,"},
      {SCRIPT_BAD_TEXT, head + "text de failed_folder %s %s\n", 3, "must hold the placeholder %s,"},
      {SCRIPT_BAD_TEXT, head + "text de volume_other_number %u\n", 3, "the placeholders %u %u in that order"},
      {SCRIPT_BAD_TEXT, head + "text de title 100%\n", 3, "must hold no placeholder"},
      {SCRIPT_BAD_TEXT, head + "text de title 5%d\n", 3, "must hold no placeholder"},
      {SCRIPT_BAD_TEXT, head + "text de title C:\\x\n", 3, "holds a control character"},
      {SCRIPT_BAD_TEXT, head + "text de title a\x01\n", 3, "holds a control character"},
      {SCRIPT_BAD_TEXT, head + "text de title a\\\n", 3, "holds a control character"},
      {SCRIPT_BAD_TEXT, head + "text de title " + std::string(1025, 'a') + "\n", 3, "at most 1024 characters"},
      {SCRIPT_BAD_TEXT, head + "text de title \xff\n", 3, "must be UTF-8"},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tSoftware\\A\tn\tbinary\tx\n", 3, "a registry line is HKCU or HKLM"},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\tn\tdword\t4294967296\n", 3, "at \"4294967296\""},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\\{app}\tn\tstring\tx\n", 3, "at \"S\\{app}\""},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\\\\T\tn\tstring\tx\n", 3, "without an empty key"},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\tn\tmulti\ta\t\n", 3, "multi's strings not empty"},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\tn\tstring\n", 3, "a tab between them"},
      {SCRIPT_BAD_REGISTRY, head + "registry HKCU\tS\tn\tstring\tx\n", 3, "they need \"product\""},
      {SCRIPT_BAD_REGISTRY, head + "product P\ndisplay-name P\nregistry HKLM\tS\tn\tdword\t1\nscope user\n", 5,
       "writes under HKCU only"},
      {SCRIPT_BAD_FILE_TYPE, head + "file-type txt\tA.B\tD\tc\t\n", 3, "at \"txt\": a file-type line"},
      {SCRIPT_BAD_FILE_TYPE, head + "file-type .txt\tA_B\tD\tc\t\n", 3, "at \"A_B\""},
      {SCRIPT_BAD_FILE_TYPE, head + "file-type .txt\tA.B\tD\tc\n", 3, "the icon, a tab between them"},
      {SCRIPT_BAD_FILE_TYPE, head + "file-type .txt\tA.B\tD\tc\t\n", 3, "they need \"product\""},
      // Shortcuts: the line's own fields, then what lies across lines.
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\tx\n", 3, "six fields parted by tabs"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut menu 0 A\tx\t\t\t\t\n", 3, "start-menu or desktop"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop -x A\tx\t\t\t\t\n", 3, "icon index is a 32-bit"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 2147483648 A\tx\t\t\t\t\n", 3, "icon index is a 32-bit"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 a\\b\tx\t\t\t\t\n", 3,
       "the shortcut's name \"a\\b\": it may not name a folder"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 " + std::string(256, 'n') + "\tx\t\t\t\t\n", 3,
       "name and \".lnk\" have more than 259"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\t..\\x\t\t\t\t\n", 3, "the shortcut's target \"..\\x\""},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\tx\t\tC:\\w\t\t\n", 3, "the shortcut's working folder"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\tx\t\t\ta|b\t\n", 3, "the shortcut's icon \"a|b\""},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\tx\t\x01\t\t\t\n", 3, "arguments must be UTF-8"},
      {SCRIPT_BAD_SHORTCUT, head + "shortcut desktop 0 A\tx\t\t\t\t" + std::string(1024, 'd') + "\n", 3,
       "description must be UTF-8 text without control characters, shorter than 1024"},
      {SCRIPT_BAD_SHORTCUT, head + manyShortcuts, 3 + TARN_SHORTCUT_LIMIT, "more than 64 shortcut lines"},
      {SCRIPT_SHORTCUT_WITHOUT_PRODUCT, head + "file 3 x\nshortcut desktop 0 A\tx\t\t\t\t\n", 4,
       "a shortcut needs a product"},
      {SCRIPT_SHORTCUT_FOLDER_NAME, head + "file 3 x\nproduct P\ndisplay-name A: B\n" + inMenu + inMenu2, 6,
       "the display name \"A: B\" cannot name a folder"},
      {SCRIPT_SHORTCUT_NOT_INSTALLED, head + product + "file 3 x\nshortcut desktop 0 A\tx\\y\t\t\t\t\n", 6,
       "the shortcut's target \"x\\y\" is no file the script installs"},
      {SCRIPT_SHORTCUT_NOT_INSTALLED, head + product + "file 3 x\nshortcut desktop 0 A\tX\t\t\tx.ico\t\n", 6,
       "the shortcut's icon \"x.ico\""},
      {SCRIPT_SHORTCUT_TWICE, head + product + "file 3 x\n" + inMenu + "shortcut desktop 0 A\tx\t\t\t\t\n" +
       "shortcut start-menu 0 a\tx\t\t\t\t\n", 8, "the shortcut \"a\" is the shortcut \"A\" of line 6"},
      // Names Windows takes as one: the second would replace the first.
      // A Path folder: a name under the target or "." itself, no ";" or "%", each once, with a product.
      {SCRIPT_BAD_PATH, head + "path ..\\x\n", 3, "refusing PATH folder \"..\\x\""},
      {SCRIPT_BAD_PATH, head + "path a;b\n", 3, "it holds \";\", which the Path would take as a separator"},
      {SCRIPT_BAD_PATH, head + "path %X%\n", 3, "it holds \"%\""},
      {SCRIPT_BAD_PATH, head + product + "path bin\npath .\npath BIN/\n", 7, "refusing PATH folder \"BIN/\""},
      {SCRIPT_BAD_PATH, head + product + "path bin\npath .\npath Bin\n", 7, "is given on line 5 already"},
      {SCRIPT_BAD_PATH, head + product + manyPaths + "path p16\n", 21, "at most 16"},
      {SCRIPT_BAD_PATH, head + "exit 1\npath bin\n", 4, "a \"path\" line needs a product"},
      {SCRIPT_BAD_PATH, head + product + "uninstall\npath bin\n", 6, "a \"path\" line needs a product"},
      {SCRIPT_SAME_NAME, head + "file 3 a.txt\nfile 3 A.TXT\n", 4,
       "\"A.TXT\" is the file \"a.txt\" of line 3"},
      {SCRIPT_SAME_NAME, head + "group 5\nin 1 d/x\nin 1 e\nin 3 D\\X\n", 6, "of line 4"},
      {SCRIPT_SAME_NAME, head + "file 3 a.txt\nsame 1 a.txt\n", 4, "of line 3"},
      {SCRIPT_SAME_NAME, head + "file 3 a.txt\nlike 1\nfile 3 a.txt\n", 5, "of line 3"},
      {SCRIPT_SAME_NAME, head + "file 3 \u00e9t\u00e9\nfile 3 \u00c9T\u00c9\n", 4, "of line 3"},
      {SCRIPT_SAME_NAME, head + "file 3 \u0434\u043e\u043c\nfile 3 \u0414\u041e\u041c\n", 4, "of line 3"},
      {SCRIPT_SAME_NAME, head + "file 3 \u03c3\u03c2\nfile 3 \u03a3\u03a3\n", 4, "of line 3"},
      {SCRIPT_SAME_NAME, head + "file 3 b\nfile 3 a\nfile 3 c\nfile 3 B\nfile 3 A\n", 6,
       "\"B\" is the file \"b\" of line 3"},
  };
  // Indexed by fault, with SCRIPT_SAME_NAME as the highest value. If a fault is added after it,
  // this size must grow, or marking the new case would write outside the vector.
  std::vector<bool> seen(SCRIPT_SAME_NAME + 1, false);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    ScriptFaultPlace at;
    // Each case is run twice: here through the checker itself for the fault and its line, and
    // below through ParseScript for the message made from them.
    EXPECT_EQ(Verdict(c.text, &at), c.fault);
    EXPECT_EQ(at.lineNumber, c.line);
    seen[c.fault] = true;
    // A script of another runtime is not an error for the tool, so ParseScript returns nothing for
    // it and does not throw.
    if (!c.reason) {
      EXPECT_FALSE(ParseScript(c.text, "s"));
      continue;
    }
    try {
      ParseScript(c.text, "s");
      ADD_FAILURE() << "taken";
    } catch (const ToolError &e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      // The message must begin with the place. A fault without a line of its own, such as a
      // missing target, names the script as a whole.
      std::string where = c.line ? "s: script line " + std::to_string(c.line) + " (" : "s: the script: ";
      EXPECT_EQ(what.rfind(where, 0), 0u) << what;
      EXPECT_NE(what.find("the sample runtime refuses the script"), std::string::npos) << what;
    }
  }
  // Makes the table complete: a fault value between SCRIPT_OK and SCRIPT_SAME_NAME without a case
  // fails here. The loop counts through the values, so they must have no gaps.
  for (uint32_t f = SCRIPT_OK + 1; f < seen.size(); ++f) EXPECT_TRUE(seen[f]) << "no case for fault " << f;
}

TEST(ScriptChecker, DeviceNamesReadNoFurtherThanTheName) {
  // Each name alone in a heap block of its own length: the sanitizer
  // build sees a read past it.
  const struct {
    const char *name;
    bool device;
  } kNames[] = {{"COM", false}, {"COM1", true}, {"lpt9", true}, {"COM0", false}, {"COM\u00b9", true},
                {"LPT\u00b2", true}, {"com\u00b3.txt", true}, {"COM\u00b4", false}, {"COM\u00c2", false},
                {"COM\u00b91", false}, {"COM\u2079", false}, {"CO", false}};
  // The superscripts ¹, ² and ³ count as device digits, but 0 and ⁴ or ⁹ in superscript do not. In
  // UTF-8 "¹" is C2 B9 and "´" is C2 B4, so looking at the first byte alone would take the wrong
  // names.
  for (const auto &c : kNames) {
    // The length leaves out the NUL, and so does the block. "COM" fills exactly three bytes, and
    // looking for its digit without checking the length would read outside the block.
    size_t n = std::strlen(c.name);
    std::unique_ptr<char[]> block(new char[n]);
    std::memcpy(block.get(), c.name, n);
    ScriptLine part;
    // Compares with NAME_DEVICE alone, so a name refused for some other reason would count as no
    // device here.
    EXPECT_EQ(CheckScriptName({block.get(), uint32_t(n)}, false, &part) == NAME_DEVICE, c.device) << c.name;
  }
}

TEST(ScriptChecker, NamesThatDifferForWindowsAreTaken) {
  // Letters a simple upper-case mapping keeps apart, and "same" and
  // "like" chains of distinct names.
  for (const char *lines : {"file 3 stra\u00dfe\nfile 3 STRASSE\n", "file 3 \u0131\nfile 3 I\n",
                            "file 3 a\nfile 3 a.\u200b\n", "file 3 a\\b\nfile 3 ab\n",
                            "file 3 a\nsame 1 b\nsame 2 c\nlike 3\nfile 3 d\n"}) {
    // In the last of these scripts the copies count as outputs too: a is 1, b is 2 and c is 3, so
    // "like 3" is valid and refers to a copy of a copy.
    ScriptFaultPlace at;
    EXPECT_EQ(Verdict(std::string("tarn-script 1\ntarget T\n") + lines, &at), SCRIPT_OK) << lines;
  }
}

TEST(ScriptPlan, StepsOutputsCopiesAndBases) {
  // The unknown line "x-note" makes neither a step nor an output. The outputs are a to f, numbered
  // 1 to 6; d copies c, e copies d, and f is based on e.
  const std::string text =
      "tarn-script 1\ntarget T\ngroup 50\nin 4 a\nlike 1\nin 0 b\nx-note\nfile 9 c\npiece 8\n"
      "same 3 d\nsame 4 e\nlike 5\nfile 7 f\n";
  auto s = ParseScript(text, "s");
  ASSERT_TRUE(s);
  // kind, stored, first output, outputs
  const std::vector<std::tuple<ScriptLineKind, uint32_t, uint32_t, uint32_t>> steps = {
      {LINE_GROUP, 50, 0, 2}, {LINE_FILE, 9, 2, 1}, {LINE_PIECE, 8, 2, 0},
      {LINE_SAME, 0, 3, 1},   {LINE_SAME, 0, 4, 1}, {LINE_FILE, 7, 5, 1}};
  // A group is one step for both of its files. A piece is a step of its own but adds no output: it
  // points at the output it continues, here index 2 (c), with a count of 0. Copies are steps that
  // store nothing.
  ASSERT_EQ(s->steps.size(), steps.size());
  for (size_t k = 0; k < steps.size(); ++k) {
    const ScriptStep &step = s->steps[k];
    EXPECT_EQ(std::make_tuple(step.kind, step.stored, step.output, step.outputs), steps[k]) << k;
  }
  // name, kind, step, length, copies, like, origin, likeOrigin: a copy of a
  // copy has the first output's bytes, and so does a base that is a copy.
  const std::vector<std::tuple<std::string, ScriptLineKind, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t>>
      outputs = {{"a", LINE_IN, 0, 4, 0, 0, 1, 0},   {"b", LINE_IN, 0, 0, 0, 1, 2, 1},
                 {"c", LINE_FILE, 1, 0, 0, 0, 3, 0}, {"d", LINE_SAME, 3, 0, 3, 0, 3, 0},
                 {"e", LINE_SAME, 4, 0, 4, 0, 3, 0}, {"f", LINE_FILE, 5, 0, 0, 5, 6, 3}};
  // The fields copies, like, origin and likeOrigin count from 1, with 0 for none, while step
  // counts from 0. For e, copies is 4 (d), and following d to c gives origin 3. For f, like is 5
  // (e), and so likeOrigin is 3 as well.
  ASSERT_EQ(s->outputs.size(), outputs.size());
  for (size_t k = 0; k < outputs.size(); ++k) {
    const RuntimeScript::Output &o = s->outputs[k];
    EXPECT_EQ(std::make_tuple(o.name, o.kind, o.step, o.length, o.copies, o.like, o.origin, o.likeOrigin),
              outputs[k])
        << k;
  }
}

TEST(ScriptPlan, OneFullPathRule) {
  // A full path is a drive letter, a colon and a separator, or two separators and then a server
  // name. Either slash will do, also mixed.
  for (const char *full : {"C:\\x", "c:/x", "\\\\srv\\share", "//srv/share", "\\/srv"})
    EXPECT_TRUE(IsFullPathText(full, uint32_t(std::strlen(full)))) << full;
  // "C:x" depends on the drive's current folder and "\x" on the current drive, so neither is full.
  // Two separators need a name after them: nothing or a third separator is not enough, and a digit
  // is no drive letter.
  for (const char *relative : {"C:", "C:x", "\\x", "\\\\", "\\\\\\x", "x\\y", "1:\\x", ""})
    EXPECT_FALSE(IsFullPathText(relative, uint32_t(std::strlen(relative)))) << relative;
  // The same rule must work for wide characters. The length is given in characters without the
  // NUL.
  const wchar_t wide[] = L"D:\\x";
  EXPECT_TRUE(IsFullPathText(wide, 4));
}

TEST(Script, LzmaLines) {
  // An lzma line stands before its member (a like line may come first);
  // a group's in lines add up to its decoded length, also when another
  // lzma line follows the group.
  const std::string good =
      "tarn-script 1\ntarget T\nlzma 10 0x0000ABCD\ngroup 50\nin 3 a\nin 7 b\n"
      "like 1\nlzma 5 0x00000001\nfile 9 c\nlzma 4 0x00000002\npiece 8\nfile 2 d\n";
  auto s = ParseScript(good, "s");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->files.size(), 6u);
  ASSERT_TRUE(s->files[0].lzma);
  // The decoded length of a group is the sum of its files, here 3 + 7. Inside the group the
  // lengths stand in the in lines, so the two can be checked against each other.
  EXPECT_EQ(s->files[0].lzma->decoded, 10u);
  EXPECT_EQ(s->files[0].lzma->crc, 0xABCDu);
  EXPECT_EQ(s->files[3].lzma->decoded, 5u);
  EXPECT_EQ(s->files[3].like, 1u);
  EXPECT_EQ(s->files[4].lzma->crc, 2u);
  // An lzma line holds for the one member after it. This file has none, although the piece before
  // it does.
  EXPECT_FALSE(s->files[5].lzma);
  // The text comes back unchanged, so the writer puts like before lzma and writes the CRC with
  // eight upper-case digits, as in the text above.
  EXPECT_EQ(WriteScript(*s), good);
  // Among these are an lzma line with no member after it, two in a row, one before a copy (which
  // has no data of its own) and one inside a group. The groups have files that add up to 2 or 4
  // bytes where the line says 3, and the sum is checked whatever ends the group.
  for (const char *bad : {"lzma 3 0x1\n", "lzma 3\nfile 3 x\n", "lzma 3 1 2\nfile 3 x\n",
                          "lzma x 1\nfile 3 x\n", "lzma 3 1\nlzma 3 1\nfile 3 x\n",
                          "file 3 x\nlzma 3 1\nsame 1 y\n", "lzma 3 1\ngroup 5\nin 2 x\n",
                          "lzma 3 1\ngroup 5\nin 2 x\nin 2 y\nfile 3 z\n",
                          "lzma 3 1\ngroup 5\nin 2 x\nlzma 1 1\nfile 3 z\n",
                          "group 5\nlzma 3 1\nin 3 x\n"})
    EXPECT_THROW(ParseScript(std::string("tarn-script 1\ntarget T\n") + bad, "s"), ToolError)
        << bad;
}

TEST(PlanPayloads, GroupsPiecesAndCopies) {
  // name, size, same as, similar: small files by extension, then folder; a
  // file that would pass the bound opens the next group; large files in
  // pieces after the groups; copies last; an empty file is never a copy; a
  // file is "like" the first similar one written before it (~output).
  std::vector<PayloadShape> in = {
      {"b\\x.txt", 245, {}, {4}}, {"a\\y.TXT", 245, {}, {}}, {"z.bin", 245, {}, {}},
      {"big", 2500, {}, {8}},     {"a\\x.txt", 245, {}, {0}}, {"dup", 245, 1, {}},
      {"e1", 0, {}, {}},          {"e2", 0, 6, {}},           {"c.txt", 245, {}, {}}};
  // Writes a plan as one short string: "=" gives the output a copy repeats and "~" the output a
  // file is like. Group and piece lines show no name, so their payload is not looked up.
  auto lines = [&](const PayloadPlan &p) {
    std::string got;
    for (const PlannedLine &l : p.lines) {
      got += kScriptLineShapes[l.kind].keyword;
      if (l.kind == LINE_IN || l.kind == LINE_FILE || l.kind == LINE_SAME)
        got += " " + in[l.payload].name;
      if (l.kind == LINE_SAME) got += "=" + std::to_string(l.output);
      if (l.like) got += "~" + std::to_string(l.like);
      got += ";";
    }
    return got;
  };
  // The empty files and four files of 245 bytes make 980. A fifth would make 1225, above 1000, so
  // b\x.txt opens the second group. The outputs are then e1 1, e2 2, z.bin 3, c.txt 4, a\x.txt 5,
  // a\y.TXT 6, b\x.txt 7 and big 8, which gives the ~5, ~4 and =6 expected below.
  PayloadPlan p = PlanPayloads(in, PackSettings{1000, 1000, true, true});
  EXPECT_EQ(lines(p),
            "group;in e1;in e2;in z.bin;in c.txt;in a\\x.txt;in a\\y.TXT;group;in b\\x.txt~5;"
            "file big~4;piece;piece;same dup=6;");
  // Two groups and the three pieces of big. The copy stores no data, so it is no member.
  ASSERT_EQ(p.members.size(), 5u);
  EXPECT_EQ(p.members[0].frameName, "tarn-group-1");
  EXPECT_EQ(p.members[0].slices[4].base, std::nullopt);  // a\x.txt: its like comes later
  // A slice's base is an index into the input, counted from 0, unlike the output number after "~":
  // a\x.txt is payload 4 but output 5.
  EXPECT_EQ(p.members[1].slices[0].base, 4u);
  for (size_t m = 2; m < 5; ++m) EXPECT_EQ(p.members[m].slices[0].base, 8u);  // every piece
  // The 2500 bytes are cut at 1000 and 2000, which leaves 500 for the last piece.
  EXPECT_EQ(p.members[4].slices[0].offset, 2000u);
  EXPECT_EQ(p.members[4].slices[0].length, 500u);
  EXPECT_EQ(lines(PlanPayloads(in, PackSettings{1000, 1000, true, false})).find('~'),
            std::string::npos);
  // LZMA's rule: every file below the group bound joins a group (here
  // the 600-byte one, which stands alone under the quarter rule; under
  // LZMA's, the first group holds a quarter of the bound, so s.txt opens
  // the second: see PlanPayloads.LzmaGroupBounds).
  std::vector<PayloadShape> mid = {{"m.bin", 600, {}, {}}, {"s.txt", 100, {}, {}}};
  EXPECT_EQ(PlanPayloads(mid, PackSettings{1000, 1000, true, true}).members.size(), 2u);
  PayloadPlan lz = PlanPayloads(mid, PackSettings{1000, 1000, true, true, 1000});
  ASSERT_EQ(lz.members.size(), 2u);
  // A file that ends up alone in its group is still written as a group here, and not as a plain
  // file.
  for (const PlannedMember &m : lz.members) EXPECT_EQ(m.kind, LINE_GROUP);
  // Without groups, copies and cuts: one member per file, in order.
  PayloadPlan each = PlanPayloads(in, PackSettings{0, 0, false, false});
  // With everything switched off, the duplicate and the two empty files get members of their own
  // too.
  ASSERT_EQ(each.members.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(each.members[i].slices[0].payload, i);
}

TEST(ScriptNameProblem, TheSampleRuntimesRulesForNames) {
  // An empty result means that the name is fine. Names that merely begin like a device, such as
  // COM10 or nul2.txt, are allowed, and so are dots that do not end a part.
  for (const char *good : {"a.txt", "sub\\dir\\b c.dll", "x/y", "nul2.txt", "console.log",
                           "COM10", "..a", "a..b"})
    EXPECT_EQ(ScriptNameProblem(good, true), "") << good;
  // Each part of the name is checked: no empty part, none that ends in a dot or a space, and no
  // device name in any letter case. An extension does not help, nor does a space before it, as in
  // "con .txt".
  for (const char *bad : {"", "\\abs", "a\\\\b", "a\\", ".", "..", "a\\..\\b", "a.",
                          "a \\b", "C:x", "a*b", "a?b", "a\"b", "a<b", "a|b", "NUL",
                          "x\\nul.txt", "Com1.log", "lpt9", "CONOUT$", "con .txt", "tab\there"})
    EXPECT_NE(ScriptNameProblem(bad, true), "") << bad;
  // With false the name must be a single part, as for volumes, so the separator alone makes it
  // wrong.
  EXPECT_NE(ScriptNameProblem("a\\b", false), "");
  EXPECT_EQ(ScriptNameProblem("setup.w02", false), "");
}

TEST(FolderClashProblem, AFileNamedAsAnotherPayloadsFolder) {
  struct Case {
    std::vector<std::string> names;
    bool clash;
  } cases[] = {
      {{"a", "a\\b"}, true},
      {{"a\\b", "a"}, true},                               // the file after the folder's content
      {{"a\\b", "x", "a\\b\\c"}, true},                    // a deeper folder, apart in the list
      {{"Docs", "docs\\x"}, true},                         // Windows folds ASCII case
      {{"a", "a/b"}, true},                                // both separators
      {{"a", ".\\a\\b"}, true},                            // "." parts dropped, as extract does
      {{"a", "a.b\\c", "a b\\c", "a!\\c", "a\\c"}, true},  // names that sort near
      {{"a", "ab\\c", "a.txt"}, false},
      {{"a\\b", "a\\c", "b\\a"}, false},
      {{"a", "a"}, false},  // the same file twice is no folder
      {{}, false},
  };
  // In the case with names that sort near, the space, "!" and "." come before both separators in
  // byte order. A plain sort would put those names between "a" and "a\c", so comparing neighbours
  // alone would miss the clash.
  for (const Case &c : cases) {
    std::string why = FolderClashProblem(c.names);
    std::string list;
    for (const std::string &n : c.names) list += n + " ";
    EXPECT_EQ(!why.empty(), c.clash) << list << why;
  }
  // The message counts payloads from 1 and shows the name as it was given, although the comparison
  // ignores case.
  EXPECT_EQ(FolderClashProblem({"x", "a", "A\\b"}),
            "payload 3 \"A\\b\" needs \"a\" as a folder, but payload 2 is a file of that name");
}

TEST(EscapeInvalidUtf8, KeepsWellFormedTextAndEscapesStrayBytes) {
  struct Case {
    const char *text, *shown;
    bool escaped;
  } cases[] = {
      {"Title here", "Title here", false},
      {"Gr\xC3\xB6\xC3\x9F \xE2\x80\x93 \xF0\x9F\x98\x80", nullptr, false},  // ö ß – 😀
      {"caf\xE9", "caf\\xE9", true},                                         // Windows-1252 e acute
      {"\xE2\x82", "\\xE2\\x82", true},                                      // a sequence cut short
      {"\xC0\xAF", "\\xC0\\xAF", true},                                      // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", true},                             // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", true},                    // past U+10FFFF
      {"\x80x\xFF", "\\x80x\\xFF", true},
      {"a\\xE9", "a\\xE9", false},  // a backslash of its own is kept
  };
  for (const Case &c : cases) {
    // Starts with the opposite of the expected value, so the check fails if the function leaves
    // the flag untouched in either case.
    bool escaped = !c.escaped;
    // A null shown text means that the input must come back unchanged.
    EXPECT_EQ(EscapeInvalidUtf8(c.text, &escaped), c.shown ? c.shown : c.text) << c.text;
    // The flag is needed beside the text: the stray byte E9 after "caf" is shown as a backslash
    // and xE9, and a text that really holds those four characters looks the same. Only the flag
    // tells them apart.
    EXPECT_EQ(escaped, c.escaped) << c.text;
  }
}

TEST(SafeOutputPath, RefusesNamesThatLeaveTheFolder) {
  // Both separators part the name, whatever system the tool runs on.
  EXPECT_EQ(SafeOutputPath("a\\b/c.txt", "p"), fs::path("a/b/c.txt"));
  // Parts that are "." or empty are dropped, so a doubled separator does no harm.
  EXPECT_EQ(SafeOutputPath(".\\a\\\\b", "p"), fs::path("a/b"));
  EXPECT_EQ(SafeOutputPath("..a\\b..", "p"), fs::path("..a/b.."));
  // A ".." part is refused even where the path would stay inside, as in "a\..\b". A colon is
  // refused anywhere, and a name of which nothing is left after dropping "." is refused as well.
  for (const char *bad : {"", "/etc/passwd", "\\x", "..", "a/../../b", "a\\..\\b", "C:x",
                          "c:\\x", "a:b", ".", "./"})
    EXPECT_THROW(SafeOutputPath(bad, "p"), ToolError) << bad;
  // A part may have the 255 bytes a file name can have, not one more.
  EXPECT_EQ(SafeOutputPath("d\\" + std::string(255, 'n'), "p"),
            fs::path("d") / std::string(255, 'n'));
  // The limit holds for folder parts too, not just for the file name at the end.
  EXPECT_THROW(SafeOutputPath(std::string(256, 'n') + "\\x", "p"), ToolError);
}

TEST(Header, SerializesAndParsesEveryField) {
  PackageHeader h;
  // The four bytes differ, so a wrong byte order would show. The gradient below includes both ends
  // of the signed 16-bit range, and each entry of sizes has a value of its own, so swapped entries
  // would show too.
  h.flags = 0xDEADBEEF;
  h.gradient = {1, -2, 3, -32768, 32767, 0};
  h.extra = {9, 8, 7, 6, 5, 4, 3, 2};
  for (int i = 0; i < 16; ++i) h.sizes[i] = 0x01010101u * uint32_t(i);
  h.charSet = 2;
  h.pointSize = 99;
  h.text = MakeTextBlock("Face", "Title", "Message", 0);
  Bytes b = SerializeHeader(h);
  ASSERT_EQ(b.size(), TARN_HEADER_FIXED_SIZE + h.text.size());
  // The length of the text is kept in the single byte at offset 91, which is why a text block can
  // have at most 255 bytes.
  EXPECT_EQ(b[91], h.text.size());
  PackageHeader r = ParseHeader(b.data(), b.size(), "p");
  EXPECT_EQ(r.flags, h.flags);
  EXPECT_EQ(r.gradient, h.gradient);
  EXPECT_EQ(r.extra, h.extra);
  EXPECT_EQ(r.sizes, h.sizes);
  EXPECT_EQ(r.charSet, 2);
  EXPECT_EQ(r.pointSize, 99);
  auto parts = SplitTextBlock(r.text);
  EXPECT_EQ(parts[0], "Face");
  EXPECT_EQ(parts[1], "Title");
  EXPECT_EQ(parts[2], "Message");
  EXPECT_THROW(ParseHeader(b.data(), b.size() - 1, "p"), ToolError);  // text cut off
  // These 91 bytes end just before the length byte.
  EXPECT_THROW(ParseHeader(b.data(), 91, "p"), ToolError);
  // Changing the first byte alone must be enough for the header to be refused.
  b[0] = 1;
  EXPECT_THROW(ParseHeader(b.data(), b.size(), "p"), ToolError);
  // The three strings and their NULs make 250 + 1 + 1 + 3 = 255 bytes, the most the length byte
  // can hold. One more letter is refused.
  EXPECT_EQ(MakeTextBlock(std::string(250, 'f'), "t", "m", 0).size(), 255u);
  EXPECT_THROW(MakeTextBlock(std::string(251, 'f'), "t", "m", 0), ToolError);
  // A NUL inside a string would be read as its end and shift the strings after it, so it is
  // refused. The length 3 is given because the literal would otherwise stop at the NUL.
  EXPECT_THROW(MakeTextBlock(std::string("a\0b", 3), "", "", 0), ToolError);
  // A block without any NUL is taken as the first string, and the missing ones come back empty.
  auto missing = SplitTextBlock(std::string("only", 4));
  EXPECT_EQ(missing[0], "only");
  EXPECT_EQ(missing[2], "");
}

TEST(Compression, StoredBlocksAndBothCompressorsDecodeWithZlib) {
  // The sizes lie around the limit of a stored deflate block, 65535 bytes: nothing, one byte,
  // exactly one full block, one byte more, and three blocks.
  for (size_t n : {0u, 1u, 65535u, 65536u, 140000u}) {
    Bytes input(n);
    for (size_t i = 0; i < n; ++i) input[i] = uint8_t((i * 2654435761u) >> 13);
    Bytes stored = StoredDeflate(input);
    // Each stored block adds 5 bytes. For 65536 bytes the rounding gives 131070 / 65535 = 2 blocks
    // and 65546 bytes; 140000 bytes take 3 blocks. Empty input still needs one block to end the
    // stream, so it gives 5 bytes.
    EXPECT_EQ(stored.size(), n + 5 * (n ? (n + 65534) / 65535 : 1));
    for (Compressor c : {Compressor::Libdeflate, Compressor::Zlib})
      for (int level : {0, 1, 9}) {
        Bytes packed = DeflateMember(input, {c, level});
        // Compressing may not make a member larger than storing it would, at any level and also
        // for empty input.
        EXPECT_LE(packed.size(), stored.size());
        for (const Bytes *stream : {&stored, &packed}) {
          // The spare byte lets a stream that decodes to too much show up in total_out, and it
          // keeps the buffer from being empty when n is 0.
          Bytes out(n + 1);
          z_stream z{};
          // Negative window bits make zlib read raw deflate data without a zlib header or
          // checksum; 15 is the largest window.
          ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
          z.next_in = const_cast<Bytef *>(stream->data());
          z.avail_in = uInt(stream->size());
          z.next_out = out.data();
          z.avail_out = uInt(out.size());
          // All input and enough room are given at once, so one call must reach the end of the
          // stream. A stream without a final block would not return Z_STREAM_END.
          EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << n;
          EXPECT_EQ(z.total_out, n);
          // No input may be left over: bytes after the final block would mean that the stream is
          // longer than its data.
          EXPECT_EQ(z.avail_in, 0u);
          inflateEnd(&z);
          out.resize(n);
          EXPECT_EQ(out, input);
        }
      }
  }
}

}  // namespace

// If the volume name in the script begins with the package's stem or whole name, it is the one
// candidate. Otherwise the package seems renamed, and its own stem with the volume's extension is
// tried first: App-1.0.exe with setup.w02 gives App-1.0.w02 and then setup.w02. The candidates lie
// in the package's folder.
TEST(VolumeCandidates, TheNamesTheSampleRuntimeTries) {
  // package, the script's volume name, the names looked for in order.
  const struct {
    const char *package, *script;
    std::vector<std::string> names;
  } kCases[] = {
      {"d/setup.exe", "setup.w02", {"d/setup.w02"}},
      {"d/SETUP.EXE", "setup.w02", {"d/setup.w02"}},             // names compared as Windows does
      {"d/setup.exe", "setup.exe.w02", {"d/setup.exe.w02"}},     // the script's stem is the package's name
      {"d/App-1.0.exe", "setup.w02", {"d/App-1.0.w02", "d/setup.w02"}},  // renamed with its volumes
      {"d/App", "setup.w03", {"d/App.w03", "d/setup.w03"}},
      {"d/App.exe", "volume", {"d/volume"}},                     // no extension to carry over
  };
  for (const auto &c : kCases) {
    std::vector<std::string> got;
    for (const fs::path &p : VolumeCandidates(c.package, c.script)) got.push_back(p.string());
    // Compares the whole list, so the order and the absence of further candidates are checked too.
    EXPECT_EQ(got, c.names) << c.package << " " << c.script;
  }
}
