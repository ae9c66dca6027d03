// text_encoding.h - UTF-8 as the tool takes it (manifests, options, payload
// names) and the Windows code pages the stub's texts are painted in.
//
// The stub paints the title and the message with the ANSI text calls in a
// font made with the header's character set; GDI turns those bytes into
// characters by that charset's code page.  So the build converts both texts
// from UTF-8 to that code page, and inspect and verify convert them back.
#ifndef TARN_TOOLS_TEXT_ENCODING_H
#define TARN_TOOLS_TEXT_ENCODING_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/base/common.h"
#include "tools/text/utf8.h"

namespace tarn {

// One font character set with a fixed Windows code page.
struct Charset {
  uint8_t value;      // the CreateFont character set
  const char *name;   // "ANSI", "Eastern European", ...
  unsigned codePage;  // 1252, 1250, ...
};

// Every charset whose code page is known at build time, in the order in
// which the build suggests them.
const std::vector<Charset> &KnownCharsets();

// The charset's entry, or nothing for DEFAULT (1), OEM (255), SYMBOL (2) and
// every value without a code page: their bytes are read by the code page of
// the machine the package runs on, or by the font alone.
std::optional<Charset> FindCharset(uint8_t value);

// "charset 0 (ANSI, code page 1252)", "charset 1 (default)", "charset 7".
std::string DescribeCharset(uint8_t value);

// How many UTF-16 code units the text takes (what Windows' path limits
// count); the text must be UTF-8.
size_t Utf16Length(const std::string &text);

// "U+00C9 'É'" for messages (control characters without the glyph).
std::string NameCodePoint(char32_t c);

// The text in the code page of `charset`, for the stub to paint.  `what`
// ("the title") names it in the errors: text that is not UTF-8, a character
// the code page cannot hold (named, with the charsets that hold it), and
// non-ASCII text under a charset whose code page is not fixed (with the
// charsets that would hold the whole text).
std::string EncodeForCharset(const std::string &utf8, uint8_t charset, const std::string &what);

// The charsets whose code page holds all of `utf8` (which must be UTF-8).
std::vector<Charset> CharsetsHolding(const std::string &utf8);

// Bytes painted under `charset` read back, for people and for JSON: by the
// charset's code page, or as ASCII for a charset without one.  Calls
// visit(piece, undefined) in order for each run of decoded text (UTF-8) and
// for each single byte that the code page does not define (any byte past
// ASCII without a code page; a cut-off double-byte character).
void VisitCharsetText(const std::string &bytes, uint8_t charset,
                      const std::function<void(const std::string &piece, bool undefined)> &visit);

// The same as one UTF-8 string, each undefined byte as "\xHH" (as
// EscapeInvalidUtf8 shows stray bytes); *pEscaped tells whether any was.
std::string DecodeFromCharset(const std::string &bytes, uint8_t charset, bool *pEscaped = nullptr);

// A key under which names that Windows takes for the same file are equal:
// each character upper-cased (simple case mapping, as the file systems'
// upcase tables do) and "/" read as "\".  Bytes that are not UTF-8 are
// kept as they are.
std::string WindowsNameKey(const std::string &name);

}  // namespace tarn

#endif
