// stub_resources.cpp - the manifest's level, the version block and the icon
// in the package's copy of the stub.
#include "tools/pe/stub_resources.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>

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

bool IsPng(const uint8_t *p, uint64_t n) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

// A PNG image's pixels as RGBA, or false when libpng cannot read it.
bool DecodePng(const Bytes &data, uint32_t &width, uint32_t &height, Bytes &rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

// A 32-bit icon bitmap (BITMAPINFOHEADER, height doubled, bottom-up BGRA
// rows, then the AND mask) as RGBA rows, top first.  Where every alpha
// byte is 0 the image has none, and the AND mask says what is transparent.
bool DecodeIconBitmap32(const Bytes &d, uint32_t &width, uint32_t &height, Bytes &rgba) {
  if (d.size() < 40 || Get32(&d[0]) < 40 || Get16(&d[14]) != 32 || Get32(&d[16]) != 0) return false;
  int32_t w = int32_t(Get32(&d[4])), h2 = int32_t(Get32(&d[8]));
  if (w <= 0 || w > 256 || h2 <= 0 || h2 % 2 || h2 / 2 > 256) return false;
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

std::string ChooseExecutionLevel(const std::optional<std::string> &target, std::string &why) {
  if (!target) {
    why = "no sample-runtime target to judge";
    return "asInvoker";
  }
  std::string t;
  for (char ch : *target) t.push_back(ch == '/' ? '\\' : char(std::tolower(uint8_t(ch))));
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
  return std::to_string(width) + "x" + std::to_string(height) + " " +
         (bitCount ? std::to_string(bitCount) + "-bit" : std::string("indexed")) +
         (png ? " PNG" : "") + ", " + std::to_string(data.size()) + " bytes";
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
  std::vector<IconImage> images;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = &file[6 + 16 * i];
    uint64_t size = Get32(e + 8), offset = Get32(e + 12);
    if (offset > file.size() || size > file.size() - offset || size < 40)
      throw ToolError(name + ": image " + std::to_string(i + 1) + " lies outside the file");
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
      if (!DecodePng(img.data, w, h, rgba))
        throw ToolError(name + ": image " + std::to_string(i + 1) +
                        " is a PNG that libpng cannot read");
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
      if (!DecodeIconBitmap32(img.data, w, h, rgba)) rgba.clear();
    }
    // A 32-bit image may be stored PNG-compressed (Windows Vista and later
    // read that), when that is smaller.
    if (!rgba.empty() && w <= 256 && h <= 256) {
      Bytes png = EncodePng(w, h, rgba);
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
