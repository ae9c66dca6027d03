// x86.cpp - the x86 branch filter's decoding side.
//
// Before compression the filter rewrote the 32-bit operand of each E8 (call
// rel32) and E9 (jmp rel32) opcode from "target minus the next instruction"
// into the absolute target "offset + 5 + operand", so that repeated calls of
// one routine become repeated bytes.  Only operands whose top byte is 00 or
// FF are taken (near targets, forwards or backwards), and the top byte of
// the result is again 00 or FF, from bit 24 of the sum.  An opcode is not
// converted when an unconverted E8/E9 stood in the three bytes before it in
// an order that suggests data rather than code: `recent` keeps, for those
// three bytes, which held such an opcode (bits 1-3, bit 1 the nearest) and
// which of those had a 00/FF fourth operand byte (bits 5-7).  When a result
// would put a 00/FF byte where one of those earlier opcodes' operand ends,
// the conversion is redone against that byte's complement, as the encoder did.
//
// The decision for an opcode needs its four operand bytes, so the last four
// bytes of a chunk wait for the next; the last four of the stream stay as
// they are.  The result is the same however the stream is cut into chunks.
#include "lzma/lzma.h"

namespace {

// A top operand byte of a near branch.
bool NearTop(uint8_t b) { return b == 0x00 || b == 0xFF; }

// Which patterns of recent opcodes (bits 1-3 of `recent`, shifted down)
// still allow a conversion, and which byte of the operand the earliest of
// them would collide with (0 for the top byte, 3 for the lowest).
constexpr bool ALLOWED[8] = {true, true, true, false, true, false, false, false};
constexpr uint32_t COLLIDING_BYTE[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// The relative operand of the absolute one `target` at opcode offset
// `at`, under the pattern `recent` (see the file's comment).
uint32_t RelativeOperand(uint32_t target, uint32_t at, uint32_t recent) {
  for (;;) {
    uint32_t relative = target - (at + 5);
    if (recent == 0) return relative;
    uint32_t shift = 24 - COLLIDING_BYTE[(recent >> 1) & 7] * 8;
    if (!NearTop(static_cast<uint8_t>(relative >> shift))) return relative;
    target = relative ^ ((1u << shift << 8) - 1);
  }
}

}  // namespace

uint32_t X86Decode(X86Filter *pFilter, uint8_t *pData, uint32_t count) {
  if (count < 5) return 0;
  uint32_t recent = pFilter->recent;
  uint32_t last = pFilter->lastOpcode;
  const uint32_t base = pFilter->position;
  uint32_t i = 0;
  while (i + 5 <= count) {
    if (pData[i] != 0xE8 && pData[i] != 0xE9) {
      ++i;
      continue;
    }
    const uint32_t at = base + i;
    // Age the pattern by the distance to the opcode before; four bytes
    // and more leave nothing of it.
    uint32_t gap = at - last;
    last = at;
    if (gap >= 4) {
      recent = 0;
    } else {
      for (uint32_t k = 0; k < gap; ++k) recent = (recent & 0x77) << 1;
    }
    uint8_t top = pData[i + 4];
    if (NearTop(top) && ALLOWED[(recent >> 1) & 7] && (recent >> 1) < 0x10) {
      uint32_t target = static_cast<uint32_t>(pData[i + 1]) | static_cast<uint32_t>(pData[i + 2]) << 8 |
                        static_cast<uint32_t>(pData[i + 3]) << 16 | static_cast<uint32_t>(top) << 24;
      uint32_t relative = RelativeOperand(target, at, recent);
      pData[i + 1] = static_cast<uint8_t>(relative);
      pData[i + 2] = static_cast<uint8_t>(relative >> 8);
      pData[i + 3] = static_cast<uint8_t>(relative >> 16);
      pData[i + 4] = (relative >> 24 & 1) ? 0xFF : 0x00;
      i += 5;
      recent = 0;
    } else {
      ++i;
      recent |= 1;
      if (NearTop(top)) recent |= 0x10;
    }
  }
  pFilter->recent = recent;
  // An opcode long ago must not look near when the offsets wrap.
  pFilter->lastOpcode = base + i - last > 5 ? base + i - 5 : last;
  pFilter->position = base + i;
  return i;
}
