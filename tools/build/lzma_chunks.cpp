// lzma_chunks.cpp - a long LZMA member's trial and chunk jobs.
#include "tools/build/lzma_chunks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tools/build/lzma_encode.h"
#include "tools/build/trace.h"

namespace tarn {
namespace {

// What the trials decide, for one member or two rivals.
struct Decision {
  std::mutex mutex;
  std::condition_variable decided;
  size_t trialsLeft = 0;
  bool failed = false;  // a trial failed: the build fails
  struct Side {
    bool tryX86 = false;
    uint64_t plain = 0, filtered = 0;  // the trials' sums
    bool x86 = false, made = true;
    uint64_t Estimate() const { return tryX86 ? std::min(plain, filtered) : plain; }
  };
  Side sides[2];
  bool rivals = false;

  // Once the last trial is in, under the lock.
  void Decide() {
    for (Side &s : sides) s.x86 = s.tryX86 && s.filtered < s.plain;
    if (!rivals) return;
    // In whole numbers, so that no machine's rounding can choose otherwise.
    const uint64_t a = sides[0].Estimate(), b = sides[1].Estimate();
    if (a * 100 > b * (100 + kRivalMarginPercent)) sides[0].made = false;
    if (b * 100 > a * (100 + kRivalMarginPercent)) sides[1].made = false;
  }
};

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

  std::shared_ptr<Decision> decision;
  int side = 0;

  std::vector<Bytes> chunks;  // filed by the pool's `done`, one at a time
  size_t chunksLeft = 0;

