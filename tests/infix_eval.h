#ifndef GP_TESTS_INFIX_EVAL_H_
#define GP_TESTS_INFIX_EVAL_H_

// An evaluator of infix formulas, written for the tests independently of
// the printer: + and - of equal rank and left-associative, * above them,
// parentheses, X, and pdiv(a, b) (0 when b is 0). Every operation wraps in
// unsigned 32 bits, as the built-in problem computes.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace infix {

class Evaluator {
 public:
  Evaluator(const std::string& text, std::uint32_t x) : text_(text), x_(x) {}

  // The value of the whole text, or nothing when it does not parse.
  std::optional<std::uint32_t> Value() {
    const std::optional<std::uint32_t> v = Sum();
    Blanks();
    if (!v || at_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  bool Take(const std::string& token) {
    Blanks();
    if (text_.compare(at_, token.size(), token) != 0) return false;
    at_ += token.size();
    return true;
  }
  std::optional<std::uint32_t> Sum() {
    std::optional<std::uint32_t> v = Product();
    while (v) {
      if (Take("+")) {
        const std::optional<std::uint32_t> r = Product();
        if (!r) return std::nullopt;
        *v += *r;
      } else if (Take("-")) {
        const std::optional<std::uint32_t> r = Product();
        if (!r) return std::nullopt;
        *v -= *r;
      } else {
        break;
      }
    }
    return v;
  }
  std::optional<std::uint32_t> Product() {
    std::optional<std::uint32_t> v = Atom();
    while (v && Take("*")) {
      const std::optional<std::uint32_t> r = Atom();
      if (!r) return std::nullopt;
      *v *= *r;
    }
    return v;
  }
  std::optional<std::uint32_t> Atom() {
    if (Take("X")) return x_;
    if (Take("pdiv(")) {
      const std::optional<std::uint32_t> a = Sum();
      if (!a || !Take(",")) return std::nullopt;
      const std::optional<std::uint32_t> b = Sum();
      if (!b || !Take(")")) return std::nullopt;
      return *b == 0 ? 0 : *a / *b;
    }
    if (Take("(")) {
      const std::optional<std::uint32_t> v = Sum();
      if (!v || !Take(")")) return std::nullopt;
      return v;
    }
    return std::nullopt;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::uint32_t x_;
};

inline std::optional<std::uint32_t> Evaluate(const std::string& text,
                                             std::uint32_t x) {
  return Evaluator(text, x).Value();
}

// The built-in problem's fitness of a formula: 1000 minus the sum over
// x = 0 ... 9 of |output - target| capped at 100, the target being
// x^4 + x^3 + x^2 + x.
inline std::optional<std::uint32_t> Fitness(const std::string& text) {
  std::uint32_t sum = 0;
  for (std::uint32_t x = 0; x < 10; ++x) {
    const std::optional<std::uint32_t> out = Evaluate(text, x);
    if (!out) return std::nullopt;
    const std::uint32_t target = x * x * x * x + x * x * x + x * x + x;
    const std::uint32_t error = *out > target ? *out - target : target - *out;
    sum += error > 100 ? 100 : error;
  }
  return 1000 - sum;
}

}  // namespace infix

#endif  // GP_TESTS_INFIX_EVAL_H_
