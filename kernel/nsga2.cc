#include "kernel/nsga2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "kernel/breeding.h"
#include "kernel/fitness.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

double Get(const Objectives& point, int objective) {
  return objective == 0 ? point.Measure : point.Length;
}

}  // namespace

Objectives ObjectivesOf(const GP& member) {
  double measure = member.Fitness;
  if (std::isnan(measure)) {
    measure = Infinity;
  } else if (CurrentOrder == FitnessOrder::HigherIsBetter) {
    measure = -measure;
  }
  return {measure, static_cast<double>(member.Length)};
}

bool Dominates(const Objectives& a, const Objectives& b) {
  return a.Measure <= b.Measure && a.Length <= b.Length &&
         (a.Measure < b.Measure || a.Length < b.Length);
}

namespace {

bool Same(const Objectives& a, const Objectives& b) {
  return a.Measure == b.Measure && a.Length == b.Length;
}

// A point with its index as one number that sorts as the point does by
// measure, then length, then index: the measure's bits made to order as
// unsigned numbers (0 and -0 alike) above the length's code and the index.
__extension__ typedef unsigned __int128 Key;

std::uint64_t MeasureCode(double measure) {
  std::uint64_t bits;
  const double zeroAsZero = measure + 0.0;
  std::memcpy(&bits, &zeroAsZero, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint32_t IndexOf(Key key) { return static_cast<std::uint32_t>(key); }
std::uint32_t LengthCodeOf(Key key) {
  return static_cast<std::uint32_t>(key >> 32);
}

// Equal measure and length.
bool Same(Key a, Key b) { return (a >> 32) == (b >> 32); }

// The codes of the points' lengths: a length itself where every length is
// a whole number below 2^32 (a program's), else its place among the
// distinct lengths.
class LengthCodes {
 public:
  explicit LengthCodes(const std::vector<Objectives>& points) {
    for (const Objectives& point : points) {
      if (!(point.Length >= 0 && point.Length < 4294967296.0 &&
            point.Length == std::floor(point.Length))) {
        whole_ = false;
      }
    }
    if (whole_) return;
    for (const Objectives& point : points) lengths_.push_back(point.Length);
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()),
                   lengths_.end());
  }

  // True when the codes are the lengths themselves.
  bool Whole() const { return whole_; }

  std::uint32_t operator()(double length) const {
    if (whole_) return static_cast<std::uint32_t>(length);
    return static_cast<std::uint32_t>(
        std::lower_bound(lengths_.begin(), lengths_.end(), length) -
        lengths_.begin());
  }

 private:
  bool whole_ = true;
  std::vector<double> lengths_;
};

Key KeyOf(const std::vector<Objectives>& points, const LengthCodes& codes,
          std::uint32_t i) {
  return static_cast<Key>(MeasureCode(points[i].Measure)) << 64 |
         static_cast<Key>(codes(points[i].Length)) << 32 | i;
}

// The keys of points[first] on, sorted.
std::vector<Key> SortedKeys(const std::vector<Objectives>& points,
                            const LengthCodes& codes, std::size_t first = 0) {
  std::vector<Key> keys;
  keys.reserve(points.size() - first);
  for (std::size_t i = first; i < points.size(); ++i) {
    keys.push_back(KeyOf(points, codes, static_cast<std::uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}
// The last points sorted on this thread and their keys: the loop sorts
// each population twice (for its front in the history, then for its
// crowding), and survival gives the order of the population it makes.
struct LastSorted {
  std::vector<Objectives> Points;
  std::vector<Key> Keys;
};
thread_local LastSorted Last;

bool SamePoints(const std::vector<Objectives>& a,
                const std::vector<Objectives>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(Objectives)) == 0);
}

std::vector<Key> SortedKeys(const std::vector<Objectives>& points) {
  if (!SamePoints(points, Last.Points)) {
    Last.Keys = SortedKeys(points, LengthCodes(points));
    Last.Points = points;
  }
  return Last.Keys;
}

std::vector<std::uint32_t> IndicesOf(const std::vector<Key>& keys) {
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = IndexOf(keys[i]);
  return order;
}

// The front of each point of `keys` (sorted, or a part of a sorted list in
// its order) in `rank` (indexed by point); returns the number of fronts.
// Along the order a point can only be dominated by points before it, and
// within a front the length falls along it, so the front's last point is
// the one that dominates a later point if any of the front does; and the
// fronts' last lengths never fall from one front to the next. A point that
// is not its predecessor again is dominated by the last point of a front
// exactly when that one is no longer, so it joins the first front whose
// last point is longer; a repeat joins its predecessor's front.
std::uint32_t RankFronts(const std::vector<Key>& keys,
                         std::vector<std::uint32_t>& rank) {
  std::vector<std::uint32_t> lastLength;
  std::uint32_t f = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Key key = keys[k];
    if (k == 0 || !Same(keys[k - 1], key)) {
      const std::uint32_t length = LengthCodeOf(key);
      // The first front whose last length is above `length`.
      const std::uint32_t* first = lastLength.data();
      for (std::size_t count = lastLength.size(); count > 0;) {
        const std::size_t half = count / 2;
        const bool above = length < first[half];
        first = above ? first : first + half + 1;
        count = above ? half : count - half - 1;
      }
      f = static_cast<std::uint32_t>(first - lastLength.data());
      if (f == lastLength.size()) {
        lastLength.push_back(length);
      } else {
        lastLength[f] = length;
      }
    }
    rank[IndexOf(key)] = f;
  }
  return static_cast<std::uint32_t>(lastLength.size());
}

// The crowding distance of each point of a front given in the order of
// its keys, into `distance` (indexed by point), as
// CrowdingDistances computes it. Within a front points of equal measure
// are of equal length and the reverse, so the order by measure then index
// is the front's own, and the order by length then index that of its runs
// of equal points from the last to the first, each run by index.
void CrowdFront(const std::vector<Objectives>& points,
                const std::vector<std::uint32_t>& front,
                std::vector<std::uint32_t>& byLength,
                std::vector<double>& distance) {
  if (front.empty()) return;
  byLength.clear();
  for (std::size_t end = front.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 &&
           Same(points[front[begin - 1]], points[front[end - 1]])) {
      --begin;
    }
    byLength.insert(byLength.end(), front.begin() + static_cast<long>(begin),
                    front.begin() + static_cast<long>(end));
    end = begin;
  }
  for (const std::uint32_t p : front) distance[p] = 0;
  for (int objective = 0; objective < 2; ++objective) {
    const std::vector<std::uint32_t>& order = objective == 0 ? front : byLength;
    distance[order.front()] = Infinity;
    distance[order.back()] = Infinity;
    const double low = Get(points[order.front()], objective);
    const double high = Get(points[order.back()], objective);
    const double range = high - low;
    if (!(range > 0) || !std::isfinite(range)) continue;
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      distance[order[i]] += (Get(points[order[i + 1]], objective) -
                             Get(points[order[i - 1]], objective)) /
                            range;
    }
  }
}

}  // namespace

