// stub_resources.cpp - the manifest's level, the version block and the icon
// in the package's copy of the stub.
#include "tools/pe/stub_resources.h"

#include <iconv.h>
#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tools/text/utf8.h"

namespace tarn {
namespace {

constexpr uint32_t kIconGroup = TARN_ICON_ID;  // the stub's window class loads this one
constexpr uint32_t kLanguageUsEnglish = 0x0409;
constexpr uint32_t kCodePageUnicode = 1200;

std::u16string Utf16(const std::string &text, const std::string &what) {
  std::u32string codePoints;
  if (!DecodeUtf8(text, codePoints))
    throw ToolError(what + ": \"" + text + "\" is not valid UTF-8", kExitUsage);
  std::u16string result;
  for (char32_t c : codePoints) {
    if (c < 0x10000) {
      result.push_back(char16_t(c));
    } else {  // a surrogate pair
      result.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      result.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return result;
}

// One node of a version resource: length, value length, type, key, value,
// children, each part on a 4-byte boundary from the node's start.
struct VersionNode {
  std::u16string key;
  Bytes value;
  uint16_t valueLength = 0;  // in words for text, in bytes for binary
  bool text = false;
  std::vector<VersionNode> children;

  Bytes Serialize() const {
    Bytes out(6, 0);
    for (char16_t c : key) Append16(out, uint16_t(c));
    Append16(out, 0);
    while (out.size() % 4) out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    for (const VersionNode &child : children) {
      while (out.size() % 4) out.push_back(0);
      Bytes b = child.Serialize();
      out.insert(out.end(), b.begin(), b.end());
    }
    Put16(&out[0], uint16_t(out.size()));
    Put16(&out[2], valueLength);
    Put16(&out[4], text ? 1 : 0);
    return out;
  }
};

VersionNode TextNode(const std::u16string &key, const std::u16string &value) {
  VersionNode n;
  n.key = key;
  n.text = true;
  for (char16_t c : value) Append16(n.value, uint16_t(c));
  Append16(n.value, 0);
  n.valueLength = uint16_t(value.size() + 1);
  return n;
}

// --- icons

struct PngWriter {
  Bytes *pOut;
};

void WritePngData(png_structp png, png_bytep data, png_size_t length) {
  Bytes *out = static_cast<PngWriter *>(png_get_io_ptr(png))->pOut;
  out->insert(out->end(), data, data + length);
}
void FlushPng(png_structp) {}

// RGBA rows, top first, as a PNG at zlib's best with the given row
// filters.  Apart from the loop that picks them, so that nothing a longjmp
// may clobber lives across the setjmp.
void EncodePngWith(uint32_t width, uint32_t height, const Bytes &rgba, int filters, Bytes &out) {
  PngWriter writer{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) throw ToolError("libpng could not start");
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ToolError("libpng could not write an icon image");
  }
  png_set_write_fn(png, &writer, WritePngData, FlushPng);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, filters);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgba[uint64_t(y) * width * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

// The smaller of no row filter and libpng's adaptive choice.
Bytes EncodePng(uint32_t width, uint32_t height, const Bytes &rgba) {
  Bytes best;
  for (int filters : {PNG_FILTER_NONE, PNG_ALL_FILTERS}) {
    Bytes out;
    EncodePngWith(width, height, rgba, filters, out);
    if (best.empty() || out.size() < best.size()) best = std::move(out);
  }
  return best;
}

// A palette image: its colours (RGBA) and each pixel's index, rows top first.
struct PaletteImage {
  std::vector<uint32_t> colours;  // R | G << 8 | B << 16 | A << 24
  Bytes indices;
};

// Indexed rows as a PNG at the least bit depth that holds the palette, the
// colours that are not opaque first so that tRNS stays short (it is always
// there, one entry at least).  As
// EncodePngWith, nothing that a longjmp may clobber lives across setjmp.
void EncodePalettePngWith(uint32_t width, uint32_t height, const PaletteImage &pal, Bytes &out) {
  PngWriter writer{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) throw ToolError("libpng could not start");
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ToolError("libpng could not write an icon image");
  }
  size_t n = pal.colours.size();
  int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  png_color plte[256];
  png_byte alpha[256];
  int translucent = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = pal.colours[i];
    plte[i] = {png_byte(c), png_byte(c >> 8), png_byte(c >> 16)};
    alpha[i] = png_byte(c >> 24);
    if (alpha[i] != 255) translucent = int(i) + 1;
  }
  png_set_write_fn(png, &writer, WritePngData, FlushPng);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, plte, int(n));
  // A transparency chunk even for an opaque image (one entry, 13 bytes):
  // Wine 8 draws a palette icon image without one with red and blue
  // swapped (seen with a 32 px four-colour icon), and with one as given.
  png_set_tRNS(png, info, alpha, translucent ? translucent : 1, nullptr);
  png_write_info(png, info);
  png_set_packing(png);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(&pal.indices[uint64_t(y) * width]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

// The exact colours of rgba when there are at most 256 of them.
bool ExactPalette(const Bytes &rgba, PaletteImage &pal) {
  std::map<uint32_t, uint8_t> seen;
  std::vector<uint32_t> order;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint32_t c = Get32(&rgba[i]);
    if (!seen.count(c)) {
      if (seen.size() == 256) return false;
      seen.emplace(c, 0);
      order.push_back(c);
    }
  }
  // Not opaque first (tRNS then covers only those).
  std::stable_sort(order.begin(), order.end(),
                   [](uint32_t a, uint32_t b) { return (a >> 24 != 255) > (b >> 24 != 255); });
  for (size_t i = 0; i < order.size(); ++i) seen[order[i]] = uint8_t(i);
  pal.colours = order;
  pal.indices.resize(rgba.size() / 4);
  for (size_t i = 0; i < rgba.size(); i += 4) pal.indices[i / 4] = seen[Get32(&rgba[i])];
  return true;
}

// libimagequant's palette of at most `colours` for rgba, each pixel its
// nearest (no dithering); false when the library fails.  *pWorst is the largest
// difference of any pixel in any channel, alpha included.
bool QuantisedPalette(uint32_t width, uint32_t height, const Bytes &rgba, int colours,
                      PaletteImage &pal, int *pWorst) {
  liq_attr *attr = liq_attr_create();
  if (!attr) return false;
  liq_set_max_colors(attr, colours);
  liq_image *image = liq_image_create_rgba(attr, rgba.data(), int(width), int(height), 0);
  liq_result *result = nullptr;
  bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 0.0f);
    pal.indices.resize(size_t(width) * height);
    ok = liq_write_remapped_image(result, image, pal.indices.data(), pal.indices.size()) == LIQ_OK;
  }
  if (ok) {
    const liq_palette *p = liq_get_palette(result);
    pal.colours.clear();
    for (unsigned i = 0; i < p->count; ++i)
      pal.colours.push_back(uint32_t(p->entries[i].r) | uint32_t(p->entries[i].g) << 8 |
                            uint32_t(p->entries[i].b) << 16 | uint32_t(p->entries[i].a) << 24);
    // A colour counts as much as it shows: its difference weighted by the
    // pixel's alpha (a transparent pixel's colour is never seen).
    int worst = 0;
    for (size_t i = 0; i < pal.indices.size(); ++i) {
      uint32_t c = pal.colours[pal.indices[i]];
      int alpha = rgba[4 * i + 3];
      worst = std::max(worst, std::abs(alpha - int(c >> 24)));
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(int(rgba[4 * i + k]) - int((c >> (8 * k)) & 0xFF)) * alpha / 255);
    }
    *pWorst = worst;
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return ok;
}

}  // namespace

