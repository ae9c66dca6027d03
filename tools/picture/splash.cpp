// splash.cpp - pictures to the packed bitmap of the splash member: palette
// or true colour, alpha composed, quantised on request.
#include "tools/picture/splash.h"

#include <libimagequant.h>

#include <algorithm>
#include <unordered_map>

namespace tarn {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;

// Screens a splash should fit on, smallest first.
struct Screen {
  uint32_t width, height;
};
constexpr Screen kScreens[] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720}, {1280, 800},
                               {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900}, {1680, 1050},
                               {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};

// A 40-byte BITMAPINFOHEADER, the colour table and bottom-up rows of
// `bits` bits made by `pixel(x, y)` (y from the top).
template <typename PixelFn>
Bytes PackDib(const Picture &pic, unsigned bits, const std::vector<Rgb> &table, PixelFn pixel) {
  const uint64_t stride = (uint64_t(pic.width) * bits + 31) / 32 * 4;
  const uint64_t pixels = stride * pic.height;
  Bytes out(kInfoHeaderSize, 0);
  Put32(&out[0], kInfoHeaderSize);
  Put32(&out[4], pic.width);
  Put32(&out[8], pic.height);  // positive: bottom-up
  Put16(&out[12], 1);
  Put16(&out[14], uint16_t(bits));
  Put32(&out[16], 0);  // BI_RGB
  Put32(&out[20], uint32_t(pixels));
  Put32(&out[24], uint32_t(std::max(pic.xPelsPerMeter, 0)));
  Put32(&out[28], uint32_t(std::max(pic.yPelsPerMeter, 0)));
  // biClrUsed and biClrImportant stay 0: the table is complete.
  for (const Rgb &c : table) {
    const uint8_t quad[4] = {c[2], c[1], c[0], 0};
    out.insert(out.end(), quad, quad + 4);
  }
  const size_t start = out.size();
  out.resize(start + pixels, 0);
  for (uint32_t y = 0; y < pic.height; ++y) {
    uint8_t *row = &out[start + stride * (pic.height - 1 - y)];
    for (uint32_t x = 0; x < pic.width; ++x) {
      uint32_t v = pixel(x, y);
      if (bits == 24) {
        row[3 * x] = uint8_t(v);  // blue, green, red
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
      } else {
        const unsigned perByte = 8 / bits;
        row[x / perByte] |= uint8_t(v << (8 - bits * (x % perByte + 1)));
      }
    }
  }
  return out;
}

// The picture as opaque RGBA over `background`.
Bytes ComposeRgba(const Picture &pic, const Rgb &background) {
  Bytes out(uint64_t(pic.width) * pic.height * 4);
  for (uint64_t i = 0; i < uint64_t(pic.width) * pic.height; ++i) {
    Rgb c{0, 0, 0};
    unsigned a = 255;
    if (pic.Indexed()) {
      uint8_t index = pic.indices[i];
      if (index < pic.palette.size()) c = pic.palette[index];  // past the table: black, as the stub
    } else {
      c = {pic.rgba[4 * i], pic.rgba[4 * i + 1], pic.rgba[4 * i + 2]};
      a = pic.rgba[4 * i + 3];
    }
    for (int k = 0; k < 3; ++k)
      out[4 * i + k] = uint8_t((c[k] * a + background[k] * (255 - a) + 127) / 255);
    out[4 * i + 3] = 255;
  }
  return out;
}

// The picture's colours, sorted, or nothing when it has more than `limit`.
std::optional<std::vector<uint32_t>> ExactColours(const Bytes &rgba, size_t limit) {
  std::unordered_map<uint32_t, bool> seen;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    seen.emplace(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2], true);
    if (seen.size() > limit) return std::nullopt;
  }
  std::vector<uint32_t> colours;
  for (const auto &[c, unused] : seen) colours.push_back(c);
  std::sort(colours.begin(), colours.end());
  return colours;
}

