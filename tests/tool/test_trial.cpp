// The parts of `tarn try` that need no Wine: Wine's registry files, the
// file-tree comparison over hard-linked clones, the batch line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tools/trial/snapshot.h"
#include "tools/trial/trial.h"

namespace tarn::trial {
namespace {

// The C++ literals double each backslash, so a key written here with four has two in the file and
// must come out with one. Keys are stored under the prefix passed in, here HKCU.
TEST(TrialRegistry, ParsesWinesRegistryFiles) {
  const std::string text =
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "\n"
      "#arch=win32\n"
      "\n"
      "[Software\\\\Tarn Test] 1798885753\n"
      "#time=1dd9aa41cbb85b6\n"
      "@=\"the default\"\n"
      "\"plain\"=\"a \\\"quoted\\\" word\\\\path\"\n"
      "\"count\"=dword:0000002a\n"
      "\"path\"=str(2):\"%ProgramFiles%\\\\App\"\n"
      "\"accent\"=\"caf\\x00e9\"\n"
      "\"long\"=hex:01,02,03,\\\n"
      "  04,05\n"
      "\"q\"=hex(b):01,00,00,00,00,00,00,00\n"
      "\n"
      "[Software\\\\Tarn Test\\\\Sub] 1798885753\n"
      "#time=1dd9aa41cbb85b6\n"
      "\"with=sign\"=\"x\"\r\n";
  Registry r;
  ParseRegistryFile(text, "HKCU", r);
  ASSERT_EQ(r.size(), 2u);
  const auto &v = r.at("HKCU\\Software\\Tarn Test");
  // The @ line is the key's default value and is stored under the empty name.
  EXPECT_EQ(v.at(""), (RegistryValue{"REG_SZ", "the default"}));
  EXPECT_EQ(v.at("plain"), (RegistryValue{"REG_SZ", "a \"quoted\" word\\path"}));
  EXPECT_EQ(v.at("count"), (RegistryValue{"REG_DWORD", "0x0000002a"}));
  EXPECT_EQ(v.at("path"), (RegistryValue{"REG_EXPAND_SZ", "%ProgramFiles%\\App"}));
  // Text comes out as UTF-8, so é (U+00E9) is the two bytes C3 A9.
  EXPECT_EQ(v.at("accent"), (RegistryValue{"REG_SZ", "caf\xC3\xA9"}));
  // A backslash at the end of a line continues the data; the join must also drop the next line's
  // indent.
  EXPECT_EQ(v.at("long"), (RegistryValue{"REG_BINARY", "hex:01,02,03,04,05"}));
  // hex(b) names the type, yet the data stays a byte list and is not turned into a number as dword
  // is.
  EXPECT_EQ(v.at("q"), (RegistryValue{"REG_QWORD", "hex:01,00,00,00,00,00,00,00"}));
  // Seven counts the default value and the six named ones, so a #time line must not become a
  // value.
  EXPECT_EQ(v.size(), 7u);
  // The name itself holds an equals sign, so the split has to come after the closing quote. This
  // line also ends in CR LF, and the CR must not reach the data.
  EXPECT_EQ(r.at("HKCU\\Software\\Tarn Test\\Sub").at("with=sign"), (RegistryValue{"REG_SZ", "x"}));
}

TEST(TrialRegistry, DiffNamesEachValueAndSkipsWinesOwnKeys) {
  Registry before, after;
  before["HKCU\\A"]["kept"] = {"REG_SZ", "1"};
  before["HKCU\\A"]["changed"] = {"REG_SZ", "old"};
  before["HKCU\\A"]["retyped"] = {"REG_SZ", "5"};
  before["HKCU\\Gone"]["x"] = {"REG_DWORD", "0x1"};
  after["HKCU\\A"]["kept"] = {"REG_SZ", "1"};
  after["HKCU\\A"]["changed"] = {"REG_SZ", "new"};
  // The same number under another type still counts as a change.
  after["HKCU\\A"]["retyped"] = {"REG_DWORD", "0x00000005"};
  after["HKCU\\New"][""] = {"REG_SZ", "d"};
  // The key goes from one value to none and gains a subkey with a value. Unless the whole branch
  // is skipped, the created and removed counts below would each be 2 instead of 1.
  const std::string wine = "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}";
  before[wine][""] = {"REG_SZ", "Display adapters"};
  after[wine + "\\0000"]["DriverDateData"] = {"REG_BINARY", "hex:01"};
  Changes c;
  DiffRegistry(before, after, c);
  ASSERT_EQ(c.valuesCreated.size(), 1u);
  EXPECT_EQ(c.valuesCreated[0].key, "HKCU\\New");
  EXPECT_EQ(c.valuesCreated[0].name, "");
  ASSERT_EQ(c.valuesChanged.size(), 2u);
  EXPECT_EQ(c.valuesChanged[0].name, "changed");
  EXPECT_EQ(c.valuesChanged[0].dataBefore, "old");
  EXPECT_EQ(c.valuesChanged[0].dataAfter, "new");
  EXPECT_EQ(c.valuesChanged[1].typeAfter, "REG_DWORD");
  ASSERT_EQ(c.valuesRemoved.size(), 1u);
  // A key that disappears is reported through the values it held.
  EXPECT_EQ(c.valuesRemoved[0].key, "HKCU\\Gone");
}

class TrialTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees.
    root_ = fs::temp_directory_path() / ("tarn-trial-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "base" / "dir");
    fs::create_directories(root_ / "clone" / "dir");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Opening truncates an existing file in place, so writing to a hard-linked name alters the other
  // name too. The temporary stream closes at the end of the statement, so the bytes are in the
  // file before any scan.
  void Write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path root_;
};

TEST_F(TrialTree, LinkedCloneChangesAreFoundAndOldContentsComeFromTheOriginal) {
  fs::path base = root_ / "base", clone = root_ / "clone";
  for (const char *name : {"dir/kept", "dir/replaced", "dir/inplace", "dir/removed", "dir/same"}) {
    Write(base / name, std::string("old ") + name);
    fs::create_hard_link(base / name, clone / name);
  }
  // The first scan has to come before the edits below, as it is the only record of the clone's
  // earlier state.
  FileTree before = ScanTree(clone, {});
  // A new file beside the link (a rename over it, as an installer does).
  Write(clone / "dir/replaced.new", "new contents");
  // The rename points the clone's name at the new file, while the base name keeps the old one with
  // its 16 bytes.
  fs::rename(clone / "dir/replaced.new", clone / "dir/replaced");
  {  // written through the link: the base changes too
    // Appending grows the shared file from 15 to 16 bytes under both names, so the base can no
    // longer supply the old contents.
    std::ofstream f(clone / "dir/inplace", std::ios::binary | std::ios::app);
    f << "+";
  }
  fs::remove(clone / "dir/removed");
  // The same bytes again in a new file: no change.
  fs::remove(clone / "dir/same");
  // The name was removed first because writing over the link would have truncated the base's file
  // as well.
  Write(clone / "dir/same", "old dir/same");
  Write(clone / "dir/created", "fresh");
  fs::create_directories(clone / "skipped");
  Write(clone / "skipped/own", "not listed");
  FileTree after = ScanTree(clone, {"skipped"});
  Changes c;
  bool shared = false;
  DiffTrees(before, after, base, "C:", c, shared);
  // One entry only: the temporary replaced.new was renamed away, and skipped/own lies under the
  // excluded directory.
  ASSERT_EQ(c.filesCreated.size(), 1u);
  EXPECT_EQ(c.filesCreated[0].path, "C:\\dir\\created");
  EXPECT_EQ(c.filesCreated[0].shaAfter, FileSha256(clone / "dir/created"));
  EXPECT_EQ(*c.filesCreated[0].sizeAfter, 5u);
  ASSERT_EQ(c.filesChanged.size(), 2u);
  EXPECT_EQ(c.filesChanged[0].path, "C:\\dir\\inplace");
  EXPECT_EQ(c.filesChanged[0].shaBefore, "");  // its old bytes are gone
  EXPECT_EQ(c.filesChanged[1].path, "C:\\dir\\replaced");
  EXPECT_EQ(c.filesChanged[1].shaBefore, FileSha256(base / "dir/replaced"));
  // "old dir/replaced" is 16 bytes and "new contents" is 12.
  EXPECT_EQ(*c.filesChanged[1].sizeBefore, 16u);
  EXPECT_EQ(*c.filesChanged[1].sizeAfter, 12u);
  ASSERT_EQ(c.filesRemoved.size(), 1u);
  EXPECT_EQ(c.filesRemoved[0].path, "C:\\dir\\removed");
  EXPECT_EQ(c.filesRemoved[0].shaBefore, FileSha256(base / "dir/removed"));
  // Set because of dir/inplace alone; the replaced, removed and recreated files left the base
  // untouched.
  EXPECT_TRUE(shared);
}

// Files that are still linked but unmodified must not raise the shared flag: it reports a write
// through a link, not the link itself.
TEST_F(TrialTree, NoChangeNoSharedWrite) {
  Write(root_ / "base" / "dir" / "a", "a");
  fs::create_hard_link(root_ / "base" / "dir" / "a", root_ / "clone" / "dir" / "a");
  FileTree before = ScanTree(root_ / "clone", {}), after = ScanTree(root_ / "clone", {});
  Changes c;
  bool shared = false;
  DiffTrees(before, after, root_ / "base", "C:", c, shared);
  EXPECT_TRUE(c.filesCreated.empty() && c.filesChanged.empty() && c.filesRemoved.empty());
  EXPECT_FALSE(shared);
}

// Outside quotes, the characters cmd treats as operators get a caret; inside quotes they stay. A
// percent sign is doubled in both places, since a batch file expands it even within quotes. An
// argument with a space, such as /D=C:\My App, gains no quotes.
TEST(TrialBatch, SwitchesReachThePackageAsGiven) {
  struct Case {
    std::vector<std::string> switches;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"/S"}, " /S"},
      {{"/S", "/D=C:\\My App"}, " /S /D=C:\\My App"},
      {{"/D=\"C:\\A&B (x86)\""}, " /D=\"C:\\A&B (x86)\""},  // quoted: left as it is
      {{"a&b", "(c)", "x|y", "<in>", "^"}, " a^&b ^(c^) x^|y ^<in^> ^^"},
      {{"100%", "\"50%\""}, " 100%% \"50%%\""},
  };
  // The empty pair of quotes is the window title: start takes a first quoted argument as the
  // title, so without it the package path would be used up as one.
  for (const auto &c : cases)
    EXPECT_EQ(BatchStartLine("C:\\t\\setup.exe", c.switches), "@start \"\" /wait \"C:\\t\\setup.exe\"" + c.tail);
}

}  // namespace
}  // namespace tarn::trial
