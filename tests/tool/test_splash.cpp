// Splash pictures: every BMP variant decoded to the same picture, PNG with
// alpha, and the conversion to what the stub draws (palette or 24 bits,
// the gradient's bands first, quantisation, the size warning, refusals).
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <set>

#include "tools/picture/bitmap.h"
#include "tools/picture/splash.h"

using namespace tarn;

namespace {

constexpr uint32_t kW = 7, kH = 4;  // odd width: every depth pads its rows
const Rgb kColours[8] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                         {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};

// The reference picture: pixel (x, y), y from the top, takes colour
// (x + 3y) mod n, so that a flipped or mirrored picture differs.
unsigned IndexAt(uint32_t x, uint32_t y, unsigned n) { return (x + 3 * y) % n; }

std::vector<Rgb> Expected(unsigned n) {
  std::vector<Rgb> out;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) out.push_back(kColours[IndexAt(x, y, n)]);
  return out;
}

struct BmpLayout {
  uint32_t headerSize = 40;
  uint16_t bits = 24;
  uint32_t compression = 0;
  bool topDown = false;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks;  // red, green, blue[, alpha]
  bool masksAfterHeader = false;
  unsigned tableColours = 0;  // entries of kColours written as the colour table
  Bytes pixels;               // rows in file order, or the compressed stream
};

// A .bmp file as the layout describes it: file header, info header (masks inside it from
// 52 bytes on), masks after it when asked, colour table, pixels.
Bytes MakeBmp(const BmpLayout &s) {
  Bytes f(14, 0);
  f[0] = 'B';
  f[1] = 'M';
  Bytes h(s.headerSize, 0);
  Put32(&h[0], s.headerSize);
  if (s.headerSize == 12) {
    Put16(&h[4], kW);
    Put16(&h[6], kH);
    Put16(&h[8], 1);
    Put16(&h[10], s.bits);
  } else {
    Put32(&h[4], kW);
    Put32(&h[8], s.topDown ? uint32_t(-int32_t(kH)) : kH);
    Put16(&h[12], 1);
    Put16(&h[14], s.bits);
    Put32(&h[16], s.compression);
    Put32(&h[20], uint32_t(s.pixels.size()));
    Put32(&h[32], s.clrUsed);
    for (size_t i = 0; i < s.masks.size() && s.headerSize >= 40 + 4 * (i + 1); ++i)
      if (!s.masksAfterHeader) Put32(&h[40 + 4 * i], s.masks[i]);
  }
  f.insert(f.end(), h.begin(), h.end());
  if (s.masksAfterHeader)
    for (uint32_t m : s.masks) Append32(f, m);
  for (unsigned i = 0; i < s.tableColours; ++i) {
    f.push_back(kColours[i][2]);
    f.push_back(kColours[i][1]);
    f.push_back(kColours[i][0]);
    if (s.headerSize != 12) f.push_back(0x5A);  // the reserved byte is not a colour
  }
  Put32(&f[10], uint32_t(f.size()));
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  Put32(&f[2], uint32_t(f.size()));
  return f;
}