std::vector<std::vector<std::uint32_t>> NondominatedFronts(
    const std::vector<Objectives>& points) {
  std::vector<std::uint32_t> rank(points.size());
  const std::uint32_t count = RankFronts(SortedKeys(points), rank);
  std::vector<std::vector<std::uint32_t>> fronts(count);
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    fronts[rank[i]].push_back(i);
  }
  return fronts;
}

std::vector<double> CrowdingDistances(const std::vector<Objectives>& points,
                                      const std::vector<std::uint32_t>& front) {
  std::vector<double> distance(front.size(), 0.0);
  if (front.empty()) return distance;
  std::vector<std::size_t> order(front.size());
  for (int objective = 0; objective < 2; ++objective) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                       const double x = Get(points[front[a]], objective);
                       const double y = Get(points[front[b]], objective);
                       if (x != y) return x < y;
                       return front[a] < front[b];
                     });
    distance[order.front()] = Infinity;
    distance[order.back()] = Infinity;
    const double low = Get(points[front[order.front()]], objective);
    const double high = Get(points[front[order.back()]], objective);
    const double range = high - low;
    if (!(range > 0) || !std::isfinite(range)) continue;
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      distance[order[i]] += (Get(points[front[order[i + 1]]], objective) -
                             Get(points[front[order[i - 1]]], objective)) /
                            range;
    }
  }
  return distance;
}

