// text_encoding.cpp - the charsets' code pages, the conversions between
// them and UTF-8 (with the C library's iconv), UTF-16 lengths and the
// Windows name key.  UTF-8 itself is in utf8.cpp.
#include "tools/text/text_encoding.h"

#include "script/script.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>

namespace tarn {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The charsets GDI maps to one code page each (the Windows charset table),
// in the order of suggestion: Western first, then by region.
const std::vector<Charset> kCharsets = {
    {0, "ANSI", 1252},         {238, "Eastern European", 1250},
    {204, "Russian", 1251},    {161, "Greek", 1253},
    {162, "Turkish", 1254},    {186, "Baltic", 1257},
    {163, "Vietnamese", 1258}, {177, "Hebrew", 1255},
    {178, "Arabic", 1256},     {222, "Thai", 874},
    {128, "Shift-JIS", 932},   {134, "GB2312", 936},
    {129, "Hangul", 949},      {136, "Big5", 950},
    {130, "Johab", 1361},
};

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }


// An iconv descriptor for the length of one conversion.
struct Converter {
  iconv_t cd;
  Converter(const std::string &to, const std::string &from)
      : cd(iconv_open(to.c_str(), from.c_str())) {
    if (cd == iconv_t(-1))
      throw ToolError("iconv cannot convert from " + from + " to " + to +
                      " on this machine (the C library's character set support is missing)");
  }
  ~Converter() { iconv_close(cd); }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
};

// Runs the whole input through the converter, appending to `out`.  At
// input it cannot convert (EILSEQ, or EINVAL for a cut-off sequence) it
// calls skip(offset): true skips that one byte and goes on, false stops
// and makes the result false.  A stateful page may hold a character back
// until the end, so the converter is flushed there.
bool RunConverter(Converter &conv, const std::string &input, std::string &out,
                  const std::function<bool(size_t offset)> &skip) {
  char *in = const_cast<char *>(input.data());
  size_t inLeft = input.size();
  char buffer[256];
  for (bool flushing = false;;) {
    char *o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = flushing ? iconv(conv.cd, nullptr, nullptr, &o, &oLeft)
                        : iconv(conv.cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    if (r == size_t(-1) && errno == E2BIG) continue;
    if (r == size_t(-1)) {
      if (!skip(size_t(in - input.data()))) return false;
      ++in;
      --inLeft;
      iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (flushing) return true;
    flushing = true;
  }
}

// Converts UTF-8 into `codePage`.  Returns false when a character cannot be
// held, with the offset of that character in *pBad.
bool ToCodePage(const std::string &utf8, unsigned codePage, std::string &out, size_t *pBad) {
  Converter conv(IconvName(codePage), "UTF-8");
  out.clear();
  return RunConverter(conv, utf8, out, [&](size_t offset) {
    if (pBad) *pBad = offset;
    return false;
  });
}

// The character that begins at `offset` of well-formed UTF-8.
char32_t CodePointAt(const std::string &utf8, size_t offset) {
  std::u32string one;
  size_t length = 1;
  while (offset + length < utf8.size() && (uint8_t(utf8[offset + length]) & 0xC0) == 0x80) ++length;
  DecodeUtf8(utf8.substr(offset, length), one);
  return one.empty() ? kReplacement : one[0];
}

std::string ListCharsets(const std::vector<Charset> &list, size_t most) {
  std::string text;
  for (size_t i = 0; i < list.size() && i < most; ++i)
    text += (i ? ", " : "") + std::to_string(list[i].value) + " (" + list[i].name + ")";
  if (list.size() > most) text += ", ...";
  return text;
}

bool IsAscii(const std::string &text) {
  for (unsigned char ch : text)
    if (ch >= 0x80) return false;
  return true;
}

}  // namespace

const std::vector<Charset> &KnownCharsets() { return kCharsets; }

std::optional<Charset> FindCharset(uint8_t value) {
  for (const Charset &c : kCharsets)
    if (c.value == value) return c;
  return std::nullopt;
}

std::string DescribeCharset(uint8_t value) {
  std::string text = "charset " + std::to_string(value);
  if (auto c = FindCharset(value))
    return text + " (" + c->name + ", code page " + std::to_string(c->codePage) + ")";
  if (value == 1) return text + " (default)";
  if (value == 255) return text + " (OEM)";
  if (value == 2) return text + " (symbol)";
  return text;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
size_t Utf16Length(const std::string &text) {
  // The sample runtime's own count, so that the tool's limits are its limits.
  uint32_t units = 0;
  if (!::Utf16Length(ScriptLine{text.data(), uint32_t(text.size())}, &units)) return text.size();
  return units;
}

std::string NameCodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
  std::string name = text;
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
    name += " '";
    AppendUtf8(name, c);
    name += "'";
  }
  return name;
}

