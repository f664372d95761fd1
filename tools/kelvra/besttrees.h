#ifndef GP_TOOLS_KELVRA_BESTTREES_H_
#define GP_TOOLS_KELVRA_BESTTREES_H_

// The strict reader of a best-trees file (NAMEb.dat) and what kelvra does
// with the programs in it.
//
// The file holds one record per generation, from the initial population
// (generation 0) on: a line with the serialisation of the generation's best
// tree, every token followed by one blank; a line with its length and
// fitness ("LENGTH FITNESS"); an empty line. The final record is the best of
// the run: "# " and the serialisation, then the length-and-fitness line, and
// nothing after it.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "params/variables.h"

namespace kelvra {

// The node values a program may hold and the symbols that name them, taken
// from the problem's sets and its node printer. A program with ADFs holds a
// tree per set, tree 0 (the result-producing branch) first and the body of
// each ADF after it, each tree holding only the values of its own set.
struct Primitives {
  // The values of one tree's sets: functions with their argument counts,
  // terminals, and whether the constants are among them.
  struct TreeValues {
    std::map<std::uint32_t, std::uint32_t> Functions;
    std::set<std::uint32_t> Terminals;
    bool Constants = false;
  };
  std::vector<TreeValues> Trees;  // one per tree, tree 0 first
  // Whether tree `tree` may hold `value`.
  bool Allows(std::size_t tree, std::uint32_t value) const;

  std::map<std::uint32_t, std::uint32_t> Arguments;  // function -> count
  std::map<std::uint32_t, std::string> Symbols;      // function or terminal
  // The constants' range: values ERCBase to ERCBase + Constants - 1 are
  // terminals, each named by the text of its value.
  std::uint32_t Constants = 0;
  // The constants hold their own values (Problem::RealConstants): any
  // finite number names one, its pooled label (kernel/constants.h).
  bool RealConstants = false;

  bool IsFunction(std::uint32_t value) const;
  bool IsTerminal(std::uint32_t value) const;
  bool IsConstant(std::uint32_t value) const;
  std::string SymbolOf(std::uint32_t value) const;

  // The node value of the constant `token` names (its value read as a
  // number, compared bit for bit with every constant the problem can
  // draw; with RealConstants, any finite number, pooled); false when it
  // names none.
  bool ConstantOf(const std::string& token, std::uint32_t& value) const;

  // The primitives of the problem in use: sets it up with Initialise(), and
  // reads the sets of every tree and PrintHook (" ( +" names +, " X" names
  // X). `adfs`, when given, is the ADFs of the programs to be read (it sets
  // TreesPerGP); else TreesPerGP stands.
  static Primitives OfProblem(int adfs = -1);

 private:
  static std::uint64_t Bits(double value);
  mutable std::unordered_map<std::uint64_t, std::uint32_t> ConstantIndex;
};

// One record: a program (every tree of it, one after another in Tree), the
// length and fitness stored with it, and the line of the file where its
// trees stand.
struct TreeRecord {
  OwnedTree Tree;
  std::uint32_t Length = 0;
  double Fitness = 0;
  int Line = 0;
};

struct BestTrees {
  std::vector<TreeRecord> Generations;  // index = generation
  TreeRecord Best;                      // the final "# " record
};

// The generation record of the shortest program of the best fitness: of the
// records of the best fitness, the one of fewest nodes, the earliest of
// equal length; fitness compares in `order`. REQUIRES: trees.Generations is
// not empty.
std::size_t ShortestOfBest(const BestTrees& trees, FitnessOrder order);

// A file that is not a best-trees file. what() is "NAME:LINE: expected ...,
// found ...".
class ReadError : public std::runtime_error {
 public:
  ReadError(const std::string& name, int line, const std::string& problem);
  int line() const { return line_; }

 private:
  int line_;
};

// Trees nested deeper than the deepest tree a run can make are refused, so
// that no input can exhaust the stack of the tree walks (the kernel's and
// the readers' and writers' here alike, each of which fits a tree this deep
// in a small stack).
constexpr std::uint32_t MaxReadDepth = MaxTreeDepth;

// Reads `text`, the whole content of a best-trees file called `name` (for
// the messages). Throws ReadError at the first line that does not follow the
// format: node values that are not a function or terminal of `primitives`,
// a function with another number of arguments than its own, a terminal with
// arguments, a bad "c"/"n"/"o" token, a length-and-fitness line that is not
// two unsigned 32-bit decimals, a missing empty line or final record.
BestTrees ReadBestTrees(const std::string& text, const std::string& name,
                        const Primitives& primitives);

// A program in the report's prefix form that cannot be read. what() says
// what was expected and found; column() is where, from 1.
class ProgramError : public std::runtime_error {
 public:
  ProgramError(std::size_t column, const std::string& problem)
      : std::runtime_error(problem), column_(column) {}
  std::size_t column() const { return column_; }

 private:
  std::size_t column_;
};

// Reads a program in the report's prefix form, as the report prints it with
// the outer parentheses ("( ( + X X ) )", "( X )") or as a bare tree
// ("( + X X )", "X"), with the symbols of `primitives`. A program with ADFs
// is its branches in order, each named and in that form:
// "result: ( ( ADF0 D0 D1 ) ) ADF0: ( ( AND ARG0 ARG1 ) )"; a branch holding
// a primitive its set has not (an argument terminal ADF0 does not take, a
// call of itself or a later ADF) is refused. Blanks between
// tokens may be any white space and may be left out next to a parenthesis:
// "(+ X (* X X))". Throws ProgramError at the first token that does not fit,
// and for a tree deeper than MaxReadDepth.
OwnedTree ParsePrefix(const std::string& text, const Primitives& primitives);

// The number of branches a program in the prefix form names ("result:",
// "ADF0:", ...), or 0 when it names none: a program of tree 0 alone.
std::uint32_t BranchesNamed(const std::string& text);

// The trees of the program whose tree 0 is `root`: one per ADF of the
// problem in use after it.
std::vector<const Gene*> ProgramTrees(const Gene& root);

// The node count of the program whose tree 0 is `root` (every tree's
// nodes), and its depth, the greatest of its trees' (root at depth 0).
std::uint32_t TreeLength(const Gene& root);
std::uint32_t TreeDepth(const Gene& root);

// The fitness the problem in use gives the program `root`, measured with
// the run parameter Evaluations `evaluations`, as a run measures it.
double FitnessOf(const Gene& root, std::uint32_t evaluations);

// The report's prefix print: "(", the prefix walk, no line end; with ADFs,
// each branch so, named: "result: ( ... ) ADF0: ( ... )".
std::string PrefixForm(const Gene& root);

// A Graphviz digraph with one node per tree node, labelled with its symbol,
// and edges to its arguments in order; with ADFs, one cluster per branch,
// labelled with its name. `name` names the graph.
std::string DotForm(const Gene& root, const Primitives& primitives,
                    const std::string& name);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_BESTTREES_H_