// The largest difference in any channel (0-255; colour weighted by alpha)
// that a palette image may have from the icon image it stands for: below
// what the eye tells apart at icon sizes (8 of 255 is about 3 %).  For a
// smooth 16 and 32 px gradient logo the 32-bit PNG stays smaller (311 and
// 591 bytes against 375 and 664 as palette PNGs); icons of few flat
// colours gain.
constexpr int kMaxPaletteError = 8;

Bytes EncodePalettePng(uint32_t width, uint32_t height, const Bytes &rgba) {
  // The palette costs 3 or 4 bytes a colour: fewer colours may make the
  // smaller file, as long as the pixels stay within kMaxPaletteError.
  Bytes best;
  PaletteImage pal;
  if (ExactPalette(rgba, pal)) EncodePalettePngWith(width, height, pal, best);
  for (int colours : {256, 128, 64, 32, 16}) {
    int worst = 0;
    if (!QuantisedPalette(width, height, rgba, colours, pal, &worst) || worst > kMaxPaletteError)
      break;
    Bytes out;
    EncodePalettePngWith(width, height, pal, out);
    if (best.empty() || out.size() < best.size()) best = std::move(out);
  }
  return best;
}

namespace {

bool IsPng(const uint8_t *p, uint64_t n) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

// The largest icon image Windows draws: 256 x 256 pixels.
constexpr uint32_t kMaxIconSide = 256;

// A PNG image's pixels as RGBA, or why libpng cannot read it.  Its size is
// checked before anything is decoded: a header may claim 32768 x 32767
// pixels, which is 4 GB to hold.
std::string DecodePng(const Bytes &data, uint32_t &width, uint32_t &height, Bytes &rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return std::string("libpng cannot read it: ") + image.message;
  if (image.width > kMaxIconSide || image.height > kMaxIconSide) {
    png_image_free(&image);
    return "its header says " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels; an icon image is at most " +
           std::to_string(kMaxIconSide) + " x " + std::to_string(kMaxIconSide);
  }
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::string("libpng cannot decode it: ") + image.message;
  }
  width = image.width;
  height = image.height;
  return "";
}