// Rows in file order (bottom row first unless top-down), padded to 32 bits,
// each pixel the `bits`-bit value of value(x, y).
template <typename Fn>
Bytes Rows(unsigned bits, bool topDown, Fn value) {
  const uint32_t stride = (kW * bits + 31) / 32 * 4;
  Bytes out(stride * kH, 0);
  for (uint32_t fileRow = 0; fileRow < kH; ++fileRow) {
    const uint32_t y = topDown ? fileRow : kH - 1 - fileRow;
    uint8_t *row = &out[stride * fileRow];
    for (uint32_t x = 0; x < kW; ++x) {
      uint32_t v = value(x, y);
      if (bits < 8)
        row[x * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
      else
        for (unsigned b = 0; b < bits / 8; ++b) row[x * bits / 8 + b] = uint8_t(v >> (8 * b));
    }
  }
  return out;
}

Bytes IndexRows(unsigned bits, unsigned n, bool topDown = false) {
  return Rows(bits, topDown, [&](uint32_t x, uint32_t y) { return IndexAt(x, y, n); });
}

// Pixels of a colour scaled to `width`-bit channels at the given shifts.
uint32_t Channels(const Rgb &c, int rs, int gs, int bs, unsigned rw, unsigned gw, unsigned bw) {
  return uint32_t(c[0] >> (8 - rw)) << rs | uint32_t(c[1] >> (8 - gw)) << gs |
         uint32_t(c[2] >> (8 - bw)) << bs;
}

Bytes PngFile(uint32_t width, uint32_t height, const Bytes &rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

Bytes ReferenceRgba(unsigned n) {
  Bytes rgba;
  for (const Rgb &c : Expected(n)) rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
  return rgba;
}

// What the stub draws from a packed bitmap, top row first; checks that it
// is the form the stub draws correctly: a 40-byte header, bottom-up,
// uncompressed, 1, 4, 8 or 24 bits, the full colour table, nothing more.
struct Drawn {
  uint32_t width = 0, height = 0, bits = 0;
  std::vector<Rgb> table, pixels;
};

Drawn Draw(const Bytes &dib) {
  Drawn d;
  EXPECT_GE(dib.size(), 40u);
  if (dib.size() < 40) return d;
  EXPECT_EQ(Get32(&dib[0]), 40u);
  d.width = Get32(&dib[4]);
  d.height = Get32(&dib[8]);
  d.bits = Get16(&dib[14]);
  EXPECT_LT(int32_t(d.height), 1 << 20) << "bottom-up rows";
  EXPECT_EQ(Get16(&dib[12]), 1u);
  EXPECT_EQ(Get32(&dib[16]), 0u) << "BI_RGB";
  EXPECT_EQ(Get32(&dib[32]), 0u) << "biClrUsed 0: the table is full";
  EXPECT_TRUE(d.bits == 1 || d.bits == 4 || d.bits == 8 || d.bits == 24) << d.bits;
  const uint32_t entries = d.bits <= 8 ? 1u << d.bits : 0;
  const uint64_t stride = (uint64_t(d.width) * d.bits + 31) / 32 * 4;
  EXPECT_EQ(dib.size(), 40 + 4 * entries + stride * d.height);
  EXPECT_EQ(Get32(&dib[20]), stride * d.height);
  if (dib.size() != 40 + 4 * entries + stride * d.height) return d;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t *q = &dib[40 + 4 * i];
    EXPECT_EQ(q[3], 0) << "reserved byte of entry " << i;
    d.table.push_back({q[2], q[1], q[0]});
  }
  const uint8_t *bits = &dib[40 + 4 * entries];
  for (uint32_t y = 0; y < d.height; ++y) {
    const uint8_t *row = bits + stride * (d.height - 1 - y);
    for (uint32_t x = 0; x < d.width; ++x) {
      if (d.bits == 24) {
        d.pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      } else {
        unsigned v = row[x * d.bits / 8] >> (8 - d.bits - x * d.bits % 8) & ((1u << d.bits) - 1);
        d.pixels.push_back(d.table[v]);
      }
    }
  }
  return d;
}

std::string Describe(const std::vector<Rgb> &pixels) {
  std::string s;
  for (const Rgb &c : pixels)
    s += std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + " ";
  return s;
}

TEST(SplashPicture, EveryBmpVariantDrawsTheSamePicture) {
  // Hand-made run-length streams of the reference picture with 8 colours,
  // each using every kind of run: bytes are (count, value), (0, 0) ends a
  // row, (0, 1) the bitmap, (0, n >= 3) starts n literal pixels padded to
  // 16 bits.  Rows come bottom first: y = 3, 2, 1, 0.
  Bytes rle8, rle4;
  for (int y = 3; y >= 0; --y) {
    // Literal run of the first 3 pixels (3 bytes + 1 pad), then each of the
    // other 4 as an encoded run of one.
    rle8.insert(rle8.end(), {0, 3});
    for (uint32_t x = 0; x < 3; ++x) rle8.push_back(uint8_t(IndexAt(x, uint32_t(y), 8)));
    rle8.push_back(0);
    for (uint32_t x = 3; x < kW; ++x)
      rle8.insert(rle8.end(), {1, uint8_t(IndexAt(x, uint32_t(y), 8))});
    rle8.insert(rle8.end(), {0, 0});
    // RLE4: 5 literal pixels (3 bytes, padded to 4), then one encoded run
    // of 2 alternating pixels.
    auto at = [&](uint32_t x) { return uint8_t(IndexAt(x, uint32_t(y), 8)); };
    rle4.insert(rle4.end(), {0, 5, uint8_t(at(0) << 4 | at(1)), uint8_t(at(2) << 4 | at(3)),
                             uint8_t(at(4) << 4), 0, 2, uint8_t(at(5) << 4 | at(6)), 0, 0});
  }
  rle8.insert(rle8.end(), {0, 1});
  rle4.insert(rle4.end(), {0, 1});

  auto rgb24 = [](bool topDown) {
    return Rows(24, topDown, [](uint32_t x, uint32_t y) {
      const Rgb &c = kColours[IndexAt(x, y, 8)];
      return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    });
  };
  auto rgb32 = [](uint32_t extra, int rs, int gs, int bs) {
    return Rows(32, false, [=](uint32_t x, uint32_t y) {
      return Channels(kColours[IndexAt(x, y, 8)], rs, gs, bs, 8, 8, 8) | extra;
    });
  };
  const Bytes rgb555 = Rows(16, false, [](uint32_t x, uint32_t y) {
    return Channels(kColours[IndexAt(x, y, 8)], 10, 5, 0, 5, 5, 5);
  });
  const Bytes rgb565 = Rows(16, false, [](uint32_t x, uint32_t y) {
    return Channels(kColours[IndexAt(x, y, 8)], 11, 5, 0, 5, 6, 5);
  });
  BmpLayout embedded;
  embedded.bits = 0;
  embedded.compression = 5;  // BI_PNG: a whole PNG file as the pixels
  embedded.pixels = PngFile(kW, kH, ReferenceRgba(8));

  struct Case {
    const char *name;
    BmpLayout layout;
    unsigned colours;  // of the reference picture
    unsigned bits;     // drawn at
  } cases[] = {
      {"1 bit", {40, 1, 0, false, 0, {}, false, 2, IndexRows(1, 2)}, 2, 1},
      {"2 bits become 4", {40, 2, 0, false, 0, {}, false, 4, IndexRows(2, 4)}, 4, 4},
      {"4 bits, 8 colours by biClrUsed", {40, 4, 0, false, 8, {}, false, 8, IndexRows(4, 8)}, 8, 4},
      {"8 bits, top-down", {40, 8, 0, true, 8, {}, false, 8, IndexRows(8, 8, true)}, 8, 8},
      {"RLE8", {40, 8, 1, false, 8, {}, false, 8, rle8}, 8, 8},
      {"RLE4", {40, 4, 2, false, 8, {}, false, 8, rle4}, 8, 4},
      {"core header, 8 bits, 3-byte colours",
       {12, 8, 0, false, 0, {}, false, 8, IndexRows(8, 8)},
       8,
       8},
      {"core header, 24 bits", {12, 24, 0, false, 0, {}, false, 0, rgb24(false)}, 8, 8},
      {"16 bits 5-5-5", {40, 16, 0, false, 0, {}, false, 0, rgb555}, 8, 8},
      {"16 bits 5-6-5 by bit fields",
       {40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F}, true, 0, rgb565},
       8,
       8},
      {"24 bits", {40, 24, 0, false, 0, {}, false, 0, rgb24(false)}, 8, 8},
      {"24 bits, top-down", {40, 24, 0, true, 0, {}, false, 0, rgb24(true)}, 8, 8},
      {"24 bits, 108-byte header", {108, 24, 0, false, 0, {}, false, 0, rgb24(false)}, 8, 8},
      {"32 bits, the fourth byte unused",
       {40, 32, 0, false, 0, {}, false, 0, rgb32(0x5A000000, 16, 8, 0)},
       8,
       8},
      {"32 bits, bit fields in another order",
       {56, 32, 3, false, 0, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, false, 0, rgb32(0, 0, 8, 16)},
       8,
       8},
      // Alpha declared but 0 throughout: an opaque picture, as viewers show it.
      {"32 bits, version 5 header, alpha all 0",
       {124, 32, 3, false, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, 0, rgb32(0, 16, 8, 0)},
       8,
       8},
      {"embedded PNG", embedded, 8, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Splash s = MakeSplash(MakeBmp(c.layout), "t.bmp", {});
    Drawn d = Draw(s.dib);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    EXPECT_EQ(d.bits, c.bits);
    EXPECT_EQ(Describe(d.pixels), Describe(Expected(c.colours)));
    EXPECT_TRUE(s.notes.empty());
  }
}

TEST(SplashPicture, PaletteBmpKeepsItsTableInOrder) {
  // The colours in the file's own order, its reserved bytes cleared, the
  // table filled with black; the pixels unchanged.
  for (unsigned bits : {1u, 4u, 8u}) {
    SCOPED_TRACE(bits);
    const unsigned n = bits == 1 ? 2 : 5;
    BmpLayout layout{40, uint16_t(bits), 0, false, n, {}, false, n, IndexRows(bits, n)};
    Bytes file = MakeBmp(layout);
    Drawn d = Draw(MakeSplash(file, "t.bmp", {}).dib);
    ASSERT_EQ(d.table.size(), 1u << bits);
    for (unsigned i = 0; i < d.table.size(); ++i)
      EXPECT_EQ(d.table[i], (i < n ? kColours[i] : Rgb{0, 0, 0})) << i;
    Bytes dib = MakeSplash(file, "t.bmp", {}).dib;
    EXPECT_TRUE(std::equal(dib.end() - long(layout.pixels.size()), dib.end(), layout.pixels.begin()));
    // And back: a .bmp whose pixel offset points at the same pixels.
    Bytes back = MakeBmpFile(dib);
    EXPECT_EQ(Get32(&back[10]), 14 + 40 + 4 * (1u << bits));
    EXPECT_EQ(Get32(&back[2]), back.size());
  }
}

TEST(SplashPicture, AlphaIsComposedOverTheBackground) {
  // (alpha, background) -> the drawn colour of a red pixel.
  const Rgb background{10, 20, 200};
  Bytes rgba;
  const uint8_t alphas[kW] = {0, 1, 64, 128, 200, 254, 255};
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) rgba.insert(rgba.end(), {255, 0, 0, alphas[x]});
  SplashSettings settings;
  settings.background = background;
  struct Source {
    const char *name;
    Bytes file;
  } sources[] = {
      {"PNG", PngFile(kW, kH, rgba)},
      {"BMP of 32 bits with an alpha mask",
       MakeBmp(
           {40,
            32,
            6,
            false,
            0,
            {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
            true,
            0,
            Rows(32, false,
                 [&](uint32_t x, uint32_t) { return 0xFF0000u | uint32_t(alphas[x]) << 24; })})},
  };
  for (const Source &source : sources) {
    SCOPED_TRACE(source.name);
    Drawn d = Draw(MakeSplash(source.file, "t", settings).dib);
    ASSERT_EQ(d.pixels.size(), kW * kH);
    for (uint32_t x = 0; x < kW; ++x) {
      const unsigned a = alphas[x];
      const Rgb want{uint8_t((255 * a + 10 * (255 - a) + 127) / 255),
                     uint8_t((20 * (255 - a) + 127) / 255), uint8_t((200 * (255 - a) + 127) / 255)};
      EXPECT_EQ(d.pixels[x], want) << "alpha " << a;
      EXPECT_EQ(d.pixels[3 * kW + x], want);
    }
  }
  // Without a background, transparent pixels are black.
  Drawn d = Draw(MakeSplash(PngFile(kW, kH, rgba), "t", {}).dib);
  EXPECT_EQ(d.pixels[0], (Rgb{0, 0, 0}));
}

// A picture of `colours` different colours, w x h.
Bytes ManyColours(uint32_t w, uint32_t h, unsigned colours) {
  Bytes rgba;
  for (uint32_t i = 0; i < w * h; ++i) {
    unsigned c = i % colours;
    rgba.insert(rgba.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8), uint8_t(255 - (c & 0xFF)), 255});
  }
  return PngFile(w, h, rgba);
}