  // The trials go by chunk lengths, whether the member is chunked or not.
  size_t TrialCount() const { return size_t((length + kLzmaChunk - 1) / kLzmaChunk); }
  size_t Begin(size_t k) const { return k * size_t(kLzmaChunk); }
  size_t End(size_t k) const { return size_t(std::min<uint64_t>(length, (k + 1) * uint64_t(kLzmaChunk))); }
  // The encoding jobs': chunks, or the whole member as one.
  size_t ChunkCount() const { return LzmaChunkCount(length); }
  size_t ChunkBegin(size_t k) const { return ChunkCount() == 1 ? 0 : Begin(k); }
  size_t ChunkEnd(size_t k) const { return ChunkCount() == 1 ? size_t(length) : End(k); }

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
  for (OrderedJob &j : ChunkedLzmaJobs(std::move(read), length, tryX86, level, std::move(advance),
                                       std::move(done)))
    pool.Submit(std::move(j.job), std::move(j.done));
}

struct LzmaRivals {
  std::shared_ptr<Decision> decision = std::make_shared<Decision>();
};

std::shared_ptr<LzmaRivals> MakeLzmaRivals() { return std::make_shared<LzmaRivals>(); }

std::vector<OrderedJob> ChunkedLzmaJobs(std::function<Bytes()> read, uint64_t length, bool tryX86,
                                        int level, std::function<void(uint64_t)> advance,
                                        PartDone done, size_t unit,
                                        std::shared_ptr<LzmaRivals> rivals, int side) {
  std::vector<OrderedJob> jobs;
  auto add = [&](bool trial, uint64_t cost, PartJob job, PartDone jobDone) {
    jobs.push_back(OrderedJob{unit, trial, cost, std::move(job), std::move(jobDone)});
  };
  auto m = std::make_shared<ChunkedMember>();
  m->read = std::move(read);
  m->length = length;
  m->tryX86 = tryX86;
  m->level = level;
  m->advance = std::move(advance);
  m->done = std::move(done);
  m->decision = rivals ? rivals->decision : std::make_shared<Decision>();
  m->side = rivals ? side & 1 : 0;
  m->decision->rivals = bool(rivals);
  m->decision->sides[m->side].tryX86 = tryX86;
  const size_t n = m->ChunkCount(), trials = tryX86 || rivals ? m->TrialCount() : 0;
  m->chunks.resize(n);
  m->chunksLeft = n;
  // A trial job per stretch and filter (the plain one, and the filtered
  // one where the filter is tried): the trials end sooner on many cores.
  const int filters = tryX86 ? 2 : 1;
  m->decision->trialsLeft += trials * size_t(filters);
  for (size_t k = 0; k < trials; ++k)
    for (int filtered = 0; filtered < filters; ++filtered)
      add(true, m->End(k) - m->Begin(k),
          [m, k, filtered] {
            Decision &d = *m->decision;
            try {
              m->Read();
              TraceScope span("trial " + std::to_string(m->length) + " " + std::to_string(k));
              uint64_t size = LzmaTrialSize(filtered ? m->filtered : m->input, m->Begin(k), m->End(k));
              std::lock_guard<std::mutex> lock(d.mutex);
              (filtered ? d.sides[m->side].filtered : d.sides[m->side].plain) += size;
              if (--d.trialsLeft == 0) {
                d.Decide();
                d.decided.notify_all();
              }
            } catch (...) {
              std::lock_guard<std::mutex> lock(d.mutex);
              d.failed = true;
              d.decided.notify_all();
              throw;
            }
            return CompressedPart{};
          },
          [](CompressedPart &&) {});
  for (size_t k = 0; k < n; ++k)
    add(false, m->ChunkEnd(k) - m->ChunkBegin(k) + std::min<size_t>(m->ChunkBegin(k), kLzmaPriming) / 2,
        [m, k] {
          bool made, x86;
          {
            Decision &d = *m->decision;
            std::unique_lock<std::mutex> lock(d.mutex);
            d.decided.wait(lock, [&] { return d.trialsLeft == 0 || d.failed; });
            if (d.failed) throw ToolError("an LZMA member's trial failed");
            x86 = d.sides[m->side].x86;
            made = d.sides[m->side].made;
          }
          CompressedPart part;
          part.made = made;
          if (made) {
            m->Read();
            TraceScope span("chunk " + std::to_string(m->length) + " " + std::to_string(k));
            part.deflate = LzmaChunk(x86 ? m->filtered : m->input, m->ChunkBegin(k), m->ChunkEnd(k),
                                     m->level);
          }
          if (m->advance) m->advance(m->ChunkEnd(k) - m->ChunkBegin(k));
          return part;
        },
        [m, k](CompressedPart &&part) {
          m->chunks[k] = std::move(part.deflate);
          if (--m->chunksLeft > 0) return;
          TraceScope span("chunked-done " + std::to_string(m->length));
          // Every chunk job took the decision under its lock before this.
          const Decision::Side &decided = m->decision->sides[m->side];
          CompressedPart whole;
          if (decided.made)
            whole = ChunkedLzmaPart(m->input, decided.x86, m->chunks, m->level);
          else
            whole.made = false;
          m->chunks.clear();
          m->filtered = Bytes();
          m->input = Bytes();
          m->done(std::move(whole));
        });
  return jobs;
}

void SubmitInWaves(JobPool &pool, std::vector<OrderedJob> jobs, unsigned workers) {
  const uint64_t waveCost = uint64_t(std::max(workers, 1u)) * kLzmaWholeUpTo;
  size_t begin = 0;
  while (begin < jobs.size()) {
    size_t end = begin;
    uint64_t cost = 0;
    for (; end < jobs.size() && (cost < waveCost || jobs[end].unit == jobs[end - 1].unit); ++end)
      if (!jobs[end].trial) cost += jobs[end].cost;
    // A trial ranks by the longest job that waits for it (a unit's jobs
    // are listed together).
    std::vector<uint64_t> longest(jobs.size(), 0);
    for (size_t from = begin, to; from < end; from = to) {
      uint64_t most = 0;
      for (to = from; to < end && jobs[to].unit == jobs[from].unit; ++to)
        if (!jobs[to].trial) most = std::max(most, jobs[to].cost);
      for (size_t i = from; i < to; ++i) longest[i] = most;
    }
    std::vector<size_t> order(end - begin);
    for (size_t i = 0; i < order.size(); ++i) order[i] = begin + i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (jobs[a].trial != jobs[b].trial) return jobs[a].trial;
      return jobs[a].trial ? longest[a] > longest[b] : jobs[a].cost > jobs[b].cost;
    });
    for (size_t i : order) pool.Submit(std::move(jobs[i].job), std::move(jobs[i].done));
    begin = end;
  }
}

}  // namespace tarn
