#include "problems/benchmarks/regression.h"

#include <algorithm>
#include <cmath>

namespace benchmarks {

const std::vector<RealPrimitive>& RealFunctions() {
  static const std::vector<RealPrimitive> functions = {
      {RealOp::Add, "add", "+", 2},
      {RealOp::Sub, "sub", "-", 2},
      {RealOp::Mul, "mul", "*", 2},
      {RealOp::Div, "pdiv", "%", 2},
      {RealOp::Sin, "sin", "sin", 1},
      {RealOp::Cos, "cos", "cos", 1},
      {RealOp::Exp, "exp", "exp", 1},
      {RealOp::Rlog, "rlog", "rlog", 1},
      {RealOp::Inv, "inv", "inv", 1},
      {RealOp::Neg, "neg", "neg", 1},
      {RealOp::Sqrt, "sqrt", "sqrt", 1},
      {RealOp::Square, "square", "square", 1},
      {RealOp::Cube, "cube", "cube", 1},
      {RealOp::Tan, "tan", "tan", 1},
      {RealOp::Tanh, "tanh", "tanh", 1},
      {RealOp::Pow, "pow", "pow", 2},
      {RealOp::ExpNeg, "expneg", "expneg", 1},
  };
  return functions;
}

const RealPrimitive* FindRealFunction(const std::string& name) {
  for (const RealPrimitive& p : RealFunctions()) {
    if (name == p.Name || name == p.Token) return &p;
  }
  return nullptr;
}

int RealArity(RealOp op) {
  switch (op) {
    case RealOp::Variable:
    case RealOp::Constant:
      return 0;
    case RealOp::Add:
    case RealOp::Sub:
    case RealOp::Mul:
    case RealOp::Div:
    case RealOp::Pow:
      return 2;
    default:
      return 1;
  }
}

const std::vector<FunctionSet>& FunctionSets() {
  using R = RealOp;
  static const std::vector<FunctionSet> sets = [] {
    const std::vector<R> vladA = {R::Add, R::Sub,    R::Mul,
                                  R::Div, R::Square, R::Pow};
    std::vector<R> vladB = vladA;
    vladB.insert(vladB.end(), {R::Exp, R::ExpNeg});
    std::vector<R> vladC = vladB;
    vladC.insert(vladC.end(), {R::Sin, R::Cos});
    return std::vector<FunctionSet>{
        {"koza",
         {R::Add, R::Sub, R::Mul, R::Div, R::Sin, R::Cos, R::Exp, R::Rlog},
         ConstantKind::None},
        {"keijzer",
         {R::Add, R::Mul, R::Inv, R::Neg, R::Sqrt},
         ConstantKind::Normal},
        {"korns",
         {R::Add, R::Sub, R::Mul, R::Div, R::Sin, R::Cos, R::Exp, R::Rlog,
          R::Square, R::Cube, R::Sqrt, R::Tan, R::Tanh},
         ConstantKind::AnyFinite},
        {"vlad-A", vladA, ConstantKind::Range5},
        {"vlad-B", vladB, ConstantKind::Range5},
        {"vlad-C", vladC, ConstantKind::Range5},
    };
  }();
  return sets;
}

std::string ParseFunctionSet(const std::string& text,
                             const FunctionSet& fallback, FunctionSet* set) {
  for (const FunctionSet& named : FunctionSets()) {
    if (text == named.Name) {
      *set = named;
      return std::string();
    }
  }
  FunctionSet parsed{text, {}, fallback.Constants};
  std::vector<std::string> given;  // the name of each function, as written
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = text.substr(start, comma - start);
    const RealPrimitive* p = FindRealFunction(name);
    if (p == nullptr) {
      std::string known;
      for (const FunctionSet& named : FunctionSets()) known += named.Name + " ";
      known += "or a comma list of";
      for (const RealPrimitive& f : RealFunctions()) {
        known += " " + std::string(f.Token);
      }
      return "unknown function set or primitive '" + name + "' (expected " +
             known + ")";
    }
    const auto before =
        std::find(parsed.Functions.begin(), parsed.Functions.end(), p->Op);
    if (before != parsed.Functions.end()) {
      const std::string& first =
          given[static_cast<std::size_t>(before - parsed.Functions.begin())];
      return "the primitive '" + name + "' is listed twice" +
             (first == name ? std::string() : " (first as '" + first + "')");
    }
    parsed.Functions.push_back(p->Op);
    given.push_back(name);
    start = comma + 1;
  }
  *set = parsed;
  return std::string();
}

double NormalQuantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                             -2.759285104469687e+02, 1.383577518672690e+02,
                             -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                             -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                             -2.400758277161838e+00, -2.549732539343734e+00,
                             4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                             2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double Low = 0.02425;
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q +
            c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  };
  if (p < Low) return tail(std::sqrt(-2 * std::log(p)));
  if (p > 1 - Low) return -tail(std::sqrt(-2 * std::log(1 - p)));
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) *
         q / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

double ConstantFromDraw(ConstantKind kind, std::uint32_t draw,
                        std::uint32_t range) {
  const double u = (draw + 0.5) / range;
  switch (kind) {
    case ConstantKind::Normal:
      return 5 * NormalQuantile(u);
    case ConstantKind::AnyFinite: {
      const double half = (draw / 2 + 0.5) / ((range + 1) / 2);
      const double magnitude = std::pow(10.0, -10 + 20 * half);
      return draw % 2 ? -magnitude : magnitude;
    }
    default:
      return -5 + 10 * u;
  }
}

