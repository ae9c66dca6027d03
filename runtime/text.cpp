// text.cpp - the runtime's text in UTF-16: names and the target come out
// of the script in UTF-8 and go to the wide-character (W) calls, so that
// every name is created as written, whatever the system's ANSI code page.
// Path limits therefore count UTF-16 units.
#include "runtime/runtime.h"

bool WidenText(WCHAR *pOut, uint32_t size, ScriptLine line) {
  if (size == 0) return false;
  pOut[0] = 0;
  if (line.length == 0) return true;
  // Room for one unit and the NUL at least: a room of 0 would make
  // MultiByteToWideChar count the units instead of converting them.
  if (size < 2 || line.length > 0x7FFFFFFF) return false;
  // MB_ERR_INVALID_CHARS: a line that is not UTF-8 fails instead of being
  // installed under a name with replacement characters.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.p, static_cast<int>(line.length),
                              pOut, static_cast<int>(size - 1));
  if (n <= 0 || static_cast<uint32_t>(n) >= size) return false;
  pOut[n] = 0;
  return true;
}

bool WidenLine(WCHAR *pOut, uint32_t size, ScriptLine line) {
  if (!WidenText(pOut, size, line)) return false;
  for (uint32_t i = 0; pOut[i]; ++i)
    if (pOut[i] == L'/') pOut[i] = L'\\';
  return true;
}

bool JoinWide(WCHAR *pPath, ScriptLine name) {
  uint32_t n = WideLength(pPath);
  if (n > 0 && pPath[n - 1] != L'\\' && pPath[n - 1] != L'/') {
    if (n + 1 >= TARN_SCRIPT_PATH_SIZE) return false;
    pPath[n++] = L'\\';
    pPath[n] = 0;
  }
  return WidenLine(pPath + n, TARN_SCRIPT_PATH_SIZE - n, name);
}

void CopyWide(WCHAR *pOut, uint32_t size, const WCHAR *pText) {
  if (size == 0) return;
  uint32_t i = 0;
  for (; pText && pText[i] && i + 1 < size; ++i) pOut[i] = pText[i];
  pOut[i] = 0;
}

uint32_t WideLength(const WCHAR *pText) {
  uint32_t n = 0;
  while (pText[n]) ++n;
  return n;
}

bool GrowWide(WCHAR **ppBuffer, uint32_t *pCapacity, uint32_t used, uint32_t more, uint32_t slack) {
  if (used + more <= *pCapacity) return true;
  uint32_t capacity = *pCapacity * 2 + more + slack;
  HANDLE hHeap = GetProcessHeap();
  SIZE_T bytes = capacity * sizeof(WCHAR);
  void *p = *ppBuffer ? HeapReAlloc(hHeap, 0, *ppBuffer, bytes) : HeapAlloc(hHeap, 0, bytes);
  if (!p) return false;
  *ppBuffer = static_cast<WCHAR *>(p);
  *pCapacity = capacity;
  return true;
}

const WCHAR *WideFileName(const WCHAR *pPath) {
  const WCHAR *pName = pPath;
  for (const WCHAR *p = pPath; *p; ++p)
    if (*p == L'\\' || *p == L'/') pName = p + 1;
  return pName;
}

void GetTitle(WCHAR *pOut, uint32_t size) {
  FormatText(pOut, size, TEXT_TITLE);
  const char *pBlock = State.pContext ? State.pContext->pTextBlock : nullptr;
  if (!pBlock) return;
  // The block holds face, title and message, each ended by a NUL, inside
  // its 256 bytes.
  uint32_t i = 0;
  while (i < 256 && pBlock[i]) ++i;
  uint32_t start = i + 1, end = start;
  while (end < 256 && pBlock[end]) ++end;
  if (end >= 256 || end == start) return;
  // The title is in the code page of the splash font's character set, as
  // the stub paints it; the default, OEM and symbol sets have none of
  // their own (their titles are ASCII) and take the ANSI code page.
  // (The symbol set's own page would turn ASCII into private-use
  // characters.)
  UINT charSet = State.pContext->CharSet;
  CHARSETINFO info;
  UINT codePage = CP_ACP;
  if (charSet != DEFAULT_CHARSET && charSet != SYMBOL_CHARSET && charSet != OEM_CHARSET &&
      TranslateCharsetInfo(reinterpret_cast<DWORD *>(static_cast<UINT_PTR>(charSet)), &info,
                           TCI_SRCCHARSET))
    codePage = info.ciACP;
  int n = MultiByteToWideChar(codePage, 0, pBlock + start, static_cast<int>(end - start), pOut,
                              static_cast<int>(size - 1));
  if (n <= 0) {
    FormatText(pOut, size, TEXT_TITLE);
    return;
  }
  pOut[n] = 0;
}
