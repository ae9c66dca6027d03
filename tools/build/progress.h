// progress.h - the bar `tarn build` shows while large inputs are compressed.
#ifndef TARN_TOOLS_BUILD_PROGRESS_H
#define TARN_TOOLS_BUILD_PROGRESS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarn {

// Inputs of this many bytes and more get a bar (on a terminal).
constexpr uint64_t kProgressThreshold = 16 << 20;

// A bar on stderr while large inputs are compressed, by the input bytes
// that all workers together have compressed; silent otherwise.
struct Progress {
  bool shown = false;
  uint64_t total = 0;
  std::atomic<uint64_t> done{0};
  int lastPercent = -1;
  void Show(const std::string &label) {
    if (!shown) return;
    uint64_t now = std::min(done.load(), total);
    int percent = total ? int(now * 100 / total) : 100;
    if (percent == lastPercent) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r[%-40.*s] %3d%% %-24.24s", percent * 40 / 100,
                 "########################################", percent, label.c_str());
    std::fflush(stderr);
  }
  void End() {
    if (shown) std::fprintf(stderr, "\r%80s\r", "");
  }
};

}  // namespace tarn

#endif
