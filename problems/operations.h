#ifndef GP_PROBLEMS_OPERATIONS_H_
#define GP_PROBLEMS_OPERATIONS_H_

#include <cstddef>
#include <cstdint>

// Operations of case problems (kernel/case_problem.h) that many problems
// share, each over whole columns: out[i] from arguments[a][i], for `count`
// words.

namespace operations {

using Real = double;
using Bits = std::uint64_t;  // 64 Boolean cases a word

inline void Add(Real* out, const Real* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[0][i] + a[1][i];
}
inline void Subtract(Real* out, const Real* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[0][i] - a[1][i];
}
inline void Multiply(Real* out, const Real* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[0][i] * a[1][i];
}
// Koza's protected division: 1 where the divisor is 0.
inline void ProtectedDivide(Real* out, const Real* const* a,
                            std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = a[1][i] == 0 ? 1 : a[0][i] / a[1][i];
  }
}

inline void And(Bits* out, const Bits* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[0][i] & a[1][i];
}
inline void Or(Bits* out, const Bits* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = a[0][i] | a[1][i];
}
inline void Not(Bits* out, const Bits* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = ~a[0][i];
}
// if a then b else c.
inline void If(Bits* out, const Bits* const* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = (a[0][i] & a[1][i]) | (~a[0][i] & a[2][i]);
  }
}

}  // namespace operations

#endif  // GP_PROBLEMS_OPERATIONS_H_
