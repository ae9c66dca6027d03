// Manifest documents: the nearest known key for a misspelt one, and the
// places TOML gives every key and array element.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tools/cli/manifest_document.h"

using namespace tarn;

namespace {

TEST(NearestKey, SuggestsOnlyWhatLooksLikeAMisspelling) {
  const std::vector<std::string> known = {"title", "message", "target", "window_mode", "splash"};
  struct Case {
    // An empty nearest means no suggestion, as for "compression" and "x", which are close to no
    // known key.
    const char *key, *nearest;
  } cases[] = {
      {"titel", "title"},         {"Title", "title"},   {"mesage", "message"},
      {"windowmode", "window_mode"}, {"splashes", "splash"}, {"compression", ""},
      {"x", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(NearestKey(c.key, known), c.nearest) << c.key;
}

TEST(ManifestDocument, TomlKeysKeepTheirPlaces) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char dir[] = "/tmp/tarn-manifest-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  fs::path file = fs::path(dir) / "m.toml";
  // The temporary stream closes at the end of this statement, so the text is written out before it
  // is read back.
  std::ofstream(file) << "title = 'T'\n\n[flags]\n  caption = true\npayloads = 1\n"
                         "[font]\nlist = [1,\n  2]\n";
  ManifestDocument doc = ReadManifestDocument(file);
  EXPECT_EQ(doc.At("title"), file.string() + ":1:1");
  EXPECT_EQ(doc.At("flags.caption"), file.string() + ":4:3");
  EXPECT_EQ(doc.At("flags.payloads"), file.string() + ":5:1");  // still inside [flags]
  EXPECT_EQ(doc.At("font.list[1]"), file.string() + ":8:3");
  EXPECT_EQ(doc.At("nowhere"), file.string());
  EXPECT_EQ(doc.root["flags"]["caption"], true);
  EXPECT_EQ(doc.root["font"]["list"][1], 2);
  fs::remove_all(dir);
}

}  // namespace
