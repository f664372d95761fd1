#include "problems/benchmarks/classic.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/files.h"
#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/parallel.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "problems/benchmarks/ant.h"
#include "problems/benchmarks/boolean.h"
#include "problems/benchmarks/data_problem.h"
#include "problems/benchmarks/regression.h"
#include "problems/tables.h"
#include "problems/tuning.h"

// The build gives both; a build of these sources without them (the fuzz
// targets') looks in the working directory.
#ifndef GP_INSTALL_DATA_DIR
#define GP_INSTALL_DATA_DIR "."
#endif
#ifndef GP_SOURCE_DATA_DIR
#define GP_SOURCE_DATA_DIR "."
#endif

namespace benchmarks {

namespace {

// Constants are indices into the generator's whole range, one draw each.
constexpr std::uint32_t ConstantDraws = 243000;

// `largest` rounded up to one significant digit, at least 1: the bound of
// the constants of data whose largest magnitude is `largest`.
double RoundedBound(double largest) {
  if (!std::isfinite(largest) || largest <= 1) return 1;
  const double unit = std::pow(10.0, std::floor(std::log10(largest)));
  return std::ceil(largest / unit - 1e-9) * unit;
}

// A real-valued regression problem: a function set of the real table,
// variables, training and test cases (the training cases where there are
// no test cases), the error rule of regression.h.
class RegressionProblem
    : public tuning::TunedProblem<CaseProblem<ValueType::Real>> {
 public:
  RegressionProblem(const std::string& name, const std::string& summary,
                    const std::string& ownSet, bool scaled = false,
                    const std::string& measure = "sae")
      : ownSet_(ownSet) {
    Name = name;
    Summary = summary;
    HitTolerance = HitError;
    ErrorCap = benchmarks::ErrorCap;
    ErrorFloor = benchmarks::ErrorFloor;
    UseMeasure(*FindMeasure(measure), scaled);
    Parameters.push_back(
        {"functions", ownSet,
         "a function set (koza, keijzer, korns, vlad-A, vlad-B, vlad-C) or "
         "a comma list of primitives"});
    Parameters.push_back(
        {"scaling", scaled ? "linear" : "none",
         "linear: the output fitted as a + b * output by least squares on "
         "the training cases, the measure taken on that; none: as it is",
         false, true});
    Parameters.push_back({"measure", measure,
                          "the fitness: sae, mse, rmse, nmse (mse / the "
                          "targets' variance) or r2 (1 - nmse)",
                          false, true});
    Parameters.push_back(
        {"constants", "",
         "the constants: none, normal (N(0, 25)), range5 (uniform on [-5, "
         "5]), any (any finite magnitude), each one of a fixed table, or "
         "real (each holding a value of its own, drawn uniform on [-R, R], "
         "changed by constant mutation and tuning); empty for the set's own",
         false, true});
    Parameters.push_back(
        {"constant-range", "",
         "R of constants=real; empty for the problem's own: 5, or for data "
         "the largest magnitude of the training inputs rounded up to one "
         "significant digit, at least 1",
         false, true});
    for (const ProblemParameter& parameter : tuning::TuneParameters()) {
      Parameters.push_back(parameter);
    }
    Parameters.push_back(
        {"success", "sum",
         "what solves the problem: sum (the summed error at most 0.01) or "
         "hits (every training case a hit, its error at most 0.01)",
         false, true});
    AllowADFs("2");
  }

  std::string SetUp(const ProblemSettings& settings) override {
    FunctionSet own;
    for (const FunctionSet& set : FunctionSets()) {
      if (set.Name == ownSet_) own = set;
    }
    FunctionSet set;
    const std::string error =
        ParseFunctionSet(settings.at("functions"), own, &set);
    if (!error.empty()) return "functions: " + error;
    const std::string& scaling = settings.at("scaling");
    if (scaling != "none" && scaling != "linear") {
      return "scaling: expected none or linear, found '" + scaling + "'";
    }
    const MeasureChoice* measure = FindMeasure(settings.at("measure"));
    if (measure == nullptr) {
      return "measure: expected sae, mse, rmse, nmse or r2, found '" +
             settings.at("measure") + "'";
    }
    const std::string& constants = settings.at("constants");
    if (constants == "none") {
      set.Constants = ConstantKind::None;
    } else if (constants == "normal") {
      set.Constants = ConstantKind::Normal;
    } else if (constants == "range5") {
      set.Constants = ConstantKind::Range5;
    } else if (constants == "any") {
      set.Constants = ConstantKind::AnyFinite;
    } else if (constants == "real") {
      set.Constants = ConstantKind::Range5;
    } else if (!constants.empty()) {
      return "constants: expected none, normal, range5, any or real, found '" +
             constants + "'";
    }
    real_ = constants == "real";
    const std::string& range = settings.at("constant-range");
    givenRange_ = !range.empty();
    if (givenRange_ && (!ParseNumber(range, realRange_) ||
                        !std::isfinite(realRange_) || !(realRange_ > 0))) {
      return "constant-range: expected a finite number above 0, found '" +
             range + "'";
    }
    if (!givenRange_) realRange_ = 5;
    std::string tuneError = ReadTuning(settings);
    if (!tuneError.empty()) return tuneError;
    if (Iterations > 0 && !real_) {
      return "tune: tuning needs constants that hold their own values; add "
             "--problem-set constants=real";
    }
    UseMeasure(*measure, scaling == "linear");
    const std::string& success = settings.at("success");
    if (success != "sum" && success != "hits") {
      return "success: expected sum or hits, found '" + success + "'";
    }
    SuccessByHits = success == "hits";
    ClearPrimitives();
    TuneCases.Functions.clear();
    for (const RealOp op : set.Functions) {
      AddFunction(RealFunctionOf(op));
      TuneCases.Functions.push_back(&RealFunctionOf(op));
    }
    TuneCases.Scaled = LinearScaling;
    UseVariables(variables_);
    constants_ = set.Constants;
    ConstantRange = constants_ == ConstantKind::None ? 0 : ConstantDraws;
    UseRealRange(realRange_);
    return "";
  }

  double Constant(std::uint32_t index) const override {
    if (constants_ == ConstantKind::None || index >= ConstantDraws) return 0;
    if (real_) {
      // Uniform on [-R, R]: the draw's midpoint as the variate.
      const double u = (index + 0.5) / ConstantDraws;
      return -realRange_ + 2 * realRange_ * u;
    }
    return ConstantFromDraw(constants_, index, ConstantDraws);
  }

 protected:
  void UseMeasure(const MeasureChoice& measure, bool scaled) {
    UseRegressionMeasure(measure, scaled, *this);
  }

  // R of constants=real, unless the settings gave it.
  void UseRealRange(double range) {
    if (!givenRange_) realRange_ = range;
    RealConstants = real_;
    ConstantScale = 2 * realRange_;
  }

  void UseVariables(const std::vector<std::string>& names) {
    variables_ = names;
    Terminals.clear();
    for (const std::string& name : names) AddVariable(name, name);
  }

  // The training cases, and the test cases measured on: the training ones
  // when there are none.
  void UseCases(const RealCases& training, const RealCases& test) {
    hasTest_ = test.Size() > 0;
    SetColumns(ColumnsOf(training), training.Targets);
    TuneCases.Columns = ColumnsOf(training);
    TuneCases.Targets = training.Targets;
    const RealCases& measured = hasTest_ ? test : training;
    SetColumns(ColumnsOf(measured), measured.Targets, /*test=*/true);
  }
  // Other training cases, the test cases kept.
  void UseTraining(const RealCases& training) {
    SetColumns(ColumnsOf(training), training.Targets);
    TuneCases.Columns = ColumnsOf(training);
    TuneCases.Targets = training.Targets;
    if (!hasTest_) {
      SetColumns(ColumnsOf(training), training.Targets, /*test=*/true);
    }
  }

 private:
  static std::vector<std::vector<double>> ColumnsOf(const RealCases& cases) {
    std::vector<std::vector<double>> columns;
    for (std::size_t v = 0; v < cases.Inputs.Variables; ++v) {
      const double* column = cases.Inputs.Column(v);
      columns.emplace_back(column, column + cases.Size());
    }
    return columns;
  }

  std::string ownSet_;
  std::vector<std::string> variables_;
  ConstantKind constants_ = ConstantKind::None;
  bool hasTest_ = false;
  bool real_ = false;        // constants=real
  bool givenRange_ = false;  // constant-range was given
  double realRange_ = 5;
};

std::string SetSummary(const SetDefinition& set, std::size_t cases) {
  return std::to_string(cases) +
         (set.Type == SetDefinition::Grid ? " grid" : " drawn");
}

// One of the classic regression problems of the table.
class ClassicRegression : public RegressionProblem {
 public:
  explicit ClassicRegression(const RegressionDefinition& definition)
      : RegressionProblem(definition.Name, definition.Summary,
                          definition.FunctionSet),
        definition_(definition) {
    UseVariables(VariableNames(definition.Variables));
    RealCases training = MakeCases(definition, false);
    RealCases test;
    Summary = std::string(definition.Summary) + "; " +
              SetSummary(definition.Training, training.Size()) +
              " training cases";
    if (definition.Test.Type != SetDefinition::None) {
      test = MakeCases(definition, true);
      Summary +=
          ", " + SetSummary(definition.Test, test.Size()) + " test cases";
    }
    Summary += "; set " + std::string(definition.FunctionSet);
    UseCases(training, test);
    Parameters.push_back(
        {"cases", "fixed",
         "the drawn training cases: fixed (the same for every run) or "
         "per-run (drawn from the run's seed)",
         false, true});
  }

