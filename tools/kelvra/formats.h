#ifndef GP_TOOLS_KELVRA_FORMATS_H_
#define GP_TOOLS_KELVRA_FORMATS_H_

#include <optional>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/gene.h"

namespace kelvra {

struct Primitives;

// The tree rooted at `root` (its siblings excluded) as an infix formula in
// the symbols of the problem in use, with the fewest parentheses that keep
// its meaning: a function of two arguments written as a sum, a difference or
// a product (Notation) stands between them, sums and products associate, a
// difference's right operand is bracketed when it is a sum or a difference,
// and products bind tighter than both. Every other function is a call of its
// name, "pdiv(a, b)"; a terminal is its token, a constant its value (a
// negative one bracketed); a node the problem does not know, which
// evaluates to 0, prints as 0. For the built-in problem: "X + X * (X - X)",
// "pdiv(X * X, X + X)". With ADFs, the program whose tree 0 is `root`,
// branch by branch: "result: ADF0(D0, D1); ADF0(ARG0, ARG1) = AND(ARG0,
// ARG1)", a call written as ADFi(...), an argument terminal as ARGj.
// With a problem that scales its outputs (CaseProblem::LinearScaling), the
// result is the formula of the scaled output, "a + b * f" (ScaledFormula),
// a and b fitted on the problem's training cases.
std::string InfixForm(const Gene& root);

// "pdiv(X * X, X + X)".
// With a problem that scales its outputs (CaseProblem::LinearScaling), the
// formula of the scaled output, "a + b * f" (ScaledFormula), a and b fitted
// on the problem's training cases.

// The formula of a + b * (the tree), f: the constant a alone for b = 0,
// else "a + b * f" with a and b as NumberText writes them (a negative one
// bracketed) and f bracketed when it is a sum or a difference; "a + " left
// out for a = 0, "b * " for b = 1, and for b = -1 "a - f" or "-f", f
// bracketed unless it is a variable, a constant or a call.
std::string ScaledFormula(const Gene& root, const LinearScale& scale);

// The active problem as a real-valued case problem that scales its outputs,
// or null.
CaseProblem<ValueType::Real>* ScalingProblem();

// True when `problem` is a real-valued case problem that scales
// its outputs or fits the mean square error, its root, the normalised mean
// square error or R^2: the runs whose history gives the fit of each
// generation's best (FitHistoryColumns, tools/kelvra/record.h).
bool HistoryGivesFit(const Problem& problem);

// The scale of `root`'s output with a problem that scales its outputs.
std::optional<LinearScale> ScaleOfProgram(const Gene& root);

// How well a real-valued program fits a set of cases: R^2 (1 less the mean
// square error over the targets' variance, their mean square deviation;
// that variance taken as 1 where it is 0), the root mean square error and
// the normalised mean square error, of the errors as the problem caps them.
struct FitQuality {
  double R2 = 0;
  double Rmse = 0;
  double Nmse = 0;
};
FitQuality QualityOf(const std::vector<double>& outputs,
                     const std::vector<double>& targets);

// The quality of `root` on the active problem's training (or test) cases,
// where the problem is a real-valued case problem that has them.
std::optional<FitQuality> ProgramQuality(const Gene& root, bool test);

// Reads the infix form InfixForm writes, in the symbols of the problem in
// use, and returns the same program in the report's prefix form, with its
// outer parentheses ("( ( + X ( * X X ) ) )"), for ParsePrefix. Sums and
// differences bind alike and group from the left, products bind tighter
// and group from the left too, so that "a + b + c" is "(a + b) + c"; a call
// is the function's name and its arguments, "pdiv(a, b)"; a constant is one
// the problem can draw, a negative one bracketed as InfixForm writes it.
// Blanks may be left out or doubled. InfixForm of the program read is the
// text read, up to blanks and redundant brackets. Throws ProgramError at
// the first character that does not fit.
std::string PrefixOfInfix(const std::string& text,
                          const Primitives& primitives);

// The program of the infix form `text` (PrefixOfInfix), as ParsePrefix
// reads it; a tree deeper than MaxReadDepth is refused at column 1.
OwnedTree ParseInfix(const std::string& text, const Primitives& primitives);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FORMATS_H_
