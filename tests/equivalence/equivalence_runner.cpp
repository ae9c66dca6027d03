// equivalence_runner.cpp - decodes a fixed set of members under a table of
// callback behaviours and prints everything the decoder's world can see:
// every FileWrite, UpdateScreen and DiskPrompt call with its arguments (and
// ReadPos, Cancel and ErrorCode at that moment), then the result, Cancel,
// ErrorCode, the stored CRC handed back, the counters, ReadPos, where the
// input file stands, the pool's count and a digest of the output.
//
// The same source is built twice, with the fast inner loops and with the
// plain ones (TARN_INFLATE_WRITTEN_SHAPE=1); the test compares the two
// transcripts line by line.
//
//   equivalence_runner <fuzz seed folder> <peer vector folder>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "inflate/inflate.h"

namespace {

using corpus::Bytes;

uint64_t Fnv(const void *p, size_t n, uint64_t h = 1469598103934665603ull) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// One member to decode: its bytes, its framing, and the memory sink's size.
struct Member {
  std::string name;
  Bytes bytes;
  bool framed = false;
  size_t capacity = 1 << 20;
};

// What a behaviour does to the run.
struct Behaviour {
  const char *name;
  bool fileSink;
  uint32_t cancelAtUpdate;  // UpdateScreen sets Cancel on this call (1-based), 0 never
  uint32_t cancelAtWrite;   // the writer sets Cancel on this call, returning the full count
  uint32_t shortAtWrite;    // the writer returns one byte less on this call
  uint32_t volumeSize;      // the member is spread over volumes of this size (0: one file)
  bool cutShort;            // the file holds only the first half of the Deflate data
};

const Behaviour BEHAVIOURS[] = {
    {"memory", false, 0, 0, 0, 0, false},           // plain, bounded memory sink
    {"file", true, 0, 0, 0, 0, false},              // plain, file sink
    {"cancel-in-update", true, 2, 0, 0, 0, false},  // Cancel before the second block
    {"cancel-in-writer", true, 0, 2, 0, 0, false},  // Cancel inside a block's flush
    {"short-writer", true, 0, 0, 2, 0, false},      // the second write falls short
    {"volumes-odd", true, 0, 0, 0, 1237, false},    // volume changes inside symbols
    {"volumes-small", false, 0, 0, 0, 97, false},   // many, so the fast loop stops often
    {"cut-short", false, 0, 0, 0, 0, true},         // filler past the input's end
};

// The run's transcript, and the callbacks' state.
FILE *out;
const Behaviour *current;
uint32_t updates, writes;
uint64_t writtenHash;
std::vector<HFILE> volumes;
std::vector<uint32_t> volumeBases;
size_t nextVolume;

void Event(const char *what, long a, long b, uint64_t h = 0) {
  fprintf(out, "  %s %ld %ld %016llx readpos=%u cancel=%u error=%u\n", what, a, b,
          static_cast<unsigned long long>(h), Context.ReadPos, Context.Cancel, Context.ErrorCode);
}

int32_t WINAPI RecordWrite(HFILE, const void *pData, uint32_t count) {
  ++writes;
  uint64_t h = Fnv(pData, count);
  writtenHash = Fnv(pData, count, writtenHash);
  Event("write", count, writes, h);
  if (writes == current->cancelAtWrite) Context.Cancel = 1;
  return writes == current->shortAtWrite ? int32_t(count) - 1 : int32_t(count);
}

int32_t WINAPI RecordUpdate(uint32_t value) {
  ++updates;
  Event("update", value, updates);
  if (updates == current->cancelAtUpdate) Context.Cancel = 1;
  return 0;
}

// The sample runtime's rule: while the open file still has data, only say
// where it stands; else hand over the next volume, if there is one.
int32_t WINAPI RecordPrompt(int32_t remaining, int32_t wanted) {
  int32_t result = 0;
  long pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  long length = _llseek(Context.hDataFile, 0, FILE_END);
  _llseek(Context.hDataFile, pos, FILE_BEGIN);
  if (Context.hDataFile != HFILE_ERROR && pos >= 0 && pos < length) {
    Context.VolumeBase = Context.ReadPos - uint32_t(pos);
  } else if (nextVolume < volumes.size()) {
    Context.hDataFile = volumes[nextVolume];
    Context.VolumeBase = volumeBases[nextVolume];
    ++nextVolume;
  } else {
    result = 1;
  }
  Event("prompt", remaining, wanted, uint64_t(result));
  return result;
}

HFILE FileOf(const uint8_t *p, size_t n) {
  int fd = memfd_create("volume", 0);
  if (fd < 0 || (n && write(fd, p, n) != ssize_t(n))) abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void Run(const Member &m, const Behaviour &b) {
  current = &b;
  updates = writes = 0;
  writtenHash = Fnv(nullptr, 0);
  Context = StubContext();
  Context.Flags = m.framed ? uint32_t(TARN_FLAG_FRAMED) : 0u;
  Context.FileWrite = RecordWrite;
  Context.UpdateScreen = RecordUpdate;
  Context.ReadPos = 5000;  // as if the data started further in
  Context.hDataFile = HFILE_ERROR;
  pDiskPrompt = RecordPrompt;
  fprintf(out, "%s / %s\n", m.name.c_str(), b.name);

  // The input: one file, or volumes of the given size (each volume's base
  // is the stream position of its first byte; a plain member's stream
  // positions count only its Deflate data, which comes first).
  size_t fileBytes = m.bytes.size();
  if (b.cutShort) fileBytes = m.framed ? fileBytes : (fileBytes - 4) / 2;
  // At most about 200 volumes a member, so that the open files stay few.
  size_t volumeSize = std::max<size_t>(b.volumeSize, fileBytes / 200);
  size_t first = b.volumeSize && !m.framed ? std::min(volumeSize, fileBytes) : fileBytes;
  HFILE hIn = FileOf(m.bytes.data(), first);
  volumes.clear();
  volumeBases.clear();
  nextVolume = 0;
  for (size_t at = first; at < fileBytes; at += volumeSize) {
    size_t n = std::min(volumeSize, fileBytes - at);
    volumes.push_back(FileOf(m.bytes.data() + at, n));
    volumeBases.push_back(Context.ReadPos + uint32_t(at));
  }
  Context.hDataFile = hIn;

  Bytes buffer;
  if (!b.fileSink) {
    buffer.assign(m.capacity + 1, 0);
    Context.pMemOut = buffer.data();
    pMemOutLimit = buffer.data() + m.capacity;
  }
  uint32_t crc = 0xDEADBEEF;
  int32_t result = InflateMember(hIn, b.fileSink ? 7 : HFILE_ERROR, uint32_t(m.bytes.size()), &crc);
  uint64_t outHash = writtenHash;
  size_t outLength = 0;
  if (!b.fileSink) {
    outLength = size_t(Context.pMemOut - buffer.data());
    outHash = Fnv(buffer.data(), outLength);
  }
  fprintf(out,
          "  end result=%d cancel=%u error=%u crc=%08x member=%08x register=%08x readpos=%u "
          "written=%u out=%zu/%016llx infile=%d pool=%u filler=%u fault=%u\n",
          result, Context.Cancel, Context.ErrorCode, crc, Decoder.MemberCrc, Decoder.CrcRegister,
          Context.ReadPos, Context.WrittenBytes, outLength,
          static_cast<unsigned long long>(outHash), _llseek(Decoder.hInFile, 0, FILE_CURRENT),
          Decoder.PoolRefCount, Decoder.FillerBytes, Decoder.Fault);
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  while (Decoder.PoolRefCount) PoolRelease();
  close(hIn);
  for (HFILE h : volumes) close(h);
}

std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: equivalence_runner <fuzz seed folder> <peer vector folder>\n");
    return 2;
  }
  out = stdout;
  if (!InitDecompressor()) return 1;
  // Both shapes start from the same window: a distance before a member's
  // first byte reads what an earlier member left, or these zeros.
  memset(Decoder.pWindow, 0, WINDOW_BLOCK_SIZE);

