// The runtime's table of texts (runtime/texts.h): every language has every
// text, with the placeholders of the English one, within the length a text
// may have; and the checker's rule for placeholders that the runtime's own
// rows and the author's "text" lines are held to.
#include <gtest/gtest.h>

#include <string>

#include "runtime/texts.h"
#include "script/script.h"
#include "tools/script.h"

using namespace tarn;

namespace {

ScriptLine Line(const std::string &text) { return {text.data(), uint32_t(text.size())}; }

// The code points of a UTF-8 text (the table's texts are well-formed; the
// test of the length below checks it).
std::u32string CodePoints(const std::string &text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + k < text.size(); ++k) v = (v << 6) | (text[i + k] & 0x3F);
    out += v;
    i += n;
  }
  return out;
}

TEST(RuntimeTexts, EveryLanguageHasEveryTextWithTheEnglishPlaceholders) {
  // One string per language and text, no more (a stray NUL in a text would
  // shift every text after it into the wrong row).
  uint32_t strings = 0;
  for (size_t i = 0; i + 1 < sizeof kTextColumns; ++i) strings += kTextColumns[i] == 0;
  EXPECT_EQ(strings, uint32_t(TEXT_LANGUAGE_COUNT) * uint32_t(TEXT_COUNT));
  for (uint32_t language = 0; language < TEXT_LANGUAGE_COUNT; ++language) {
    for (uint32_t id = 0; id < TEXT_COUNT; ++id) {
      std::string text = TableText(language, id);
      SCOPED_TRACE(std::string(NthText(kTextLanguageCodes, language)) + " " + NthText(kTextNames, id) + ": " + text);
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(SamePlaceholders(Line(text), TableText(TEXT_LANGUAGE_EN, id)));
      // The runtime holds a text in TARN_TEXT_LIMIT units, as it does an
      // author's.
      uint32_t units = 0;
      EXPECT_TRUE(Utf16Length(Line(text), &units));
      EXPECT_LE(units, TARN_TEXT_LIMIT);
      for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t');
    }
  }
}

TEST(RuntimeTexts, EachColumnIsWrittenInItsScript) {
  // A column moved to another language's place shows there: each text of
  // the languages of other scripts (but the shortest, such as "OK") has a
  // letter of its own script, and Chinese no Japanese kana.
  const struct {
    uint32_t language;
    char32_t first, last;
  } kScripts[] = {
      {TEXT_LANGUAGE_RU, 0x0400, 0x04FF}, {TEXT_LANGUAGE_EL, 0x0370, 0x03FF},
      {TEXT_LANGUAGE_JA, 0x3040, 0x30FF}, {TEXT_LANGUAGE_KO, 0xAC00, 0xD7AF},
      {TEXT_LANGUAGE_ZH, 0x4E00, 0x9FFF},
  };
  for (const auto &s : kScripts) {
    for (uint32_t id = 0; id < TEXT_COUNT; ++id) {
      std::u32string text = CodePoints(TableText(s.language, id));
      SCOPED_TRACE(std::string(NthText(kTextLanguageCodes, s.language)) + " " + NthText(kTextNames, id));
      bool has = false, kana = false;
      for (char32_t c : text) {
        has |= c >= s.first && c <= s.last;
        kana |= c >= 0x3040 && c <= 0x30FF;
      }
      if (text.size() > 2) {
        EXPECT_TRUE(has);
      }
      if (s.language == TEXT_LANGUAGE_ZH) {
        EXPECT_FALSE(kana);
      }
    }
  }
}

TEST(RuntimeTexts, NamesAndLanguagesAreUniqueSnakeCase) {
  for (const auto &[list, count] : {std::pair{kTextNames, uint32_t(TEXT_COUNT)},
                                    std::pair{kTextLanguageCodes, uint32_t(TEXT_LANGUAGE_COUNT)}}) {
    for (uint32_t i = 0; i < count; ++i) {
      std::string name = NthText(list, i);
      EXPECT_FALSE(name.empty());
      for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << name;
      for (uint32_t k = 0; k < i; ++k) EXPECT_NE(name, NthText(list, k));
    }
  }
}

TEST(RuntimeTexts, PlaceholdersAreTheModelsInItsOrder) {
  const struct {
    const char *text, *model;
    bool same;
  } kCases[] = {
      {"a %s b", "x %s", true},       {"a", "%s", false},           {"%s %s", "%s", false},
      {"%u", "%s", false},            {"100%% %s", "%s", true},     {"%u then %u", "%u %u", true},
      {"%s %u", "%u %s", false},      {"5%d", "", false},           {"50%", "", false},
      {"%", "", false},               {"%%", "", true},             {"", "", true},
      {"%s", "%s and 100%%", true},   {"%%s", "%s", false},
  };
  for (const auto &c : kCases) EXPECT_EQ(SamePlaceholders(Line(c.text), c.model), c.same) << c.text << " / " << c.model;
}

TEST(RuntimeTexts, TextLinesAreWrittenAndReadBack) {
  // The wording as the manifest has it, escaped for its line and read back
  // as the runtime reads it.
  EXPECT_EQ(ScriptTextValue("C:\\x\nzwei\tdrei\r\nvier"), "C:\\\\x\\nzwei\\tdrei\\nvier");
  RuntimeScript s;
  s.target = "C:\\T";
  s.texts = {{"de", "cancel_question", ScriptTextValue("Wirklich?\nJa: C:\\x")},
             {"ja", "failed_folder", ScriptTextValue("フォルダー %s は 100%% だめ")}};
  std::string text = WriteScript(s);
  ScriptInfo info;
  ASSERT_EQ(ReadScript(Line(text), &info, nullptr), SCRIPT_OK) << text;
  EXPECT_EQ(info.textCount, 2u);
  std::optional<RuntimeScript> back = ParseScript(text, "s");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->texts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->texts[i].language, s.texts[i].language);
    EXPECT_EQ(back->texts[i].name, s.texts[i].name);
    EXPECT_EQ(back->texts[i].value, s.texts[i].value);
  }
  EXPECT_EQ(ScriptTextProblem("de", "failed_folder", "kein Platzhalter"),
            "the text \"failed_folder\" must hold the placeholder %s, as the runtime's own does, and no other "
            "\"%\" (\"%%\" is a percent sign)");
  EXPECT_EQ(ScriptTextProblem("de", "failed_folder", "Ordner %s"), "");
}

}  // namespace
