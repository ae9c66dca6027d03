// header.cpp - writing and reading the installation data header.
#include "tools/package/header.h"

#include "tools/text/text_encoding.h"

namespace tarn {

// Builds the splash text block and turns the whole data header into bytes and back. MakeTextBlock
// joins the three texts, each closed by a NUL, into the form the header's text field holds.
// SerializeHeader writes the fields one after another, while ParseHeader finds them by offset
// constants, so a change of order or width has to be made on both sides. SplitTextBlock undoes the
// joining but not the character set conversion: title and message stay in the package's code page.
std::string MakeTextBlock(const std::string &face, const std::string &title,
                          const std::string &message, uint8_t charSet) {
  // A NUL inside a text would end it early in SplitTextBlock and push the texts after it into the
  // wrong parts.
  for (const std::string *s : {&face, &title, &message})
    if (s->find('\0') != std::string::npos)
      throw ToolError("the splash texts may not contain a NUL byte");
  for (unsigned char ch : face)
    if (ch >= 0x80)
      throw ToolError("the font face \"" + face + "\" must be ASCII: the stub names the font "
                      "through the ANSI calls, which read the name by the code page of the "
                      "machine the package runs on; give the font's English name",
                      kExitUsage);
  std::string block = face + '\0' + EncodeForCharset(title, charSet, "the title") + '\0' +
                      EncodeForCharset(message, charSet, "the message") + '\0';
  if (block.size() > TARN_TEXT_BLOCK_MAX)
    throw ToolError("the text block (face, title and message with their NULs) is " +
                    std::to_string(block.size()) + " bytes; at most 255 fit");
  return block;
}

std::array<std::string, 3> SplitTextBlock(const std::string &block) {
  std::array<std::string, 3> parts;
  size_t at = 0;
  for (std::string &part : parts) {
    // Parts not reached stay empty. The test also keeps substr from throwing, since after a last
    // text without its NUL `at` is one past the block's size.
    if (at >= block.size()) break;
    size_t end = block.find('\0', at);
    if (end == std::string::npos) end = block.size();
    part = block.substr(at, end - at);
    // Steps over the NUL: with "Arial", "Setup" and an empty message the block has 13 bytes and
    // the texts start at 0, 6 and 12.
    at = end + 1;
  }
  return parts;
}

Bytes SerializeHeader(const PackageHeader &h) {
  Bytes out;
  out.push_back(h.leading);
  Append32(out, h.flags);
  // The cast keeps the bit pattern: -2 goes out as 0xFFFE, and ParseHeader's cast to int16_t gives
  // -2 again.
  for (int16_t g : h.gradient) Append16(out, uint16_t(g));
  out.insert(out.end(), h.extra.begin(), h.extra.end());
  for (uint32_t s : h.sizes) Append32(out, s);
  out.push_back(h.charSet);
  out.push_back(h.pointSize);
  out.push_back(uint8_t(h.text.size()));
  out.insert(out.end(), h.text.begin(), h.text.end());
  return out;
}

PackageHeader ParseHeader(const uint8_t *p, uint64_t available, const std::string &name) {
  if (available < TARN_HEADER_FIXED_SIZE)
    throw ToolError(name + ": truncated: the header needs " +
                    std::to_string(TARN_HEADER_FIXED_SIZE) + " bytes at offset " +
                    Hex32(TARN_DATA_OFFSET) + ", the file has " + std::to_string(available));
  PackageHeader h;
  h.leading = p[TARN_HEADER_LEADING];
  // Tested before the other fields, so a file of another kind is named as such and not as one with
  // a truncated text block.
  if (h.leading != 0)
    throw ToolError(name + ": not a package: the byte at " + Hex32(TARN_DATA_OFFSET) + " is " +
                    std::to_string(h.leading) + ", a header begins with 0");
  h.flags = Get32(p + TARN_HEADER_FLAGS);
  for (uint32_t i = 0; i < TARN_GRADIENT_VALUES; ++i)
    h.gradient[i] = int16_t(Get16(p + TARN_HEADER_GRADIENT + 2 * i));
  for (uint32_t i = 0; i < TARN_EXTRA_BYTES; ++i) h.extra[i] = p[TARN_HEADER_EXTRA + i];
  for (uint32_t i = 0; i < TARN_SIZE_ENTRIES; ++i)
    h.sizes[i] = Get32(p + TARN_HEADER_SIZES + 4 * i);
  h.charSet = p[TARN_HEADER_CHARSET];
  h.pointSize = p[TARN_HEADER_POINT_SIZE];
  uint8_t textLength = p[TARN_HEADER_TEXT_LENGTH];
  if (available < TARN_HEADER_FIXED_SIZE + textLength)
    throw ToolError(name + ": truncated: the text block of " + std::to_string(textLength) +
                    " bytes runs past the end of the file");
  h.text.assign(reinterpret_cast<const char *>(p + TARN_HEADER_FIXED_SIZE), textLength);
  return h;
}

const char *DescribeWindowMode(uint32_t mode) {
  switch (mode) {
    case 0: return "full screen, shown maximized when there is no splash";
    case 1: return "full width, three quarters of the height, shown when there is no splash";
    case 2: return "full screen, never shown";
    default: return "left at its creation size, never shown";
  }
}

}  // namespace tarn
