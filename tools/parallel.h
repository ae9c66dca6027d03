// parallel.h - running compression jobs side by side: a pool of worker
// threads that hands each job's result back on the submitting thread, in
// the order the jobs were given, with a bounded number of jobs in flight.
//
// Results come back in order whatever the number of workers, so what is
// made of them (the package) does not depend on it; and since a job that
// waits for its turn still holds its result, the bound on jobs in flight
// is what bounds memory.
#ifndef TARN_TOOLS_PARALLEL_H
#define TARN_TOOLS_PARALLEL_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/compress.h"

namespace tarn {

using PartJob = std::function<CompressedPart()>;
using PartDone = std::function<void(CompressedPart &&)>;

class OrderedPool {
 public:
  // `workers` threads (at least 1), at most `inFlight` jobs submitted and
  // not yet delivered; `tick` runs on the submitting thread about ten
  // times a second while it waits (for a progress bar).
  OrderedPool(unsigned workers, size_t inFlight, std::function<void()> tick = {});
  ~OrderedPool();
  OrderedPool(const OrderedPool &) = delete;
  OrderedPool &operator=(const OrderedPool &) = delete;

  // Queues `job`; `done` gets its result on this thread, after the results
  // of every job submitted before it.  Blocks (delivering results) while
  // the pool is full.  A job's exception is thrown here or by Finish, when
  // its turn comes.
  void Submit(PartJob job, PartDone done);
  // Delivers every outstanding result.
  void Finish();

 private:
  struct Slot {
    PartJob job;
    PartDone done;
    CompressedPart result;
    std::exception_ptr error;
    bool ready = false;
  };
  void Work();
  void DeliverFront(std::unique_lock<std::mutex> &lock);

  std::function<void()> tick_;
  size_t inFlight_;
  std::mutex mutex_;
  std::condition_variable jobReady_, resultReady_;
  std::deque<std::shared_ptr<Slot>> waiting_;  // not yet started
  std::deque<std::shared_ptr<Slot>> order_;    // not yet delivered, in order
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The number of workers `-j 0` stands for: the cores this process may use.
unsigned DefaultWorkers();

}  // namespace tarn

#endif