// libimagequant's palette of at most `count` colours and each pixel's index.
void Quantise(const Picture &pic, Bytes &rgba, unsigned count, std::vector<Rgb> &palette,
              Bytes &indices, const std::string &name) {
  liq_attr *attr = liq_attr_create();
  if (!attr) throw std::bad_alloc();
  liq_set_max_colors(attr, int(count));
  liq_image *image = liq_image_create_rgba(attr, rgba.data(), int(pic.width), int(pic.height), 0);
  liq_result *result = nullptr;
  liq_error e = image ? liq_image_quantize(image, attr, &result) : LIQ_OUT_OF_MEMORY;
  if (e == LIQ_OK) {
    liq_set_dithering_level(result, 1.0f);
    indices.resize(uint64_t(pic.width) * pic.height);
    e = liq_write_remapped_image(result, image, indices.data(), indices.size());
  }
  if (e == LIQ_OK) {
    const liq_palette *p = liq_get_palette(result);
    for (unsigned i = 0; i < p->count; ++i)
      palette.push_back({p->entries[i].r, p->entries[i].g, p->entries[i].b});
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  if (e != LIQ_OK)
    throw ToolError(name + ": the picture could not be reduced to " + std::to_string(count) +
                    " colours (libimagequant error " + std::to_string(int(e)) + ")");
}

std::string SizeNote(const Picture &pic, const std::string &name) {
  std::string misses;
  for (const Screen &s : kScreens)
    if (pic.width > s.width || pic.height > s.height)
      misses +=
          (misses.empty() ? "" : ", ") + std::to_string(s.width) + "x" + std::to_string(s.height);
  return name + ": the splash is " + std::to_string(pic.width) + " x " +
         std::to_string(pic.height) + " pixels and does not fit on screens of " + misses +
         " (the stub centres it and cuts off what lies outside); 800 x 600 fits almost all";
}

}  // namespace

std::vector<Rgb> GradientBandColours(const std::array<int16_t, TARN_GRADIENT_VALUES> &g) {
  std::vector<Rgb> bands;
  for (int i = 0; i < int(kGradientBands); ++i) {
    Rgb c;
    for (int k = 0; k < 3; ++k) c[k] = uint8_t(GradientComponent(g[k], g[k + 3], i));
    bands.push_back(c);
  }
  return bands;
}

Splash MakeSplash(const Bytes &file, const std::string &name, const SplashSettings &s) {
  Picture pic = DecodePicture(file, name, s.maxPixels);
  Splash out;
  if (!pic.note.empty()) out.notes.push_back(name + ": " + pic.note);
  if (pic.width > 800 || pic.height > 600) out.notes.push_back(SizeNote(pic, name));
  const std::string source =
      pic.format + " " + std::to_string(pic.width) + " x " + std::to_string(pic.height);

  if (pic.Indexed() && !s.colours) {
    // The author's colour table as it is: its order may carry meaning (the
    // background bands take its first 96 entries).
    const unsigned bits = pic.indexBits == 2 ? 4 : pic.indexBits;
    std::vector<Rgb> table = pic.palette;
    table.resize(size_t(1) << bits, Rgb{0, 0, 0});
    out.dib = PackDib(pic, bits, table, [&](uint32_t x, uint32_t y) {
      return pic.indices[uint64_t(y) * pic.width + x];
    });
    out.summary = source + " -> " + std::to_string(bits) + " bits, its colour table of " +
                  std::to_string(pic.palette.size()) + " colours";
    return out;
  }

  Bytes rgba = ComposeRgba(pic, s.background);
  const std::vector<Rgb> bands = s.gradient ? GradientBandColours(*s.gradient) : std::vector<Rgb>();
  const unsigned room = 256 - unsigned(bands.size());
  if (s.colours > room)
    throw ToolError(
        name + ": --splash-colors " + std::to_string(s.colours) + " leaves no room: " +
            "the palette's first 96 entries hold the background gradient's bands, so at " +
            "most " + std::to_string(room) + " colours fit (or give --no-gradient)",
        kExitUsage);
  std::optional<std::vector<uint32_t>> exact = ExactColours(rgba, s.colours ? s.colours : room);
  if (!exact && !s.colours) {
    out.dib = PackDib(pic, 24, {}, [&](uint32_t x, uint32_t y) {
      const uint8_t *p = &rgba[(uint64_t(y) * pic.width + x) * 4];
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    });
    out.summary = source + " -> 24 bits (more than " + std::to_string(room) + " colours)";
    return out;
  }
  std::vector<Rgb> table = bands;
  Bytes indices(uint64_t(pic.width) * pic.height);
  if (exact) {
    std::unordered_map<uint32_t, uint8_t> index;
    for (uint32_t c : *exact) {
      index[c] = uint8_t(table.size());
      table.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    for (uint64_t i = 0; i < indices.size(); ++i)
      indices[i] =
          index[uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]];
    out.summary = source + " -> 8 bits, " + std::to_string(exact->size()) + " colours";
  } else {
    std::vector<Rgb> palette;
    Quantise(pic, rgba, s.colours, palette, indices, name);
    for (uint8_t &i : indices) i = uint8_t(i + bands.size());
    table.insert(table.end(), palette.begin(), palette.end());
    out.summary =
        source + " -> 8 bits, quantised to " + std::to_string(palette.size()) + " colours";
  }
  if (!bands.empty()) out.summary += " after the gradient's 96";
  table.resize(256, Rgb{0, 0, 0});
  out.dib = PackDib(pic, 8, table,
                    [&](uint32_t x, uint32_t y) { return indices[uint64_t(y) * pic.width + x]; });
  return out;
}

}  // namespace tarn
