// The pure rules of the stub's resources in a package: the execution level
// chosen from the target, version numbers, the PE checksum, and a resource
// tree written and read back.
#include <gtest/gtest.h>

#include "tools/pe/stub_resources.h"

namespace tarn {
namespace {

TEST(ChooseExecutionLevel, ProtectedFoldersNeedAdministrators) {
  struct Case {
    const char *target;  // nullptr: no sample-runtime target
    const char *level;
  };
  const Case cases[] = {
      {"C:\\Program Files\\App", "requireAdministrator"},
      {"c:\\program files (x86)\\App", "requireAdministrator"},
      {"D:\\Program Files", "requireAdministrator"},
      {"C:/Windows/System32/app", "requireAdministrator"},
      {"%ProgramFiles%\\App", "requireAdministrator"},
      {"%PROGRAMFILES(X86)%\\App", "requireAdministrator"},
      {"%ProgramW6432%\\App", "requireAdministrator"},
      {"%SystemRoot%\\Fonts", "requireAdministrator"},
      {"%windir%", "requireAdministrator"},
      {"%CommonProgramFiles%\\Shared", "requireAdministrator"},
      {"%SystemDrive%\\Program Files\\App", "requireAdministrator"},
      {"C:\\Program Files Extra\\App", "asInvoker"},
      {"C:\\Windowsish", "asInvoker"},
      {"C:\\Apps\\Program Files", "asInvoker"},
      {"%LOCALAPPDATA%\\Programs\\App", "asInvoker"},
      {"%ProgramFilesX%\\App", "asInvoker"},
      {"\\\\server\\share\\Program Files", "asInvoker"},
      {"C:\\Users\\Me\\App", "asInvoker"},
      // Other spellings of the same folders: short names, the long-path
      // prefix, "." and "..", trailing dots and blanks Windows drops.
      {"C:\\PROGRA~1\\App", "requireAdministrator"},
      {"c:\\progra~2\\App", "requireAdministrator"},
      {"\\\\?\\C:\\Program Files\\App", "requireAdministrator"},
      {"\\\\.\\C:\\Windows\\App", "requireAdministrator"},
      {"C:\\Users\\Public\\..\\..\\Program Files\\App", "requireAdministrator"},
      {"C:\\Apps\\..\\Windows", "requireAdministrator"},
      {"C:\\.\\Program Files\\App", "requireAdministrator"},
      {"C:\\\\Program Files\\App", "requireAdministrator"},
      {"C:\\Program Files. \\App", "requireAdministrator"},
      {"C:\\..\\..\\Program Files", "requireAdministrator"},
      {"%SystemDrive%\\Temp\\..\\Windows", "requireAdministrator"},
      {"C:\\Program Files\\..\\Apps", "asInvoker"},
      {"C:\\PROGRA~X\\App", "asInvoker"},
      {"\\\\?\\UNC\\server\\share\\Program Files", "asInvoker"},
      {"\\\\server\\share\\..\\Program Files", "asInvoker"},
      {nullptr, "asInvoker"},
  };
  for (const Case &c : cases) {
    std::string why;
    auto target = c.target ? std::optional<std::string>(c.target) : std::nullopt;
    EXPECT_EQ(ChooseExecutionLevel(target, why), c.level) << (c.target ? c.target : "(none)");
    EXPECT_FALSE(why.empty());
  }
}

TEST(ParseVersionNumbers, UpToFourDottedNumbers) {
  EXPECT_EQ(ParseVersionNumbers("1"), 0x0001000000000000ull);
  EXPECT_EQ(ParseVersionNumbers("1.2"), 0x0001000200000000ull);
  EXPECT_EQ(ParseVersionNumbers("1.2.3.4"), 0x0001000200030004ull);
  EXPECT_EQ(ParseVersionNumbers("65535.0.0.65535"), 0xFFFF00000000FFFFull);
  for (const char *bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.2a", "v1", "-1", "1 2"})
    EXPECT_FALSE(ParseVersionNumbers(bad)) << bad;
}

TEST(PeChecksum, PiecesOfAnySizeGiveTheWholeFilesSum) {
  Bytes data(1001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  PeChecksum whole;
  whole.Add(data.data(), data.size());
  for (size_t cut : {1, 2, 3, 500, 1000}) {
    PeChecksum parts;
    parts.Add(data.data(), cut);
    parts.Add(data.data() + cut, data.size() - cut);
    EXPECT_EQ(parts.Value(), whole.Value()) << cut;
  }
  // By hand: words 0x0201 and 0x0003 (the odd byte), plus the length 3.
  const uint8_t three[] = {1, 2, 3};
  PeChecksum small;
  small.Add(three, 3);
  EXPECT_EQ(small.Value(), 0x0201u + 0x0003u + 3u);
  // A carry out of 16 bits is added back: 0xFFFF + 0x0002 = 0x0002 (carried), + 4.
  const uint8_t carry[] = {0xFF, 0xFF, 0x02, 0x00};
  PeChecksum folded;
  folded.Add(carry, 4);
  EXPECT_EQ(folded.Value(), 0x0002u + 4u);
}

TEST(VersionBlock, FixedPartAndOnlyTheGivenStrings) {
  VersionFields v;
  v.productName = "App";
  v.fileVersion = "1.2.3.4";
  Bytes b = MakeVersionBlock(v);
  ASSERT_GE(b.size(), 92u);
  EXPECT_EQ(Get16(&b[0]), b.size());
  EXPECT_EQ(Get16(&b[2]), 52u);  // VS_FIXEDFILEINFO
  EXPECT_EQ(Get32(&b[40]), 0xFEEF04BDu);
  EXPECT_EQ(Get32(&b[48]), 0x00010002u);  // file version 1.2 ...
  EXPECT_EQ(Get32(&b[52]), 0x00030004u);  // ... .3.4
  EXPECT_EQ(Get32(&b[56]), 0u);           // product version not given: 0.0.0.0
  auto has = [&](const std::u16string &text) {
    Bytes needle;
    for (char16_t c : text) Append16(needle, uint16_t(c));
    return std::search(b.begin(), b.end(), needle.begin(), needle.end()) != b.end();
  };
  EXPECT_TRUE(has(u"ProductName"));
  EXPECT_TRUE(has(u"FileVersion"));
  EXPECT_FALSE(has(u"CompanyName"));
  EXPECT_FALSE(has(u"ProductVersion"));
  EXPECT_THROW(MakeVersionBlock(VersionFields{std::string("caf\xE9"), {}, {}, {}, {}, {}}),
               ToolError);
}

TEST(Resources, SerializedTreeIsSortedAndPointsAtItsData) {
  std::vector<Resource> in = {{24, 1, 1033, Bytes{'m'}, 0},
                              {3, 2, 1033, Bytes{1, 2, 3}, 0},
                              {3, 1, 1033, Bytes{4, 5}, 0},
                              {14, 108, 1033, Bytes(20, 7), 0}};
  const uint32_t rva = 0x5000;
  Bytes tree = SerializeResources(in, rva);
  // Root: three types, ascending.
  ASSERT_EQ(Get16(&tree[14]), 3u);
  EXPECT_EQ(Get32(&tree[16]), 3u);
  EXPECT_EQ(Get32(&tree[24]), 14u);
  EXPECT_EQ(Get32(&tree[32]), 24u);
  // The icon type's two names, ascending, down to their data.
  uint32_t icons = Get32(&tree[20]) & 0x7FFFFFFF;
  ASSERT_EQ(Get16(&tree[icons + 14]), 2u);
  EXPECT_EQ(Get32(&tree[icons + 16]), 1u);
  uint32_t languages = Get32(&tree[icons + 20]) & 0x7FFFFFFF;
  uint32_t entry = Get32(&tree[languages + 20]);
  uint32_t at = Get32(&tree[entry]) - rva;
  EXPECT_EQ(at % 4, 0u);
  EXPECT_EQ(Get32(&tree[entry + 4]), 2u);
  EXPECT_EQ(tree[at], 4);
  EXPECT_EQ(tree[at + 1], 5);
}

}  // namespace
}  // namespace tarn
