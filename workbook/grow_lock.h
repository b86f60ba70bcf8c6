// The lock under which a reader filling a sheet moves storage (a chunk list,
// a segment list) that another thread reads meanwhile. The other thread holds
// it across a batch of rows and takes it again at once for the next batch, so
// a plain mutex would leave the filling thread waiting until that thread runs
// out of rows: the filling thread says it waits, and the other one stands
// aside between its batches until it has had its turn.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class TGrowLock {
 public:
  void lock() {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  void unlock() { mutex_.unlock(); }
  // Between two batches of the reading thread: lets a waiting thread in.
  void LetWaitersIn() const {
    while (waiting_.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  }

 private:
  std::mutex mutex_;
  std::atomic<int> waiting_{0};
};
