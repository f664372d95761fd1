#include "problems/tables.h"

#include <cmath>
#include <cstddef>

#include "kernel/instruction_set.h"

// Each operation that gains from wider registers is one loop body compiled
// for the baseline, for AVX2 and for AVX-512 (this file is built with
// -ffp-contract=off, so neither fuses a multiply and an add), and chosen on
// each call. A guarded operation computes both of its branches and selects,
// so that its loop has no branch per case. The C library's functions (sin,
// exp, log, ...) are called value by value on every path.

namespace {

using Word = std::uint64_t;

template <typename Value, typename Op>
GP_ALWAYS_INLINE void Map(Value* __restrict out, const Value* const* a,
                          std::size_t n) {
  if constexpr (Op::Arity == 1) {
    const Value* x = a[0];
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::Of(x[i]);
  } else if constexpr (Op::Arity == 2) {
    const Value* x = a[0];
    const Value* y = a[1];
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::Of(x[i], y[i]);
  } else {
    const Value* x = a[0];
    const Value* y = a[1];
    const Value* z = a[2];
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::Of(x[i], y[i], z[i]);
  }
}

template <typename Value, typename Op>
void Baseline(Value* out, const Value* const* a, std::size_t n) {
  Map<Value, Op>(out, a, n);
}

#if GP_HAS_AVX2_PATH
template <typename Value, typename Op>
GP_AVX2 void Avx2(Value* out, const Value* const* a, std::size_t n) {
  Map<Value, Op>(out, a, n);
}
template <typename Value, typename Op>
GP_AVX512 void Avx512(Value* out, const Value* const* a, std::size_t n) {
  Map<Value, Op>(out, a, n);
}
#endif

// The operation of Op, on the instruction set chosen.
template <typename Value, typename Op>
void Vector(Value* out, const Value* const* a, std::size_t n) {
#if GP_HAS_AVX2_PATH
  switch (EvaluationSet()) {
    case InstructionSet::Avx512:
      return Avx512<Value, Op>(out, a, n);
    case InstructionSet::Avx2:
      return Avx2<Value, Op>(out, a, n);
    case InstructionSet::Baseline:
      break;
  }
#endif
  Baseline<Value, Op>(out, a, n);
}

// The operation of Op, value by value: a call of the C library each.
template <typename Value, typename Op>
void Scalar(Value* out, const Value* const* a, std::size_t n) {
  Map<Value, Op>(out, a, n);
}

template <int N>
struct Takes {
  static constexpr int Arity = N;
};

struct Add : Takes<2> {
  static GP_ALWAYS_INLINE double Of(double a, double b) { return a + b; }
  static double Da(double, double) { return 1; }
  static double Db(double, double) { return 1; }
};
struct Sub : Takes<2> {
  static GP_ALWAYS_INLINE double Of(double a, double b) { return a - b; }
  static double Da(double, double) { return 1; }
  static double Db(double, double) { return -1; }
};
struct Mul : Takes<2> {
  static GP_ALWAYS_INLINE double Of(double a, double b) { return a * b; }
  static double Da(double, double b) { return b; }
  static double Db(double a, double) { return a; }
};
struct Div : Takes<2> {
  static GP_ALWAYS_INLINE double Of(double a, double b) {
    const double quotient = a / b;
    return b == 0 ? 1.0 : quotient;
  }
  static double Da(double, double b) { return b == 0 ? 0.0 : 1 / b; }
  static double Db(double a, double b) { return b == 0 ? 0.0 : -a / (b * b); }
};
struct Sin : Takes<1> {
  static double Of(double a) { return std::sin(a); }
  static double D(double a) { return std::cos(a); }
};
struct Cos : Takes<1> {
  static double Of(double a) { return std::cos(a); }
  static double D(double a) { return -std::sin(a); }
};
struct Exp : Takes<1> {
  static double Of(double a) { return std::exp(a); }
  static double D(double a) { return std::exp(a); }
};
struct Rlog : Takes<1> {
  static double Of(double a) { return a == 0 ? 0.0 : std::log(std::fabs(a)); }
  static double D(double a) { return a == 0 ? 0.0 : 1 / a; }
};
struct Inv : Takes<1> {
  static GP_ALWAYS_INLINE double Of(double a) { return 1.0 / a; }
  static double D(double a) { return -1 / (a * a); }
};
struct Neg : Takes<1> {
  static GP_ALWAYS_INLINE double Of(double a) { return -a; }
  static double D(double) { return -1; }
};
struct Sqrt : Takes<1> {
  static GP_ALWAYS_INLINE double Of(double a) { return std::sqrt(a); }
  static double D(double a) { return 0.5 / std::sqrt(a); }
};
struct Square : Takes<1> {
  static GP_ALWAYS_INLINE double Of(double a) { return a * a; }
  static double D(double a) { return 2 * a; }
};
struct Cube : Takes<1> {
  static GP_ALWAYS_INLINE double Of(double a) { return a * a * a; }
  static double D(double a) { return 3 * a * a; }
};
struct Tan : Takes<1> {
  static double Of(double a) { return std::tan(a); }
  static double D(double a) {
    const double t = std::tan(a);
    return 1 + t * t;
  }
};
struct Tanh : Takes<1> {
  static double Of(double a) { return std::tanh(a); }
  static double D(double a) {
    const double t = std::tanh(a);
    return 1 - t * t;
  }
};
struct Pow : Takes<2> {
  static double Of(double a, double b) { return std::pow(a, b); }
  static double Da(double a, double b) { return b * std::pow(a, b - 1); }
  static double Db(double a, double b) { return std::pow(a, b) * std::log(a); }
};
struct ExpNeg : Takes<1> {
  static double Of(double a) { return std::exp(-a); }
  static double D(double a) { return -std::exp(-a); }
};
// The analytic quotient (Ni, Drieberg and Rockett 2013): a / b for large b,
// smooth through b = 0.
struct Aq : Takes<2> {
  static GP_ALWAYS_INLINE double Of(double a, double b) {
    return a / std::sqrt(1 + b * b);
  }
  static double Da(double, double b) { return 1 / std::sqrt(1 + b * b); }
  static double Db(double a, double b) {
    const double s = 1 + b * b;
    return -a * b / (s * std::sqrt(s));
  }
};

// The partial derivative of Op with respect to argument k, value by value:
// D of the argument for a function of one, Da and Db for one of two.
template <typename Op>
void Partial(double* out, const double* const* a, std::size_t k,
             std::size_t n) {
  if constexpr (Op::Arity == 1) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::D(a[0][i]);
  } else if (k == 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::Da(a[0][i], a[1][i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = Op::Db(a[0][i], a[1][i]);
  }
}

struct And : Takes<2> {
  static GP_ALWAYS_INLINE Word Of(Word a, Word b) { return a & b; }
};
struct Or : Takes<2> {
  static GP_ALWAYS_INLINE Word Of(Word a, Word b) { return a | b; }
};
struct Not : Takes<1> {
  static GP_ALWAYS_INLINE Word Of(Word a) { return ~a; }
};
struct If : Takes<3> {
  static GP_ALWAYS_INLINE Word Of(Word a, Word b, Word c) {
    return (a & b) | (~a & c);
  }
};
struct Nand : Takes<2> {
  static GP_ALWAYS_INLINE Word Of(Word a, Word b) { return ~(a & b); }
};
struct Nor : Takes<2> {
  static GP_ALWAYS_INLINE Word Of(Word a, Word b) { return ~(a | b); }
};

}  // namespace

const std::vector<RealFunction>& RealFunctions() {
  using R = double;
  static const std::vector<RealFunction> functions = {
      {"add", "+", 2, Vector<R, Add>, Notation::Sum, Partial<Add>},
      {"sub", "-", 2, Vector<R, Sub>, Notation::Difference, Partial<Sub>},
      {"mul", "*", 2, Vector<R, Mul>, Notation::Product, Partial<Mul>},
      {"pdiv", "%", 2, Vector<R, Div>, Notation::Call, Partial<Div>},
      {"sin", "sin", 1, Scalar<R, Sin>, Notation::Call, Partial<Sin>, true},
      {"cos", "cos", 1, Scalar<R, Cos>, Notation::Call, Partial<Cos>, true},
      {"exp", "exp", 1, Scalar<R, Exp>, Notation::Call, Partial<Exp>, true},
      {"rlog", "rlog", 1, Scalar<R, Rlog>, Notation::Call, Partial<Rlog>, true},
      {"inv", "inv", 1, Vector<R, Inv>, Notation::Call, Partial<Inv>},
      {"neg", "neg", 1, Vector<R, Neg>, Notation::Call, Partial<Neg>},
      {"sqrt", "sqrt", 1, Vector<R, Sqrt>, Notation::Call, Partial<Sqrt>},
      {"square", "square", 1, Vector<R, Square>, Notation::Call,
       Partial<Square>},
      {"cube", "cube", 1, Vector<R, Cube>, Notation::Call, Partial<Cube>},
      {"tan", "tan", 1, Scalar<R, Tan>, Notation::Call, Partial<Tan>, true},
      {"tanh", "tanh", 1, Scalar<R, Tanh>, Notation::Call, Partial<Tanh>, true},
      {"pow", "pow", 2, Scalar<R, Pow>, Notation::Call, Partial<Pow>},
      {"expneg", "expneg", 1, Scalar<R, ExpNeg>, Notation::Call,
       Partial<ExpNeg>, true},
      {"aq", "aq", 2, Vector<R, Aq>, Notation::Call, Partial<Aq>},
  };
  return functions;
}

const RealFunction& RealFunctionOf(RealOp op) {
  return RealFunctions()[static_cast<std::size_t>(op)];
}

const RealFunction* FindRealFunction(const std::string& name) {
  for (const RealFunction& function : RealFunctions()) {
    if (name == function.Name || name == function.Token) return &function;
  }
  return nullptr;
}

const std::vector<BooleanFunction>& BooleanFunctions() {
  static const std::vector<BooleanFunction> functions = {
      {"AND", "AND", 2, Vector<Word, And>},
      {"OR", "OR", 2, Vector<Word, Or>},
      {"NOT", "NOT", 1, Vector<Word, Not>},
      {"IF", "IF", 3, Vector<Word, If>},
      {"NAND", "NAND", 2, Vector<Word, Nand>},
      {"NOR", "NOR", 2, Vector<Word, Nor>},
  };
  return functions;
}

const BooleanFunction& BooleanFunctionOf(BoolOp op) {
  return BooleanFunctions()[static_cast<std::size_t>(op)];
}
