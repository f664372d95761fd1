#ifndef GP_PROBLEMS_TEST_PROBLEMS_H_
#define GP_PROBLEMS_TEST_PROBLEMS_H_

// Small problems of the real and Boolean value types, for the tests (the
// built-in problem is the uint32 one), registered by RegisterTestProblems:
//
// - test-quartic-real: x^4 + x^3 + x^2 + x on `points` (default 20) points
//   evenly spaced over [-1, 1], tested on the points halfway between them;
//   add, sub, mul, protected division (1 where the divisor is 0) and X, and
//   constants -1, -0.999, ..., 1 (index / 1000 - 1, full doubles such as
//   0.30000000000000004). Fitness: the sum of the errors, lower is better;
//   a hit is within 0.01, and a sum of at most 0.01 is a success.
// - test-mux6: the 6-multiplexer (address bits A0 A1 choose one of D0 to
//   D3) on its 64 cases; and, or, not, if and the constants 0 and 1.
//   Fitness: the cases met, higher is better, and 64 is a success.

void RegisterTestProblems();

#endif  // GP_PROBLEMS_TEST_PROBLEMS_H_
