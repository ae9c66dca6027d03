// lzma_payload.cpp - LZMA payload members ("lzma" lines): the stub's decoder
// hands FileWrite the stored blocks' content, the payload stream, which is
// decoded here (lzma/) and passed on to the outputs as a Deflate member's
// bytes would be; its decoded length and CRC-32 are checked against the
// script's.  One stream at a time, on the installing thread.
#include "lzma/lzma.h"
#include "runtime/runtime.h"

// What `tarn build` looks for to give a package LZMA payloads: this
// runtime decodes them.
extern "C" __attribute__((used)) const char TarnPayloadCodecMarker[] = "tarn-payload-codec lzma 1";

namespace {

// The decoder and its window (kept from stream to stream, grown when a
// stream needs more), and the stream under way.
struct LzmaMember {
  LzmaDecoder decoder;      // static: too large for the stack
  uint8_t *pWindow;
  uint32_t windowSize;
  HFILE hOut;               // what the stub's writer was handed
  uint8_t header[LZ_HEADER_SIZE];
  uint32_t headerCount;
  uint32_t expected;        // decoded length and CRC-32, from the script
  uint32_t expectedCrc;
  uint32_t decoded;         // what came out so far
  uint32_t crc;             // of those bytes, before the final inversion
  LzmaResult result;
  bool noMemory;
};
LzmaMember Member;

uint32_t CrcTable[256];

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    CrcTable[n] = c;
  }
}

// The decoder's sink: the bytes go where a Deflate member's would.
bool DeliverDecoded(void *, const uint8_t *pData, uint32_t count) {
  uint32_t crc = Member.crc;
  for (uint32_t i = 0; i < count; ++i) crc = CrcTable[(crc ^ pData[i]) & 0xFF] ^ (crc >> 8);
  Member.crc = crc;
  Member.decoded += count;
  int32_t written = WriteStream(Member.hOut, pData, count);
  return written >= 0 && static_cast<uint32_t>(written) == count;
}

// The window a stream needs, from its header; false when there is no
// memory for it.
bool Start() {
  uint32_t dictionary = LzmaHeaderDictionary(Member.header);
  uint32_t needed = dictionary ? LzmaWindowNeeded(dictionary, Member.expected) : 1;
  if (needed > Member.windowSize) {
    if (Member.pWindow) VirtualFree(Member.pWindow, 0, MEM_RELEASE);
    Member.pWindow = static_cast<uint8_t *>(VirtualAlloc(nullptr, needed, MEM_COMMIT | MEM_RESERVE,
                                                         PAGE_READWRITE));
    Member.windowSize = Member.pWindow ? needed : 0;
    if (!Member.pWindow) return false;
  }
  LzmaInit(&Member.decoder, Member.pWindow, Member.windowSize, Member.expected, DeliverDecoded,
           nullptr);
  Member.result = LzmaFeed(&Member.decoder, Member.header, LZ_HEADER_SIZE);
  return true;
}

}  // namespace

void BeginLzmaMember(uint32_t decoded, uint32_t crc) {
  if (CrcTable[1] == 0) MakeCrcTable();
  State.lzmaActive = true;
  State.lzmaDamaged = false;
  Member.hOut = HFILE_ERROR;
  Member.headerCount = 0;
  Member.expected = decoded;
  Member.expectedCrc = crc;
  Member.decoded = 0;
  Member.crc = 0xFFFFFFFFu;
  Member.result = LZ_OK;
  Member.noMemory = false;
}

int32_t TakeLzmaStream(HFILE hFile, const uint8_t *pData, uint32_t count) {
  Member.hOut = hFile;
  uint32_t used = 0;
  while (Member.headerCount < LZ_HEADER_SIZE && used < count) Member.header[Member.headerCount++] = pData[used++];
  if (Member.headerCount < LZ_HEADER_SIZE) return static_cast<int32_t>(count);
  if (used > 0 && !Start()) {
    Member.noMemory = true;
    return -1;
  }
  if (Member.result >= LZ_OK && used < count)
    Member.result = LzmaFeed(&Member.decoder, pData + used, count - used);
  if (Member.result == LZ_BAD_DATA || Member.result == LZ_NO_ROOM) State.lzmaDamaged = true;
  return Member.result >= LZ_OK ? static_cast<int32_t>(count) : -1;
}

bool EndLzmaMember(bool decoded) {
  State.lzmaActive = false;
  if (!decoded) return true;  // the member's own failure is reported
  if (Member.headerCount < LZ_HEADER_SIZE) Member.result = LZ_BAD_DATA;
  if (Member.result >= LZ_OK) Member.result = LzmaFinish(&Member.decoder);
  bool good = Member.result == LZ_DONE && Member.decoded == Member.expected &&
              ~Member.crc == Member.expectedCrc;
  if (!good && Member.result != LZ_BAD_WRITE) State.lzmaDamaged = true;
  return good;
}

bool LzmaOutOfMemory() { return Member.noMemory; }

void ReleaseLzmaMemory() {
  if (Member.pWindow) VirtualFree(Member.pWindow, 0, MEM_RELEASE);
  Member.pWindow = nullptr;
  Member.windowSize = 0;
}
