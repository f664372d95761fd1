#ifndef GP_TOOLS_KELVRA_FORMATS_H_
#define GP_TOOLS_KELVRA_FORMATS_H_

#include <string>

struct Gene;

namespace kelvra {

// The tree rooted at `root` (its siblings excluded) as an infix formula of
// the built-in problem, with the fewest parentheses that keep its meaning
// under wrapping unsigned 32-bit arithmetic: + and * associate, - does not
// (its right operand is bracketed when it is a sum or a difference), * binds
// tighter than + and -. X is the variable and protected division is the
// function pdiv(a, b). A node of any other value, which evaluates to 0,
// prints as 0. "X + X * (X - X)", "pdiv(X * X, X + X)".
std::string InfixForm(const Gene& root);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FORMATS_H_
