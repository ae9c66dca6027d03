// The pure rules of the stub's resources in a package: the execution level
// chosen from the target, version numbers, the PE checksum, and a resource
// tree written and read back.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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
  // Each number takes 16 bits, the first one highest, and numbers left out count as zero.
  EXPECT_EQ(ParseVersionNumbers("1"), 0x0001000000000000ull);
  EXPECT_EQ(ParseVersionNumbers("1.2"), 0x0001000200000000ull);
  EXPECT_EQ(ParseVersionNumbers("1.2.3.4"), 0x0001000200030004ull);
  EXPECT_EQ(ParseVersionNumbers("65535.0.0.65535"), 0xFFFF00000000FFFFull);
  // 65536 is one more than 16 bits hold; it is refused instead of wrapping to 0.
  for (const char *bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.2a", "v1", "-1", "1 2"})
    EXPECT_FALSE(ParseVersionNumbers(bad)) << bad;
}

TEST(PeChecksum, PiecesOfAnySizeGiveTheWholeFilesSum) {
  Bytes data(1001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  PeChecksum whole;
  whole.Add(data.data(), data.size());
  // Cuts of 1 and 3 split a 16-bit word between two calls, so the odd byte must be carried over to
  // the next Add. The data's own odd length leaves a last byte without a partner.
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
  // 92 is the 40 bytes of lengths, key and padding plus the 52 of the fixed part; the reads below
  // need them to exist.
  ASSERT_GE(b.size(), 92u);
  EXPECT_EQ(Get16(&b[0]), b.size());
  EXPECT_EQ(Get16(&b[2]), 52u);  // VS_FIXEDFILEINFO
  EXPECT_EQ(Get32(&b[40]), 0xFEEF04BDu);
  EXPECT_EQ(Get32(&b[48]), 0x00010002u);  // file version 1.2 ...
  EXPECT_EQ(Get32(&b[52]), 0x00030004u);  // ... .3.4
  EXPECT_EQ(Get32(&b[56]), 0u);           // product version not given: 0.0.0.0
  // Looks for the UTF-16 bytes of a key anywhere in the block, without walking its structure.
  auto has = [&](const std::u16string &text) {
    Bytes needle;
    for (char16_t c : text) Append16(needle, uint16_t(c));
    return std::search(b.begin(), b.end(), needle.begin(), needle.end()) != b.end();
  };
  EXPECT_TRUE(has(u"ProductName"));
  EXPECT_TRUE(has(u"FileVersion"));
  EXPECT_FALSE(has(u"CompanyName"));
  EXPECT_FALSE(has(u"ProductVersion"));
  // A lone 0xE9 at the end of the text is not UTF-8, so the block is refused rather than written
  // with a wrong character.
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
  // A directory has a 16-byte head with its count of numbered entries at 14, then 8 bytes per
  // entry: the id, then an offset. Hence ids at 16, 24 and 32.
  EXPECT_EQ(Get32(&tree[16]), 3u);
  EXPECT_EQ(Get32(&tree[24]), 14u);
  EXPECT_EQ(Get32(&tree[32]), 24u);
  // The icon type's two names, ascending, down to their data.
  uint32_t icons = Get32(&tree[20]) & 0x7FFFFFFF;
  ASSERT_EQ(Get16(&tree[icons + 14]), 2u);
  EXPECT_EQ(Get32(&tree[icons + 16]), 1u);
  // The top bit of an offset marks a further directory and is masked off to follow it. The
  // language level is the last, so its offset is used unmasked and leads to the data entry.
  uint32_t languages = Get32(&tree[icons + 20]) & 0x7FFFFFFF;
  uint32_t entry = Get32(&tree[languages + 20]);
  // Data entries hold addresses in the loaded image, while directory offsets count from the start
  // of the tree; taking rva away gives an index into tree.
  uint32_t at = Get32(&tree[entry]) - rva;
  EXPECT_EQ(at % 4, 0u);
  EXPECT_EQ(Get32(&tree[entry + 4]), 2u);
  // 4 and 5 belong to name 1, which was passed in after name 2: the data follows its sorted entry.
  EXPECT_EQ(tree[at], 4);
  EXPECT_EQ(tree[at + 1], 5);
}

// A PNG read back as RGBA rows through libpng's simplified reader.
Bytes ReadPng(const Bytes &png, uint32_t *pWidth, uint32_t *pHeight, png_byte *pColourType) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  *pColourType = png.size() > 25 ? png[25] : 0;  // IHDR's colour type
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  *pWidth = image.width;
  *pHeight = image.height;
  return rgba;
}

// The largest difference of alpha, or of colour weighted by alpha.
int WorstDifference(const Bytes &a, const Bytes &b) {
  int worst = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    worst = std::max(worst, std::abs(a[i + 3] - b[i + 3]));
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[i + k] - b[i + k]) * a[i + 3] / 255);
  }
  return worst;
}

TEST(PalettePng, FewColoursExactlyAndGradientsWithinTheBound) {
  // (what, size, pixel at x, y as RGBA, how far the palette may stray)
  struct Case {
    const char *what;
    uint32_t n;
    uint32_t (*pixel)(uint32_t x, uint32_t y, uint32_t n);
    int bound;
  };
  const Case cases[] = {
      {"four flat colours, a transparent corner", 32,
       [](uint32_t x, uint32_t y, uint32_t) -> uint32_t {
         return x < 4 && y < 4 ? 0 : x < 16 ? 0xFF2040C0u : y < 16 ? 0xFFF0A020u : 0x80FFFFFFu;
       },
       0},
      {"a soft-edged gradient disc (over 256 colours)", 32,
       [](uint32_t x, uint32_t y, uint32_t n) -> uint32_t {
         double c = (n - 1) / 2.0, d = std::hypot(x - c, y - c);
         double a = std::max(0.0, std::min(1.0, n / 2.0 - d));
         uint32_t t = (x + y) * 255 / (2 * (n - 1));
         return uint32_t(a * 255 + 0.5) << 24 | (255 - t) << 16 | (90 + t / 3) << 8 | t;
       },
       8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes rgba;
    for (uint32_t y = 0; y < c.n; ++y)
      for (uint32_t x = 0; x < c.n; ++x) {
        uint32_t p = c.pixel(x, y, c.n);
        for (int k = 0; k < 4; ++k) rgba.push_back(uint8_t(p >> (8 * k)));
      }
    Bytes png = EncodePalettePng(c.n, c.n, rgba);
    ASSERT_FALSE(png.empty());
    uint32_t w = 0, h = 0;
    png_byte colourType = 0;
    Bytes back = ReadPng(png, &w, &h, &colourType);
    EXPECT_EQ(colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(w, c.n);
    EXPECT_EQ(h, c.n);
    ASSERT_EQ(back.size(), rgba.size());
    EXPECT_LE(WorstDifference(rgba, back), c.bound);
  }
}

TEST(PalettePng, NoneWhenTheColoursWouldStrayTooFar) {
  // Noise in every channel: no palette of 256 keeps every pixel within 8.
  Bytes rgba(64 * 64 * 4);
  uint32_t seed = 12345;
  for (auto &b : rgba) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  EXPECT_TRUE(EncodePalettePng(64, 64, rgba).empty());
}

}  // namespace
}  // namespace tarn
