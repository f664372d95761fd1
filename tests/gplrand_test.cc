// The random stream: seeding, the published sequences and the result range.

#include "kernel/gplrand.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

using GplrandTest = KernelTest;

std::vector<std::uint32_t> Draws(std::uint32_t seed, int n) {
  gplseed(seed);
  std::vector<std::uint32_t> draws;
  for (int i = 0; i < n; ++i) draws.push_back(gplrand());
  return draws;
}

TEST_F(GplrandTest, SeedZeroGivesTheKnownStatesAndDraws) {
  gplseed(0);
  EXPECT_EQ(RandState1, 147500u);
  EXPECT_EQ(RandState2, 77185u);
  EXPECT_EQ(RandState3, 21579u);
  EXPECT_EQ(Draws(0, 5),
            (std::vector<std::uint32_t>{66648, 138281, 79048, 13629, 181855}));
}

TEST_F(GplrandTest, SeedOneGivesTheKnownDraws) {
  EXPECT_EQ(Draws(1, 5),
            (std::vector<std::uint32_t>{94780, 41589, 156099, 211131, 41447}));
}

TEST_F(GplrandTest, SeedsThatAgreeModulo259200GiveTheSameStream) {
  const std::vector<std::uint32_t> zero = Draws(0, 1000);
  EXPECT_EQ(Draws(259200, 1000), zero);
  EXPECT_EQ(Draws(3 * 259200, 1000), zero);
  // The sum seed + 54773 wraps modulo 2^32 first: 2^32 - 54773 enters as 0,
  // as 259200 - 54773 does.
  EXPECT_EQ(Draws(4294912523u, 1000), Draws(204427, 1000));
  EXPECT_NE(Draws(1, 1000), zero);
}

TEST_F(GplrandTest, ReseedingRestartsTheStream) {
  const std::vector<std::uint32_t> first = Draws(777, 300);
  // Draw on from a different seed so that the table is changed throughout.
  Draws(31, 5000);
  EXPECT_EQ(Draws(777, 300), first);
}

TEST_F(GplrandTest, SeedingFillsEveryTableSlotBelowOne) {
  gplseed(123);
  for (int j = 1; j <= 97; ++j) {
    SCOPED_TRACE("slot " + std::to_string(j));
    EXPECT_GE(RandTable[j], 0.0);
    EXPECT_LT(RandTable[j], 1.0);
  }
}

TEST_F(GplrandTest, DrawsStayBelow243000AndReachBothEnds) {
  gplseed(0);
  std::uint32_t low = 243000, high = 0;
  for (int i = 0; i < 2000000; ++i) {
    const std::uint32_t draw = gplrand();
    ASSERT_LT(draw, 243000u) << "draw " << i;
    if (draw < low) low = draw;
    if (draw > high) high = draw;
  }
  // Two million draws over 243000 values come close to both bounds.
  EXPECT_LT(low, 100u);
  EXPECT_GT(high, 242900u);
}

// A batch gives exactly the calls' values and leaves the whole state where
// they leave it: batches of every size up to past two internal batches,
// including slots drawn twice within one batch, and states set by hand
// beyond their generators' ranges, which gplrand steps with wrapping
// arithmetic.
TEST_F(GplrandTest, BatchesDrawWhatSingleCallsDraw) {
  struct Start {
    const char* name;
    std::uint32_t state1, state2, state3;  // 0 0 0: gplseed(seed) alone
    std::uint32_t seed;
  };
  const Start starts[] = {
      {"seed 0", 0, 0, 0, 0},
      {"seed 1", 0, 0, 0, 1},
      {"seed 123456", 0, 0, 0, 123456},
      {"states at their top", 259199, 134455, 242999, 7},
      {"states out of range", 4000000000u, 300000, 250000, 7},
  };
  for (const Start& start : starts) {
    for (std::size_t count = 0; count <= 40; ++count) {
      SCOPED_TRACE(std::string(start.name) + ", " + std::to_string(count) +
                   " draws");
      const auto begin = [&] {
        gplseed(start.seed);
        if (start.state1 != 0) {
          RandState1 = start.state1;
          RandState2 = start.state2;
          RandState3 = start.state3;
        }
        gplrand();  // a slot already drawn once
      };
      begin();
      std::vector<std::uint32_t> calls;
      for (std::size_t k = 0; k < count; ++k) calls.push_back(gplrand());
      const GeneratorState afterCalls = SaveGenerator();
      begin();
      std::vector<std::uint32_t> batch(count + 1, 0xDEADBEEF);
      gplrandn(batch.data(), count);
      EXPECT_EQ(batch.back(), 0xDEADBEEF) << "written past the end";
      batch.pop_back();
      EXPECT_EQ(batch, calls);
      const GeneratorState afterBatch = SaveGenerator();
      EXPECT_EQ(afterBatch.State1, afterCalls.State1);
      EXPECT_EQ(afterBatch.State2, afterCalls.State2);
      EXPECT_EQ(afterBatch.State3, afterCalls.State3);
      for (int j = 0; j < 97; ++j) {
        ASSERT_EQ(afterBatch.Table[j], afterCalls.Table[j]) << "slot " << j + 1;
      }
    }
  }
}

}  // namespace
