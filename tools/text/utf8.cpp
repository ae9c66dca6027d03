// utf8.cpp - UTF-8 sequences by the sample runtime's rule, code points,
// escaping and the input check.
#include "tools/text/utf8.h"

#include <cstdio>

#include "script/script.h"

namespace tarn {

size_t Utf8SequenceLength(const std::string &text, size_t at) {
  // The runtime's validator takes whole strings: the shortest stretch from
  // `at` that it accepts is the one sequence there (a lead byte fixes its
  // length, and no shorter stretch of a longer sequence passes).
  uint32_t units = 0;
  for (size_t n = 1; n <= 4 && at + n <= text.size(); ++n)
    if (Utf16Length(ScriptLine{text.data() + at, uint32_t(n)}, &units)) return n;
  return 0;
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

char32_t Utf8SequenceValue(const std::string &text, size_t at, size_t length) {
  static const uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = uint8_t(text[at]) & kLeadMask[length];
  for (size_t k = 1; k < length; ++k) c = c << 6 | (uint8_t(text[at + k]) & 0x3F);
  return c;
}

bool DecodeUtf8(const std::string &text, std::u32string &out, size_t *pBad) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text, i);
    if (!length) {
      if (pBad) *pBad = i;
      return false;
    }
    out += Utf8SequenceValue(text, i, length);
    i += length;
  }
  return true;
}

void RequireUtf8(const std::string &text, const std::string &what) {
  std::u32string ignored;
  size_t bad = 0;
  if (DecodeUtf8(text, ignored, &bad)) return;
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", unsigned(uint8_t(text[bad])));
  throw ToolError(what + " is not UTF-8 (byte " + byte + " at offset " + std::to_string(bad) +
                      "); manifests and options are read as UTF-8",
                  kExitUsage);
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace tarn
