#include "majority_problem.h"

#include <memory>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/registry.h"
#include "problems/operations.h"

namespace {

class Majority : public CaseProblem<ValueType::Boolean> {
 public:
  Majority() {
    Summary = "the majority of A, B and C; the cases met";
    Order = FitnessOrder::HigherIsBetter;
    Measuring = CaseMeasure::Hits;  // a case is met or not
    SuccessFitness = 8;
    IdealFitness = 8;  // every case met
    MeasureNote = "error: 1 where the output is wrong; fitness: the cases met";
    AddFunction("and", "and", 2, operations::And);
    AddFunction("or", "or", 2, operations::Or);
    AddFunction("not", "not", 1, operations::Not);
    AddVariable("A", "A");
    AddVariable("B", "B");
    AddVariable("C", "C");
    // Inputs and targets are doubles, 0 for false and 1 for true.
    std::vector<Case> cases;
    for (int i = 0; i < 8; ++i) {
      const double a = i & 1, b = (i >> 1) & 1, c = (i >> 2) & 1;
      cases.push_back({{a, b, c}, a + b + c >= 2 ? 1.0 : 0.0});
    }
    SetCases(std::move(cases));
  }
};

}  // namespace

void RegisterMajorityProblem() {
  RegisterProblem("majority-3", [] { return std::make_unique<Majority>(); });
}
