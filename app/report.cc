#include "app/report.h"

#include <ostream>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"

namespace {

// total / count in double precision, rounded to single precision.
float Average(std::uint32_t total, std::uint32_t count) {
  return static_cast<float>(static_cast<double>(total) /
                            static_cast<double>(count));
}

}  // namespace

namespace {

// The tokens of the subtree rooted at `node`, with " )" after every last
// argument's subtree.
void PrintSubtree(std::ostream& out, const Gene& node) {
  PrintHook(out, node);
  for (const Gene& a : node.Arguments()) {
    PrintSubtree(out, a);
    if (a.End() == node.End()) out << " )";
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Gene& node) {
  PrintSubtree(out, node);
  return out << " )";
}

std::ostream& operator<<(std::ostream& out, const GP& gp) {
  return out << "(" << *gp.Tree(0) << std::endl;
}

std::ostream& operator<<(std::ostream& out, const GP* gp) {
  if (gp != nullptr) out << *gp;
  return out;
}

GenerationSummary CreateGenerationReport(std::ostream& report,
                                         std::ostream& bestTrees,
                                         Population& population,
                                         GP& bestOfRun) {
  const std::uint32_t size = population.PopulationSize;
  GenerationSummary summary;
  summary.AverageFitness = Average(population.ComputeSumFitness(), size);
  summary.AverageLength = Average(population.ComputeSumLength(), size);
  report << "Average Fitness : " << summary.AverageFitness << std::endl;
  report << "Average Length  : " << summary.AverageLength << std::endl;
  const std::unique_ptr<GP> best(
      NewOrDie<GP>("CreateGenerationReport", &population.Best()));
  report << "Best Of Generation was : " << std::endl;
  report << *best;
  report << "Fitness                : " << best->Fitness << std::endl;
  report << "Structural Complexity  : " << best->Length << std::endl;
  best->Save(bestTrees) << std::endl;
  summary.BestFitness = best->Fitness;
  summary.BestLength = best->Length;
  summary.Adopted = best->Fitness >= bestOfRun.Fitness;
  if (summary.Adopted) bestOfRun.Copy(*best);
  return summary;
}