  std::string SetUp(const ProblemSettings& settings) override {
    const std::string error = RegressionProblem::SetUp(settings);
    if (!error.empty()) return error;
    const std::string& cases = settings.at("cases");
    if (cases != "fixed" && cases != "per-run") {
      return "cases: expected fixed or per-run, found '" + cases + "'";
    }
    if (cases == "per-run" &&
        definition_.Training.Type != SetDefinition::Uniform) {
      return "cases: per-run needs drawn training cases; those of " +
             std::string(definition_.Name) + " are a grid";
    }
    perRun_ = cases == "per-run";
    if (!perRun_ && drawnForRun_) {
      UseTraining(MakeCases(definition_, false));
      drawnForRun_ = false;
    }
    return "";
  }

  std::string UseRunSeed(std::uint32_t seed) override {
    if (perRun_) {
      UseTraining(MakeCases(definition_, false, seed));
      drawnForRun_ = true;
    }
    return "";
  }

 private:
  const RegressionDefinition& definition_;
  bool perRun_ = false;
  bool drawnForRun_ = false;  // the training cases are a run's
};

// Regression on the user's CSV files.
class DataProblem : public RegressionProblem {
 public:
  DataProblem()
      : RegressionProblem("data",
                          "regression on a CSV file: "
                          "--problem-set file=F [target=COLUMN] [test=F2]",
                          "koza") {
    Parameters.push_back({"file", "", "the CSV file of training cases", true});
    Parameters.push_back(
        {"target", "", "the column to fit (default: the last)"});
    Parameters.push_back(
        {"test", "", "a CSV file of test cases with the same columns", true});
    Parameters.push_back(
        {"checksum", "",
         "CRC-32C of the files, as a run records it; a file that differs is "
         "refused"});
  }