double Hypervolume(const std::vector<Objectives>& points,
                   const std::vector<std::uint32_t>& front,
                   const Objectives& reference) {
  std::vector<Objectives> inside;
  for (const std::uint32_t p : front) {
    if (points[p].Measure < reference.Measure &&
        points[p].Length < reference.Length) {
      inside.push_back(points[p]);
    }
  }
  std::sort(inside.begin(), inside.end(),
            [](const Objectives& a, const Objectives& b) {
              if (a.Measure != b.Measure) return a.Measure < b.Measure;
              return a.Length < b.Length;
            });
  // Slabs along the measure: each point adds the strip between its length
  // and the shortest seen so far.
  double volume = 0;
  double shortest = reference.Length;
  for (const Objectives& point : inside) {
    if (point.Length >= shortest) continue;
    volume += (reference.Measure - point.Measure) * (shortest - point.Length);
    shortest = point.Length;
  }
  return volume;
}

PopulationFront FirstFront(const Population& population) {
  std::vector<Objectives> points;
  points.reserve(population.PopulationSize);
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    points.push_back(ObjectivesOf(population.Members[i]));
  }
  PopulationFront result;
  if (points.empty()) return result;
  // The first front by measure then length, the earliest of each pair.
  // In order, a point is of the first front when it is shorter than every
  // point before it, or a repeat of one that is; only the first of each
  // pair is kept.
  const std::vector<Key> keys = SortedKeys(points);
  std::uint32_t shortest = LengthCodeOf(keys.front());
  result.Members.push_back(IndexOf(keys.front()));
  for (std::size_t k = 1; k < keys.size(); ++k) {
    if (LengthCodeOf(keys[k]) < shortest) {
      shortest = LengthCodeOf(keys[k]);
      result.Members.push_back(IndexOf(keys[k]));
    }
  }
  std::vector<Objectives> scaled(points.size());
  for (const std::uint32_t m : result.Members) {
    const GP& member = population.Members[m];
    scaled[m] = {1 - AdjustedFitness(member.Fitness),
                 member.Length == 0 ? 0 : 1 - 1.0 / member.Length};
  }
  result.Hypervolume = Hypervolume(scaled, result.Members, {1, 1});
  return result;
}

namespace {

// The points of `sequence` by front, each front in the sequence's order:
// front f is grouped[starts[f]] up to grouped[starts[f + 1]].
void GroupByFront(const std::vector<std::uint32_t>& sequence,
                  const std::vector<std::uint32_t>& rank, std::uint32_t count,
                  std::vector<std::uint32_t>& grouped,
                  std::vector<std::size_t>& starts) {
  starts.assign(std::size_t{count} + 1, 0);
  for (const std::uint32_t p : sequence) ++starts[rank[p] + 1];
  for (std::uint32_t f = 0; f < count; ++f) starts[f + 1] += starts[f];
  grouped.resize(sequence.size());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const std::uint32_t p : sequence) grouped[next[rank[p]]++] = p;
}

}  // namespace

Crowding CrowdingOf(const std::vector<Objectives>& points) {
  Crowding crowding;
  crowding.Rank.assign(points.size(), 0);
  crowding.Distance.assign(points.size(), 0.0);
  const std::vector<Key> keys = SortedKeys(points);
  const std::uint32_t count = RankFronts(keys, crowding.Rank);
  crowding.Order = IndicesOf(keys);
  std::vector<std::uint32_t> grouped;
  std::vector<std::size_t> starts;
  GroupByFront(crowding.Order, crowding.Rank, count, grouped, starts);
  std::vector<std::uint32_t> front;
  std::vector<std::uint32_t> byLength;
  for (std::uint32_t f = 0; f < count; ++f) {
    front.assign(grouped.begin() + static_cast<long>(starts[f]),
                 grouped.begin() + static_cast<long>(starts[f + 1]));
    CrowdFront(points, front, byLength, crowding.Distance);
  }
  return crowding;
}

