// member.cpp - one member: its framing (plain: Deflate data and a CRC-32
// trailer; framed: a ZIP-style local header, the name, then the Deflate
// data), the block loop, the CRC check and the outcome in StubContext.
#include <stddef.h>
#include <string.h>

#include "inflate/inflate.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "framing fields are read in place");

namespace {

// The local header is read from its CRC-32 on, as four words: CRC-32,
// stored and decoded length (both unused), name length and extra-field
// length (unused; no extra field is skipped).
static_assert(TARN_LOCAL_STORED == TARN_LOCAL_CRC + 4 && TARN_LOCAL_DECODED == TARN_LOCAL_CRC + 8 &&
                  TARN_LOCAL_NAME_LENGTH == TARN_LOCAL_CRC + 12 &&
                  TARN_LOCAL_HEADER_SIZE == TARN_LOCAL_CRC + 16,
              "the local header's last four words");

// The reading fields InflateMember clears in one sweep, in this order and
// with nothing between them.
constexpr size_t kReadingStateSize =
    offsetof(DecoderState, BitCount) + sizeof(DecoderState::BitCount) - offsetof(DecoderState, InPos);
static_assert(offsetof(DecoderState, InCount) == offsetof(DecoderState, InPos) + 4 &&
                  offsetof(DecoderState, FillerBytes) == offsetof(DecoderState, InPos) + 8 &&
                  offsetof(DecoderState, Fault) == offsetof(DecoderState, InPos) + 12 &&
                  offsetof(DecoderState, WindowPos) == offsetof(DecoderState, InPos) + 16 &&
                  offsetof(DecoderState, BitBuf) == offsetof(DecoderState, InPos) + 20 &&
                  kReadingStateSize == 7 * sizeof(uint32_t),
              "InPos to BitCount: the seven reading fields, in order and packed");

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
  bool framed = Context.Flags & TARN_FLAG_FRAMED;
  uint32_t framing = TARN_PLAIN_TRAILER_SIZE;
  if (framed) {
    if (hIn == HFILE_ERROR && pDiskPrompt) {
      if (pDiskPrompt(0, 0)) return INFLATE_OK;  // no volume: nothing is read
      hFile = Context.hDataFile;
      _llseek(hFile, static_cast<LONG>(Context.ReadPos - Context.VolumeBase), FILE_BEGIN);
    }
    // The count, the local header and its name length are untrusted: a
    // member too short for them is damaged before it is read or skipped by
    // a value it does not hold.
    if (count < TARN_LOCAL_HEADER_SIZE) return EndDamaged(INFLATE_BAD_DATA);
    uint32_t fields[4];
    _llseek(hFile, TARN_LOCAL_CRC, FILE_CURRENT);  // signature to date: not examined
    if (_lread(hFile, fields, sizeof fields) != sizeof fields) return EndDamaged(INFLATE_BAD_DATA);
    storedCrc = fields[0];
    uint32_t nameLength = fields[3] & 0xFFFF;
    if (nameLength > count - TARN_LOCAL_HEADER_SIZE) return EndDamaged(INFLATE_BAD_DATA);
    _llseek(hFile, static_cast<LONG>(nameLength), FILE_CURRENT);
    framing = TARN_LOCAL_HEADER_SIZE + nameLength;
  } else if (count < TARN_PLAIN_TRAILER_SIZE) {
    return EndDamaged(INFLATE_BAD_DATA);
  }
  Decoder.Remaining = static_cast<int32_t>(count - framing);
  if (!Decoder.Remaining) return INFLATE_OK;  // nothing after the framing

  Decoder.MemberCrc = Crc32Update(nullptr, 0);
  Decoder.hInFile = hFile;
  Decoder.hOutFile = hOut;
  // InPos, InCount, FillerBytes, Fault, WindowPos, BitBuf and BitCount.
  memset(&Decoder.InPos, 0, kReadingStateSize);
  uint32_t last;
  do {
    if (Context.UpdateScreen) Context.UpdateScreen(1);
    if (int32_t result = InflateBlock(&last)) return EndDamaged(result);
  } while (!last && !Context.Cancel && !Context.ErrorCode);
  FlushWindow();

  // A plain member's trailer is read wherever the data left the file.
  bool haveCrc = framed || _lread(Decoder.hInFile, &storedCrc, TARN_PLAIN_TRAILER_SIZE) ==
                               TARN_PLAIN_TRAILER_SIZE;
  if ((!haveCrc || storedCrc != Decoder.MemberCrc || Decoder.Fault) && !Context.Cancel &&
      !Context.ErrorCode)
    Context.ErrorCode = TARN_ERROR_DAMAGED;
  if (pCrc && haveCrc) *pCrc = storedCrc;
  while (Decoder.PoolRefCount) PoolRelease();
  return INFLATE_OK;
}
