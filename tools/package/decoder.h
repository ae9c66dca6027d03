// decoder.h - the tool's way into the stub's own decoder: InflateMember over
// the host file layer, with StubContext set up as the stub sets it, output
// to memory (the stub's bounded memory sink) or through a writer, and an
// emulation of the sample runtime's DiskPrompt for packages in volumes.
#ifndef TARN_TOOLS_DECODER_H
#define TARN_TOOLS_DECODER_H

#include <optional>

#include "launcher/stub_context.h"
#include "tools/base/common.h"

namespace tarn {

// What one InflateMember call left behind.
struct MemberOutcome {
  int32_t result = 0;       // InflateMember's result
  uint8_t errorCode = 0;    // Context.ErrorCode afterwards
  uint32_t cancel = 0;      // Context.Cancel afterwards
  uint64_t bytes = 0;       // decoded bytes delivered to the sink
  uint32_t crc = 0;         // CRC-32 of those bytes, computed by zlib
  std::optional<uint32_t> stored;  // the member's stored CRC-32 as read
  bool fault = false;       // the data ran out before its last block ended
  bool Passed() const { return result == 0 && errorCode == 0 && cancel == 0; }
};

// Where the writer sends decoded bytes (pMemOut 0).
struct OutputSink {
  HFILE hFile = HFILE_ERROR;           // written with _lwrite when valid
  // else handed here, when set: returns how many bytes it took
  std::function<uint32_t(const uint8_t *p, uint32_t count)> write;
  Bytes *pCollect = nullptr;           // else appended here, up to collectLimit
  uint64_t collectLimit = 0;
};

// Prepares StubContext for reading the data file `hData` as the stub does:
// Flags, DataOffset = ReadPos = the data offset, VolumeBase 0, Cancel and
// ErrorCode 0, no runtime hooks, no DiskPrompt.  Sets up the decoder's
// buffers on first use.
void BeginPackage(HFILE hData, uint32_t flags, uint32_t dataOffset = TARN_DATA_OFFSET);

// Owns the package file the decoder reads, Context.hDataFile, which a
// volume change replaces: closes whichever file is open then when it goes,
// on every path.
class DataFileGuard {
 public:
  explicit DataFileGuard(HFILE hData) { Context.hDataFile = hData; }
  ~DataFileGuard() {
    if (Context.hDataFile != HFILE_ERROR) _lclose(Context.hDataFile);
    Context.hDataFile = HFILE_ERROR;
  }
  DataFileGuard(const DataFileGuard &) = delete;
  DataFileGuard &operator=(const DataFileGuard &) = delete;
};

// The decoder's outcome as the reports show it: "result -1, error code 2,
// cancel 0".
std::string OutcomeText(const MemberOutcome &r);

// Decodes the member of `count` bytes at hIn's position into `buffer`
// through the stub's memory sink, bounded by the buffer's size.
MemberOutcome DecodeToMemory(HFILE hIn, uint32_t count, Bytes &buffer);

// Decodes the member through the FileWrite slot into `sink`.
MemberOutcome DecodeToSink(HFILE hIn, uint32_t count, const OutputSink &sink);

// Clears Cancel and ErrorCode, which the decoder only ever sets, so that
// each member is judged on its own.
void ClearOutcome();

// Continuation volumes for the DiskPrompt emulation.  `base` is the stream
// position the package says the volume begins at, or none to take ReadPos
// at the change (the position the decoder asks for).
struct Volume {
  fs::path path;
  std::optional<uint32_t> base;
  std::optional<uint32_t> idLength, idCrc;  // the script's volume-id line
  std::string problem;  // found before decoding: "not found", a wrong volume
  bool opened = false;
  uint32_t readPosAtChange = 0;  // ReadPos when the decoder first needed it
};

// Installs (or with an empty list, still installs) the emulated DiskPrompt
// that serves `volumes` in order; RemoveDiskPrompt takes it away again, as
// the stub has none before the runtime runs.
void InstallDiskPrompt(std::vector<Volume> *pVolumes);
void RemoveDiskPrompt();

}  // namespace tarn

#endif