  std::string SetUp(const ProblemSettings& settings) override {
    std::string error = RegressionProblem::SetUp(settings);
    if (!error.empty()) return error;
    const std::string& file = settings.at("file");
    if (file.empty()) {
      return "file: name the CSV file of cases with --problem-set file=FILE";
    }
    DataCases cases;
    error = LoadDataCases(file, settings.at("target"), settings.at("test"),
                          settings.at("checksum"), &cases);
    if (!error.empty()) return error;
    for (const std::string& name : cases.Variables) {
      for (const Primitive& function : Functions) {
        if (name == function.Name || name == function.Token) {
          return file + ": the column '" + name +
                 "' has the name of a function; rename it";
        }
      }
    }
    UseVariables(cases.Variables);
    checksum_ = cases.Checksum;
    Summary = "regression of " + cases.Target + " on " + file;
    UseCases(cases.Training, cases.Test);
    double largest = 0;
    for (const double v : cases.Training.Inputs.Columns) {
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
    UseRealRange(RoundedBound(largest));
    return "";
  }

  void CompleteSettings(ProblemSettings& settings) const override {
    settings["checksum"] = checksum_;
  }

 private:
  std::string checksum_;
};

// A Boolean problem: every assignment of its inputs, 64 cases a word.
class BooleanProblem : public CaseProblem<ValueType::Boolean> {
 public:
  explicit BooleanProblem(const BoolDefinition& definition) {
    const BoolCases cases = MakeBoolCases(definition);
    Name = definition.Name;
    Summary = std::string(definition.Summary) + "; " +
              std::to_string(cases.Cases) + " cases";
    Order = FitnessOrder::HigherIsBetter;
    Measuring = CaseMeasure::Hits;
    SuccessFitness = static_cast<double>(cases.Cases);
    IdealFitness = SuccessFitness;
    MeasureNote =
        "error: 1 where the output differs from the target; fitness: the "
        "cases answered correctly";
    for (const BoolOp op : definition.Functions) {
      AddFunction(BooleanFunctionOf(op));
    }
    for (const std::string& input : definition.Inputs) {
      AddVariable(input, input);
    }
    AllowADFs("2");
    auto bit = [](const std::uint64_t* words, std::size_t i) {
      return static_cast<double>((words[i / 64] >> (i % 64)) & 1u);
    };
    std::vector<std::vector<double>> inputs(cases.Inputs);
    std::vector<double> targets(cases.Cases);
    for (std::size_t i = 0; i < cases.Cases; ++i) {
      for (std::size_t j = 0; j < cases.Inputs; ++j) {
        inputs[j].push_back(bit(&cases.InputWords[j * cases.Words], i));
      }
      targets[i] = bit(cases.TargetWords.data(), i);
    }
    SetColumns(std::move(inputs), std::move(targets));
  }
};

bool ParseSteps(const std::string& text, int* steps) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *steps = value;
  return true;
}

// The artificial ant on a trail.
class AntProblem : public Problem {
 public:
  AntProblem() {
    Name = "santa-fe-ant";
    Summary =
        "the artificial ant on the Santa Fe trail (89 pellets, 400 steps)";
    Type = ValueType::Unsigned32;
    Order = FitnessOrder::HigherIsBetter;
    MeasureNote = "fitness: the pellets eaten";
    Parameters = {
        {"steps", std::to_string(DefaultAntSteps),
         "the time steps the ant has (MOVE, LEFT and RIGHT take one each)"},
        {"trail", "", "a trail file (default: the installed Santa Fe trail)",
         true},
    };
    const std::vector<AntOp> functions = {AntOp::IfFoodAhead, AntOp::Progn2,
                                          AntOp::Progn3};
    const std::vector<AntOp> terminals = {AntOp::Move, AntOp::Left,
                                          AntOp::Right};
    for (const std::vector<AntOp>* list : {&functions, &terminals}) {
      for (const AntOp op : *list) {
        for (const AntPrimitive& p : AntPrimitives()) {
          if (p.Op != op) continue;
          (list == &functions ? Functions : Terminals)
              .push_back({p.Name, p.Name, static_cast<std::uint32_t>(p.Arity),
                          Notation::Call});
          ops_.push_back(op);
        }
      }
    }
    AllowADFs("0", true);
  }

