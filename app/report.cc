#include "app/report.h"

#include <ostream>

#include "kernel/alloc.h"
#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"

namespace {

// total / count in double precision, rounded to single precision.
float Average(double total, std::uint32_t count) {
  return static_cast<float>(total / static_cast<double>(count));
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
  summary.AverageLength =
      Average(static_cast<double>(population.ComputeSumLength()), size);
  report << "Average Fitness : " << summary.AverageFitness << std::endl;
  report << "Average Length  : " << summary.AverageLength << std::endl;
  const std::unique_ptr<GP> best(
      NewOrDie<GP>("CreateGenerationReport", &population.Best()));
  report << "Best Of Generation was : " << std::endl;
  report << *best;
  report << "Fitness                : " << NumberText(best->Fitness)
         << std::endl;
  report << "Structural Complexity  : " << best->Length << std::endl;
  best->Save(bestTrees) << std::endl;
  summary.BestFitness = best->Fitness;
  summary.BestLength = best->Length;
  // The first generation's best is always adopted; later, a best at least
  // as good as the best of run.
  summary.Adopted = bestOfRun.TreeCount == 0 ||
                    !IsBetter(CurrentOrder, bestOfRun.Fitness, best->Fitness);
  if (summary.Adopted) bestOfRun.Copy(*best);
  return summary;
}
