// fuzz_icon.cpp - libFuzzer target for the readers of `tarn build --icon`:
// the .ico file's directory, and its images, PNG (libpng) and 32-bit
// bitmaps, decoded and stored again in their smallest form (ReadIconFile).
//
// Input: an icon file.  Checked:
//   - the reader takes it or throws a ToolError of status 1 naming the
//     file; nothing else is thrown;
//   - every image it keeps is 1 to 256 pixels each way (an image is
//     checked before it is decoded: allocations stay within the test's
//     -malloc_limit_mb), holds bytes, and is a PNG when it says so;
//   - an icon file made of the images it kept is read again, with as many
//     images of the same sizes.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "tools/pe/stub_resources.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder, removed at exit (its name in plain storage, which
// outlives the other statics).
char gScratch[] = "/tmp/tarn-fuzz-icon-XXXXXX";

const fs::path &Scratch() {
  static const fs::path folder = [] {
    if (!mkdtemp(gScratch)) abort();
    atexit([] {
      std::error_code ignored;
      fs::remove_all(gScratch, ignored);
    });
    return fs::path(gScratch);
  }();
  return folder;
}

void Write(const fs::path &path, const uint8_t *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

std::vector<tarn::IconImage> Read(const fs::path &path) {
  try {
    return tarn::ReadIconFile(path);
  } catch (const tarn::ToolError &e) {
    if (e.status != tarn::kExitFailed) abort();
    if (strncmp(e.what(), path.c_str(), path.string().size()) != 0) abort();
    return {};
  }
}

// The images again as an icon file: directory entries, then the data.
tarn::Bytes IconFile(const std::vector<tarn::IconImage> &images) {
  tarn::Bytes out = {0, 0, 1, 0};
  tarn::Append16(out, uint16_t(images.size()));
  uint32_t at = uint32_t(6 + 16 * images.size());
  for (const tarn::IconImage &img : images) {
    out.push_back(uint8_t(img.width));  // 256 is written as 0
    out.push_back(uint8_t(img.height));
    out.push_back(uint8_t(img.colorCount));
    out.push_back(0);
    tarn::Append16(out, uint16_t(img.planes));
    tarn::Append16(out, uint16_t(img.bitCount));
    tarn::Append32(out, uint32_t(img.data.size()));
    tarn::Append32(out, at);
    at += uint32_t(img.data.size());
  }
  for (const tarn::IconImage &img : images) out.insert(out.end(), img.data.begin(), img.data.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fs::path first = Scratch() / "fuzz.ico";
  Write(first, data, size);
  std::vector<tarn::IconImage> images = Read(first);
  if (images.empty()) return 0;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const tarn::IconImage &img : images) {
    if (img.width < 1 || img.width > 256 || img.height < 1 || img.height > 256) abort();
    if (img.data.empty()) abort();
    if (img.png && (img.data.size() < 8 || memcmp(img.data.data(), kPng, 8) != 0)) abort();
  }
  const tarn::Bytes again = IconFile(images);
  const fs::path second = Scratch() / "again.ico";
  Write(second, again.data(), again.size());
  std::vector<tarn::IconImage> reread = Read(second);
  if (reread.size() != images.size()) abort();
  for (size_t i = 0; i < images.size(); ++i)
    if (reread[i].width != images[i].width || reread[i].height != images[i].height) abort();
  return 0;
}
