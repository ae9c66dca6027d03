// trace.cpp - the build's timeline (trace.h).
#include "tools/build/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarn {
namespace {

struct Trace {
  std::FILE *file = nullptr;
  std::mutex mutex;
  std::chrono::steady_clock::time_point zero = std::chrono::steady_clock::now();
  Trace() {
    if (const char *path = std::getenv("TARN_BUILD_TRACE")) file = std::fopen(path, "w");
  }
  ~Trace() {
    if (file) std::fclose(file);
  }
};

Trace &TheTrace() {
  static Trace trace;
  return trace;
}

}  // namespace

bool Tracing() { return TheTrace().file != nullptr; }

double TraceClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - TheTrace().zero).count();
}

void TraceSpan(const std::string &what, double start) {
  Trace &t = TheTrace();
  if (!t.file) return;
  const double end = TraceClock();
  std::ostringstream worker;
  worker << std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::fprintf(t.file, "%s %.4f %.4f %s\n", worker.str().c_str(), start, end, what.c_str());
}

}  // namespace tarn
