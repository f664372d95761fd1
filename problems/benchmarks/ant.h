#ifndef GP_PROBLEMS_BENCHMARKS_ANT_H_
#define GP_PROBLEMS_BENCHMARKS_ANT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The artificial ant on a toroidal grid: a trail of food, an ant that starts
// in the top-left cell facing east, and a program run again from its root
// until its time steps are used or the food is all eaten.

namespace benchmarks {

// A trail file: rows of equal length, the top row first; '#' is food, '.' a
// gap in the trail and '-' an empty cell, with food in one cell at least.
// CRLF line ends are accepted.
struct Trail {
  std::size_t Rows = 0;
  std::size_t Columns = 0;
  std::string Cells;  // row by row, Rows * Columns of them
  std::size_t Food = 0;
};

constexpr std::size_t MaxTrailSide = 1024;

// Parses `text`, the trail file called `name`. Returns an empty string and
// fills `trail`, or returns "NAME:LINE:COLUMN: reason" (or "NAME: reason").
std::string ParseTrail(std::string_view text, const std::string& name,
                       Trail* trail);

constexpr int DefaultAntSteps = 400;

// Nothing stands for a node the problem does not know: it takes no step.
enum class AntOp : std::uint8_t {
  Move,
  Left,
  Right,
  IfFoodAhead,
  Progn2,
  Progn3,
  Nothing,
};

struct AntPrimitive {
  AntOp Op;
  const char* Name;
  int Arity;
};

// MOVE, LEFT, RIGHT, IF-FOOD-AHEAD, PROGN2, PROGN3.
const std::vector<AntPrimitive>& AntPrimitives();
int AntArity(AntOp op);

// The outcome of one ant's run.
struct AntRun {
  std::size_t Eaten = 0;
  int StepsUsed = 0;
  std::size_t NodesRun = 0;  // program nodes executed, all passes together
  // The cells the ant stood on, in order, the start first (only when asked).
  std::vector<std::size_t> Path;
};

// Runs the prefix program `program` (each node followed by its arguments) on
// `trail` for at most `steps` time steps: MOVE, LEFT and RIGHT each take
// one; the run stops when the last step is used, even inside the program
// (a MOVE on the last step still eats), when all the food is eaten, or
// after a pass of the program that took no step.
// REQUIRES: `program` is a well-formed prefix program.
AntRun RunAnt(const std::vector<AntOp>& program, const Trail& trail, int steps,
              bool keepPath);

// The trail with the ant's path drawn on it: 'X' food eaten, 'o' another
// cell the ant stood on, the rest as in the file; one line a row.
std::string DrawPath(const Trail& trail, const AntRun& run);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_ANT_H_