  std::string SetUp(const ProblemSettings& settings) override {
    if (!ParseSteps(settings.at("steps"), &steps_)) {
      return "steps: expected a whole number from 0 to 999999999, found '" +
             settings.at("steps") + "'";
    }
    const std::string& given = settings.at("trail");
    const std::string path = given.empty() ? InstalledTrailPath() : given;
    std::string text;
    std::string refusal = ReadRegularFile(path, text);
    if (refusal.empty()) refusal = ParseTrail(text, path, &trail_);
    if (!refusal.empty()) return "trail: " + refusal;
    SuccessFitness = static_cast<double>(trail_.Food);
    IdealFitness = SuccessFitness;
    Summary = "the artificial ant on " +
              (given.empty() ? std::string("the Santa Fe trail") : given) +
              " (" + std::to_string(trail_.Food) + " pellets, " +
              std::to_string(steps_) + " steps)";
    return "";
  }

  std::uint64_t CaseCount() const override { return 1; }

  bool MeasuresConcurrently() const override { return true; }

  double Measure(const Gene& root, std::uint32_t) override {
    return static_cast<double>(
        RunAnt(Compile(root), trail_, steps_, false).Eaten);
  }

  Explanation Explain(const Gene& root, std::uint32_t) override {
    const AntRun run = RunAnt(Compile(root), trail_, steps_, true);
    Explanation explained;
    explained.Fitness = static_cast<double>(run.Eaten);
    explained.Hits = run.Eaten;
    explained.Note =
        MeasureNote + ": " + std::to_string(run.Eaten) + " of " +
        std::to_string(trail_.Food) + " in " + std::to_string(run.StepsUsed) +
        " of " + std::to_string(steps_) +
        " steps; the path ('X' eaten, 'o' visited):\n" + DrawPath(trail_, run);
    explained.Note.pop_back();
    return explained;
  }

