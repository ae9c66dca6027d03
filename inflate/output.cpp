// output.cpp - the output side: flushing the window to a file or to memory,
// and the CRC-32 over everything flushed.
#include <string.h>

#include "inflate/inflate.h"

void FlushWindow() {
  uint32_t n = Decoder.WindowPos;
  if (!n) return;
  uint8_t *pOut = Context.pMemOut;
  if (!pOut) {
    // The counters grow before the write, whatever its outcome.
    if (Context.Flags & TARN_FLAG_COUNTED_BYTES) Context.CountedBytes += n;
    Context.WrittenBytes += n;
    if (Context.FileWrite(Decoder.hOutFile, Decoder.pWindow, n) != static_cast<int32_t>(n)) {
      Context.Cancel = 1;
      Context.ErrorCode = TARN_ERROR_SHORT_WRITE;
    }
  }
  Decoder.MemberCrc = Crc32Update(Decoder.pWindow, n);
  if (pOut) {
    // A member that decodes to more than its buffer holds is cut at the
    // bound and ends damaged.
    if (uint8_t *pLimit = pMemOutLimit) {
      uint32_t room = pOut < pLimit ? static_cast<uint32_t>(pLimit - pOut) : 0;
      if (n > room) {
        n = room;
        Decoder.Fault = 1;
      }
    }
    if constexpr (FAST_INFLATE)
      CopyBlock(pOut, Decoder.pWindow, n);
    else
      memcpy(pOut, Decoder.pWindow, n);
    Context.pMemOut = pOut + n;
  }
  Decoder.WindowPos = 0;
}

uint32_t FlushFullWindow() {
  Decoder.WindowPos = WINDOW_SIZE;
  FlushWindow();
  return 0;
}

#if defined(__x86_64__) && !defined(TARN_STUB)
#include <immintrin.h>

namespace {

// The CRC by carry-less multiplication (the host's x86-64 processors all
// but the oldest have PCLMULQDQ): 64 bytes at a time are folded into four
// 128-bit lanes, the lanes into one, and that is reduced to 32 bits by a
// Barrett reduction.  The constants are powers of x modulo the CRC-32
// polynomial, bit-reflected as the CRC is: x^(4*128+32) and x^(4*128-32)
// to fold by 64 bytes, x^(128+32) and x^(128-32) by 16, x^64 for the last
// 64-to-32 step, then the polynomial itself (with its x^32 term) and
// floor(x^64 / P).  Takes a length that is a multiple of 16, at least 64.
#define TARN_PCLMUL __attribute__((target("pclmul,sse4.1")))
TARN_PCLMUL inline __m128i Load128(const uint8_t *q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}
// x times the two halves of k (low by low, high by high), plus next.
TARN_PCLMUL inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

TARN_PCLMUL uint32_t CrcFold(uint32_t crc, const uint8_t *p, uint32_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; length -= 64, p += 64) {
    x0 = Fold128(x0, k1k2, Load128(p));
    x1 = Fold128(x1, k1k2, Load128(p + 16));
    x2 = Fold128(x2, k1k2, Load128(p + 32));
    x3 = Fold128(x3, k1k2, Load128(p + 48));
  }
  x0 = Fold128(x0, k3k4, x1);
  x0 = Fold128(x0, k3k4, x2);
  x0 = Fold128(x0, k3k4, x3);
  for (; length >= 16; length -= 16, p += 16) x0 = Fold128(x0, k3k4, Load128(p));
  // 128 to 64 bits (and 32 zero bits appended), then to 32.
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x0, k3k4, 0x10), _mm_srli_si128(x0, 8));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00));
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10), mask32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, poly, 0x00));
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

const bool HAVE_PCLMUL = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

}  // namespace
#endif

extern "C" uint32_t WINAPI Crc32Update(const void *pData, uint32_t length) {
  if (!pData) {
    Decoder.CrcRegister = 0xFFFFFFFFu;
    return 0;
  }
  const uint8_t *p = static_cast<const uint8_t *>(pData);
  const uint32_t *pTable = Decoder.pCrcTable;
  uint32_t c = Decoder.CrcRegister;
#if defined(__x86_64__) && !defined(TARN_STUB)
  if (FAST_INFLATE && HAVE_PCLMUL && length >= 64) {
    uint32_t folded = length & ~15u;
    c = CrcFold(c, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  if constexpr (FAST_INFLATE) {
    // CRC_SLICES bytes a step: the register is XORed into the first four,
    // and each byte is looked up in the slice for the number of bytes that
    // follow it in the step.
    for (; length >= CRC_SLICES; length -= CRC_SLICES, p += CRC_SLICES) {
      uint32_t a = Load32(p) ^ c, b = Load32(p + 4);
      const uint32_t *t = pTable + (CRC_SLICES - 8) * 256;
      c = t[7 * 256 + (a & 0xFF)] ^ t[6 * 256 + (a >> 8 & 0xFF)] ^ t[5 * 256 + (a >> 16 & 0xFF)] ^
          t[4 * 256 + (a >> 24)] ^ t[3 * 256 + (b & 0xFF)] ^ t[2 * 256 + (b >> 8 & 0xFF)] ^
          t[256 + (b >> 16 & 0xFF)] ^ t[b >> 24];
      if (CRC_SLICES == 16) {
        uint32_t e = Load32(p + 8), f = Load32(p + 12);
        c ^= pTable[7 * 256 + (e & 0xFF)] ^ pTable[6 * 256 + (e >> 8 & 0xFF)] ^
             pTable[5 * 256 + (e >> 16 & 0xFF)] ^ pTable[4 * 256 + (e >> 24)] ^
             pTable[3 * 256 + (f & 0xFF)] ^ pTable[2 * 256 + (f >> 8 & 0xFF)] ^
             pTable[256 + (f >> 16 & 0xFF)] ^ pTable[f >> 24];
      }
    }
  }
  while (length--) c = pTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
  Decoder.CrcRegister = c;
  return ~c;
}
