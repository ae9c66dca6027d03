// fuzz_inflate.cpp - libFuzzer target for InflateMember on both framings,
// both sinks and every callback the decoder makes, with members large
// enough to take several refills (run it with -max_len of 256 KB or more).
//
// Input: a 9-byte header that chooses the run, then the member (its whole
// count).
//   byte 0     bit 0  framed members (Flags bit 8)
//              bit 1  file sink (a writer that keeps the first 16 MiB), else
//                     the memory sink with a bound
//              bit 2  hIn -1: read from hDataFile at ReadPos
//              bit 3  no DiskPrompt (as before the runtime is loaded)
//              bit 4  Flags bit 16 (CountedBytes)
//   byte 1     what happens at the Nth call: 1 UpdateScreen sets Cancel,
//              2 the writer sets Cancel, 3 the writer falls short (half the
//              count), 4 DiskPrompt sets Cancel, 5 DiskPrompt refuses;
//              anything else nothing
//   byte 2     N (1-based)
//   bytes 3-4  the memory sink's size in 256-byte units, less one
//   bytes 5-6  the first volume's length (0: the member is one file)
//   bytes 7-8  every later volume's length (0: as the first)
// A volume ends where the next begins, wherever that is (also inside the
// framing); DiskPrompt follows the sample runtime's rule (report where the
// open file stands while it has data, else hand over the next volume,
// refuse when none is left).  A volume's base is the stream position of its
// first byte: ReadPos counts only the Deflate bytes, so a framed member's
// framing counts for nothing, and a volume that begins inside the framing
// has a base below 0 (modulo 2^32) that puts the stub's seek on the first
// Deflate byte.
//
// Checked: no write past the memory sink's bound (the buffer ends where its
// heap block does, so the sanitizer sees the first byte too far), the sink's cursor
// inside it, the decoder's invariants afterwards, output bounded by what
// Deflate can expand the input to, the outcome consistent with the result,
// and for a member that decodes without fault the same bytes as zlib gives
// whenever zlib decodes the stream to its end (a distance before the first
// byte, which this decoder takes from an earlier member's window, is one
// that zlib refuses).  The sanitizers catch bad accesses, leaks, overflow.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "inflate/inflate.h"

