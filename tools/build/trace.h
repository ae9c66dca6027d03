// trace.h - a timeline of the build for measuring it: with the environment
// variable TARN_BUILD_TRACE naming a file, each traced span (a phase of the
// build, a job on a worker) is written there as one line when it ends:
// "<worker> <start s> <end s> <what>".  Without it nothing is recorded.
#ifndef TARN_TOOLS_BUILD_TRACE_H
#define TARN_TOOLS_BUILD_TRACE_H

#include <string>

namespace tarn {

// Whether spans are recorded.
bool Tracing();
// Seconds since the process's first call.
double TraceClock();
// Records a span from `start` to now.
void TraceSpan(const std::string &what, double start);

// A span from its making to its end, for a scope.
class TraceScope {
 public:
  explicit TraceScope(std::string what) : what_(std::move(what)), start_(TraceClock()) {}
  ~TraceScope() { if (Tracing()) TraceSpan(what_, start_); }
  TraceScope(const TraceScope &) = delete;
  TraceScope &operator=(const TraceScope &) = delete;

 private:
  std::string what_;
  double start_;
};

}  // namespace tarn

#endif