// A 32-bit icon bitmap (BITMAPINFOHEADER, height doubled, bottom-up BGRA
// rows, then the AND mask) as RGBA rows, top first.  Where every alpha
// byte is 0 the image has none, and the AND mask says what is transparent.
bool DecodeIconBitmap32(const Bytes &d, uint32_t &width, uint32_t &height, Bytes &rgba) {
  if (d.size() < 40 || Get32(&d[0]) < 40 || Get16(&d[14]) != 32 || Get32(&d[16]) != 0) return false;
  int32_t w = int32_t(Get32(&d[4])), h2 = int32_t(Get32(&d[8]));
  if (w <= 0 || w > int32_t(kMaxIconSide) || h2 <= 0 || h2 % 2 || h2 / 2 > int32_t(kMaxIconSide))
    return false;
  uint32_t h = uint32_t(h2 / 2), header = Get32(&d[0]);
  uint64_t xorBytes = uint64_t(w) * h * 4, maskStride = (uint64_t(w) + 31) / 32 * 4;
  if (d.size() < header + xorBytes + maskStride * h) return false;
  width = uint32_t(w);
  height = h;
  rgba.assign(xorBytes, 0);
  bool anyAlpha = false;
  for (uint64_t i = 0; i < xorBytes; i += 4) anyAlpha |= d[header + i + 3] != 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t *s = &d[header + (uint64_t(h - 1 - y) * width + x) * 4];
      uint8_t *t = &rgba[(uint64_t(y) * width + x) * 4];
      t[0] = s[2];
      t[1] = s[1];
      t[2] = s[0];
      if (anyAlpha) {
        t[3] = s[3];
      } else {
        const uint8_t *mask = &d[header + xorBytes + uint64_t(h - 1 - y) * maskStride];
        t[3] = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      }
    }
  return true;
}

size_t TreeSize(const std::vector<Resource> &resources) {
  return SerializeResources(resources, 0).size();
}

}  // namespace

std::optional<uint64_t> ParseVersionNumbers(const std::string &text) {
  uint64_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (true) {
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + uint64_t(text[i++] - '0');
      if (v > 65535) return std::nullopt;
    }
    parts[count++] = v;
    if (i == text.size()) break;
    if (text[i++] != '.') return std::nullopt;
  }
  return parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
}