std::vector<Charset> CharsetsHolding(const std::string &utf8) {
  std::vector<Charset> out;
  std::string ignored;
  for (const Charset &c : kCharsets)
    if (ToCodePage(utf8, c.codePage, ignored, nullptr)) out.push_back(c);
  return out;
}

std::string EncodeForCharset(const std::string &utf8, uint8_t charset, const std::string &what) {
  RequireUtf8(utf8, what);
  auto known = FindCharset(charset);
  if (!known) {
    if (IsAscii(utf8)) return utf8;
    std::u32string points;
    DecodeUtf8(utf8, points);
    char32_t first = 0;
    for (char32_t c : points)
      if (c >= 0x80 && !first) first = c;
    std::vector<Charset> holding = CharsetsHolding(utf8);
    std::string why = charset == 1 || charset == 255
                          ? "reads its bytes by the code page of the machine the package runs on"
                          : "has no code page the build knows";
    std::string hint =
        holding.empty() ? "no charset's code page holds all of it; use ASCII"
                        : "choose a charset whose code page holds it: " + ListCharsets(holding, 4);
    throw ToolError(what + " has " + NameCodePoint(first) + ", but " + DescribeCharset(charset) +
                        " " + why + ", so the text must be ASCII; " + hint,
                    kExitUsage);
  }
  std::string out;
  size_t bad = 0;
  if (ToCodePage(utf8, known->codePage, out, &bad)) return out;
  char32_t c = CodePointAt(utf8, bad);
  std::string one;
  AppendUtf8(one, c);
  std::vector<Charset> holding = CharsetsHolding(one);
  std::string hint = holding.empty() ? "no charset's code page holds it"
                                     : "charsets that hold it: " + ListCharsets(holding, 4);
  throw ToolError(what + " has " + NameCodePoint(c) + ", which code page " +
                      std::to_string(known->codePage) + " of " + DescribeCharset(charset) +
                      " cannot hold; " + hint,
                  kExitUsage);
}

void VisitCharsetText(const std::string &bytes, uint8_t charset,
                      const std::function<void(const std::string &, bool)> &visit) {
  auto known = FindCharset(charset);
  if (!known) {
    size_t run = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
      if (i < bytes.size() && uint8_t(bytes[i]) < 0x80) continue;
      if (i > run) visit(bytes.substr(run, i - run), false);
      if (i < bytes.size()) visit(bytes.substr(i, 1), true);
      run = i + 1;
    }
    return;
  }
  Converter conv("UTF-8", IconvName(known->codePage));
  std::string piece;
  RunConverter(conv, bytes, piece, [&](size_t offset) {
    // A byte the page does not define, or a cut-off double-byte character.
    if (!piece.empty()) visit(piece, false);
    piece.clear();
    visit(bytes.substr(offset, 1), true);
    return true;
  });
  if (!piece.empty()) visit(piece, false);
}

std::string DecodeFromCharset(const std::string &bytes, uint8_t charset, bool *pEscaped) {
  std::string out;
  bool escaped = false;
  VisitCharsetText(bytes, charset, [&](const std::string &piece, bool undefined) {
    if (!undefined) {
      out += piece;
      return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(piece[0])));
    out += hex;
    escaped = true;
  });
  if (pEscaped) *pEscaped = escaped;
  return out;
}

std::string WindowsNameKey(const std::string &name) {
  // The C library's simple case mapping under a UTF-8 locale; glibc always
  // has C.UTF-8.  Without it only ASCII letters are folded.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  std::string key;
  for (size_t i = 0; i < name.size();) {
    size_t length = Utf8SequenceLength(name, i);
    if (!length) {  // not UTF-8: the byte as it is
      key += name[i++];
      continue;
    }
    char32_t c = Utf8SequenceValue(name, i, length);
    i += length;
    if (c == '/') c = '\\';
    // The file systems' upcase tables map UTF-16 units: nothing past the BMP.
    if (c < 0x80)
      c = c >= 'a' && c <= 'z' ? c - 32 : c;
    else if (c <= 0xFFFF && utf8)
      c = char32_t(towupper_l(wint_t(c), utf8));
    AppendUtf8(key, c);
  }
  return key;
}

}  // namespace tarn
