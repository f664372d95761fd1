#ifndef GP_PROBLEMS_TUNING_H_
#define GP_PROBLEMS_TUNING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/constants.h"
#include "kernel/gene.h"
#include "kernel/problem.h"
#include "problems/tables.h"

// Tuning a real-valued program's constants by Levenberg-Marquardt: the
// constants that hold their own values (kernel/constants.h) are moved to
// make the sum of squared residuals over the training cases least, the
// derivatives exact (automatic differentiation over the program in reverse
// mode, each function's partial derivatives from the table of primitives,
// problems/tables.h), the steps those of Eigen's solver.

namespace tuning {

// Whether this build can tune (it was built with Eigen).
bool Available();

// What a program is tuned against.
struct TuningCases {
  // The operation of function label l (from 1) is Functions[l - 1]; the
  // variable of label Functions.size() + 1 + k is column k of Columns.
  std::vector<const RealFunction*> Functions;
  std::vector<std::vector<double>> Columns;
  std::vector<double> Targets;
  // The residuals are those of a + b * output, a and b tuned with the
  // constants (from the least-squares line), as linear scaling measures.
  bool Scaled = false;
  // Only the first Rows cases are tuned on (all of them when 0 or more).
  std::size_t Rows = 0;

  std::size_t Count() const {
    return Rows == 0 || Rows > Targets.size() ? Targets.size() : Rows;
  }
};

// The values of the pooled constants of `root` (a program of one tree), in
// preorder, after at most `iterations` iterations of Levenberg-Marquardt
// on the residuals output - target (or a + b * output - target); empty when
// they were not changed: the program has no such constant, fewer cases
// than parameters, residuals that are not all finite at the start, or
// the solver found no smaller sum of squares. `problem` gives the values
// of the constants drawn from its table.
std::vector<double> TuneConstants(const Gene& root, const Problem& problem,
                                  const TuningCases& cases,
                                  std::uint32_t iterations);

// `root`'s pooled constants in preorder.
std::vector<double> ConstantsOf(const Gene& root);

// The tree `root` (`count` nodes) with its pooled constants, in preorder,
// replaced by `values`. REQUIRES: values.size() is their number.
std::vector<Gene> WithConstants(const Gene& root,
                                const std::vector<double>& values);

// Reads tune, tune-write, tune-share and tune-rows of `settings`: the
// iterations (0 to 1000), whether tuned values are written back into the
// program (lamarckian) or only give its fitness (baldwinian), the share of
// programs tuned (above 0 to 1; ChosenToTune) and the training cases tuned
// on (the first `rows`, 0 for all). Returns what is wrong, naming the key,
// or "".
std::string ReadTuneSettings(const ProblemSettings& settings,
                             std::uint32_t& iterations, bool& writeBack,
                             double& share, std::size_t& rows);

// The parameters tune, tune-write, tune-share and tune-rows, as a problem
// declares them.
std::vector<ProblemParameter> TuneParameters();

// Whether the program `root` is among the share `share` of programs that
// are tuned: a hash of the program (its labels, and its pooled constants'
// values rather than their labels) taken as a fraction of 2^64 is below
// share * 2^64. The same program is chosen or not in every run, process
// and thread, and nothing is drawn from the generator. Always true for a
// share of 1.
bool ChosenToTune(const Gene& root, double share);

// A real-valued case problem whose programs' constants are tuned, as the
// settings tune, tune-write, tune-share and tune-rows ask (ReadTuning): with
// Iterations above 0, each program the kernel evaluates that is chosen
// (ChosenToTune) is tuned first. Lamarckian
// (WriteBack), the tuned values are written into the program (Improve), so
// that what is measured, shown and stored afterwards is the tuned program;
// Baldwinian, the program keeps its values and every measure of it (its
// fitness on the training and test cases, its outputs, case by case, the
// scale it is shown with) is that of its tuned form, tuned afresh each
// time. Programs with ADFs are
// not tuned.
template <typename Base>
class TunedProblem : public Base {
 public:
  void Improve(Gene& root) override {
    if (!Tuning() || !WriteBack || !ChosenToTune(root, Share)) return;
    const std::vector<double> tuned =
        TuneConstants(root, *this, TuneCases, Iterations);
    if (tuned.empty()) return;
    std::size_t next = 0;
    for (Gene* node = &root; node != root.End(); ++node) {
      if (IsPooled(node->Value) && !node->IsFunction()) {
        node->Value = PooledLabel(tuned[next++]);
      }
    }
  }

  double Measure(const Gene& root, std::uint32_t evaluations) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return Base::Measure(tuned.empty() ? root : tuned.front(), evaluations);
  }
  double MeasureTest(const Gene& root, std::uint32_t evaluations) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return Base::MeasureTest(tuned.empty() ? root : tuned.front(), evaluations);
  }
  Explanation Explain(const Gene& root, std::uint32_t evaluations) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return Base::Explain(tuned.empty() ? root : tuned.front(), evaluations);
  }
  Explanation ExplainTest(const Gene& root,
                          std::uint32_t evaluations) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return Base::ExplainTest(tuned.empty() ? root : tuned.front(), evaluations);
  }
  LinearScale ShownScale(const Gene& root) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return this->ScaleOf(tuned.empty() ? root : tuned.front());
  }
  using Base::Outputs;
  bool Outputs(const Gene& root, const std::vector<std::vector<double>>& rows,
               std::vector<double>& outputs) override {
    const std::vector<Gene> tuned = Baldwinian(root);
    return Base::Outputs(tuned.empty() ? root : tuned.front(), rows, outputs);
  }

 protected:
  // Reads the tuning settings (ReadTuneSettings) into Iterations,
  // WriteBack, Share and TuneCases.Rows.
  std::string ReadTuning(const ProblemSettings& settings) {
    return ReadTuneSettings(settings, Iterations, WriteBack, Share,
                            TuneCases.Rows);
  }

  bool Tuning() const { return Iterations > 0 && this->ADFs == 0; }

  // The program `root` tuned, for a Baldwinian problem; empty otherwise or
  // when tuning changed nothing.
  std::vector<Gene> Baldwinian(const Gene& root) const {
    if (!Tuning() || WriteBack || !ChosenToTune(root, Share)) return {};
    const std::vector<double> tuned =
        TuneConstants(root, *this, TuneCases, Iterations);
    if (tuned.empty()) return {};
    return WithConstants(root, tuned);
  }

  std::uint32_t Iterations = 0;
  bool WriteBack = true;
  double Share = 1;
  TuningCases TuneCases;
};

}  // namespace tuning

#endif  // GP_PROBLEMS_TUNING_H_
