// The random stream: seeding, the published sequences and the result range.

#include "kernel/gplrand.h"

#include <cstdint>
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

}  // namespace
