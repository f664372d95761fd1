#include "app/run_state.h"

#include <cstring>

#include "kernel/alloc.h"
#include "kernel/gene.h"

namespace {

// All ten parameters 0. WithDefaults also sets TreesPerGP, which belongs to
// the run under way, so it is put back.
GPVariables ZeroParameters() {
  const std::uint32_t trees = TreesPerGP;
  GPVariables p = GPVariables::WithDefaults(0, 0);
  TreesPerGP = trees;
  p.ADFs = p.CreationType = p.Evaluations = p.MaxFitness = 0;
  p.MaxCreation = p.MaxCrossover = p.Mutation = p.MaxSumFitness = 0;
  return p;
}

}  // namespace

RunState::RunState() : Parameters(ZeroParameters()) {}

bool operator==(const GenerationStats& a, const GenerationStats& b) {
  // Averages compare by their bits, as the checkpoint keeps them.
  return a.Generation == b.Generation && a.BestFitness == b.BestFitness &&
         a.BestLength == b.BestLength &&
         std::memcmp(&a.AverageFitness, &b.AverageFitness, sizeof(float)) ==
             0 &&
         std::memcmp(&a.AverageLength, &b.AverageLength, sizeof(float)) == 0 &&
         a.Evaluations == b.Evaluations &&
         a.NodeCaseEvaluations == b.NodeCaseEvaluations &&
         a.BestOfRunFitness == b.BestOfRunFitness &&
         a.BestOfRunLength == b.BestOfRunLength;
}

bool operator==(const IndividualImage& a, const IndividualImage& b) {
  if (a.Fitness != b.Fitness || a.Length != b.Length ||
      a.Trees.size() != b.Trees.size()) {
    return false;
  }
  for (std::size_t t = 0; t < a.Trees.size(); ++t) {
    const TreeImage& x = a.Trees[t];
    const TreeImage& y = b.Trees[t];
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].Value != y[i].Value || x[i].HasChild != y[i].HasChild ||
          x[i].HasNext != y[i].HasNext) {
        return false;
      }
    }
  }
  return true;
}

bool operator==(const GeneratorState& a, const GeneratorState& b) {
  return a.State1 == b.State1 && a.State2 == b.State2 && a.State3 == b.State3 &&
         std::memcmp(a.Table, b.Table, sizeof(a.Table)) == 0;
}

bool operator==(const RunState& a, const RunState& b) {
  const GPVariables& p = a.Parameters;
  const GPVariables& q = b.Parameters;
  return p.PopulationSize == q.PopulationSize &&
         p.Generations == q.Generations && p.ADFs == q.ADFs &&
         p.CreationType == q.CreationType && p.Evaluations == q.Evaluations &&
         p.MaxFitness == q.MaxFitness && p.MaxCreation == q.MaxCreation &&
         p.MaxCrossover == q.MaxCrossover && p.Mutation == q.Mutation &&
         p.MaxSumFitness == q.MaxSumFitness && a.Seed == b.Seed &&
         a.Generator == b.Generator && a.Generation == b.Generation &&
         a.Members == b.Members && a.SumFitness == b.SumFitness &&
         a.SumLength == b.SumLength && a.BestOfRun == b.BestOfRun &&
         a.BestOfRunGeneration == b.BestOfRunGeneration &&
         a.History == b.History &&
         a.IndividualsEvaluated == b.IndividualsEvaluated &&
         a.NodesEvaluated == b.NodesEvaluated;
}

// The walks below keep their own stacks, so that no tree, however deep,
// can exhaust the call stack here.

TreeImage ImageOf(const Gene* root) {
  TreeImage image;
  if (root == nullptr) return image;
  image.reserve(root->Size);
  // The ends of the open function nodes' subtrees, innermost last: a node
  // has a Next unless its subtree ends where its parent's does. The root's
  // "parent" ends with the root.
  std::vector<const Gene*> ends{root->End()};
  for (const Gene* node = root; node != root->End(); ++node) {
    while (ends.back() == node) ends.pop_back();
    image.push_back({node->Value, node->IsFunction(),
                     node != root && node->End() != ends.back()});
    if (node->IsFunction()) ends.push_back(node->End());
  }
  return image;
}

namespace {

// A place the next node of an image fills: its depth and the image index of
// the function node whose argument it is (none for the root).
struct Slot {
  std::uint32_t Depth;
  std::size_t Parent;
};

constexpr std::size_t NoParent = static_cast<std::size_t>(-1);

}  // namespace

ImageShape ShapeOfImage(const TreeImage& image) {
  ImageShape shape;
  if (image.empty()) {
    shape.WellFormed = true;
    return shape;
  }
  if (image[0].HasNext) return shape;
  shape.NodeDepths.resize(image.size());
  shape.Arguments.assign(image.size(), 0);
  std::vector<Slot> pending{{0, NoParent}};
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (pending.empty()) return shape;  // nodes left over
    const Slot slot = pending.back();
    pending.pop_back();
    shape.NodeDepths[i] = slot.Depth;
    if (slot.Depth > shape.Depth) shape.Depth = slot.Depth;
    if (slot.Parent != NoParent) ++shape.Arguments[slot.Parent];
    if (image[i].HasNext) pending.push_back({slot.Depth, slot.Parent});
    if (image[i].HasChild) pending.push_back({slot.Depth + 1, i});
  }
  shape.WellFormed = pending.empty();
  return shape;
}

void TreeFromImage(const TreeImage& image, Gene* nodes) {
  const ImageShape shape = ShapeOfImage(image);
  for (std::size_t i = 0; i < image.size(); ++i) {
    nodes[i].Value = image[i].Value;
    nodes[i].Size = shape.Arguments[i];
  }
  Gene::SizesFromArities(nodes, image.size());
}
