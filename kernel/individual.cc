#include "kernel/individual.h"

#include <cstring>
#include <ostream>

#include "kernel/alloc.h"
#include "kernel/fitness.h"
#include "kernel/parallel.h"
#include "kernel/problem.h"
#include "params/variables.h"

namespace {

// Blocks come in whole cache lines of nodes.
constexpr std::uint32_t NodesPerLine = 8;

std::uint32_t RoundUp(std::uint32_t length) {
  return (length + NodesPerLine - 1) / NodesPerLine * NodesPerLine;
}

}  // namespace

GP::GP(const GP* source) : GP() { CopyFrom(*source, "GP::GP( GP* )"); }

GP::~GP() { Release(); }

void GP::Release() {
  ::operator delete[](Nodes);
  Nodes = nullptr;
  Capacity = 0;
  TreeCount = 0;
}

Gene* GP::Reserve(std::uint32_t length, const char* where) {
  // A block more than twice the size it needs is given back, so that a
  // member that once held a large tree does not keep its room for good.
  const std::uint32_t wanted = RoundUp(length);
  if (Capacity < wanted || Capacity / 2 > wanted) {
    ::operator delete[](Nodes);
    Nodes = nullptr;
    Capacity = 0;
    Nodes = NewStorageOrDie<Gene>(wanted, where);
    Capacity = wanted;
  }
  Length = length;
  TreeCount = TreesPerGP;
  return Nodes;
}

const Gene* GP::Tree(std::uint32_t t) const {
  if (TreeCount == 0) return nullptr;
  const Gene* root = Nodes;
  for (; t != 0; --t) root += root->Size;
  return root;
}

Gene* GP::Tree(std::uint32_t t) {
  return const_cast<Gene*>(static_cast<const GP*>(this)->Tree(t));
}

void GP::Copy(const GP& source) { CopyFrom(source, "GP::Copy"); }

void GP::Swap(GP& other) noexcept {
  std::swap(Nodes, other.Nodes);
  std::swap(Fitness, other.Fitness);
  std::swap(Length, other.Length);
  std::swap(Capacity, other.Capacity);
  std::swap(TreeCount, other.TreeCount);
  std::swap(DepthBound, other.DepthBound);
}

void GP::CopyFrom(const GP& source, const char* where) {
  if (source.TreeCount == 0) {
    Release();
  } else {
    const std::uint32_t nodes = source.NodeCount();
    std::memcpy(Reserve(nodes, where), source.Nodes,
                std::size_t{nodes} * sizeof(Gene));
    TreeCount = source.TreeCount;
  }
  Fitness = source.Fitness;
  Length = source.Length;
  DepthBound = source.DepthBound;
}

std::uint32_t GP::NodeCount() const {
  std::uint32_t count = 0;
  for (std::uint32_t t = 0; t < TreeCount; ++t) count += Nodes[count].Size;
  return count;
}

std::uint32_t GP::ComputeLength() {
  Length = NodeCount();
  return Length;
}

int GP::Equal(const GP& first, const GP& second) {
  if (first.Length != second.Length || first.TreeCount != second.TreeCount) {
    return 0;
  }
  const std::uint32_t nodes = first.NodeCount();
  return nodes == second.NodeCount() &&
         (nodes == 0 || std::memcmp(first.Nodes, second.Nodes,
                                    std::size_t{nodes} * sizeof(Gene)) == 0);
}

std::uint64_t IndividualsEvaluated = 0;
std::uint64_t NodesEvaluated = 0;

double GP::Evaluate(std::uint32_t evaluations) {
  ++IndividualsEvaluated;
  NodesEvaluated += EvaluatedNodeCount(*this);
  ImproveProgram(*this);
  Fitness = MeasureFitness(*this, evaluations);
  return Fitness;
}

void GP::EvaluateAll(GP* const* individuals, std::size_t count,
                     std::uint32_t evaluations) {
  if (ThreadsAtMost() <= 1 || count <= 1 ||
      !TheProblem().MeasuresConcurrently()) {
    for (std::size_t i = 0; i < count; ++i) {
      individuals[i]->Evaluate(evaluations);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    ++IndividualsEvaluated;
    NodesEvaluated += EvaluatedNodeCount(*individuals[i]);
  }
  ParallelFor(count, [&](std::size_t i) {
    GP& individual = *individuals[i];
    ImproveProgram(individual);
    individual.Fitness = MeasureFitness(individual, evaluations);
  });
}

std::ostream& GP::Save(std::ostream& out) const {
  for (std::uint32_t t = 0; t < TreeCount; ++t) Tree(t)->Save(out);
  return out << std::endl << Length << ' ' << NumberText(Fitness) << std::endl;
}
