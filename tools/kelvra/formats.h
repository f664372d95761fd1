#ifndef GP_TOOLS_KELVRA_FORMATS_H_
#define GP_TOOLS_KELVRA_FORMATS_H_

#include <string>

struct Gene;

namespace kelvra {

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
std::string InfixForm(const Gene& root);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FORMATS_H_