namespace {

enum Event : uint8_t {
  CANCEL_IN_UPDATE = 1,
  CANCEL_IN_WRITER = 2,
  SHORT_WRITER = 3,
  CANCEL_IN_PROMPT = 4,
  PROMPT_REFUSES = 5
};
constexpr size_t HEADER = 9;
constexpr size_t MAX_VOLUMES = 32;
constexpr size_t KEPT_OUTPUT = 16 << 20;
constexpr size_t MAX_CAPACITY = 65536 * 256;

uint8_t event;
uint32_t eventAt;
uint32_t updates, writes, prompts;
std::vector<uint8_t> written;
std::vector<int> volumes;
std::vector<uint32_t> volumeBases;
size_t nextVolume;

int32_t WINAPI KeepWrite(HFILE, const void *pData, uint32_t count) {
  ++writes;
  if (written.size() < KEPT_OUTPUT) {
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    written.insert(written.end(), p, p + std::min<size_t>(count, KEPT_OUTPUT - written.size()));
  }
  if (writes == eventAt && event == CANCEL_IN_WRITER) Context.Cancel = 1;
  if (writes == eventAt && event == SHORT_WRITER) return int32_t(count / 2);
  return int32_t(count);
}

int32_t WINAPI CountUpdate(uint32_t) {
  if (++updates == eventAt && event == CANCEL_IN_UPDATE) Context.Cancel = 1;
  return 0;
}

int32_t WINAPI NextVolume(int32_t, int32_t) {
  ++prompts;
  if (prompts == eventAt && event == PROMPT_REFUSES) return 1;
  if (prompts == eventAt && event == CANCEL_IN_PROMPT) Context.Cancel = 1;
  HFILE h = Context.hDataFile;
  long pos = h == HFILE_ERROR ? -1 : _llseek(h, 0, FILE_CURRENT);
  long length = h == HFILE_ERROR ? -1 : _llseek(h, 0, FILE_END);
  if (h != HFILE_ERROR) _llseek(h, pos, FILE_BEGIN);
  if (pos >= 0 && pos < length) {
    Context.VolumeBase = Context.ReadPos - uint32_t(pos);
    return 0;
  }
  if (nextVolume >= volumes.size()) return 1;
  Context.hDataFile = volumes[nextVolume];
  Context.VolumeBase = volumeBases[nextVolume];
  ++nextVolume;
  return 0;
}

// The files of the volumes, made once and refilled for each input.
int files[MAX_VOLUMES + 1];
int FileOf(size_t index, const uint8_t *p, size_t n) {
  int &fd = files[index];
  if (!fd && (fd = memfd_create("volume", 0)) < 0) abort();
  if (ftruncate(fd, 0) || (n && pwrite(fd, p, n, 0) != ssize_t(n))) abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

uint32_t Le16(const uint8_t *p) { return p[0] | uint32_t(p[1]) << 8; }

// zlib's output for raw Deflate data when it reaches the stream's end
// within `limit` bytes; false when it does not.
bool ZlibDecode(const uint8_t *p, size_t n, size_t limit, std::vector<uint8_t> &out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  out.assign(limit + 1, 0);
  z.next_in = const_cast<uint8_t *>(p);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = InitDecompressor();
  if (!ready) abort();
  if (size < HEADER) return 0;
  const uint8_t mode = data[0];
  const bool framed = mode & 1, fileSink = mode & 2, fromDataFile = mode & 4;
  event = data[1];
  eventAt = data[2];
  const size_t capacity = (size_t(Le16(data + 3)) + 1) * 256;
  size_t firstVolume = Le16(data + 5), laterVolumes = Le16(data + 7);
  const uint8_t *member = data + HEADER;
  const size_t count = size - HEADER;
  if (!laterVolumes) laterVolumes = firstVolume;
  laterVolumes = std::max(laterVolumes, count / MAX_VOLUMES + 1);
  if (!firstVolume || firstVolume > count) firstVolume = count;

  // The volumes; the stream positions of a member count from 0 at its
  // first Deflate byte.
  size_t framing = framed && count >= TARN_LOCAL_HEADER_SIZE
                       ? TARN_LOCAL_HEADER_SIZE + Le16(member + TARN_LOCAL_NAME_LENGTH)
                       : 0;
  volumes.clear();
  volumeBases.clear();
  nextVolume = 0;
  int first = FileOf(0, member, firstVolume);
  for (size_t at = firstVolume; at < count; at += laterVolumes) {
    volumes.push_back(FileOf(volumes.size() + 1, member + at, std::min(laterVolumes, count - at)));
    volumeBases.push_back(uint32_t(at - framing));
  }

  Context = StubContext();
  Context.Flags = (framed ? TARN_FLAG_FRAMED : 0) | (mode & 16 ? TARN_FLAG_COUNTED_BYTES : 0);
  Context.FileWrite = KeepWrite;
  Context.UpdateScreen = CountUpdate;
  Context.hDataFile = first;
  pDiskPrompt = mode & 8 ? nullptr : NextVolume;
  updates = writes = prompts = 0;
  written.clear();

  // The memory sink's buffer is the tail of one block of the largest size,
  // so that its bound is the block's end (and allocating it costs nothing).
  static uint8_t *const block = static_cast<uint8_t *>(malloc(MAX_CAPACITY));
  uint8_t *buffer = nullptr;
  if (!fileSink) {
    buffer = block + MAX_CAPACITY - capacity;
    Context.pMemOut = buffer;
    pMemOutLimit = block + MAX_CAPACITY;
  }
  uint32_t crc = 0;
  int32_t result = InflateMember(fromDataFile ? HFILE_ERROR : first, 3, uint32_t(count), &crc);

  const uint8_t *out = fileSink ? written.data() : buffer;
  size_t outLength = fileSink ? Context.WrittenBytes : size_t(Context.pMemOut - buffer);
  if (buffer && (Context.pMemOut < buffer || outLength > capacity)) abort();
  if (Decoder.InPos > Decoder.InCount || Decoder.InCount > INPUT_CHUNK) abort();
  if (Decoder.WindowPos > WINDOW_SIZE || Decoder.BitCount > 32) abort();
  if (Context.ErrorCode > TARN_ERROR_DAMAGED) abort();
  if (result && !Context.Cancel && Context.ErrorCode != TARN_ERROR_DAMAGED) abort();
  if (Context.CountedBytes != (mode & 16 ? Context.WrittenBytes : 0)) abort();
  // Filler is cut off after a few bytes, so no member writes without end.
  if (outLength > (count + 8) * 1032) abort();

  // A good member is what zlib makes of its Deflate data.  (A member that
  // never reached its first block, as a framed one whose first DiskPrompt
  // refuses, has decoded nothing and is not looked at.)
  if (updates && !result && !Context.Cancel && !Context.ErrorCode && !Decoder.Fault &&
      outLength <= KEPT_OUTPUT && count >= (framed ? TARN_LOCAL_HEADER_SIZE : 0)) {
    size_t start = framing;
    size_t end = framed ? count : count >= TARN_PLAIN_TRAILER_SIZE ? count - TARN_PLAIN_TRAILER_SIZE : 0;
    std::vector<uint8_t> expected;
    if (start <= end && ZlibDecode(member + start, end - start, outLength, expected) &&
        (expected.size() != outLength || memcmp(expected.data(), out, outLength)))
      abort();
  }

  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  // A failed member leaves its tables; the next good one would drain them.
  while (Decoder.PoolRefCount) PoolRelease();
  return 0;
}
