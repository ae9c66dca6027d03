// common.cpp - whole-file input and output and number parsing for the tool.
#include "tools/base/common.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarn {

// Reads and writes whole files, parses integers and prepares text for messages. ReadWholeFile
// relies on FileLength to settle that the path exists, is no folder and has a known size, and only
// then allocates and reads. The file functions report failure by throwing a ToolError whose path
// has passed through ShownPath, while ParseInteger answers with false and leaves its output
// untouched.
uint64_t FileLength(const fs::path &path, const std::string &what) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) throw ToolError(ShownPath(path) + ": " + what + " not found", kExitUsage);
  if (fs::is_directory(st))
    throw ToolError(ShownPath(path) + ": " + what + " is a directory", kExitUsage);
  uint64_t size = fs::file_size(path, ec);
  if (ec) throw ToolError(ShownPath(path) + ": cannot read " + what + ": " + ec.message(), kExitUsage);
  return size;
}

Bytes ReadWholeFile(const fs::path &path, const std::string &what, uint64_t limit) {
  uint64_t size = FileLength(path, what);
  // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > limit)
    throw ToolError(ShownPath(path) + ": " + what + " is " + std::to_string(size) +
                    " bytes, more than the " + std::to_string(limit) + " it may have");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ToolError(ShownPath(path) + ": cannot open " + what + ": " + std::strerror(errno),
                    kExitUsage);
  Bytes data(size);
  // An empty file needs no read. One that shrank since its length was taken falls short here and
  // fails; bytes added since are left out.
  if (size && !in.read(reinterpret_cast<char *>(data.data()), std::streamsize(size)))
    throw ToolError(ShownPath(path) + ": cannot read " + what, kExitUsage);
  return data;
}

void WriteWholeFile(const fs::path &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
  if (!out) throw ToolError(ShownPath(path) + ": cannot write: " + std::strerror(errno), kExitUsage);
}

int CreateTempBeside(const fs::path &final, std::string &tempPath) {
  // A bare name such as "out.exe" has an empty parent, which means the current folder.
  fs::path folder = final.parent_path().empty() ? fs::path(".") : final.parent_path();
  std::string pattern = (folder / ".tarn-XXXXXX").string();
  // mkstemp replaces the X's in this buffer, so afterwards it holds the real name.
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw ToolError(ShownPath(final) + ": cannot create the file: " + std::strerror(errno), kExitUsage);
  tempPath = pattern;
  return fd;
}

int RunNamingFile(const std::string &file, const std::function<int()> &work) {
  try {
    return work();
  } catch (const ToolError &) {
    // ToolError is itself a std::exception, so without this earlier handler the last one would
    // replace its status and repeat the file name.
    throw;
  } catch (const std::bad_alloc &) {
    throw ToolError(file + ": out of memory", kExitUsage);
  } catch (const std::exception &e) {
    throw ToolError(file + ": " + e.what(), kExitUsage);
  }
}

bool ParseInteger(const std::string &text, int64_t &value) {
  const char *s = text.c_str();
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (!*s) return false;
  uint64_t v = 0;
  for (; *s; ++s) {
    int d;
    if (*s >= '0' && *s <= '9') d = *s - '0';
    else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
    else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
    else return false;
    // The first test keeps v * base + d from wrapping, so the second can compare it. Magnitudes up
    // to 2^62 pass, which negation in int64_t can hold. For "0x1F", v becomes 1, then 1 * 16 + 15
    // = 31.
    if (v > (UINT64_MAX - d) / base || v * base + d > (uint64_t(1) << 62)) return false;
    v = v * base + d;
  }
  value = negative ? -int64_t(v) : int64_t(v);
  return true;
}

std::string EscapeControlCharacters(const std::string &text) {
  std::string out;
  for (char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    // Being unsigned, bytes from 0x80 up count as large values and pass unchanged, which keeps
    // UTF-8 intact.
    if (u >= 0x20 && u != 0x7F) {
      out += ch;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

std::string ShownPath(const fs::path &path) { return EscapeControlCharacters(path.string()); }

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

}  // namespace tarn