TEST(SplashPicture, PaletteOrTrueColourByTheNumberOfColours) {
  const std::array<int16_t, 6> gradient = {0, 0, 255, 0, 0, -255};
  struct Case {
    unsigned colours;
    bool gradient;
    unsigned bits;
  } cases[] = {
      {1, false, 8},  {256, false, 8}, {257, false, 24}, {1000, false, 24},
      {160, true, 8}, {161, true, 24}, {3, true, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) +
                 (c.gradient ? " colours beside the gradient" : " colours"));
    SplashSettings settings;
    if (c.gradient) settings.gradient = gradient;
    Bytes file = ManyColours(40, 30, c.colours);
    Drawn d = Draw(MakeSplash(file, "t.png", settings).dib);
    EXPECT_EQ(d.bits, c.bits);
    Drawn truth = Draw(MakeSplash(file, "t.png", {}).dib);
    EXPECT_EQ(d.pixels, truth.pixels) << "every colour kept";
    if (c.gradient && c.bits == 8) {
      // The stub paints band i of the background with palette entry i.
      std::vector<Rgb> bands = GradientBandColours(gradient);
      EXPECT_TRUE(std::equal(bands.begin(), bands.end(), d.table.begin()));
    }
  }
}

TEST(SplashPicture, GradientBandColoursAsTheStubComputesThem) {
  auto blue = GradientBandColours({0, 0, 255, 0, 0, -255});
  ASSERT_EQ(blue.size(), 96u);
  EXPECT_EQ(blue[0], (Rgb{0, 0, 255}));
  EXPECT_EQ(blue[1], (Rgb{0, 0, 253}));  // 255 + (-255 / 95): truncated toward zero
  EXPECT_EQ(blue[95], (Rgb{0, 0, 0}));
  auto clamped = GradientBandColours({0, 200, 0, -100, 200, 0});
  EXPECT_EQ(clamped[1][0], 0);  // -1, clamped
  EXPECT_EQ(clamped[26][1], 254);
  EXPECT_EQ(clamped[27][1], 255);  // 200 + 200 * 27 / 95 = 256, clamped
}

