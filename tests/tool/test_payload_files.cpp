// Payload entries that name folders and patterns, expanded over a small
// tree; names that would be one file on Windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tools/build/payload_files.h"

using namespace tarn;

namespace {

using List = std::vector<std::string>;

// The literal is split after \x9C because a hex escape takes in every hex digit that follows, and
// the "be" of "bersicht" are two of them.
const char *kUmlauts =
    "\xC3\x84nderungen \xE2\x80\x93 \xC3\x9C"
    "bersicht.txt";

// Each test gets a fresh tree under its own temporary folder, so tests can run side by side and
// none sees another's files.
class PayloadTree : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    char pattern[] = "/tmp/tarn-payloads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // Made out of order: the expansion must not follow the file system.
    for (const std::string &name :
         List{"app/readme.txt", "app/docs/guide.txt", std::string("app/docs/") + kUmlauts,
              "app/bin/lib.dll", "app/bin/app.exe", "app/.hidden/secret.txt", "app/.config",
              "sub/deep/c.txt", "sub/b.md", "sub/a.txt", "single.txt"}) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << name;
    }
    fs::create_directories(root / "app" / "empty");
    // A link to a folder: the files of sub must not turn up in the names expanded from app, and
    // the link must be reported in a note.
    fs::create_symlink(root / "sub", root / "app" / "linked");
    fs::create_symlink(root / "single.txt", root / "sub" / "deep" / "link.txt");
  }
  void TearDown() override { fs::remove_all(root); }

  // Expands one entry against root and returns the payload names in the order the expansion gave
  // them. The "--payload " label passed along is what notes and errors are expected to start with.
  // A ToolError goes through to the caller.
  std::vector<std::string> Names(const std::string &pattern, std::optional<std::string> name = {},
                                 std::vector<std::string> *pNotes = nullptr) {
    std::vector<std::string> out;
    for (const PayloadSpec &p :
         ExpandPayloadEntry({pattern, name, root, "--payload " + pattern}, pNotes)) {
      out.push_back(p.name);
      EXPECT_TRUE(fs::is_regular_file(p.file)) << p.file;
    }
    return out;
  }
};

