// Function and terminal sets and the drawing of ephemeral random constants.

#include "kernel/primitives.h"

#include <cstdint>

#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "tests/test_util.h"

namespace {

using PrimitivesTest = KernelTest;

TEST_F(PrimitivesTest, FunctionSetTakesAllNumbersThenAllArgumentCounts) {
  // The list is flat: the first Count values are function numbers and the next Count are their
  // argument counts, so entry i pairs value i with value Count + i.
  const FS builtIn(4, {1, 2, 3, 4, 2, 2, 2, 2});
  ASSERT_EQ(builtIn.Count, 4u);
  for (std::uint32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(builtIn.FindNth(i).Function, i);
    EXPECT_EQ(builtIn.FindNth(i).Arguments, 2);
  }

  // Unequal argument counts tell the layouts apart: read as pairs, this list would give function 7
  // nine arguments instead of one.
  const FS mixed(2, {7, 9, 1, 3});
  ASSERT_EQ(mixed.Count, 2u);
  EXPECT_EQ(mixed.FindNth(1).Function, 7u);
  EXPECT_EQ(mixed.FindNth(1).Arguments, 1);
  EXPECT_EQ(mixed.FindNth(2).Function, 9u);
  EXPECT_EQ(mixed.FindNth(2).Arguments, 3);
}

TEST_F(PrimitivesTest, TerminalSetReadsTheRangeAfterAMarker) {
  // Four values describe three terminals, because the 50 after the marker goes to ERCRange and
  // takes no slot; 6 is therefore the third element.
  const TS set(3, {5, ERCMarker, 50, 6});
  ASSERT_EQ(set.Count, 3u);
  EXPECT_EQ(set.FindNth(1), 5u);
  EXPECT_EQ(set.FindNth(2), ERCMarker);
  EXPECT_EQ(set.FindNth(3), 6u);
  EXPECT_EQ(ERCRange, 50u);

  // A later marker replaces the range for every set; a set without one
  // leaves it.
  const TS second(1, {ERCMarker, 7});
  EXPECT_EQ(ERCRange, 7u);
  const TS plain(2, {5, 6});
  EXPECT_EQ(ERCRange, 7u);
}

TEST_F(PrimitivesTest, FindNthOfZeroAndOneGiveTheFirstElement) {
  // Positions count from 1, and 0 is accepted as the first. Comparing addresses shows that both
  // calls return the same entry, not merely equal ones.
  const FS functions(3, {11, 12, 13, 1, 2, 3});
  EXPECT_EQ(&functions.FindNth(0), &functions.FindNth(1));
  EXPECT_EQ(functions.FindNth(0).Function, 11u);
  EXPECT_EQ(functions.FindNth(3).Function, 13u);

  const TS terminals(3, {21, 22, 23});
  EXPECT_EQ(terminals.FindNth(0), 21u);
  EXPECT_EQ(terminals.FindNth(1), 21u);
  EXPECT_EQ(terminals.FindNth(3), 23u);
}

TEST_F(PrimitivesTest, CountZeroAllocatesAndReadsNothing) {
  // A value other than 99, so that reading the marker's range despite the zero count would show.
  ERCRange = 3;
  const std::uint64_t before = AllocationCount;
  const FS functions(0, {1, 2});
  const TS terminals(0, {ERCMarker, 99});
  EXPECT_EQ(AllocationCount, before);
  EXPECT_EQ(functions.Count, 0u);
  EXPECT_EQ(functions.Entries, nullptr);
  EXPECT_EQ(terminals.Count, 0u);
  EXPECT_EQ(terminals.Terminals, nullptr);
  EXPECT_EQ(ERCRange, 3u);
}

TEST_F(PrimitivesTest, ChooseOnOneElementConsumesExactlyOneDraw) {
  const FS functions(1, {8, 2});
  const TS terminals(1, {5});

  // Reseeding before each choice makes the following gplrand() reveal how many draws were used:
  // had Choose skipped its draw for a single element, afterFS would be the first number of the
  // stream, not the second.
  gplseed(Seed);
  EXPECT_EQ(functions.Choose().Function, 8u);
  const std::uint32_t afterFS = gplrand();
  gplseed(Seed);
  EXPECT_EQ(terminals.Choose(), 5u);
  const std::uint32_t afterTS = gplrand();

  gplseed(Seed);
  gplrand();
  const std::uint32_t second = gplrand();
  EXPECT_EQ(afterFS, second);
  EXPECT_EQ(afterTS, second);
}

TEST_F(PrimitivesTest, ChooseTakesTheDrawModuloCountPlusOne) {
  const FS functions(3, {1, 2, 3, 2, 2, 2});
  const TS terminals(5, {10, 20, 30, 40, 50});
  constexpr int N = 200;
  // Each round uses two draws, the even index for the function and the odd one for the terminal,
  // so the two calls below must keep their order. A draw of 7 picks function 7 % 3 + 1 = 2, or
  // terminal 10 * (7 % 5 + 1) = 30.
  std::uint32_t draws[2 * N];
  gplseed(Seed);
  for (std::uint32_t& draw : draws) draw = gplrand();

  gplseed(Seed);
  for (int i = 0; i < N; ++i) {
    SCOPED_TRACE("choice " + std::to_string(i));
    EXPECT_EQ(functions.Choose().Function, draws[2 * i] % 3 + 1);
    EXPECT_EQ(terminals.Choose(), 10 * (draws[2 * i + 1] % 5 + 1));
  }
}

TEST_F(PrimitivesTest, MarkerSlotDrawsAConstantWithASecondDraw) {
  const TS set(1, {ERCMarker, 50});
  gplseed(Seed);
  gplrand();  // the slot choice
  const std::uint32_t second = gplrand();
  const std::uint32_t third = gplrand();

  gplseed(Seed);
  EXPECT_EQ(DrawTerminalValue(set), ERCBase + second % 50);
  EXPECT_EQ(gplrand(), third);
}

TEST_F(PrimitivesTest, ConstantsCoverTheRangeAndNoMore) {
  const TS set(2, {5, ERCMarker, 50});
  // Starting at opposite extremes lets the first constant set both bounds.
  std::uint32_t low = UINT32_MAX, high = 0, plain = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::uint32_t value = DrawTerminalValue(set);
    // Telling the plain terminal from a constant by value works only while 5 lies outside ERCBase
    // to ERCBase + 49.
    if (value == 5) {
      ++plain;
      continue;
    }
    ASSERT_GE(value, ERCBase);
    ASSERT_LE(value, ERCBase + 49);
    if (value < low) low = value;
    if (value > high) high = value;
  }
  EXPECT_EQ(low, ERCBase);
  EXPECT_EQ(high, ERCBase + 49);
  EXPECT_GT(plain, 0u);
}

TEST_F(PrimitivesTest, PlainSlotIsStoredUnchangedWithOneDraw) {
  const TS set(1, {5});
  gplseed(Seed);
  gplrand();
  const std::uint32_t second = gplrand();
  gplseed(Seed);
  EXPECT_EQ(DrawTerminalValue(set), 5u);
  EXPECT_EQ(gplrand(), second);
}

using PrimitivesDeathTest = KernelTest;

TEST_F(PrimitivesDeathTest, FailedAllocationEndsTheRunNamingTheSet) {
  // The statement runs in a child process, so the failure armed there does not reach the second
  // check. The count is read after PrepareDeathTest, which makes the set's own allocation the one
  // that fails.
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FailAllocationAt = AllocationCount + 1;
        FS functions(2, {1, 2, 2, 2});
      },
      testing::ExitedWithCode(1),
      testing::ContainsRegex("^FS::FS: out of memory\n"));
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FailAllocationAt = AllocationCount + 1;
        TS terminals(1, {5});
      },
      testing::ExitedWithCode(1),
      testing::ContainsRegex("^TS::TS: out of memory\n"));
}

}  // namespace