TEST(SplashPicture, QuantisesToTheColoursAsked) {
  Bytes file = ManyColours(64, 48, 3000);
  for (unsigned n : {2u, 16u, 200u}) {
    SCOPED_TRACE(n);
    SplashSettings settings;
    settings.colours = n;
    Drawn d = Draw(MakeSplash(file, "t.png", settings).dib);
    EXPECT_EQ(d.bits, 8u);
    std::set<Rgb> used(d.pixels.begin(), d.pixels.end());
    EXPECT_LE(used.size(), n);
    EXPECT_GE(used.size(), std::min(n, 2u));
  }
  // A picture with no more colours than asked keeps them exactly.
  SplashSettings settings;
  settings.colours = 16;
  Bytes few = ManyColours(20, 10, 9);
  EXPECT_EQ(Draw(MakeSplash(few, "t.png", settings).dib).pixels,
            Draw(MakeSplash(few, "t.png", {}).dib).pixels);
  // Beside the gradient's 96 bands only 160 entries are left.
  settings.colours = 161;
  settings.gradient = std::array<int16_t, 6>{};
  try {
    MakeSplash(file, "t.png", settings);
    ADD_FAILURE() << "161 colours beside the gradient";
  } catch (const ToolError &e) {
    EXPECT_NE(std::string(e.what()).find("at most 160"), std::string::npos) << e.what();
  }
}