Bytes MakeVersionBlock(const VersionFields &v) {
  auto numbers = [](const std::optional<std::string> &text) {
    return text ? ParseVersionNumbers(*text).value_or(0) : 0;
  };
  uint64_t file = numbers(v.fileVersion), product = numbers(v.productVersion);
  VersionNode root;
  root.key = u"VS_VERSION_INFO";
  Append32(root.value, 0xFEEF04BD);  // VS_FIXEDFILEINFO signature
  Append32(root.value, 0x00010000);  // its structure version
  Append32(root.value, uint32_t(file >> 32));
  Append32(root.value, uint32_t(file));
  Append32(root.value, uint32_t(product >> 32));
  Append32(root.value, uint32_t(product));
  Append32(root.value, 0x3F);  // flags mask
  Append32(root.value, 0);     // flags
  Append32(root.value, 4);     // VOS__WINDOWS32
  Append32(root.value, 1);     // VFT_APP
  Append32(root.value, 0);     // subtype
  Append32(root.value, 0);     // date
  Append32(root.value, 0);
  root.valueLength = uint16_t(root.value.size());

  VersionNode table;
  table.key = u"040904B0";  // US English, Unicode
  table.text = true;
  const std::pair<const char16_t *, const std::optional<std::string> *> fields[] = {
      {u"CompanyName", &v.company},     {u"FileDescription", &v.description},
      {u"FileVersion", &v.fileVersion}, {u"LegalCopyright", &v.copyright},
      {u"ProductName", &v.productName}, {u"ProductVersion", &v.productVersion}};
  for (const auto &[key, value] : fields)
    if (*value) table.children.push_back(TextNode(key, Utf16(**value, "the version block")));
  VersionNode strings;
  strings.key = u"StringFileInfo";
  strings.text = true;
  strings.children.push_back(table);
  VersionNode translation;
  translation.key = u"Translation";
  Append16(translation.value, uint16_t(kLanguageUsEnglish));
  Append16(translation.value, uint16_t(kCodePageUnicode));
  translation.valueLength = 4;
  VersionNode vars;
  vars.key = u"VarFileInfo";
  vars.text = true;
  vars.children.push_back(translation);
  if (!table.children.empty()) root.children.push_back(strings);
  root.children.push_back(vars);
  return root.Serialize();
}

std::string SetExecutionLevel(const std::string &manifest, const std::string &level,
                              const std::string &what) {
  const std::string key = "<requestedExecutionLevel level=\"";
  size_t at = manifest.find(key);
  size_t end = at == std::string::npos ? at : manifest.find('"', at + key.size());
  if (end == std::string::npos)
    throw ToolError(what + ": the stub's manifest has no requestedExecutionLevel to set");
  return manifest.substr(0, at + key.size()) + level + manifest.substr(end);
}

namespace {

// A target as Windows would resolve it, for judging where it lies: lower
// case, "\\" between components, no "\\\\?\\" or "\\\\.\\" prefix ("\\\\?\\UNC\\" as
// "\\\\"), "." and empty components dropped, ".." taking the one before
// (never the root), trailing dots and blanks dropped as Windows drops them,
// and the short names of Program Files ("progra~1", "progra~2") spelt out.
std::string NormaliseForLevel(const std::string &target) {
  std::string t;
  for (char ch : target) t.push_back(ch == '/' ? '\\' : char(std::tolower(uint8_t(ch))));
  std::string lead;   // "\\\\" for a UNC path, "\\" for one rooted on the current drive
  size_t roots = 1;   // components that ".." never takes: a drive or a variable
  if (t.rfind("\\\\?\\unc\\", 0) == 0) {
    t = t.substr(8), lead = "\\\\", roots = 2;  // server and share
  } else if (t.rfind("\\\\?\\", 0) == 0 || t.rfind("\\\\.\\", 0) == 0) {
    t = t.substr(4);
  } else if (t.rfind("\\\\", 0) == 0) {
    t = t.substr(2), lead = "\\\\", roots = 2;
  } else if (t.rfind("\\", 0) == 0) {
    t = t.substr(1), lead = "\\", roots = 0;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != '\\') continue;
    std::string part = t.substr(start, i - start);
    start = i + 1;
    if (parts.size() < roots) {
      parts.push_back(part);
      continue;
    }
    if (part == "..") {
      if (parts.size() > roots) parts.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) continue;  // "", "." and the like
    if (part.size() >= 8 && part.compare(0, 7, "progra~") == 0 &&
        part.find_first_not_of("0123456789", 7) == std::string::npos)
      part = "program files";
    parts.push_back(part);
  }
  std::string out = lead;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
  return out;
}

}  // namespace