std::vector<std::uint32_t> Survivors(
    const std::vector<Objectives>& points, std::uint32_t count,
    const std::vector<std::uint32_t>& ordered) {
  // The points in order: those of `ordered` as they are, the others sorted
  // and merged in.
  const LengthCodes codes(points);
  std::vector<Key> keys;
  {
    std::vector<Key> rest = SortedKeys(points, codes, ordered.size());
    std::vector<Key> first;
    first.reserve(ordered.size());
    for (const std::uint32_t p : ordered) {
      first.push_back(KeyOf(points, codes, p));
    }
    keys.resize(points.size());
    std::merge(first.begin(), first.end(), rest.begin(), rest.end(),
               keys.begin());
  }
  // The first point of each pair of objectives in that order, and the
  // repeats.
  std::vector<char> repeat(points.size(), 0);
  std::vector<Key> distinct;
  distinct.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && Same(keys[k - 1], keys[k])) {
      repeat[IndexOf(keys[k])] = 1;
    } else {
      distinct.push_back(keys[k]);
    }
  }
  std::vector<std::uint32_t> rank(points.size());
  const std::uint32_t fronts = RankFronts(distinct, rank);
  std::vector<std::uint32_t> distinctOrder = IndicesOf(distinct);
  std::vector<std::uint32_t> firsts;
  firsts.reserve(distinctOrder.size());
  for (std::uint32_t p = 0; p < points.size(); ++p) {
    if (repeat[p] == 0) firsts.push_back(p);
  }
  std::vector<std::uint32_t> grouped;
  std::vector<std::size_t> starts;
  GroupByFront(firsts, rank, fronts, grouped, starts);
  std::vector<std::uint32_t> kept;
  kept.reserve(count);
  for (std::uint32_t f = 0; f < fronts && kept.size() < count; ++f) {
    const auto begin = grouped.begin() + static_cast<long>(starts[f]);
    const auto end = grouped.begin() + static_cast<long>(starts[f + 1]);
    if (kept.size() + static_cast<std::size_t>(end - begin) <= count) {
      kept.insert(kept.end(), begin, end);
      continue;
    }
    // The front that does not fit, by crowding distance, the earlier
    // index among equals.
    std::vector<std::uint32_t> byMeasure;
    for (const std::uint32_t p : distinctOrder) {
      if (rank[p] == f) byMeasure.push_back(p);
    }
    std::vector<double> distance(points.size());
    std::vector<std::uint32_t> byLength;
    CrowdFront(points, byMeasure, byLength, distance);
    std::vector<std::uint32_t> front(begin, end);
    std::stable_sort(front.begin(), front.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                       return distance[a] > distance[b];
                     });
    kept.insert(kept.end(), front.begin(),
                front.begin() + static_cast<long>(count - kept.size()));
  }
  for (std::uint32_t p = 0; kept.size() < count && p < points.size(); ++p) {
    if (repeat[p] != 0) kept.push_back(p);
  }
  // The order of the kept points as they are numbered in `kept`, for the
  // next sort of them: that of all the points, each renumbered. Equal
  // points keep their order so: the first of them is kept before its
  // repeats, which follow by index.
  if (codes.Whole()) {
    constexpr std::uint32_t Dropped = ~std::uint32_t{0};
    std::vector<std::uint32_t> place(points.size(), Dropped);
    for (std::uint32_t i = 0; i < kept.size(); ++i) place[kept[i]] = i;
    std::vector<Key> renumbered;
    renumbered.reserve(kept.size());
    for (const Key key : keys) {
      const std::uint32_t i = place[IndexOf(key)];
      if (i != Dropped) renumbered.push_back(key >> 32 << 32 | i);
    }
    Last.Points.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      Last.Points[i] = points[kept[i]];
    }
    Last.Keys = std::move(renumbered);
  }
  return kept;
}
