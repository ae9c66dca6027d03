// lzma_chunks.h - a long LZMA member as a chunked stream, its chunks
// encoded side by side on the build's worker pool.
#ifndef TARN_TOOLS_BUILD_LZMA_CHUNKS_H
#define TARN_TOOLS_BUILD_LZMA_CHUNKS_H

#include <functional>
#include <memory>
#include <vector>

#include "tools/build/parallel.h"

namespace tarn {

// Submits the jobs of one member of `length` bytes (more than kLzmaChunk):
// with tryX86, trial jobs per chunk length of it (that stretch alone at
// liblzma's preset 0, one job with and one without the x86 filter; the
// filter is taken when the sum of the filtered trials is smaller), then one
// job per chunk that encodes it, or one for the whole member up to
// kLzmaWholeUpTo.
// `read` gives the member's bytes, called by the first job that needs them;
// `advance` counts bytes done for the progress; `done` gets the member's
// part, from the worker that finished its last chunk.
//
// A chunk job waits for its member's trials, which were submitted before
// it and so have started (the pool starts jobs in order): the wait ends
// without another job having to start.
void SubmitChunkedLzma(JobPool &pool, std::function<Bytes()> read, uint64_t length, bool tryX86,
                       int level, std::function<void(uint64_t)> advance, PartDone done);

// A job of the build with what its order depends on.
struct OrderedJob {
  size_t unit = 0;     // the member (or other whole) it belongs to
  bool trial = false;  // a trial: its member's other jobs wait for it
  // The bytes it encodes, and half of those that prime it: measured on the
  // benchmark tree, a 6 MiB chunk primed with 6 MiB took 2.6-3.2 s, the
  // first chunk 0.8-1.9 s, a whole member of 12 MiB 3.5-3.7 s.
  uint64_t cost = 0;
  PartJob job;
  PartDone done;
};

// Two members of the same files, one holding `like` differences and one
// the files as they are, of which the build keeps the smaller.  Given to
// both members' ChunkedLzmaJobs (as side 0 and 1, one unit), their trials
// decide for both: each side's smaller trial sum (with or without the x86
// filter; without when not tried) is its estimate, and a side whose
// estimate is more than kRivalMarginPercent larger than the other's is not
// made at all (its part has `made` false); otherwise both are, and the
// build compares them whole.  Measured on the benchmark tree: the one group with
// differences, 1,637,530 bytes of trials against 1,700,360 as it is (3.8 %),
// came to 1,057,714 against 1,077,007 bytes (1.8 %); leaving the larger
// unmade saves its three chunk jobs (about 5 CPU s of the build's 40).
struct LzmaRivals;
std::shared_ptr<LzmaRivals> MakeLzmaRivals();
constexpr uint64_t kRivalMarginPercent = 2;

// The same jobs as SubmitChunkedLzma submits, in the same order, for the
// caller to submit (each trial before its member's other jobs).  With
// `rivals`, trials are made even where the x86 filter is not tried.
std::vector<OrderedJob> ChunkedLzmaJobs(std::function<Bytes()> read, uint64_t length, bool tryX86,
                                        int level, std::function<void(uint64_t)> advance,
                                        PartDone done, size_t unit = 0,
                                        std::shared_ptr<LzmaRivals> rivals = {}, int side = 0);

// Submits `jobs` so that the workers stay busy and the last to finish is a
// short one: in waves of whole units, in the order given, each of at least
// `workers` times kLzmaWholeUpTo bytes of cost (so that memory holds a
// wave's inputs, not every member's at once); in each wave the trials
// first, then the other jobs longest first.  Only the time depends on
// the order: every job files its result under its own place.
void SubmitInWaves(JobPool &pool, std::vector<OrderedJob> jobs, unsigned workers);

}  // namespace tarn

#endif