std::string ChooseExecutionLevel(const std::optional<std::string> &target, std::string &why) {
  if (!target) {
    why = "no sample-runtime target to judge";
    return "asInvoker";
  }
  std::string t = NormaliseForLevel(*target);
  auto under = [&](const std::string &folder) {
    return t.compare(0, folder.size(), folder) == 0 &&
           (t.size() == folder.size() || t[folder.size()] == '\\');
  };
  std::string rest;  // the path after its drive
  if (t.size() >= 2 && t[1] == ':' && std::isalpha(uint8_t(t[0])))
    rest = t.substr(2);
  else if (t.compare(0, 13, "%systemdrive%") == 0)
    rest = t.substr(13);
  bool protectedFolder = false;
  for (const char *folder : {"\\windows", "\\program files", "\\program files (x86)"})
    protectedFolder |= !rest.empty() && rest.compare(0, std::strlen(folder), folder) == 0 &&
                       (rest.size() == std::strlen(folder) || rest[std::strlen(folder)] == '\\');
  for (const char *variable :
       {"%windir%", "%systemroot%", "%programfiles%", "%programfiles(x86)%", "%programw6432%",
        "%commonprogramfiles%", "%commonprogramfiles(x86)%", "%commonprogramw6432%"})
    protectedFolder |= under(variable);
  if (protectedFolder) {
    why = "the target " + *target + " is in a folder only administrators may write";
    return "requireAdministrator";
  }
  why = "the target " + *target + " is not in a protected folder";
  return "asInvoker";
}

std::string IconImage::Describe() const {
  // IHDR's colour type 3: a palette PNG (its directory entry still says
  // 32 bits, the depth Windows draws it at).
  bool palette = png && data.size() > 25 && data[25] == 3;
  return std::to_string(width) + "x" + std::to_string(height) + " " +
         (bitCount ? std::to_string(bitCount) + "-bit" : std::string("indexed")) +
         (palette ? " palette PNG" : png ? " PNG" : "") + ", " + std::to_string(data.size()) + " bytes";
}

std::vector<IconImage> ReadIconFile(const fs::path &path) {
  Bytes file = ReadWholeFile(path, "icon file", 16 << 20);
  const std::string name = ShownPath(path);
  if (file.size() < 6 || Get16(&file[0]) != 0 || Get16(&file[2]) != 1)
    throw ToolError(name + ": not an icon file (.ico)");
  uint32_t count = Get16(&file[4]);
  if (count == 0) throw ToolError(name + ": the icon file holds no image");
  if (file.size() < 6 + 16 * uint64_t(count))
    throw ToolError(name + ": the icon file is cut short");
  // Each image has bytes of its own, after the directory: entries that all
  // named the same megabytes would have every one of them copied (a 3 MB
  // file of 2,000 such entries took 21 GB).
  std::vector<std::pair<uint64_t, uint32_t>> starts;  // offset, image index
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = &file[6 + 16 * i];
    const uint64_t size = Get32(e + 8), offset = Get32(e + 12);
    if (offset < 6 + 16 * uint64_t(count) || offset > file.size() ||
        size > file.size() - offset || size < 40)
      throw ToolError(name + ": image " + std::to_string(i + 1) + " lies outside the file");
    starts.push_back({offset, i});
  }
  std::sort(starts.begin(), starts.end());
  for (size_t k = 1; k < starts.size(); ++k) {
    const uint8_t *e = &file[6 + 16 * starts[k - 1].second];
    if (starts[k].first < starts[k - 1].first + Get32(e + 8))
      throw ToolError(name + ": image " + std::to_string(starts[k].second + 1) + " overlaps image " +
                      std::to_string(starts[k - 1].second + 1) +
                      "; each image of an icon file has bytes of its own");
  }
  std::vector<IconImage> images;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = &file[6 + 16 * i];
    uint64_t size = Get32(e + 8), offset = Get32(e + 12);
    IconImage img;
    img.width = e[0] ? e[0] : 256;
    img.height = e[1] ? e[1] : 256;
    img.colorCount = e[2];
    img.planes = Get16(e + 4);
    img.bitCount = Get16(e + 6);
    img.data.assign(file.begin() + offset, file.begin() + offset + size);
    uint32_t w = 0, h = 0;
    Bytes rgba;
    if (IsPng(img.data.data(), img.data.size())) {
      img.png = true;
      const std::string problem = DecodePng(img.data, w, h, rgba);
      if (!problem.empty())
        throw ToolError(name + ": image " + std::to_string(i + 1) + " is a PNG, but " + problem);
      img.width = w;
      img.height = h;
      img.planes = 1;
      img.bitCount = 32;
      img.colorCount = 0;
    } else {
      // A bitmap says its own depth; the directory's may be 0 or wrong.
      if (img.data.size() >= 16) {
        img.planes = 1;
        img.bitCount = Get16(&img.data[14]);
      }
      // Its header's size, height doubled for the mask (a core header's
      // 16-bit fields are within bounds anyway).
      if (Get32(&img.data[0]) >= 40) {
        const int64_t bw = int32_t(Get32(&img.data[4])), bh = int32_t(Get32(&img.data[8]));
        if (bw <= 0 || bw > kMaxIconSide || bh == 0 ||
            std::abs(bh) / 2 > kMaxIconSide)
          throw ToolError(name + ": image " + std::to_string(i + 1) + " is a bitmap of " +
                          std::to_string(bw) + " x " + std::to_string(bh / 2) +
                          " pixels; an icon image is at most " + std::to_string(kMaxIconSide) +
                          " x " + std::to_string(kMaxIconSide));
      }
      if (DecodeIconBitmap32(img.data, w, h, rgba)) {
        // So does its size: the directory's may be wrong, and the group
        // entry must match the image, above all once it is a PNG.
        img.width = w;
        img.height = h;
      } else {
        rgba.clear();
      }
    }
    // A 32-bit image may be stored PNG-compressed (Windows Vista and later
    // read that), when that is smaller.
    // A palette PNG of the same pixels (or of libimagequant's colours,
    // within kMaxPaletteError of them) where that is smaller still.
    if (!rgba.empty() && w <= 256 && h <= 256) {
      Bytes png = EncodePng(w, h, rgba);
      Bytes palette = EncodePalettePng(w, h, rgba);
      if (!palette.empty() && palette.size() < png.size()) png = std::move(palette);
      if (png.size() < img.data.size()) {
        img.data = std::move(png);
        img.png = true;
        img.planes = 1;
        img.bitCount = 32;
        img.colorCount = 0;
      }
    }
    images.push_back(std::move(img));
  }
  return images;
}

