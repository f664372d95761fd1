#ifndef GP_APP_REPORT_H_
#define GP_APP_REPORT_H_

#include <cstdint>
#include <iosfwd>
#include <memory>

struct Gene;
struct GP;
class Population;

// The prefix walk of the subtree rooted at `node`: the token of every node
// in preorder (through PrintHook), " )" after the subtree of every last
// argument of a function, and " )" after the whole.
std::ostream& operator<<(std::ostream& out, const Gene& node);

// The prefix print: "(", the prefix walk of tree 0, a line end. Only the
// first tree is printed. The pointer form writes nothing for null.
// REQUIRES: gp holds its trees.
std::ostream& operator<<(std::ostream& out, const GP& gp);
std::ostream& operator<<(std::ostream& out, const GP* gp);

// What one generation report showed.
struct GenerationSummary {
  float AverageFitness;
  float AverageLength;
  double BestFitness;
  std::uint32_t BestLength;
  bool Adopted;  // bestOfRun became a copy of the generation's best
};

// Writes the generation block (averages, the best member in prefix form with
// its fitness and length) to `report`, appends the best member's record to
// `bestTrees`, and makes `bestOfRun` a copy of the best member when its
// fitness is at least as good as bestOfRun's in the problem's order (always
// while bestOfRun holds no tree). Ends the run through
// FatalError("CreateGenerationReport") when the copy cannot be allocated.
// REQUIRES: bestOfRun has a Trees array; PopulationSize >= 1.
GenerationSummary CreateGenerationReport(std::ostream& report,
                                         std::ostream& bestTrees,
                                         Population& population, GP& bestOfRun);

#endif  // GP_APP_REPORT_H_
