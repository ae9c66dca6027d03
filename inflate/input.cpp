// input.cpp - the input side: buffered refills of a member's compressed
// bytes, the volume change when a file runs out, and the bit reader.
#include "inflate/inflate.h"

// Past the input's end every byte is 0xFF filler.  A valid stream looks
// ahead at most MAX_FILLER_BYTES bytes past its last one (NeedBits asks for
// at most 16 bits), so taking more means the data was cut short: Fault is
// set, the decoders stop at their next symbol, and no file is touched
// again for this member.  Every marker counts, whatever its cause, so that
// no path that hands out filler escapes the count.
int32_t RefillInput() {
  if (!Context.Cancel && !Decoder.Fault) {
    // A count smaller than the member's framing must never turn into a
    // negative (huge) request.
    int32_t request = Decoder.Remaining;
    if (request > static_cast<int32_t>(INPUT_CHUNK)) request = INPUT_CHUNK;
    if (request < 0) request = 0;
    UINT n = _lread(Decoder.hInFile, Decoder.pInBuf, request);
    if ((n == 0 || n == static_cast<UINT>(HFILE_ERROR)) && pDiskPrompt &&
        pDiskPrompt(Decoder.Remaining, request) == 0) {
      // The runtime has put the volume that holds ReadPos in hDataFile.
      Decoder.hInFile = Context.hDataFile;
      _llseek(Decoder.hInFile, static_cast<LONG>(Context.ReadPos - Context.VolumeBase), FILE_BEGIN);
      n = _lread(Decoder.hInFile, Decoder.pInBuf, request);
    }
    if (n != 0 && n != static_cast<UINT>(HFILE_ERROR)) {
      Decoder.Remaining -= n;
      Context.ReadPos += n;
      Decoder.InCount = n;
      Decoder.InPos = 1;
      return Decoder.pInBuf[0];
    }
  }
  if (++Decoder.FillerBytes > MAX_FILLER_BYTES) Decoder.Fault = 1;
  return INPUT_END;
}

void NeedBits(uint32_t n, uint32_t &bitBuf, uint32_t &bitCount) {
  while (bitCount < n) {
    uint32_t byte = Decoder.InPos < Decoder.InCount ? Decoder.pInBuf[Decoder.InPos++]
                                                    : static_cast<uint8_t>(RefillInput());
    bitBuf |= byte << bitCount;
    bitCount += 8;
  }
}

uint32_t TakeBits(uint32_t n, uint32_t &bitBuf, uint32_t &bitCount) {
  NeedBits(n, bitBuf, bitCount);
  uint32_t value = LowBits(bitBuf, n);
  DumpBits(n, bitBuf, bitCount);
  return value;
}