void ApplyStubResources(Bytes &stub, const StubResourceRequest &request, uint64_t limit,
                        const std::string &what, std::vector<std::string> &report) {
  std::vector<Resource> resources = ReadResources(stub, what);
  ResourceRoom room = FindResourceRoom(stub, limit, what);
  auto find = [&](uint32_t type) {
    return std::find_if(resources.begin(), resources.end(),
                        [&](const Resource &r) { return r.type == type; });
  };

  bool changed = request.version.Any() || request.icon;
  if (!request.executionLevel.empty()) {
    auto m = find(kResourceManifest);
    if (m == resources.end())
      throw ToolError(what + ": the stub has no manifest to set the level in");
    std::string text(m->data.begin(), m->data.end());
    std::string set = SetExecutionLevel(text, request.executionLevel, what);
    changed |= set != text;
    m->data.assign(set.begin(), set.end());
  }
  if (request.version.Any()) {
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource &r) { return r.type == kResourceVersion; }),
                    resources.end());
    Resource v;
    v.type = kResourceVersion;
    v.name = 1;
    v.language = kLanguageUsEnglish;
    v.data = MakeVersionBlock(request.version);
    resources.push_back(v);
  }

  if (request.icon) {
    std::vector<IconImage> images = ReadIconFile(*request.icon);
    // The stub's own icon goes: the group and the images it names.
    std::vector<uint32_t> old;
    for (const Resource &r : resources)
      if (r.type == kResourceGroupIcon && r.name == kIconGroup)
        for (uint64_t k = 0; 6 + 14 * (k + 1) <= r.data.size() && k < Get16(&r.data[4]); ++k)
          old.push_back(Get16(&r.data[6 + 14 * k + 12]));
    resources.erase(
        std::remove_if(resources.begin(), resources.end(),
                       [&](const Resource &r) {
                         return (r.type == kResourceGroupIcon && r.name == kIconGroup) ||
                                (r.type == kResourceIcon &&
                                 std::count(old.begin(), old.end(), r.name));
                       }),
        resources.end());
    uint32_t firstId = 1;
    for (const Resource &r : resources)
      if (r.type == kResourceIcon) firstId = std::max(firstId, r.name + 1);

    auto withImages = [&](const std::vector<IconImage> &kept) {
      std::vector<Resource> all = resources;
      Resource group;
      group.type = kResourceGroupIcon;
      group.name = kIconGroup;
      group.language = kLanguageUsEnglish;
      Append16(group.data, 0);
      Append16(group.data, 1);
      Append16(group.data, uint16_t(kept.size()));
      for (size_t i = 0; i < kept.size(); ++i) {
        const IconImage &img = kept[i];
        group.data.push_back(uint8_t(img.width >= 256 ? 0 : img.width));
        group.data.push_back(uint8_t(img.height >= 256 ? 0 : img.height));
        group.data.push_back(uint8_t(img.colorCount));
        group.data.push_back(0);
        Append16(group.data, uint16_t(img.planes));
        Append16(group.data, uint16_t(img.bitCount));
        Append32(group.data, uint32_t(img.data.size()));
        Append16(group.data, uint16_t(firstId + i));
        Resource r;
        r.type = kResourceIcon;
        r.name = uint32_t(firstId + i);
        r.language = kLanguageUsEnglish;
        r.data = img.data;
        all.push_back(std::move(r));
      }
      all.push_back(group);
      return all;
    };

    std::vector<IconImage> kept = images;
    std::vector<std::string> dropped;
    while (!kept.empty() && TreeSize(withImages(kept)) > room.room) {
      auto largest = std::max_element(
          kept.begin(), kept.end(),
          [](const IconImage &a, const IconImage &b) { return a.data.size() < b.data.size(); });
      dropped.push_back(largest->Describe());
      kept.erase(largest);
    }
    if (kept.empty()) {
      const IconImage &smallest = *std::min_element(
          images.begin(), images.end(),
          [](const IconImage &a, const IconImage &b) { return a.data.size() < b.data.size(); });
      std::vector<IconImage> none;
      IconImage empty = smallest;
      empty.data.clear();
      uint64_t fixed = TreeSize(withImages({empty}));
      uint64_t left = room.room > fixed ? room.room - fixed : 0;
      throw ToolError(ShownPath(*request.icon) +
                      ": no image of the icon fits: the resources have room for " +
                      std::to_string(left) + " bytes of icon images before " +
                      Hex32(uint32_t(limit)) + ", and the smallest image (" + smallest.Describe() +
                      ") needs " + std::to_string(smallest.data.size()));
    }
    std::string list;
    for (const IconImage &img : kept) list += (list.empty() ? "" : "; ") + img.Describe();
    report.push_back("icon: " + list);
    for (const std::string &d : dropped)
      report.push_back("icon: dropped " + d + ": no room before " + Hex32(uint32_t(limit)));
    resources = withImages(kept);
  }

  size_t size = TreeSize(resources);
  if (!changed) {
    // Nothing to change: the stub's resources stay byte for byte.
    report.push_back("resources: " + std::to_string(room.used) + " of " +
                     std::to_string(room.room) + " bytes before " + Hex32(uint32_t(limit)));
    return;
  }
  if (!ReplaceResources(stub, resources, limit, what)) {
    uint64_t byType[4] = {0, 0, 0, 0}, data = 0;  // icon, manifest, version, other
    for (const Resource &r : resources) {
      int k = r.type == kResourceIcon || r.type == kResourceGroupIcon ? 0
              : r.type == kResourceManifest                           ? 1
              : r.type == kResourceVersion                            ? 2
                                                                      : 3;
      byType[k] += r.data.size();
      data += r.data.size();
    }
    throw ToolError(what + ": the resources (" + std::to_string(size) + " bytes: icon " +
                    std::to_string(byType[0]) + ", manifest " + std::to_string(byType[1]) +
                    ", version block " + std::to_string(byType[2]) +
                    ", directories and alignment " + std::to_string(size - data) +
                    ") do not fit in the " + std::to_string(room.room) + " bytes before " +
                    Hex32(uint32_t(limit)) +
                    (request.icon ? "" : "; an --icon of your own takes the stub's icon's room") +
                    (request.version.Any() ? "; fewer version fields take less" : ""));
  }
  report.push_back("resources: " + std::to_string(size) + " of " + std::to_string(room.room) +
                   " bytes before " + Hex32(uint32_t(limit)));
}

}  // namespace tarn
