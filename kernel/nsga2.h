#ifndef GP_KERNEL_NSGA2_H_
#define GP_KERNEL_NSGA2_H_

// Non-dominated sorting and crowding distance (Deb et al. 2002) on two
// objectives, the problem's measure and the program's length, both to be
// made small: the measure as it is where lower is better, negated where
// higher is, a measure that is not a number counting as +infinity.

#include <cstdint>
#include <vector>

class Population;
struct GP;

struct Objectives {
  double Measure;
  double Length;
};

// The objectives of `member` in the problem's order (CurrentOrder).
Objectives ObjectivesOf(const GP& member);

// True when `a` is no worse than `b` in both objectives and better in one.
bool Dominates(const Objectives& a, const Objectives& b);

// The fronts of `points`: the first holds the points no other dominates,
// each next one those that only points of earlier fronts dominate. Each
// front lists its points' indices in ascending order.
std::vector<std::vector<std::uint32_t>> NondominatedFronts(
    const std::vector<Objectives>& points);

// The crowding distance of each point of `front` (in its order): the sum
// over both objectives of the gap between its neighbours on that
// objective, over the front's range of it; the points at either end of an
// objective get +infinity. An objective whose range is 0 adds nothing; one
// whose range is not finite adds only the infinities of its ends. Points
// of equal value are ordered by index.
std::vector<double> CrowdingDistances(const std::vector<Objectives>& points,
                                      const std::vector<std::uint32_t>& front);

// The area the points of `front` dominate up to `reference` (each point
// beyond the reference in either objective adding nothing).
double Hypervolume(const std::vector<Objectives>& points,
                   const std::vector<std::uint32_t>& front,
                   const Objectives& reference);

// The members of the population's first front, one for each pair of
// measure and length (the earliest member of the pair), by measure then
// length; and the front's hypervolume in the unit square of 1 -
// AdjustedFitness (kernel/breeding.h) against 1 - 1 / length, up to (1, 1):
// from 0 (every member of no weight) towards 1 (a perfect program of one
// node), the same scale for every generation and every run of a problem.
struct PopulationFront {
  std::vector<std::uint32_t> Members;
  double Hypervolume = 0;
};
PopulationFront FirstFront(const Population& population);

// Rank (front number, 0 the first) and crowding distance of every member,
// and the members by measure, then length, then index.
struct Crowding {
  std::vector<std::uint32_t> Rank;
  std::vector<double> Distance;
  std::vector<std::uint32_t> Order;
};
Crowding CrowdingOf(const std::vector<Objectives>& points);

// The `count` points survival keeps. Of points of equal objectives only the
// first (by index) takes part; of those, whole fronts in turn while they
// fit, then of the front that does not, those of greatest crowding
// distance (the earlier index among equals); then, should these be too
// few, the repeated points by index. In that order. `ordered` may give the
// first points by measure, then length, then index (Crowding's Order of
// them), which are then not sorted again.
std::vector<std::uint32_t> Survivors(
    const std::vector<Objectives>& points, std::uint32_t count,
    const std::vector<std::uint32_t>& ordered = {});

#endif  // GP_KERNEL_NSGA2_H_
