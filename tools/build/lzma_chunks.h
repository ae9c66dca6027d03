// lzma_chunks.h - a long LZMA member as a chunked stream, its chunks
// encoded side by side on the build's worker pool.
#ifndef TARN_TOOLS_BUILD_LZMA_CHUNKS_H
#define TARN_TOOLS_BUILD_LZMA_CHUNKS_H

#include <functional>

#include "tools/build/parallel.h"

namespace tarn {

// Submits the jobs of one member of `length` bytes (more than kLzmaChunk):
// with tryX86, one trial job per chunk (the chunk alone at liblzma's preset
// 0, with and without the x86 filter; the filter is taken when the sum of
// the filtered trials is smaller), then one job per chunk that encodes it.
// `read` gives the member's bytes, called by the first job that needs them;
// `advance` counts bytes done for the progress; `done` gets the member's
// part, from the worker that finished its last chunk.
//
// A chunk job waits for its member's trials, which were submitted before
// it and so have started (the pool starts jobs in order): the wait ends
// without another job having to start.
void SubmitChunkedLzma(JobPool &pool, std::function<Bytes()> read, uint64_t length, bool tryX86,
                       int level, std::function<void(uint64_t)> advance, PartDone done);

}  // namespace tarn

#endif