TEST_F(PayloadTree, FilesFoldersAndPatterns) {
  const std::string umlauts = std::string("docs\\") + kUmlauts;
  struct Case {
    std::string pattern;
    // Without a value the names come from the tree. A value replaces the name of a single file,
    // but becomes the leading folder for a folder or pattern: "text" turns a.txt into text\a.txt.
    std::optional<std::string> name;
    List names;
  } cases[] = {
      {"single.txt", {}, {"single.txt"}},
      {"single.txt", "docs\\one.txt", {"docs\\one.txt"}},
      // A folder: its whole tree, dot files too, named from inside it.
      {"app",
       {},
       {".config", ".hidden\\secret.txt", "bin\\app.exe", "bin\\lib.dll", "docs\\guide.txt",
        umlauts, "readme.txt"}},
      {"app/",
       "My App",
       {"My App\\.config", "My App\\.hidden\\secret.txt", "My App\\bin\\app.exe",
        "My App\\bin\\lib.dll", "My App\\docs\\guide.txt", "My App\\" + umlauts,
        "My App\\readme.txt"}},
      {"sub", {}, {"a.txt", "b.md", "deep\\c.txt", "deep\\link.txt"}},
      // Patterns: names from below the fixed leading folders; a folder
      // matched gives its tree; "*" and "?" skip dot names.
      {"app/*", {}, {"bin\\app.exe", "bin\\lib.dll", "docs\\guide.txt", umlauts, "readme.txt"}},
      {"app/**/*.txt", {}, {"docs\\guide.txt", umlauts, "readme.txt"}},
      {"app/.*", {}, {".config", ".hidden\\secret.txt"}},
      {"sub/*.txt", {}, {"a.txt"}},
      {"sub/*.txt", "text", {"text\\a.txt"}},
      {"sub/**", {}, {"a.txt", "b.md", "deep\\c.txt", "deep\\link.txt"}},
      {"**/c.txt", {}, {"sub\\deep\\c.txt"}},
      {"s?b/?.txt", {}, {"sub\\a.txt"}},
      {"sub/**/**/c.txt", {}, {"deep\\c.txt"}},  // reached twice, taken once
      {"app/docs/?nderungen*", {}, {kUmlauts}},  // "?" is one character, however many bytes
      {"app/b*/*.dll", {}, {"bin\\lib.dll"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    // Order counts too: the lists are in ascending byte order, which puts the umlaut name,
    // starting with byte C3, after guide.txt.
    EXPECT_EQ(Names(c.pattern, c.name), c.names);
  }
  // An absolute pattern starts at the root, whatever the base.
  EXPECT_EQ(Names((root / "sub").string() + "/*.md"), List{"b.md"});
}

TEST_F(PayloadTree, WhatIsLeftOutIsSaid) {
  std::vector<std::string> notes;
  Names("app", {}, &notes);
  // Fatal on a mismatch, since the lines below index both notes.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("app/empty holds no file: it is not installed"), std::string::npos)
      << notes[0];
  EXPECT_NE(notes[1].find("app/linked is a link to a folder: not followed"), std::string::npos)
      << notes[1];
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(notes[0].rfind("--payload app: ", 0), 0u);
}

// An empty folder within a larger tree only earns a note, but app/empty named as the entry itself
// has nothing to install and must throw.
TEST_F(PayloadTree, NothingFoundIsAnError) {
  struct Case {
    std::string pattern;
    const char *reason;
  } cases[] = {
      {"missing.txt", "/missing.txt not found"},
      {"sub/*.exe", "\"sub/*.exe\" matches no file in"},
      {"nowhere/*.txt", "there is no folder"},
      {"app/empty", "the folder"},
      {"", "names no file"},
  };
  for (const Case &c : cases) {
    try {
      Names(c.pattern);
      // Reached only when nothing was thrown; the loop then goes on to the remaining patterns.
      ADD_FAILURE() << c.pattern << " was accepted";
    } catch (const ToolError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("--payload " + c.pattern + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(PayloadCollisions, NamesThatAreOneFileOnWindows) {
  struct Case {
    List names;
    const char *reason;  // "" when they may stand together
  } cases[] = {
      {{"sub\\A.TXT", "SUB/a.txt"},
       "\"sub\\A.TXT\" (f0) and \"SUB/a.txt\" (f1) are one file on Windows"},
      {{"x.txt", "y.txt", "x.txt"}, "the payload name \"x.txt\" (f0) is given again for f2"},
      {{"\xC3\x84.txt", "\xC3\xA4.txt"}, "are one file on Windows"},
      {{"doc", "DOC\\x.txt"},
       "payload 2 \"DOC\\x.txt\" needs \"doc\" as a folder, but payload 1 is a file"},
      {{"\xC3\x84\\b\\c.txt", "\xC3\xA4\\B"},
       "payload 1 \"\xC3\x84\\b\\c.txt\" needs \"\xC3\xA4\\B\" as a folder"},
      {{"a\\b.txt", "a\\c.txt", "A\\B\\c.txt",
        "stra\xC3\x9F"
        "e",
        "STRASSE"},
       ""},
      {{"ok.txt", "bad\xC9.txt"}, "f1: the payload name is not UTF-8"},
  };
  for (const Case &c : cases) {
    std::vector<PayloadSpec> payloads;
    // The file is a mere label, f0 for the first, which some messages quote. Others count payloads
    // from 1, so "payload 2" is the one labelled f1.
    for (size_t i = 0; i < c.names.size(); ++i)
      payloads.push_back({"f" + std::to_string(i), c.names[i]});
    SCOPED_TRACE(c.names[0] + " / " + c.names[1]);
    // The accepted case shows that a folder may be shared under different case (a and A), and that
    // a sharp s does not equal "SS".
    if (!*c.reason) {
      EXPECT_NO_THROW(CheckPayloadCollisions(payloads));
      continue;
    }
    try {
      CheckPayloadCollisions(payloads);
      ADD_FAILURE() << "accepted";
    } catch (const ToolError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
