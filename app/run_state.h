#ifndef GP_APP_RUN_STATE_H_
#define GP_APP_RUN_STATE_H_

#include <cstdint>
#include <vector>

#include "kernel/gplrand.h"
#include "params/variables.h"

// What the run knows after one generation (generation 0: the initial
// population).
struct GenerationStats {
  std::int64_t Generation = 0;
  double BestFitness = 0;  // the generation's best member
  std::uint32_t BestLength = 0;
  float AverageFitness = 0;  // as the report prints them
  float AverageLength = 0;
  std::uint64_t Evaluations = 0;          // individuals evaluated so far
  std::uint64_t NodeCaseEvaluations = 0;  // nodes evaluated times cases
  double BestOfRunFitness = 0;            // the best of the run after it
  std::uint32_t BestOfRunLength = 0;
};

bool operator==(const GenerationStats& a, const GenerationStats& b);

// One node of a tree image, in the preorder of Gene::Save: the node's Value,
// whether its Child follows next in the image, and whether its Next follows
// after the Child's whole subtree.
struct NodeImage {
  std::uint32_t Value = 0;
  bool HasChild = false;
  bool HasNext = false;
};

// A whole tree as its nodes in that order; empty for a null tree.
using TreeImage = std::vector<NodeImage>;

// An individual held as plain data: a tree image per tree index, its fitness
// and its length as they stood.
struct IndividualImage {
  std::vector<TreeImage> Trees;
  double Fitness = 0;
  std::uint32_t Length = 0;
};

bool operator==(const IndividualImage& a, const IndividualImage& b);
bool operator==(const GeneratorState& a, const GeneratorState& b);

// Everything a run carries from one generation to the next: with it, a run
// goes on exactly as the run it was taken from would have (Run::Capture and
// Run::Restore).
struct RunState {
  RunState();  // zero parameters, nothing reached
  explicit RunState(const GPVariables& parameters) : Parameters(parameters) {}

  GPVariables Parameters;  // Generations as the run was asked for
  std::uint32_t Seed = 0;
  GeneratorState Generator;
  std::int64_t Generation = 0;  // the generation reached
  std::vector<IndividualImage> Members;
  double SumFitness = 0;
  std::uint64_t SumLength = 0;
  IndividualImage BestOfRun;
  std::int64_t BestOfRunGeneration = 0;
  std::vector<GenerationStats> History;  // generations 0 to Generation
  std::uint64_t IndividualsEvaluated = 0;
  std::uint64_t NodesEvaluated = 0;
};

bool operator==(const RunState& a, const RunState& b);

struct Gene;

// The image of the tree rooted at `root` (its siblings left out; null gives
// an empty image).
TreeImage ImageOf(const Gene* root);

// What a tree image describes, found without building it. WellFormed is
// false when the flags ask for more nodes than the image holds, leave nodes
// over, or give the root a sibling. For each node in image order: its depth
// (Child steps from the root) and its argument count (0 for a terminal).
struct ImageShape {
  bool WellFormed = false;
  std::uint32_t Depth = 0;  // the greatest node depth
  std::vector<std::uint32_t> NodeDepths;
  std::vector<std::uint32_t> Arguments;
};
ImageShape ShapeOfImage(const TreeImage& image);

// Writes the tree an image describes into `nodes`, which has room for its
// image.size() nodes.
// REQUIRES: ShapeOfImage(image).WellFormed and the image is not empty.
void TreeFromImage(const TreeImage& image, Gene* nodes);

#endif  // GP_APP_RUN_STATE_H_
