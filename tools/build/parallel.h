// parallel.h - running compression jobs side by side: a pool of worker
// threads, each of which hands its job's result on as soon as it is ready,
// with a bounded number of jobs in flight.
//
// Results are handed on in the order they finish, which depends on the
// number of workers and on the machine: a caller files each result under
// its own job's place (a member's index, an offset in a spool file), so
// that what is made of them does not depend on that order.  The worker
// that made a result hands it on itself before it takes its next job, so
// one slow job keeps no other worker idle, and memory is the running
// jobs' inputs and outputs.
#ifndef TARN_TOOLS_PARALLEL_H
#define TARN_TOOLS_PARALLEL_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/build/compress.h"

namespace tarn {

using PartJob = std::function<CompressedPart()>;
using PartDone = std::function<void(CompressedPart &&)>;

class JobPool {
 public:
  // `workers` threads (at least 1), at most `inFlight` jobs submitted and
  // not yet handed on (a job that waits to start holds only what its
  // function holds); `tick` runs on the submitting thread about ten times
  // a second while it waits (for a progress bar).
  JobPool(unsigned workers, size_t inFlight, std::function<void()> tick = {});
  ~JobPool();
  JobPool(const JobPool &) = delete;
  JobPool &operator=(const JobPool &) = delete;

  // Queues `job`; jobs start in the order they are submitted.  `done` gets
  // its result on the worker's thread, one `done` at a time, so the
  // callbacks need no locks among themselves (but must leave alone what
  // the submitting thread touches meanwhile).  Blocks while the pool is
  // full.  The first exception of a job or a `done` is thrown here or by
  // Finish; the jobs not yet started are then dropped.
  void Submit(PartJob job, PartDone done);
  // Waits for every job to be handed on.
  void Finish();

 private:
  struct Slot {
    PartJob job;
    PartDone done;
  };
  void Work();
  void Wait(std::unique_lock<std::mutex> &lock, size_t below);

  std::function<void()> tick_;
  size_t inFlight_;
  size_t outstanding_ = 0;  // submitted, not yet handed on
  std::mutex mutex_, doneMutex_;
  std::condition_variable jobReady_, jobDone_;
  std::deque<Slot> waiting_;  // not yet started
  std::exception_ptr error_;  // the first failure
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The number of workers `-j 0` stands for: the cores this process may use.
unsigned DefaultWorkers();

}  // namespace tarn

#endif
