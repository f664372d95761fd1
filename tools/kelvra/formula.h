#ifndef GP_TOOLS_KELVRA_FORMULA_H_
#define GP_TOOLS_KELVRA_FORMULA_H_

// Formulas a person reads, for real-valued problems: a program's tree
// written with its variable-free subtrees folded to the one constant they
// evaluate to (the program itself unchanged), each constant the shortest
// decimal that reads back as the same double, and a negative constant in a
// sum or difference written as a subtraction or addition of its size
// (x - 0.79 for x + -0.79). Three styles: readable text (infix, pdiv(a, b)
// and the other calls by name), SymPy (text sympy.sympify reads, with
// pdiv and rlog as named functions, inv, neg, square, cube, pow and expneg
// written out) and LaTeX.

#include <optional>
#include <string>

#include "kernel/case_problem.h"

struct Gene;

namespace kelvra {

enum class FormulaStyle { Readable, Sympy, Latex };

// The tree rooted at `root` in `style`, in the symbols of the problem in
// use. The problem's values must be real (ValueType::Real) for folding and
// for the SymPy and LaTeX styles; for any other problem the readable text
// is the infix form (InfixForm).
// With a problem that scales its outputs (CaseProblem::LinearScaling), the
// formula of the scaled output, a + b * the tree (ScaleOfProgram).
std::string FormulaForm(const Gene& root, FormulaStyle style);

// The formula of a + b * the tree for a `scale`, of the tree alone without
// one: a alone for b = 0, "a + " left out for a = 0, "b * " for b = 1, and
// a negative b as "a - |b| * f" or "-|b| * f".
std::string FormulaForm(const Gene& root, FormulaStyle style,
                        const std::optional<LinearScale>& scale);

// True when the problem in use has real values, so that every style is
// written.
bool FormulasAreReal();

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FORMULA_H_
