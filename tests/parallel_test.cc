// Evaluation on threads: the pool runs every piece of work once and hands
// back the first failure, and a case problem measures the same on any
// number of threads, several programs at once or one program's blocks of
// cases at once.

#include "kernel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/case_problem.h"
#include "kernel/draw_ahead.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "problems/tables.h"

namespace {

constexpr unsigned Counts[] = {1, 2, 3, 8};

class ParallelTest : public ::testing::Test {
 protected:
  void TearDown() override { SetThreads(1); }
};

bool SameGenerator(const GeneratorState& a, const GeneratorState& b) {
  if (a.State1 != b.State1 || a.State2 != b.State2 || a.State3 != b.State3) {
    return false;
  }
  for (int j = 0; j < 97; ++j) {
    if (a.Table[j] != b.Table[j]) return false;
  }
  return true;
}

// Draws computed ahead are gplrand's, and Finish leaves the generator where
// gplrand would have: for counts on both sides of a block (4,096 draws) and
// of a batch, batches of one block and less, and then draws on; and from a
// state out of the generators' ranges, which gplrand alone steps.
TEST_F(ParallelTest, DrawsAheadAreTheGeneratorsAndFinishWhereItWould) {
  struct Case {
    std::size_t batch;
    std::vector<std::size_t> takes;  // Next calls, a Finish after each
  };
  const Case cases[] = {
      {10000, {0}},
      {10000, {1, 4095, 4096, 4097}},
      {10000, {9999, 10000, 10001, 25000}},
      {4096, {8192, 3}},
      {1, {5, 0, 2}},
      {30000, {12345}},
  };
  for (const std::uint32_t seed : {1u, 777u}) {
    for (const unsigned threads : Counts) {
      for (const Case& test : cases) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " +
                     std::to_string(threads) + " threads, batch " +
                     std::to_string(test.batch));
        SetThreads(threads);
        gplseed(seed);
        gplrand();
        const GeneratorState start = SaveGenerator();
        std::vector<std::uint32_t> ahead;
        std::vector<GeneratorState> finished;
        {
          DrawAhead draws(test.batch);
          for (const std::size_t take : test.takes) {
            for (std::size_t k = 0; k < take; ++k)
              ahead.push_back(draws.Next());
            draws.Finish();
            finished.push_back(SaveGenerator());
          }
        }
        RestoreGenerator(start);
        std::vector<std::uint32_t> calls;
        for (std::size_t t = 0; t < test.takes.size(); ++t) {
          for (std::size_t k = 0; k < test.takes[t]; ++k) {
            calls.push_back(gplrand());
          }
          EXPECT_TRUE(SameGenerator(SaveGenerator(), finished[t]))
              << "after take " << t;
        }
        EXPECT_EQ(ahead, calls);
      }
    }
  }
  SetThreads(8);
  gplseed(7);
  RandState1 = 4000000000u;
  RandState2 = 300000;
  const GeneratorState start = SaveGenerator();
  std::vector<std::uint32_t> ahead;
  {
    DrawAhead draws(5000);
    for (int k = 0; k < 100; ++k) ahead.push_back(draws.Next());
  }
  const GeneratorState after = SaveGenerator();
  RestoreGenerator(start);
  std::vector<std::uint32_t> calls;
  for (int k = 0; k < 100; ++k) calls.push_back(gplrand());
  EXPECT_EQ(ahead, calls);
  EXPECT_TRUE(SameGenerator(SaveGenerator(), after));
}

