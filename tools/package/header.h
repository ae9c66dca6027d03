// header.h - the installation data header as the tool builds and reads it:
// 92 fixed bytes (leading 0, flags, gradient, eight runtime bytes, sixteen
// size entries, character set, point size, text length) and the text block
// of three NUL-terminated strings (font face, title, message).
#ifndef TARN_TOOLS_HEADER_H
#define TARN_TOOLS_HEADER_H

#include <array>
#include <string>

#include "tools/base/common.h"

namespace tarn {

struct PackageHeader {
  uint8_t leading = 0;
  uint32_t flags = 0;
  std::array<int16_t, TARN_GRADIENT_VALUES> gradient{};  // start r, g, b; change r, g, b
  std::array<uint8_t, TARN_EXTRA_BYTES> extra{};
  std::array<uint32_t, TARN_SIZE_ENTRIES> sizes{};
  uint8_t charSet = 0;
  uint8_t pointSize = 0;
  std::string text;  // the raw block, TextLength bytes
};

// The text block for three UTF-8 strings, the title and the message
// converted to the code page of `charSet` (EncodeForCharset), the face
// ASCII.  A ToolError when a text cannot be converted or the block would
// exceed the 255 bytes its length byte can count.
std::string MakeTextBlock(const std::string &face, const std::string &title,
                          const std::string &message, uint8_t charSet);

// The three strings of a block (0 face, 1 title, 2 message) as the stub
// reads them: each runs to its NUL or the block's end; a missing one is "".
std::array<std::string, 3> SplitTextBlock(const std::string &block);

Bytes SerializeHeader(const PackageHeader &header);

// Parses the header from `data` (what follows the data offset, `available`
// bytes of it); `name` is the file for messages.  Fails on a leading byte
// that is not 0 and on a header or text block cut off by the file's end.
PackageHeader ParseHeader(const uint8_t *data, uint64_t available, const std::string &name);

// What the background window does in window mode 0 to 3, for inspect.
const char *DescribeWindowMode(uint32_t mode);

}  // namespace tarn

#endif
