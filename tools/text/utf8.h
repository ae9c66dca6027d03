// utf8.h - UTF-8 in the tool: the sample runtime's rule of what is
// well-formed (script/script.cpp), and what the tool builds on it:
// sequences, code points, escaping for display, the check of its inputs.
#ifndef TARN_TOOLS_TEXT_UTF8_H
#define TARN_TOOLS_TEXT_UTF8_H

#include <string>

#include "tools/base/common.h"

namespace tarn {

// Text from a package or a file name, made fit to show and to put in JSON:
// what is valid UTF-8 stays as it is; each byte that is not part of a
// well-formed UTF-8 sequence becomes "\xHH".  `pEscaped` (optional) is set
// to whether any byte was.
std::string EscapeInvalidUtf8(const std::string &text, bool *pEscaped = nullptr);

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there does not begin one.
size_t Utf8SequenceLength(const std::string &text, size_t at);

// Calls `visit(start, length, valid)` for each run of `text` in order: a
// run of well-formed UTF-8 (valid) or a single byte that is not (length 1).
template <typename Visit>
void ForEachUtf8Run(const std::string &text, Visit visit) {
  size_t run = 0, at = 0;
  while (at < text.size()) {
    size_t n = Utf8SequenceLength(text, at);
    if (n) {
      at += n;
      continue;
    }
    if (at > run) visit(run, at - run, true);
    visit(at, size_t(1), false);
    run = ++at;
  }
  if (at > run) visit(run, at - run, true);
}

// The code point of the well-formed sequence of `length` bytes at `at`
// (as Utf8SequenceLength found it).
char32_t Utf8SequenceValue(const std::string &text, size_t at, size_t length);

// Code points of UTF-8 text.  Returns false at the first byte that does not
// begin a well-formed, shortest-form character (surrogates and values past
// U+10FFFF included) and leaves its offset in *pBad.
bool DecodeUtf8(const std::string &text, std::u32string &out, size_t *pBad = nullptr);

// A ToolError "<what> is not UTF-8 (byte 0xC9 at offset 3) ..." unless the
// text is well-formed UTF-8.
void RequireUtf8(const std::string &text, const std::string &what);

// Appends code point `c` as UTF-8.
void AppendUtf8(std::string &out, char32_t c);

}  // namespace tarn

#endif
