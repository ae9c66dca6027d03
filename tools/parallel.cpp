// parallel.cpp - the ordered worker pool.
#include "tools/parallel.h"

#include <sched.h>

#include <chrono>

namespace tarn {

OrderedPool::OrderedPool(unsigned workers, size_t inFlight, std::function<void()> tick)
    : tick_(std::move(tick)), inFlight_(std::max<size_t>(inFlight, 1)) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) threads_.emplace_back([this] { Work(); });
}

OrderedPool::~OrderedPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();  // after a failure nobody wants the rest
  }
  jobReady_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void OrderedPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobReady_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::shared_ptr<Slot> slot = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    CompressedPart result;
    std::exception_ptr error;
    try {
      result = slot->job();
    } catch (...) {
      error = std::current_exception();
    }
    slot->job = nullptr;  // let go of whatever the job held
    lock.lock();
    slot->result = std::move(result);
    slot->error = error;
    slot->ready = true;
    resultReady_.notify_all();
  }
}

void OrderedPool::DeliverFront(std::unique_lock<std::mutex> &lock) {
  std::shared_ptr<Slot> slot = order_.front();
  while (!slot->ready) {
    if (resultReady_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
        tick_) {
      lock.unlock();
      tick_();
      lock.lock();
    }
  }
  order_.pop_front();
  lock.unlock();
  if (tick_) tick_();
  if (slot->error) {
    lock.lock();
    std::rethrow_exception(slot->error);
  }
  slot->done(std::move(slot->result));
  lock.lock();
}

void OrderedPool::Submit(PartJob job, PartDone done) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (order_.size() >= inFlight_) DeliverFront(lock);
  auto slot = std::make_shared<Slot>();
  slot->job = std::move(job);
  slot->done = std::move(done);
  order_.push_back(slot);
  waiting_.push_back(slot);
  jobReady_.notify_one();
}

void OrderedPool::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!order_.empty()) DeliverFront(lock);
}

unsigned DefaultWorkers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace tarn