  std::vector<Member> members;
  // The benchmark's streams, smaller: plain members with their true CRC.
  for (const corpus::Source &src : corpus::Sources(160 << 10, false)) {
    if (src.data.empty()) continue;
    uint32_t crc = uint32_t(crc32(0, src.data.data(), uInt(src.data.size())));
    for (const corpus::Level &lv : corpus::LEVELS) {
      Member m{src.name + "-" + lv.coder + "-" + std::to_string(lv.level),
               corpus::Compress(src.data, lv)};
      Bytes trailer = Le32(crc);
      m.bytes.insert(m.bytes.end(), trailer.begin(), trailer.end());
      m.capacity = src.data.size();
      members.push_back(std::move(m));
    }
  }
  // The peers' vectors, as plain members with a CRC of 0.
  std::string vectors = argv[2];
  std::vector<std::string> vectorNames = FilesIn(vectors);
  if (vectorNames.size() < 100) {
    fprintf(stderr, "equivalence_runner: the peer vectors are missing: %zu files in %s\n",
            vectorNames.size(), vectors.c_str());
    return 1;
  }
  for (const std::string &name : vectorNames) {
    Bytes data;
    if (!corpus::ReadFile(vectors + "/" + name, data, 1 << 24)) continue;
    data.insert(data.end(), 4, 0);
    members.push_back({"vector " + name, data});
  }
  // The fuzz target's seeds: a 9-byte header (byte 0 bit 0 framed, bytes
  // 3-4 the memory sink's size in 256-byte units, less one), then the
  // member; this runner applies its own behaviours.
  std::string seeds = argv[1];
  for (const std::string &name : FilesIn(seeds)) {
    Bytes data;
    if (!corpus::ReadFile(seeds + "/" + name, data, 1 << 24) || data.size() < 9) continue;
    Member m{"seed " + name, Bytes(data.begin() + 9, data.end()), bool(data[0] & 1),
             (size_t(data[3] | data[4] << 8) + 1) * 256};
    members.push_back(std::move(m));
  }
  if (members.size() < 40) {
    fprintf(stderr, "equivalence_runner: only %zu members found\n", members.size());
    return 1;
  }
  for (const Behaviour &b : BEHAVIOURS)
    for (const Member &m : members) Run(m, b);
  FreeDecompressor();
  return 0;
}
