// fuzz_manifest.cpp - libFuzzer target for the manifest reader of `tarn
// build`: the input is read as a JSON manifest and as a TOML one, through
// the settings table (LoadManifest), in a scratch folder that holds a few
// files and folders for the paths and payload patterns to find.
//
// Checked, for both formats:
//   - the reader takes the manifest or throws a ToolError; nothing else is
//     thrown;
//   - every line of a ToolError starts with the manifest's name; in a TOML
//     manifest every line also gives the line and column of its fault
//     (TOML tells every key's place); no line holds a NUL or another control
//     character but a tab, which would cut or garble it where it is printed;
//   - the status is 1 (a fault of the manifest) or 2 (a file it names
//     cannot be read).
// Inputs that could name a file outside the scratch folder (a "/", written
// or escaped, or "..") are skipped: a pattern such as "/**" would walk the
// whole file system.  (A "\" is a letter of a name here, as on Linux.)
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "tools/build/build_config.h"
#include "tools/cli/manifest.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder, made once: files, a folder tree, an empty folder;
// removed at exit (its name in plain storage, which outlives the other
// statics).
char gScratch[] = "/tmp/tarn-fuzz-manifest-XXXXXX";

const fs::path &Scratch() {
  static const fs::path folder = [] {
    if (!mkdtemp(gScratch)) abort();
    fs::path f = gScratch;
    for (const char *file : {"a.txt", "b.bin", "stub.exe", "runtime.dll", "logo.bmp", "i.ico",
                             "s.txt", "sub/c.txt", "sub/deeper/d.txt", "sub/.hidden"}) {
      fs::create_directories((f / file).parent_path());
      std::ofstream(f / file) << file;
    }
    fs::create_directories(f / "empty");
    atexit([] {
      std::error_code ignored;
      fs::remove_all(gScratch, ignored);
    });
    return f;
  }();
  return folder;
}

bool MayLeaveTheFolder(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &ch : text) ch = char(tolower(static_cast<unsigned char>(ch)));
  return text.find('/') != std::string::npos || text.find("02f") != std::string::npos ||
         text.find("..") != std::string::npos;
}

void Check(const uint8_t *data, size_t size, const char *name) {
  const fs::path manifest = Scratch() / name;
  {
    std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
  }
  const bool toml = strstr(name, ".toml") != nullptr;
  tarn::BuildConfig config;
  try {
    tarn::LoadManifest(manifest, config);
  } catch (const tarn::ToolError &e) {
    if (e.status != tarn::kExitFailed && e.status != tarn::kExitUsage) abort();
    const std::string message = e.what();
    const std::string prefix = manifest.string();
    size_t at = 0;
    while (true) {
      size_t end = message.find("\ntarn: ", at);
      std::string line = message.substr(at, end == std::string::npos ? end : end - at);
      if (line.compare(0, prefix.size(), prefix) != 0) abort();
      if (toml) {
        // "<name>:<line>:<column>: "
        size_t p = prefix.size();
        auto colon = [&] { return p < line.size() && line[p++] == ':'; };
        auto digits = [&] {
          const size_t from = p;
          while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
          return p > from;
        };
        if (!colon() || !digits() || !colon() || !digits() || !colon()) abort();
      }
      for (unsigned char ch : line)
        if ((ch < 0x20 && ch != '\t') || ch == 0x7F) abort();
      if (end == std::string::npos) break;
      at = end + 7;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (MayLeaveTheFolder(data, size)) return 0;
  Check(data, size, "m.json");
  Check(data, size, "m.toml");
  return 0;
}