namespace {

// The most buffers `program` holds at once.
std::size_t StackHeight(const std::vector<RealInstr>& program) {
  std::size_t height = 0, most = 0;
  for (const RealInstr& instr : program) {
    height = height + 1 - static_cast<std::size_t>(RealArity(instr.Op));
    most = std::max(most, height);
  }
  return most;
}

// a = f(a, b) over n values, for each two-argument operation.
void Binary(RealOp op, double* a, const double* b, std::size_t n) {
  switch (op) {
    case RealOp::Add:
      for (std::size_t i = 0; i < n; ++i) a[i] += b[i];
      break;
    case RealOp::Sub:
      for (std::size_t i = 0; i < n; ++i) a[i] -= b[i];
      break;
    case RealOp::Mul:
      for (std::size_t i = 0; i < n; ++i) a[i] *= b[i];
      break;
    case RealOp::Div:
      for (std::size_t i = 0; i < n; ++i) a[i] = b[i] == 0 ? 1.0 : a[i] / b[i];
      break;
    default:  // RealOp::Pow
      for (std::size_t i = 0; i < n; ++i) a[i] = std::pow(a[i], b[i]);
      break;
  }
}

// a = f(a) over n values, for each one-argument operation.
void Unary(RealOp op, double* a, std::size_t n) {
  switch (op) {
    case RealOp::Sin:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::sin(a[i]);
      break;
    case RealOp::Cos:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::cos(a[i]);
      break;
    case RealOp::Exp:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::exp(a[i]);
      break;
    case RealOp::Rlog:
      for (std::size_t i = 0; i < n; ++i) {
        a[i] = a[i] == 0 ? 0.0 : std::log(std::fabs(a[i]));
      }
      break;
    case RealOp::Inv:
      for (std::size_t i = 0; i < n; ++i) a[i] = 1.0 / a[i];
      break;
    case RealOp::Neg:
      for (std::size_t i = 0; i < n; ++i) a[i] = -a[i];
      break;
    case RealOp::Sqrt:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::sqrt(a[i]);
      break;
    case RealOp::Square:
      for (std::size_t i = 0; i < n; ++i) a[i] *= a[i];
      break;
    case RealOp::Cube:
      for (std::size_t i = 0; i < n; ++i) a[i] = a[i] * a[i] * a[i];
      break;
    case RealOp::Tan:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::tan(a[i]);
      break;
    case RealOp::Tanh:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::tanh(a[i]);
      break;
    default:  // RealOp::ExpNeg
      for (std::size_t i = 0; i < n; ++i) a[i] = std::exp(-a[i]);
      break;
  }
}

}  // namespace

void AppendOperation(std::vector<RealInstr>& program, RealOp op) {
  const auto arity = static_cast<std::size_t>(RealArity(op));
  bool constant = program.size() >= arity;
  for (std::size_t i = 0; constant && i < arity; ++i) {
    constant = program[program.size() - 1 - i].Op == RealOp::Constant;
  }
  if (!constant) {
    program.push_back({op, 0, 0.0});
    return;
  }
  double a = program[program.size() - arity].Constant;
  if (arity == 2) {
    Binary(op, &a, &program.back().Constant, 1);
  } else {
    Unary(op, &a, 1);
  }
  program.resize(program.size() - arity);
  program.push_back({RealOp::Constant, 0, a});
}

const double* RealEvaluator::RunBlock(const std::vector<RealInstr>& program,
                                      const Points& inputs, std::size_t first,
                                      std::size_t count) {
  double* top = stack_.data();  // the next free buffer
  for (const RealInstr& instr : program) {
    switch (instr.Op) {
      case RealOp::Variable: {
        const double* column = inputs.Column(instr.Variable) + first;
        std::copy(column, column + count, top);
        top += Block;
        break;
      }
      case RealOp::Constant:
        std::fill(top, top + count, instr.Constant);
        top += Block;
        break;
      default:
        if (RealArity(instr.Op) == 2) {
          top -= Block;
          Binary(instr.Op, top - Block, top, count);
        } else {
          Unary(instr.Op, top - Block, count);
        }
    }
  }
  return stack_.data();
}

void RealEvaluator::Outputs(const std::vector<RealInstr>& program,
                            const RealCases& cases,
                            std::vector<double>* outputs) {
  stack_.resize(StackHeight(program) * Block);
  outputs->resize(cases.Size());
  for (std::size_t first = 0; first < cases.Size(); first += Block) {
    const std::size_t count = std::min(Block, cases.Size() - first);
    const double* out = RunBlock(program, cases.Inputs, first, count);
    std::copy(out, out + count, outputs->data() + first);
  }
}

RealScore RealEvaluator::Score(const std::vector<RealInstr>& program,
                               const RealCases& cases) {
  stack_.resize(StackHeight(program) * Block);
  RealScore score;
  double squares = 0.0;
  for (std::size_t first = 0; first < cases.Size(); first += Block) {
    const std::size_t count = std::min(Block, cases.Size() - first);
    const double* out = RunBlock(program, cases.Inputs, first, count);
    const double* target = cases.Targets.data() + first;
    for (std::size_t i = 0; i < count; ++i) {
      const double error = CaseError(out[i], target[i]);
      score.ErrorSum += error;
      squares += error * error;
      score.Hits += error <= HitError;
    }
  }
  if (cases.Size() > 0) {
    score.Rmse = std::sqrt(squares / static_cast<double>(cases.Size()));
  }
  return score;
}

std::vector<std::string> VariableNames(std::size_t count) {
  static const char* const first[] = {"x", "y", "z"};
  std::vector<std::string> names;
  for (std::size_t v = 0; v < count; ++v) {
    names.push_back(count <= 3 ? first[v] : "x" + std::to_string(v + 1));
  }
  return names;
}

}  // namespace benchmarks
