// common.cpp - whole-file input and output and number parsing for the tool.
#include "tools/base/common.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarn {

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
  if (size > limit)
    throw ToolError(ShownPath(path) + ": " + what + " is " + std::to_string(size) +
                    " bytes, more than the " + std::to_string(limit) + " it may have");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ToolError(ShownPath(path) + ": cannot open " + what + ": " + std::strerror(errno),
                    kExitUsage);
  Bytes data(size);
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
  fs::path folder = final.parent_path().empty() ? fs::path(".") : final.parent_path();
  std::string pattern = (folder / ".tarn-XXXXXX").string();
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
    if (v > (UINT64_MAX - d) / base || v * base + d > (uint64_t(1) << 62)) return false;
    v = v * base + d;
  }
  value = negative ? -int64_t(v) : int64_t(v);
  return true;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

size_t Utf8SequenceLength(const std::string &text, size_t at) {
  auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
  uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead: it keeps out overlong
  // forms (E0, F0), the surrogates (ED) and code points past U+10FFFF (F4).
  size_t length;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

std::string EscapeInvalidUtf8(const std::string &text, bool *pEscaped) {
  std::string out;
  bool escaped = false;
  ForEachUtf8Run(text, [&](size_t start, size_t length, bool valid) {
    if (valid) {
      out.append(text, start, length);
      return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(text[start])));
    out += hex;
    escaped = true;
  });
  if (pEscaped) *pEscaped = escaped;
  return out;
}

}  // namespace tarn
