#ifndef GP_KERNEL_PARALLEL_H_
#define GP_KERNEL_PARALLEL_H_

#include <cstddef>
#include <functional>

// Work on several threads. A run may evaluate the new members of a
// generation, or the blocks of cases of one program, on a pool of threads,
// and the generational loop builds its new members there from choices made
// before; every choice stays on the calling thread. Every random draw is
// taken on the calling thread before or after the work (or computed ahead
// there in the generator's order, kernel/draw_ahead.h), and each piece of
// work writes only its own results, which the caller then reads in a fixed
// order, so a run gives the same files whatever the number of threads.

// The most threads a process evaluates on.
inline constexpr unsigned MaxThreads = 256;

// Evaluation uses `count` threads from now on, the calling one among them
// (1, the default: the calling thread alone); clamped to 1 ... MaxThreads.
// Not to be called while work is running.
void SetThreads(unsigned count);
unsigned Threads();

// Processors a run may borrow, round by round, beside its own Threads():
// when several runs share a machine's processors (the runs of a batch), one
// that is still working takes up those the finished ones left. Borrow(n)
// takes at most n at once without waiting and returns how many it took;
// Return gives them back. A round of ParallelFor borrows before it starts
// and returns when it ends.
class ThreadLender {
 public:
  virtual ~ThreadLender() = default;
  virtual unsigned Borrow(unsigned wanted) = 0;
  virtual void Return(unsigned count) = 0;
};

// Lets ParallelFor borrow from `lender` up to `most` threads in all, its own
// included (none when `lender` is null: the default). The lender must
// outlive the work. Not to be called while work is running.
void SetThreadLender(ThreadLender* lender, unsigned most);

// The most threads a round of work may run on: Threads(), or more when a
// lender may lend.
unsigned ThreadsAtMost();

// The index of the thread the caller runs on among those of the work, from
// 0 to ThreadsAtMost() - 1; 0 outside of ParallelFor.
unsigned WorkerIndex();

// True while the caller is running work that ParallelFor shares among
// threads (more than one piece, on more than one thread): work started
// there runs on its own thread alone.
bool InParallel();

// Calls work(i) for every i from 0 to count - 1, each once, on up to
// Threads() threads and those it borrows (the calling thread among them) in no
// fixed order, and returns when every call has returned. An exception of a call
// is thrown again here once all are done: that of the lowest i that threw.
void ParallelFor(std::size_t count,
                 const std::function<void(std::size_t)>& work);

// Wakes the threads of the work that are asleep, so that work starting
// shortly (within a fraction of a millisecond) finds them ready; a hint
// that changes nothing else. Nothing when work is running or there is one
// thread.
void WakeThreads();

#endif  // GP_KERNEL_PARALLEL_H_
