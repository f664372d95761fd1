#include "kernel/individual.h"

#include <ostream>

#include "kernel/alloc.h"
#include "kernel/fitness.h"
#include "kernel/problem.h"
#include "params/variables.h"

GP::GP()
    : Trees(NewArrayOrDie<Gene*>(TreesPerGP, "GP::GP")),
      Fitness(0),
      Length(0),
      TreeCount(TreesPerGP),
      DepthBound(UnknownDepth) {}

GP::GP(const GP* source)
    : Trees(NewArrayOrDie<Gene*>(TreesPerGP, "GP::GP")),
      Fitness(source->Fitness),
      Length(source->Length),
      TreeCount(TreesPerGP),
      DepthBound(source->DepthBound) {
  for (std::uint32_t i = 0; i < TreeCount; ++i) {
    if (source->Trees[i] != nullptr) {
      Trees[i] = NewOrDie<Gene>("GP::GP( GP* )", *source->Trees[i]);
    }
  }
}

GP::~GP() { Release(); }

void GP::Release() {
  if (Trees == nullptr) return;
  for (std::uint32_t i = 0; i < TreeCount; ++i) delete Trees[i];
  delete[] Trees;
  Trees = nullptr;
  TreeCount = 0;
}

void GP::Copy(const GP& source) {
  for (std::uint32_t i = 0; i < TreeCount; ++i) {
    delete Trees[i];
    Trees[i] = nullptr;
    if (source.Trees[i] != nullptr) {
      Trees[i] = NewOrDie<Gene>("GP::Copy", *source.Trees[i]);
    }
  }
  Fitness = source.Fitness;
  Length = source.Length;
  DepthBound = source.DepthBound;
}

std::uint32_t GP::ComputeLength() {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < TreeCount; ++i) {
    if (Trees[i] != nullptr) Trees[i]->Length(count);
  }
  Length = count;
  return count;
}

int GP::Equal(const GP& first, const GP& second) {
  if (first.Length != second.Length) return 0;
  for (std::uint32_t i = 0; i < first.TreeCount; ++i) {
    const Gene* tree = first.Trees[i];
    if (tree == nullptr) continue;
    if (i >= second.TreeCount || second.Trees[i] == nullptr ||
        !Gene::Equal(*tree, *second.Trees[i], 1)) {
      return 0;
    }
  }
  return 1;
}

std::uint64_t IndividualsEvaluated = 0;
std::uint64_t NodesEvaluated = 0;

double GP::Evaluate(std::uint32_t evaluations) {
  ++IndividualsEvaluated;
  NodesEvaluated += Length;
  Fitness = MeasureFitness(*this, evaluations);
  return Fitness;
}

std::ostream& GP::Save(std::ostream& out) const {
  for (std::uint32_t i = 0; i < TreeCount; ++i) {
    if (Trees[i] != nullptr) Trees[i]->Save(out);
  }
  return out << std::endl << Length << ' ' << NumberText(Fitness) << std::endl;
}
