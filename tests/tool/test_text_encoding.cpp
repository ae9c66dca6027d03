// The splash texts in the font charset's code page: conversions that work,
// characters a page cannot hold, charsets without a fixed page, and the
// way back for inspect; UTF-8 checks and the keys that tell Windows names
// apart.
#include <gtest/gtest.h>

#include "tools/package/header.h"
#include "tools/text/text_encoding.h"

using namespace tarn;

namespace {

std::string Error(const std::string &text, uint8_t charset) {
  try {
    EncodeForCharset(text, charset, "the title");
  } catch (const ToolError &e) {
    return e.what();
  }
  return "";
}

TEST(CodePage, ConvertsToTheCharsetsPage) {
  struct Case {
    const char *text;
    uint8_t charset;
    std::string bytes;
  } cases[] = {
      {"Setup 1.0", 1, "Setup 1.0"},  // ASCII goes anywhere
      {"Setup 1.0", 2, "Setup 1.0"},
      {"\xC3\x89"
       "diteur \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F"
       "e",
       0,
       "\xC9"
       "diteur \x96 Gr\xF6\xDF"
       "e"},
      {"\xC5\x90r\xC3\xBC", 238, "\xD5r\xFC"},             // Őrü in 1250
      {"\xD0\x9F\xD1\x80\xD0\xB8", 204, "\xCF\xF0\xE8"},   // При in 1251
      {"\xCE\xA9", 161, "\xD9"},                           // Ω in 1253
      {"\xC4\x9E", 162, "\xD0"},                           // Ğ in 1254
      {"\xD7\x90", 177, "\xE0"},                           // א in 1255
      {"\xD8\xA8", 178, "\xC8"},                           // ب in 1256
      {"\xC4\x80", 186, "\xC2"},                           // Ā in 1257
      {"\xE0\xB8\x81", 222, "\xA1"},                       // ก in 874
      {"\xE6\x97\xA5\xE6\x9C\xAC", 128, "\x93\xFA\x96{"},  // 日本 in 932
      {"\xE4\xB8\xAD", 134, "\xD6\xD0"},                   // 中 in 936
      {"\xED\x95\x9C", 129, "\xC7\xD1"},                   // 한 in 949
      {"\xE4\xB8\xAD", 136, "\xA4\xA4"},                   // 中 in 950
      {"\xED\x95\x9C", 130, "\xD0\x65"},                   // 한 in 1361
      // Vietnamese: ệ is no one character of 1258; it goes as ê and the
      // combining dot below, as Windows writes it.
      {"\xE1\xBB\x87", 163, "\xEA\xF2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.charset) + " " + c.text);
    std::string encoded;
    ASSERT_NO_THROW(encoded = EncodeForCharset(c.text, c.charset, "the title"));
    EXPECT_EQ(encoded, c.bytes);
    EXPECT_EQ(DecodeFromCharset(encoded, c.charset), c.text) << "and back, for inspect";
  }
}

TEST(CodePage, RefusesWhatThePageCannotHoldAndSuggestsACharset) {
  struct Case {
    const char *text;
    uint8_t charset;
    std::vector<std::string> parts;  // each must be in the message
  } cases[] = {
      // Ő is in 1250 only.
      {"Gr\xC5\x91"
       "\xC3\x9F"
       "e",
       0,
       {"the title has U+0151 '\xC5\x91'", "code page 1252 of charset 0 (ANSI", "cannot hold",
        "charsets that hold it: 238 (Eastern European)"}},
      // The euro sign is in every single-byte page but not in 932.
      {"5 \xE2\x82\xAC", 128, {"U+20AC", "code page 932", "0 (ANSI), 238 (Eastern European), 204"}},
      // No Windows code page holds an emoji.
      {"Hi \xF0\x9F\x98\x80", 0, {"U+1F600", "no charset's code page holds it"}},
      // Charsets whose page depends on the machine: ASCII only, and the
      // charsets that hold the whole text are named.
      {"\xC3\x89"
       "diteur",
       1,
       {"U+00C9 '\xC3\x89'", "charset 1 (default) reads its bytes by the code page of the machine",
        "must be ASCII",
        "choose a charset whose code page holds it: 0 (ANSI), 238 (Eastern "
        "European), 162 (Turkish), 186 (Baltic)"}},
      {"\xD0\x9F\xD1\x80\xD0\xB8", 255, {"charset 255 (OEM)", "must be ASCII", "204 (Russian)"}},
      {"\xCE\xA9", 2, {"charset 2 (symbol) has no code page the build knows", "161 (Greek)"}},
      {"\xCE\xA9 \xD7\x90", 1, {"no charset's code page holds all of it; use ASCII"}},
      {"\xC9"
       "diteur",
       0,
       {"the title is not UTF-8 (byte 0xC9 at offset 0)"}},
      {"\xED\xA0\x80", 0, {"not UTF-8"}},  // a surrogate
      {"\xC0\xAF", 0, {"not UTF-8"}},      // an overlong "/"
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.charset) + " " + c.text);
    std::string message = Error(c.text, c.charset);
    ASSERT_FALSE(message.empty()) << "accepted";
    for (const std::string &part : c.parts)
      EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

TEST(CodePage, TextBlockCountsEncodedBytes) {
  // 120 Japanese characters are 240 bytes in 932: with "F", "m" and the
  // three NULs, 245 of 255.
  std::string title;
  for (int i = 0; i < 120; ++i) title += "\xE6\x97\xA5";
  EXPECT_EQ(MakeTextBlock("F", title, "m", 128).size(), 245u);
  EXPECT_THROW(
      MakeTextBlock(
          "F", title + "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5",
          "m", 128),
      ToolError);
  // The face is looked up by name through the ANSI calls: ASCII only.
  try {
    MakeTextBlock("\xEF\xBC\xAD\xEF\xBC\xB3 Gothic", "t", "m", 128);
    ADD_FAILURE() << "a non-ASCII face was accepted";
  } catch (const ToolError &e) {
    EXPECT_NE(std::string(e.what()).find("must be ASCII"), std::string::npos) << e.what();
  }
}

TEST(CodePage, DecodingNeverFails) {
  // Bytes a page leaves undefined, a cut-off double-byte character, and
  // non-ASCII under a charset without a page are shown as \xHH.
  struct Case {
    std::string bytes;
    uint8_t charset;
    std::string shown;
    bool escaped;
  } cases[] = {
      {"caf\xE9", 0, "caf\xC3\xA9", false},
      {"a\x81"
       "b",
       0, "a\\x81b", true},
      {"a\x93", 128, "a\\x93", true},
      {"\xC9t\xE9", 1, "\\xC9t\\xE9", true},
      {"plain", 77, "plain", false},
  };
  for (const Case &c : cases) {
    bool escaped = !c.escaped;
    EXPECT_EQ(DecodeFromCharset(c.bytes, c.charset, &escaped), c.shown) << c.bytes;
    EXPECT_EQ(escaped, c.escaped) << c.bytes;
  }
}

TEST(Utf8, LengthsInUtf16UnitsAndNames) {
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\x84nderungen"), 10u);
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);  // a surrogate pair
  EXPECT_EQ(NameCodePoint(0xC9), "U+00C9 '\xC3\x89'");
  EXPECT_EQ(NameCodePoint(0x09), "U+0009");
  EXPECT_EQ(DescribeCharset(204), "charset 204 (Russian, code page 1251)");
}

TEST(WindowsNames, CaseIsIgnoredAsTheFileSystemsDo) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"sub/A.TXT", "SUB\\a.txt", true},
      {"\xC3\x84nderungen.txt", "\xC3\xA4NDERUNGEN.TXT", true},        // Ä, ä
      {"\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98", true},  // при, ПРИ
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},  // ß has no one-letter upper case
      {"a.txt", "a.txt ", false},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // past the BMP: not folded
  };
  for (const Case &c : cases)
    EXPECT_EQ(WindowsNameKey(c.a) == WindowsNameKey(c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