TEST_F(ParallelTest, EveryIndexRunsOnceAndTheLowestFailureComesBack) {
  for (const unsigned threads : Counts) {
    SetThreads(threads);
    for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> sawOtherThread{false};
      ParallelFor(count, [&](std::size_t i) {
        ++runs[i];
        EXPECT_TRUE(InParallel() || threads == 1 || count <= 1);
        EXPECT_LT(WorkerIndex(), threads);
        // Work started inside runs on its own thread.
        const unsigned mine = WorkerIndex();
        ParallelFor(3, [&](std::size_t) {
          if (WorkerIndex() != mine) sawOtherThread = true;
        });
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
      // Work of one piece runs on the caller's thread, and may use the
      // threads itself.
      if (count > 1) {
        EXPECT_FALSE(sawOtherThread);
      }
    }
    EXPECT_FALSE(InParallel());
    try {
      ParallelFor(100, [](std::size_t i) {
        if (i % 10 == 7) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "7") << threads << " threads";
    }
  }
}

// The allocation count loses no call made on many threads at once, and the
// call that reaches FailAllocationAt is the one that fails, whichever
// thread makes it.
TEST_F(ParallelTest, AllocationsCountedOnThreadsAddUpAndOneFails) {
  for (const unsigned threads : Counts) {
    SetThreads(threads);
    const std::uint64_t before = AllocationCount;
    ParallelFor(5000, [](std::size_t) { EXPECT_FALSE(AllocationFails()); });
    EXPECT_EQ(AllocationCount, before + 5000) << threads << " threads";
    FailAllocationAt = before + 5000 + 1234;
    std::atomic<int> failed{0};
    ParallelFor(3000, [&](std::size_t) {
      if (AllocationFails()) ++failed;
    });
    FailAllocationAt = 0;
    EXPECT_EQ(failed, 1) << threads << " threads";
    EXPECT_EQ(AllocationCount, before + 8000);
  }
}

// Lends what it holds, at most `lends` a round, and counts what comes back.
class CountingLender : public ThreadLender {
 public:
  explicit CountingLender(unsigned lends) : lends_(lends) {}
  unsigned Borrow(unsigned wanted) override {
    asked.push_back(wanted);
    const unsigned given = std::min(wanted, lends_);
    out += given;
    return given;
  }
  void Return(unsigned count) override { out -= count; }
  std::vector<unsigned> asked;
  unsigned out = 0;

 private:
  unsigned lends_;
};

TEST_F(ParallelTest, BorrowedThreadsJoinARoundAndGoBack) {
  struct Case {
    unsigned threads, most, lends;
    std::size_t count;
    unsigned asked, workers;  // what Borrow is asked; the round's threads
  };
  // Most 6 in all: a run of 1 thread asks for 5 more and gets what the
  // lender has; of 2 threads, for 4; never more than there are pieces.
  const Case cases[] = {
      {1, 6, 5, 1000, 5, 6}, {1, 6, 2, 1000, 5, 3}, {2, 6, 1, 1000, 4, 3},
      {1, 6, 5, 3, 2, 3},    {1, 6, 0, 1000, 5, 1}, {4, 2, 5, 1000, 0, 4},
  };
  for (const Case& c : cases) {
    SetThreads(c.threads);
    CountingLender lender(c.lends);
    SetThreadLender(&lender, c.most);
    EXPECT_EQ(ThreadsAtMost(), std::max(c.threads, c.most));
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<unsigned> highest{0};
    ParallelFor(c.count, [&](std::size_t i) {
      ++runs[i];
      unsigned seen = highest.load();
      while (WorkerIndex() > seen &&
             !highest.compare_exchange_weak(seen, WorkerIndex())) {
      }
    });
    SetThreadLender(nullptr, 1);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << i;
    EXPECT_LT(highest.load(), c.workers) << c.threads << " " << c.lends;
    EXPECT_EQ(lender.out, 0u) << "every borrowed thread returned";
    if (c.asked > 0) {
      EXPECT_EQ(lender.asked, std::vector<unsigned>{c.asked});
    } else {
      EXPECT_TRUE(lender.asked.empty());
    }
  }
  EXPECT_EQ(ThreadsAtMost(), Threads());
}

TEST_F(ParallelTest, ThreadCountIsClamped) {
  SetThreads(0);
  EXPECT_EQ(Threads(), 1u);
  SetThreads(MaxThreads + 5);
  EXPECT_EQ(Threads(), MaxThreads);
}

// The problems split a program's cases from so many words on, and have a
// few more.
constexpr std::size_t SplitWords = 8192;
constexpr std::size_t ManyWords = SplitWords + 1000;

class RealCases : public CaseProblem<ValueType::Real> {
 public:
  RealCases(const std::vector<double>& a, const std::vector<double>& b,
            const std::vector<double>& targets) {
    AddFunction(RealFunctionOf(RealOp::Add));  // 1
    AddFunction(RealFunctionOf(RealOp::Mul));  // 2
    AddFunction(RealFunctionOf(RealOp::Sin));  // 3, remembered
    AddVariable("a", "a");                     // 4
    AddVariable("b", "b");                     // 5
    SetColumns({a, b}, targets);
    ParallelWords = SplitWords;
  }
};

class BooleanCases : public CaseProblem<ValueType::Boolean> {
 public:
  BooleanCases(const std::vector<double>& a, const std::vector<double>& b,
               const std::vector<double>& targets) {
    Measuring = CaseMeasure::Hits;
    AddFunction(BooleanFunctionOf(BoolOp::And));  // 1
    AddFunction(BooleanFunctionOf(BoolOp::Or));   // 2
    AddVariable("a", "a");                        // 3
    AddVariable("b", "b");                        // 4
    SetColumns({a, b}, targets);
    ParallelWords = SplitWords;
  }
};

TEST_F(ParallelTest, ManyRealCasesMeasureAsTheirSumInOrder) {
  const std::size_t n = ManyWords;
  std::mt19937_64 draw(5);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> a(n), b(n), t(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = value(draw);
    b[i] = value(draw);
    t[i] = value(draw);
  }
  RealCases problem(a, b, t);
  // (+ (* a b) (sin a)), and (sin (+ a b)).
  const Gene first[] = {{1, 6}, {2, 3}, {4, 1}, {5, 1}, {3, 2}, {4, 1}};
  const Gene second[] = {{3, 4}, {1, 3}, {4, 1}, {5, 1}};
  double sumFirst = 0, sumSecond = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sumFirst += std::fabs(a[i] * b[i] + std::sin(a[i]) - t[i]);
    sumSecond += std::fabs(std::sin(a[i] + b[i]) - t[i]);
  }
  for (const unsigned threads : Counts) {
    SetThreads(threads);
    EXPECT_EQ(problem.Measure(*first, 0), sumFirst) << threads;
    EXPECT_EQ(problem.Measure(*second, 0), sumSecond) << threads;
    const std::vector<double> outputs = problem.Outputs(*first);
    ASSERT_EQ(outputs.size(), n);
    for (std::size_t i = 0; i < n; i += 997) {
      EXPECT_EQ(outputs[i], a[i] * b[i] + std::sin(a[i])) << i;
    }
    // Several programs at once, each on the scratch of its own thread.
    std::vector<double> fitness(64);
    ParallelFor(fitness.size(), [&](std::size_t k) {
      fitness[k] = problem.Measure(k % 2 == 0 ? *first : *second, 0);
    });
    for (std::size_t k = 0; k < fitness.size(); ++k) {
      EXPECT_EQ(fitness[k], k % 2 == 0 ? sumFirst : sumSecond) << k;
    }
  }
}

TEST_F(ParallelTest, ManyBooleanCasesCountTheirHits) {
  // 64 cases a word, and a last word part full.
  const std::size_t n = 64 * ManyWords + 13;
  std::mt19937_64 draw(9);
  std::vector<double> a(n), b(n), t(n);
  std::uint64_t expectAnd = 0, expectOr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = static_cast<double>(draw() & 1);
    b[i] = static_cast<double>(draw() & 1);
    t[i] = static_cast<double>(draw() & 1);
    expectAnd += (a[i] != 0 && b[i] != 0) == (t[i] != 0);
    expectOr += (a[i] != 0 || b[i] != 0) == (t[i] != 0);
  }
  BooleanCases problem(a, b, t);
  const Gene both[] = {{1, 3}, {3, 1}, {4, 1}};
  const Gene either[] = {{2, 3}, {3, 1}, {4, 1}};
  for (const unsigned threads : Counts) {
    SetThreads(threads);
    EXPECT_EQ(problem.Measure(*both, 0), static_cast<double>(expectAnd));
    EXPECT_EQ(problem.Measure(*either, 0), static_cast<double>(expectOr));
    const Explanation explained = problem.Explain(*both, 0);
    EXPECT_EQ(explained.Hits, expectAnd);
    ASSERT_EQ(explained.Cases.size(), n);
    EXPECT_EQ(explained.Cases[n - 1].Output,
              a[n - 1] != 0 && b[n - 1] != 0 ? 1 : 0);
  }
}

}  // namespace