TEST(SplashPicture, LargePicturesAreWarnedAboutByScreen) {
  struct Case {
    uint32_t w, h;
    const char *screens;  // the screens named, or "" for no warning
  } cases[] = {
      {800, 600, ""},
      {801, 600, "640x480, 800x600 ("},
      {1024, 700, "640x480, 800x600 ("},
      {1920, 1080,
       "640x480, 800x600, 1024x768, 1280x720, 1280x800, 1280x1024, 1366x768, "
       "1440x900, 1600x900, 1680x1050 ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Splash s = MakeSplash(ManyColours(c.w, c.h, 2), "big.png", {});
    if (!*c.screens) {
      EXPECT_TRUE(s.notes.empty());
      continue;
    }
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_NE(s.notes[0].find(std::string("does not fit on screens of ") + c.screens),
              std::string::npos)
        << s.notes[0];
    EXPECT_EQ(s.notes[0].rfind("big.png: ", 0), 0u);
  }
}

TEST(SplashPicture, RefusesWhatItCannotRead) {
  struct Case {
    const char *name;
    Bytes file;
    const char *reason;
  };
  Bytes good = MakeBmp({40, 24, 0, false, 0, {}, false, 0, IndexRows(24, 8)});
  auto with32 = [&](size_t at, uint32_t v) {
    Bytes f = good;
    Put32(&f[at], v);
    return f;
  };
  Bytes cut = good;
  cut.resize(cut.size() - 1);
  Bytes shortHeader = with32(14, 124);
  shortHeader.resize(60);
  Bytes png = PngFile(kW, kH, ReferenceRgba(8));
  Bytes cutPng(png.begin(), png.begin() + long(png.size() / 2));
  Case cases[] = {
      {"cut pixels", cut, "more than the file's"},
      {"huge width", with32(18, 0x7FFFFFFF), "pixels; a splash holds at most"},
      {"huge height", with32(22, 0x7FFFF), "more than the file's"},
      {"pixel offset past the end", with32(10, 0xFFFFFFF0), "past the file's"},
      {"pixel offset inside the header", with32(10, 20), "inside its own header"},
      {"odd header", with32(14, 41), "unknown header of 41 bytes"},
      {"header past the end", shortHeader, "cut off inside its 124-byte header"},
      {"zero width", with32(18, 0), "no pixels"},
      {"64 bits per pixel",
       [&] {
         Bytes f = good;
         Put16(&f[28], 64);
         return f;
       }(),
       "64 bits per pixel"},
      {"RLE8 of 4 bits",
       [&] {
         Bytes f = good;
         Put16(&f[28], 4);
         Put32(&f[30], 1);
         return f;
       }(),
       "4 bits per pixel with compression 1"},
      {"OS/2 Huffman", MakeBmp({64, 1, 3, false, 0, {}, false, 2, IndexRows(1, 2)}), "Huffman"},
      {"cut PNG", cutPng, "the PNG cannot be decoded"},
      {"JPEG signature only", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, "the JPEG cannot be decoded"},
      {"GIF signature only", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "the GIF cannot be"},
      {"not a picture", Bytes(100, 'x'), "give a PNG, JPEG, GIF or BMP file"},
      {"tiny", Bytes{'B', 'M'}, "cut off inside its headers"},
  };
  for (const Case &c : cases) {
    try {
      MakeSplash(c.file, "t.bmp", {});
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const ToolError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("t.bmp: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
