// texts.cpp - the runtime's texts in the user's language: the row of
// runtime/texts.h in the column of the user's interface language, or the
// author's own wording of it for that language (the script's "text"
// lines), with its "%s" and "%u" filled in.
//
// The language is the primary language of GetUserDefaultUILanguage
// (GetUserDefaultLangID where a system lacks it, as NT 4.0 does); one the
// table has no column for is shown in English.  The table is UTF-8 and
// turned into UTF-16 as each text is shown.
#include "runtime/runtime.h"

namespace {

// The column of the user's interface language.
uint32_t UserLanguage() {
  typedef LANGID(WINAPI * UiLanguageFn)();
  HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
  UiLanguageFn pUiLanguage =
      hKernel ? reinterpret_cast<UiLanguageFn>(reinterpret_cast<void *>(GetProcAddress(hKernel, "GetUserDefaultUILanguage")))
              : nullptr;
  LANGID id = pUiLanguage ? pUiLanguage() : GetUserDefaultLangID();
  uint16_t primary = PRIMARYLANGID(id);
  for (uint32_t i = 0; i < TEXT_LANGUAGE_COUNT; ++i)
    if (kTextLanguagePrimary[i] == primary) return i;
  return TEXT_LANGUAGE_EN;
}

// The author's wording of the text in the language, from the first "text"
// line that names both (ReadScript checked them all), its escapes turned
// into the characters they stand for; false when there is none.
bool FindAuthorText(WCHAR *pOut, uint32_t size, uint32_t language, uint32_t id) {
  if (State.info.textCount == 0) return false;
  const char *pCursor = State.script.p;
  const char *pEnd = State.script.p + State.script.length;
  ScriptLine line;
  static const char kKeyword[] = "text ";
  static_assert(sizeof kKeyword == sizeof TARN_SCRIPT_TEXT + 1, "the keyword and a blank");
  while (NextScriptLine(&pCursor, pEnd, &line)) {
    uint32_t k = 0;
    while (k < sizeof kKeyword - 1 && k < line.length && line.p[k] == kKeyword[k]) ++k;
    if (k != sizeof kKeyword - 1) continue;
    ScriptText text;
    ScriptLine value = {line.p + k, line.length - k};
    if (ReadTextLine(value, &text) != TEXT_LINE_OK || text.language != language || text.id != id) continue;
    if (!WidenText(pOut, size, text.value)) return false;
    uint32_t o = 0;
    for (uint32_t i = 0; pOut[i]; ++i) {
      WCHAR c = pOut[i];
      if (c == L'\\' && pOut[i + 1]) {
        c = pOut[++i];
        c = c == L'n' ? L'\n' : c == L't' ? L'\t' : c;
      }
      pOut[o++] = c;
    }
    pOut[o] = 0;
    return true;
  }
  return false;
}

}  // namespace

uint32_t FormatText(WCHAR *pOut, uint32_t size, TextId id, const WCHAR *pFirst, const WCHAR *pSecond,
                    uint32_t firstNumber, uint32_t secondNumber) {
  if (size == 0) return 0;
  // Static: the stack of a library without stack probes stays small.  Only
  // the installing thread shows texts.
  static WCHAR model[TARN_TEXT_LIMIT + 1];
  uint32_t language = UserLanguage();
  if (!FindAuthorText(model, TARN_TEXT_LIMIT + 1, language, id)) {
    const char *pText = TableText(language, id < TEXT_COUNT ? id : TEXT_TITLE);
    int length = 0;
    while (pText[length]) ++length;
    int n = MultiByteToWideChar(CP_UTF8, 0, pText, length, model, TARN_TEXT_LIMIT);
    model[n > 0 ? n : 0] = 0;
  }
  // Each "%s" takes the next string, each "%u" the next number; a missing
  // argument is empty (0), so no text can reach past what it is given.
  const WCHAR *strings[2] = {pFirst, pSecond};
  uint32_t numbers[2] = {firstNumber, secondNumber};
  uint32_t nextString = 0, nextNumber = 0, o = 0;
  for (const WCHAR *p = model; *p && o + 1 < size; ++p) {
    if (p[0] == L'%' && (p[1] == L'%' || p[1] == L's' || p[1] == L'u')) {
      ++p;
      if (*p == L'%') {
        pOut[o++] = L'%';
        continue;
      }
      WCHAR digits[12];
      const WCHAR *pArgument = digits;
      if (*p == L's') {
        pArgument = nextString < 2 && strings[nextString] ? strings[nextString] : L"";
        ++nextString;
      } else {
        wsprintfW(digits, L"%u", nextNumber < 2 ? numbers[nextNumber] : 0);
        ++nextNumber;
      }
      while (*pArgument && o + 1 < size) pOut[o++] = *pArgument++;
      continue;
    }
    pOut[o++] = *p;
  }
  pOut[o] = 0;
  return o;
}
