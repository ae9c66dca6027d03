// member.cpp - one member: its framing (plain: Deflate data and a CRC-32
// trailer; framed: a ZIP-style local header, the name, then the Deflate
// data), the block loop, the CRC check and the outcome in StubContext.
#include <stddef.h>
#include <string.h>

#include "inflate/inflate.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "framing fields are read in place");

namespace {

enum : uint32_t {
  PLAIN_TRAILER_SIZE = 4,
  LOCAL_HEADER_SIZE = 30,
  LOCAL_HEADER_SKIPPED = 14  // signature, versions, flags, method, time, date
};

// Ends a member as damaged; while Cancel is set the outcome stays "cancelled".
// Not inlined: its four uses would each carry a copy.
__attribute__((noinline)) int32_t EndDamaged(int32_t result) {
  if (!Context.Cancel) Context.ErrorCode = TARN_ERROR_DAMAGED;
  return result;
}

}  // namespace

extern "C" int32_t WINAPI InflateMember(HFILE hIn, HFILE hOut, uint32_t count, uint32_t *pCrc) {
  Decoder.Remaining = static_cast<int32_t>(count);
  if (!count) return INFLATE_OK;
  HFILE hFile = hIn;
  uint32_t storedCrc = 0;
  bool framed = Context.Flags & FLAG_FRAMED_MEMBERS;
  uint32_t framing = PLAIN_TRAILER_SIZE;
  if (framed) {
    if (hIn == HFILE_ERROR && pDiskPrompt) {
      if (pDiskPrompt(0, 0)) return INFLATE_OK;  // no volume: nothing is read
      hFile = Context.hDataFile;
      _llseek(hFile, static_cast<LONG>(Context.ReadPos - Context.VolumeBase), FILE_BEGIN);
    }
    // The count, the local header and its name length are untrusted: a
    // member too short for them is damaged before it is read or skipped by
    // a value it does not hold.
    if (count < LOCAL_HEADER_SIZE) return EndDamaged(INFLATE_BAD_DATA);
    // Offsets 14..29: CRC-32, compressed size, decoded size (both unused),
    // name length, extra-field length (unused; no extra field is skipped).
    uint32_t fields[4];
    _llseek(hFile, LOCAL_HEADER_SKIPPED, FILE_CURRENT);
    if (_lread(hFile, fields, sizeof fields) != sizeof fields) return EndDamaged(INFLATE_BAD_DATA);
    storedCrc = fields[0];
    uint32_t nameLength = fields[3] & 0xFFFF;
    if (nameLength > count - LOCAL_HEADER_SIZE) return EndDamaged(INFLATE_BAD_DATA);
    _llseek(hFile, static_cast<LONG>(nameLength), FILE_CURRENT);
    framing = LOCAL_HEADER_SIZE + nameLength;
  } else if (count < PLAIN_TRAILER_SIZE) {
    return EndDamaged(INFLATE_BAD_DATA);
  }
  Decoder.Remaining = static_cast<int32_t>(count - framing);
  if (!Decoder.Remaining) return INFLATE_OK;  // nothing after the framing

  Decoder.MemberCrc = Crc32Update(nullptr, 0);
  Decoder.hInFile = hFile;
  Decoder.hOutFile = hOut;
  // InPos, InCount, FillerBytes, Fault, WindowPos, BitBuf and BitCount.
  memset(&Decoder.InPos, 0, offsetof(DecoderState, BitCount) + 4 - offsetof(DecoderState, InPos));
  uint32_t last;
  do {
    if (Context.UpdateScreen) Context.UpdateScreen(1);
    if (int32_t result = InflateBlock(&last)) return EndDamaged(result);
  } while (!last && !Context.Cancel && !Context.ErrorCode);
  FlushWindow();

  // A plain member's trailer is read wherever the data left the file.
  bool haveCrc = framed || _lread(Decoder.hInFile, &storedCrc, 4) == 4;
  if ((!haveCrc || storedCrc != Decoder.MemberCrc || Decoder.Fault) && !Context.Cancel &&
      !Context.ErrorCode)
    Context.ErrorCode = TARN_ERROR_DAMAGED;
  if (pCrc && haveCrc) *pCrc = storedCrc;
  while (Decoder.PoolRefCount) PoolRelease();
  return INFLATE_OK;
}