 private:
  // Into the program of the calling thread.
  const std::vector<AntOp>& Compile(const Gene& root) {
    std::vector<AntOp>& program = programs_[WorkerIndex()];
    program.clear();
    std::vector<const Gene*> trees;
    if (ADFs > 0) trees = TreesOf(root);
    Emit(root, 0, trees, program);
    return program;
  }

  // In prefix order; a node whose arguments do not match its arity, or
  // that the problem does not know, does nothing. A call of an ADF that
  // tree `tree` may call runs the ADF's body (of `trees`) in its place.
  void Emit(const Gene& node, std::uint32_t tree,
            const std::vector<const Gene*>& trees,
            std::vector<AntOp>& program) const {
    const std::uint32_t label = node.Value;
    const std::uint32_t called = CalledADF(label);
    if (called < ADFs && (tree == 0 || called + 1 < tree) &&
        !node.IsFunction()) {
      Emit(*trees[called + 1], called + 1, trees, program);
      return;
    }
    if (label < 1 || label > ops_.size()) {
      program.push_back(AntOp::Nothing);
      return;
    }
    const AntOp op = ops_[label - 1];
    if (node.Arity() != static_cast<std::uint32_t>(AntArity(op))) {
      program.push_back(AntOp::Nothing);
      return;
    }
    program.push_back(op);
    for (const Gene& a : node.Arguments()) Emit(a, tree, trees, program);
  }

  std::vector<AntOp> ops_;  // by label: the functions, then the terminals
  Trail trail_;
  int steps_ = DefaultAntSteps;
  std::vector<std::vector<AntOp>> programs_ =
      std::vector<std::vector<AntOp>>(MaxThreads);  // by WorkerIndex
};

}  // namespace

std::string InstalledTrailPath() {
  const std::string file = "santafe-trail.txt";
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside =
        program.parent_path().parent_path() / "share" / "kelvra" / file;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
  }
  const std::filesystem::path installed =
      std::filesystem::path(GP_INSTALL_DATA_DIR) / file;
  if (std::filesystem::is_regular_file(installed, error)) return installed;
  return (std::filesystem::path(GP_SOURCE_DATA_DIR) / file).string();
}

void RegisterBenchmarkProblems() {
  for (const RegressionDefinition& definition : RegressionProblems()) {
    RegisterProblem(definition.Name, [&definition] {
      return std::make_unique<ClassicRegression>(definition);
    });
  }
  for (const BoolDefinition& definition : BooleanProblems()) {
    RegisterProblem(definition.Name, [&definition] {
      return std::make_unique<BooleanProblem>(definition);
    });
  }
  RegisterProblem("santa-fe-ant",
                  [] { return std::make_unique<AntProblem>(); });
  RegisterProblem("data", [] { return std::make_unique<DataProblem>(); });
}

}  // namespace benchmarks
