#include "kernel/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

thread_local unsigned Worker = 0;
thread_local bool Inside = false;

// A moment's pause in a wait that spins.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread of the pool keeps looking for the next round of work
// before it sleeps: the rounds of one program's blocks come one evaluation
// apart, far sooner than a sleeping thread wakes.
constexpr auto SpinTime = std::chrono::microseconds(200);

// The threads beyond the caller's, each waiting for the next round of work.
// A round hands out the indices a grain at a time from one counter; the
// caller takes part, and waits for the work to be done, not for every
// thread: one that wakes late finds the round closed. The round's number is
// odd while it is open; its work is written while it is closed and no
// thread is in it.
class Pool {
 public:
  ~Pool() { Resize(0); }

  void Resize(unsigned helpers) {
    if (helpers == threads_.size()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
      quitting_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    quit_ = false;
    quitting_.store(false);
    const std::uint64_t now = round_.load();
    for (unsigned k = 0; k < helpers; ++k) {
      threads_.emplace_back([this, k, now] { Serve(k + 1, now); });
    }
  }

  // Runs a round on the caller and the first `workers` - 1 threads; the
  // others sit it out.
  void Run(std::size_t count, const std::function<void(std::size_t)>& work,
           unsigned workers) {
    work_ = &work;
    workers_.store(workers);
    count_ = count;
    grain_ = std::max<std::size_t>(1, count / (8 * workers));
    next_.store(0);
    done_.store(0);
    failed_ = count;
    failure_ = nullptr;
    round_.fetch_add(1);  // open
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (sleeping_ > 0) wake_.notify_all();
    }
    Inside = true;
    Drain();
    Inside = false;
    Await([&] { return done_.load(std::memory_order_acquire) == count; });
    round_.fetch_add(1);  // closed
    Await([&] { return active_.load() == 0; });
    work_ = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_ != nullptr) {
      std::exception_ptr failure = failure_;
      failure_ = nullptr;
      std::rethrow_exception(failure);
    }
  }

  // Wakes the sleeping threads to look for work again for SpinTime.
  void Wake() {
    std::lock_guard<std::mutex> hold(lock_);
    if (sleeping_ == 0) return;
    ++alarms_;
    wake_.notify_all();
  }

 private:
  template <typename Done>
  static void Await(Done done) {
    for (unsigned spins = 0; !done(); ++spins) {
      if (spins < 4096) {
        Pause();
      } else {
        std::this_thread::yield();
      }
    }
  }

  static bool Open(std::uint64_t round, std::uint64_t seen) {
    return round % 2 == 1 && round != seen;
  }

  void Serve(unsigned index, std::uint64_t seen) {
    Worker = index;
    Inside = true;
    for (;;) {
      const std::uint64_t round = AwaitRound(seen);
      if (round == 0) return;
      seen = round;
      if (index >= workers_.load()) continue;
      active_.fetch_add(1);
      // A round that closed meanwhile is left alone: the caller may be
      // writing the next one's work.
      if (round_.load() == round) Drain();
      active_.fetch_sub(1);
    }
  }

  // Waits for an open round other than `seen` and returns its number; 0
  // when the pool is closing.
  std::uint64_t AwaitRound(std::uint64_t seen) {
    for (;;) {
      const auto until = std::chrono::steady_clock::now() + SpinTime;
      for (unsigned spins = 0;; ++spins) {
        const std::uint64_t round = round_.load(std::memory_order_acquire);
        if (Open(round, seen)) return round;
        if (quitting_.load(std::memory_order_relaxed)) break;
        Pause();
        if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) {
          break;
        }
      }
      std::unique_lock<std::mutex> hold(lock_);
      ++sleeping_;
      const std::uint64_t alarms = alarms_;
      std::uint64_t round = 0;
      wake_.wait(hold, [&] {
        round = round_.load();
        return quit_ || Open(round, seen) || alarms_ != alarms;
      });
      --sleeping_;
      if (quit_) return 0;
      if (Open(round, seen)) return round;
    }
  }

  void Drain() {
    for (;;) {
      const std::size_t first = next_.fetch_add(grain_);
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
      done_.fetch_add(last - first, std::memory_order_release);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;         // under lock_
  unsigned sleeping_ = 0;     // under lock_
  std::uint64_t alarms_ = 0;  // Wake's calls that found sleepers; under lock_
  std::atomic<bool> quitting_{false};
  std::atomic<std::uint64_t> round_{0};
  std::atomic<unsigned> active_{0};   // threads in the round
  std::atomic<unsigned> workers_{1};  // threads the round may have
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t grain_ = 1;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::size_t failed_ = 0;  // under lock_
  std::exception_ptr failure_;
};

unsigned Count = 1;
ThreadLender* Lender = nullptr;
unsigned LenderMost = 1;

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreads(unsigned count) { Count = std::clamp(count, 1u, MaxThreads); }

unsigned Threads() { return Count; }

void SetThreadLender(ThreadLender* lender, unsigned most) {
  Lender = lender;
  LenderMost = std::clamp(most, 1u, MaxThreads);
}

unsigned ThreadsAtMost() {
  return Lender != nullptr ? std::max(Count, LenderMost) : Count;
}

unsigned WorkerIndex() { return Worker; }

bool InParallel() { return Inside; }

void WakeThreads() {
  const unsigned most = ThreadsAtMost();
  if (most <= 1 || Inside) return;
  Pool& pool = ThePool();
  pool.Resize(most - 1);
  pool.Wake();
}

void ParallelFor(std::size_t count,
                 const std::function<void(std::size_t)>& work) {
  if (Inside || count <= 1 || ThreadsAtMost() <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  const unsigned most = ThreadsAtMost();
  const unsigned wanted = static_cast<unsigned>(
      std::min<std::size_t>(count, most) - std::min<std::size_t>(count, Count));
  const unsigned borrowed = Lender != nullptr && wanted > 0
                                ? std::min(Lender->Borrow(wanted), wanted)
                                : 0;
  const unsigned workers =
      static_cast<unsigned>(std::min<std::size_t>(count, Count)) + borrowed;
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    if (borrowed > 0) Lender->Return(borrowed);
    return;
  }
  Pool& pool = ThePool();
  pool.Resize(most - 1);
  try {
    pool.Run(count, work, workers);
  } catch (...) {
    if (borrowed > 0) Lender->Return(borrowed);
    throw;
  }
  if (borrowed > 0) Lender->Return(borrowed);
}
