#ifndef GP_PROBLEMS_OPERATIONS_H_
#define GP_PROBLEMS_OPERATIONS_H_

#include <cstddef>
#include <cstdint>

#include "problems/tables.h"

// Operations of case problems (kernel/case_problem.h) that many problems
// share, each over a block of cases: out[i] from arguments[a][i], for
// `count` words. They are the operations of the tables of primitives
// (problems/tables.h), under names of their own for a problem that lists
// them with AddFunction(name, token, arity, operation).

namespace operations {

using Real = double;
using Bits = std::uint64_t;  // 64 Boolean cases a word

inline void Add(Real* out, const Real* const* a, std::size_t count) {
  RealFunctionOf(RealOp::Add).Apply(out, a, count);
}
inline void Subtract(Real* out, const Real* const* a, std::size_t count) {
  RealFunctionOf(RealOp::Sub).Apply(out, a, count);
}
inline void Multiply(Real* out, const Real* const* a, std::size_t count) {
  RealFunctionOf(RealOp::Mul).Apply(out, a, count);
}
// Koza's protected division: 1 where the divisor is 0.
inline void ProtectedDivide(Real* out, const Real* const* a,
                            std::size_t count) {
  RealFunctionOf(RealOp::Div).Apply(out, a, count);
}

inline void And(Bits* out, const Bits* const* a, std::size_t count) {
  BooleanFunctionOf(BoolOp::And).Apply(out, a, count);
}
inline void Or(Bits* out, const Bits* const* a, std::size_t count) {
  BooleanFunctionOf(BoolOp::Or).Apply(out, a, count);
}
inline void Not(Bits* out, const Bits* const* a, std::size_t count) {
  BooleanFunctionOf(BoolOp::Not).Apply(out, a, count);
}
// if a then b else c.
inline void If(Bits* out, const Bits* const* a, std::size_t count) {
  BooleanFunctionOf(BoolOp::If).Apply(out, a, count);
}

}  // namespace operations

#endif  // GP_PROBLEMS_OPERATIONS_H_
