// lzma_chunks.cpp - a long LZMA member's trial and chunk jobs.
#include "tools/build/lzma_chunks.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tools/build/lzma_encode.h"
#include "tools/build/trace.h"

namespace tarn {
namespace {

// What a member's jobs share.
struct ChunkedMember {
  std::function<Bytes()> read;
  uint64_t length = 0;
  bool tryX86 = false;
  int level = -1;
  std::function<void(uint64_t)> advance;
  PartDone done;

  std::once_flag readOnce;
  Bytes input;     // the member's bytes
  Bytes filtered;  // ... through the x86 filter (with tryX86)

  std::mutex mutex;
  std::condition_variable decided;
  size_t trialsLeft = 0;
  uint64_t plainTrial = 0, filteredTrial = 0;
  bool failed = false;  // a trial failed: the build fails
  bool x86 = false;

  std::vector<Bytes> chunks;  // filed by the pool's `done`, one at a time
  size_t chunksLeft = 0;

  size_t ChunkCount() const { return size_t((length + kLzmaChunk - 1) / kLzmaChunk); }
  size_t Begin(size_t k) const { return k * size_t(kLzmaChunk); }
  size_t End(size_t k) const { return size_t(std::min<uint64_t>(length, (k + 1) * uint64_t(kLzmaChunk))); }

  void Read() {
    std::call_once(readOnce, [this] {
      TraceScope span("read " + std::to_string(length));
      input = read();
      if (input.size() != length) throw ToolError("a payload changed while it was read");
      if (tryX86) filtered = X86Encode(input);
    });
  }
};

}  // namespace

void SubmitChunkedLzma(JobPool &pool, std::function<Bytes()> read, uint64_t length, bool tryX86,
                       int level, std::function<void(uint64_t)> advance, PartDone done) {
  auto m = std::make_shared<ChunkedMember>();
  m->read = std::move(read);
  m->length = length;
  m->tryX86 = tryX86;
  m->level = level;
  m->advance = std::move(advance);
  m->done = std::move(done);
  const size_t n = m->ChunkCount();
  m->chunks.resize(n);
  m->chunksLeft = n;
  m->trialsLeft = tryX86 ? n : 0;
  if (tryX86)
    for (size_t k = 0; k < n; ++k)
      pool.Submit(
          [m, k] {
            try {
              m->Read();
              TraceScope span("trial " + std::to_string(m->length) + " " + std::to_string(k));
              uint64_t plain = LzmaTrialSize(m->input, m->Begin(k), m->End(k));
              uint64_t filtered = LzmaTrialSize(m->filtered, m->Begin(k), m->End(k));
              std::lock_guard<std::mutex> lock(m->mutex);
              m->plainTrial += plain;
              m->filteredTrial += filtered;
              if (--m->trialsLeft == 0) {
                m->x86 = m->filteredTrial < m->plainTrial;
                m->decided.notify_all();
              }
            } catch (...) {
              std::lock_guard<std::mutex> lock(m->mutex);
              m->failed = true;
              m->decided.notify_all();
              throw;
            }
            return CompressedPart{};
          },
          [](CompressedPart &&) {});
  for (size_t k = 0; k < n; ++k)
    pool.Submit(
        [m, k] {
          {
            std::unique_lock<std::mutex> lock(m->mutex);
            m->decided.wait(lock, [&] { return m->trialsLeft == 0 || m->failed; });
            if (m->failed) throw ToolError("an LZMA member's trial failed");
          }
          m->Read();
          TraceScope span("chunk " + std::to_string(m->length) + " " + std::to_string(k));
          CompressedPart part;
          part.deflate = LzmaChunk(m->x86 ? m->filtered : m->input, m->Begin(k), m->End(k), m->level);
          if (m->advance) m->advance(m->End(k) - m->Begin(k));
          return part;
        },
        [m, k](CompressedPart &&part) {
          m->chunks[k] = std::move(part.deflate);
          if (--m->chunksLeft > 0) return;
          TraceScope span("chunked-done " + std::to_string(m->length));
          CompressedPart whole = ChunkedLzmaPart(m->input, m->x86, m->chunks, m->level);
          m->chunks.clear();
          m->filtered = Bytes();
          m->input = Bytes();
          m->done(std::move(whole));
        });
}

}  // namespace tarn
