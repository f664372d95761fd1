#ifndef KELVRA_EXAMPLES_OWN_PROBLEM_SINE_PROBLEM_H_
#define KELVRA_EXAMPLES_OWN_PROBLEM_SINE_PROBLEM_H_

// A problem of one's own, registered beside the ones that come with Kelvra:
// symbolic regression of sin(x) on `points` points of [0, pi] (default 16),
// with +, -, *, protected division, X and ephemeral random constants from
// -5 to 5 in steps of 0.01, tested on the points between. Fitness is the
// root-mean-square error, lower is better; 0.01 or less is a success.

void RegisterSineProblem();

#endif  // KELVRA_EXAMPLES_OWN_PROBLEM_SINE_PROBLEM_H_
