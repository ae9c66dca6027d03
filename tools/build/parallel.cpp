// parallel.cpp - the worker pool.
#include "tools/build/parallel.h"

#include <sched.h>

#include <chrono>

namespace tarn {

// Runs jobs on worker threads that share one queue, one count of outstanding jobs and the first
// error, all under mutex_. Submit waits for room and queues a slot; Work takes it, runs the job,
// hands the result on and lowers the count, which wakes Wait. Since threads_ is the last member,
// the others exist before a worker starts.
JobPool::JobPool(unsigned workers, size_t inFlight, std::function<void()> tick)
    : tick_(std::move(tick)), inFlight_(std::max<size_t>(inFlight, 1)) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) threads_.emplace_back([this] { Work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();  // after a failure nobody wants the rest
  }
  jobReady_.notify_all();
  // Jobs already running are not cut short: they finish, and hand on their results, before join
  // returns.
  for (std::thread &t : threads_) t.join();
}

void JobPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobReady_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Slot slot = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      CompressedPart result = slot.job();
      slot.job = nullptr;  // let go of whatever the job held
      // A lock apart from mutex_ lets other workers take jobs while a slow callback runs.
      std::lock_guard<std::mutex> one(doneMutex_);
      slot.done(std::move(result));
    } catch (...) {
      error = std::current_exception();
    }
    // What the callbacks captured is released before the count falls, so the pool holds none of it
    // once Finish returns normally.
    slot = Slot{};
    lock.lock();
    if (error && !error_) {
      error_ = error;
      waiting_.clear();  // Wait rethrows it: nobody waits for the rest
    }
    --outstanding_;
    jobDone_.notify_all();
  }
}

// Waits (ticking) until fewer than `below` jobs are outstanding, or one
// has failed.
void JobPool::Wait(std::unique_lock<std::mutex> &lock, size_t below) {
  // Submit passes inFlight_, so with 4 it goes on at 3 outstanding or fewer; Finish passes 1 and
  // goes on at 0.
  while (outstanding_ >= below && !error_) {
    if (jobDone_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
        tick_) {
      lock.unlock();
      tick_();
      lock.lock();
    }
  }
  if (error_) std::rethrow_exception(error_);
  if (tick_) {
    lock.unlock();
    tick_();
    lock.lock();
  }
}

void JobPool::Submit(PartJob job, PartDone done) {
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, inFlight_);
  ++outstanding_;
  waiting_.push_back(Slot{std::move(job), std::move(done)});
  jobReady_.notify_one();
}

void JobPool::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, 1);
}

unsigned DefaultWorkers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace tarn
