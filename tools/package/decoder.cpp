// decoder.cpp - StubContext set-up, the writer, and the DiskPrompt emulation
// around the stub's decoder.
#include "tools/package/decoder.h"

#include <zlib.h>

#include "inflate/inflate.h"

namespace tarn {
namespace {

const OutputSink *pSink = nullptr;
uint64_t sinkBytes = 0;
uint32_t sinkCrc = 0;
std::vector<Volume> *pVolumeList = nullptr;
uint32_t volumeChanges = 0;  // handles are reused, so changes are counted

// The FileWrite slot: counts, checksums and forwards each stretch.  A short
// count makes the decoder cancel, as a failing disk would.
int32_t WINAPI SinkWrite(HFILE /*hFile*/, const void *pData, uint32_t count) {
  const uint8_t *p = static_cast<const uint8_t *>(pData);
  if (pSink->hFile != HFILE_ERROR) {
    UINT written = _lwrite(pSink->hFile, reinterpret_cast<LPCSTR>(p), count);
    if (written == UINT(HFILE_ERROR)) written = 0;
    count = written;
  } else if (pSink->write) {
    count = pSink->write(p, count);
  } else if (pSink->pCollect) {
    uint64_t room = pSink->collectLimit - pSink->pCollect->size();
    if (count > room) count = uint32_t(room);
    pSink->pCollect->insert(pSink->pCollect->end(), p, p + count);
  }
  sinkBytes += count;
  sinkCrc = uint32_t(crc32(sinkCrc, p, count));
  return int32_t(count);
}

// The sample runtime's DiskPrompt: while the open file still has data (the
// look-ahead at a member's end, or a framed member's start), re-anchor
// VolumeBase so that the stub's seek to ReadPos - VolumeBase lands where
// the file stands; at a file's end, move to the next volume.
int32_t WINAPI EmulatedDiskPrompt(int32_t /*remaining*/, int32_t /*wanted*/) {
  HFILE hFile = Context.hDataFile;
  LONG pos = _llseek(hFile, 0, FILE_CURRENT);
  LONG end = _llseek(hFile, 0, FILE_END);
  _llseek(hFile, pos, FILE_BEGIN);
  if (pos >= 0 && pos < end) {
    Context.VolumeBase = Context.ReadPos - uint32_t(pos);
    return 0;
  }
  if (!pVolumeList) return 1;
  for (Volume &v : *pVolumeList) {
    if (v.opened) continue;
    HFILE hNext = _lopen(v.path.c_str(), OF_READ);
    if (hNext == HFILE_ERROR) return 1;
    v.opened = true;
    ++volumeChanges;
    v.readPosAtChange = Context.ReadPos;
    _lclose(hFile);
    Context.hDataFile = hNext;
    Context.VolumeBase = v.base ? *v.base : Context.ReadPos;
    return 0;
  }
  return 1;
}

// Where a member starts, how much of its file lies from there on, and a
// framed member's stored CRC as its local header holds it.
struct MemberStart {
  LONG pos = -1;
  uint64_t available = 0;
  uint32_t changes = 0;  // volume changes before the member
  std::optional<uint32_t> headerCrc;
};

MemberStart NoteStart(HFILE hIn) {
  MemberStart s;
  s.changes = volumeChanges;
  if (hIn == HFILE_ERROR) return s;
  s.pos = _llseek(hIn, 0, FILE_CURRENT);
  LONG end = _llseek(hIn, 0, FILE_END);
  if (s.pos >= 0 && end >= s.pos) s.available = uint64_t(end - s.pos);
  uint8_t local[TARN_LOCAL_HEADER_SIZE];
  if ((Context.Flags & TARN_FLAG_FRAMED) && s.available >= TARN_LOCAL_HEADER_SIZE &&
      _llseek(hIn, s.pos, FILE_BEGIN) >= 0 && _lread(hIn, local, sizeof local) == sizeof local)
    s.headerCrc = Get32(local + TARN_LOCAL_CRC);
  _llseek(hIn, s.pos, FILE_BEGIN);
  return s;
}

// The stored CRC as the decoder read it.  A framed member's comes from its
// local header, read before any data.  A plain member's trailer is read
// (and pCrc written) only after the block loop, and only when 4 bytes were
// there: when the file holds the whole count, or the member went on in a
// later volume.
std::optional<uint32_t> StoredCrc(int32_t result, uint32_t value, const MemberStart &s,
                                  uint32_t count) {
  if (Context.Flags & TARN_FLAG_FRAMED) return count >= TARN_LOCAL_HEADER_SIZE ? s.headerCrc : std::nullopt;
  if (result != 0 || count <= TARN_PLAIN_TRAILER_SIZE || s.pos < 0) return std::nullopt;
  if (s.available >= count || volumeChanges != s.changes) return value;
  return std::nullopt;
}

}  // namespace

void BeginPackage(HFILE hData, uint32_t flags, uint32_t dataOffset) {
  static bool ready = false;
  if (!ready) {
    if (!InitDecompressor()) throw ToolError("the decoder could not get its buffers");
    ready = true;
  }
  Context = StubContext{};
  Context.hDataFile = hData;
  Context.Flags = flags;
  Context.DataOffset = dataOffset;
  Context.ReadPos = dataOffset;
  Context.InflateMember = InflateMember;
  Context.Crc32Update = Crc32Update;
  Context.FileWrite = SinkWrite;
  pDiskPrompt = nullptr;
  pMemOutLimit = nullptr;
}

void ClearOutcome() {
  Context.Cancel = 0;
  Context.ErrorCode = 0;
}

std::string OutcomeText(const MemberOutcome &r) {
  return "result " + std::to_string(r.result) + ", error code " + std::to_string(r.errorCode) +
         ", cancel " + std::to_string(r.cancel);
}

MemberOutcome DecodeToMemory(HFILE hIn, uint32_t count, Bytes &buffer) {
  MemberStart start = NoteStart(hIn);
  uint32_t stored = 0;
  Context.pMemOut = buffer.data();
  pMemOutLimit = buffer.data() + buffer.size();
  MemberOutcome out;
  out.result = InflateMember(hIn, HFILE_ERROR, count, &stored);
  out.bytes = uint64_t(Context.pMemOut - buffer.data());
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  out.errorCode = Context.ErrorCode;
  out.cancel = Context.Cancel;
  out.crc = uint32_t(crc32(0, buffer.data(), uInt(out.bytes)));
  out.stored = StoredCrc(out.result, stored, start, count);
  out.fault = Decoder.Fault != 0;
  return out;
}

MemberOutcome DecodeToSink(HFILE hIn, uint32_t count, const OutputSink &sink) {
  MemberStart start = NoteStart(hIn);
  uint32_t stored = 0;
  pSink = &sink;
  sinkBytes = 0;
  sinkCrc = 0;
  Context.pMemOut = nullptr;
  MemberOutcome out;
  out.result = InflateMember(hIn, sink.hFile, count, &stored);
  pSink = nullptr;
  out.errorCode = Context.ErrorCode;
  out.cancel = Context.Cancel;
  out.bytes = sinkBytes;
  out.crc = sinkCrc;
  out.stored = StoredCrc(out.result, stored, start, count);
  out.fault = Decoder.Fault != 0;
  return out;
}

void InstallDiskPrompt(std::vector<Volume> *pVolumes) {
  pVolumeList = pVolumes;
  pDiskPrompt = EmulatedDiskPrompt;
}

void RemoveDiskPrompt() {
  pVolumeList = nullptr;
  pDiskPrompt = nullptr;
}

}  // namespace tarn
