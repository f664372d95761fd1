#include "kernel/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

thread_local unsigned Worker = 0;
thread_local bool Inside = false;

// The threads beyond the caller's, each waiting for the next round of work.
// A round hands out the indices a grain at a time from one counter.
class Pool {
 public:
  ~Pool() { Resize(0); }

  unsigned Size() const { return static_cast<unsigned>(threads_.size()); }

  void Resize(unsigned helpers) {
    if (helpers == threads_.size()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    quit_ = false;
    for (unsigned k = 0; k < helpers; ++k) {
      threads_.emplace_back([this, k] { Serve(k + 1); });
    }
  }

  void Run(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t workers = threads_.size() + 1;
    {
      std::lock_guard<std::mutex> hold(lock_);
      work_ = &work;
      count_ = count;
      grain_ = std::max<std::size_t>(1, count / (8 * workers));
      next_.store(0, std::memory_order_relaxed);
      failed_ = count;
      failure_ = nullptr;
      busy_ = static_cast<unsigned>(threads_.size());
      ++round_;
    }
    wake_.notify_all();
    Inside = true;
    Drain();
    Inside = false;
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return busy_ == 0; });
    work_ = nullptr;
    if (failure_ != nullptr) {
      std::exception_ptr failure = failure_;
      failure_ = nullptr;
      hold.unlock();
      std::rethrow_exception(failure);
    }
  }

 private:
  void Serve(unsigned index) {
    Worker = index;
    Inside = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return quit_ || round_ != seen; });
      if (quit_) return;
      seen = round_;
      hold.unlock();
      Drain();
      hold.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  void Drain() {
    for (;;) {
      const std::size_t first =
          next_.fetch_add(grain_, std::memory_order_relaxed);
      if (first >= count_) return;
      const std::size_t last = std::min(count_, first + grain_);
      for (std::size_t i = first; i < last; ++i) {
        try {
          (*work_)(i);
        } catch (...) {
          std::lock_guard<std::mutex> hold(lock_);
          if (i < failed_) {
            failed_ = i;
            failure_ = std::current_exception();
          }
        }
      }
    }
  }

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool quit_ = false;
  std::uint64_t round_ = 0;
  unsigned busy_ = 0;
  // The round's work; written under the lock before the round begins.
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t grain_ = 1;
  std::atomic<std::size_t> next_{0};
  std::size_t failed_ = 0;
  std::exception_ptr failure_;
};

unsigned Count = 1;

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreads(unsigned count) { Count = std::clamp(count, 1u, MaxThreads); }

unsigned Threads() { return Count; }

unsigned WorkerIndex() { return Worker; }

bool InParallel() { return Inside; }

void ParallelFor(std::size_t count,
                 const std::function<void(std::size_t)>& work) {
  if (Count <= 1 || Inside || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  Pool& pool = ThePool();
  pool.Resize(Count - 1);
  pool.Run(count, work);
}
