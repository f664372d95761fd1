#ifndef KELVRA_EXAMPLES_OWN_PROBLEM_MAJORITY_PROBLEM_H_
#define KELVRA_EXAMPLES_OWN_PROBLEM_MAJORITY_PROBLEM_H_

// A Boolean problem of one's own: the majority of three inputs A, B and C,
// with and, or and not. Its 8 cases are every setting of the inputs, given
// as the doubles 0 and 1; fitness is the number of cases a program gets
// right (higher is better), and all 8 is a success.

void RegisterMajorityProblem();

#endif  // KELVRA_EXAMPLES_OWN_PROBLEM_MAJORITY_PROBLEM_H_
