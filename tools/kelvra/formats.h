#ifndef GP_TOOLS_KELVRA_FORMATS_H_
#define GP_TOOLS_KELVRA_FORMATS_H_

// Text forms of a program of the built-in problem, for reading by people and
// by other tools.

#include <string>

class Gene;

namespace kelvra {

// The program rooted at `root` (its siblings left out) as an infix formula
// with the fewest parentheses that keep its meaning under wrapping unsigned
// 32-bit arithmetic: + and * associate (so a + (b + c) and a * (b * c) need
// none, nor does a + (b - c)), - does not (a - (b + c) keeps them), and *
// binds tighter than + and -. The variable is X and protected division is
// the call pdiv(a, b), so that the text evaluates in Python or SymPy once
// pdiv is defined. A node outside the built-in primitives, or a function
// node without exactly two arguments, is written as the call
// node<Value>(arguments...), or node<Value> for a terminal.
std::string InfixForm(const Gene& root);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FORMATS_H_
