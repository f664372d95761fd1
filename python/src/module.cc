// The compiled part of the Python package kelvra: the run of `kelvra run`
// and the statistics of `kelvra stats`, through kelvra's research library
// (the command line is the kelvra program's alone), the problem registry,
// and programs read in the prefix form of a problem. The package's Python
// code (kelvra/__init__.py) builds the documented interface on these.
//
// The kernel's state is process-wide, so one call at a time touches it:
// every call below takes KernelLock with the interpreter's lock released,
// so that other Python threads go on meanwhile. A failure that would end a
// kelvra process (FatalError, CommandError) becomes a Python exception
// instead, and the next run starts from a reset kernel as any run does.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/parallel.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "kernel/version.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "python/src/table_problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/folder_stats.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/formula.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/research_run.h"

namespace py = pybind11;

namespace {

std::mutex KernelMutex;

// Holds the kernel for one call, with the interpreter's lock released while
// it waits and works.
class KernelLock {
 public:
  KernelLock() : lock_(KernelMutex) {}

 private:
  py::gil_scoped_release released_;
  std::lock_guard<std::mutex> lock_;
};

// What FatalError throws here in place of ending the process.
class KernelFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void ThrowFatal(const char* message) {
  std::string text = message;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  throw KernelFailure(text.empty() ? "the run failed" : text);
}

// A failure to hand to Python once the kernel is let go.
struct Failure {
  enum Kind { None, BadInput, BadFile, Stopped } What = None;
  std::string Message;
  int Signal = 0;
};

// The Python exceptions the package raises; set up at import.
PyObject* StoppedError = nullptr;

// Raises `failure` as a Python exception (nothing for None).
void Raise(const Failure& failure) {
  switch (failure.What) {
    case Failure::BadInput:
      throw py::value_error(failure.Message);
    case Failure::BadFile:
      PyErr_SetString(PyExc_OSError, failure.Message.c_str());
      throw py::error_already_set();
    case Failure::Stopped: {
      py::object error = py::reinterpret_borrow<py::object>(StoppedError)(
          failure.Message, failure.Signal);
      PyErr_SetObject(StoppedError, error.ptr());
      throw py::error_already_set();
    }
    case Failure::None:
      break;
  }
}

// A problem's refusal: a file it cannot read is the file's failure, any
// other the settings'.
Failure Refusal(const std::string& message) {
  const bool file = message.find("cannot open") != std::string::npos ||
                    message.find("cannot read") != std::string::npos ||
                    message.find("No such file") != std::string::npos;
  return {file ? Failure::BadFile : Failure::BadInput, message, 0};
}

// One run of `kelvra run` of the problem `problem` (empty: the default)
// with the settings `problemSets`, its files in `folder`, evaluating on
// `threads` threads. `table` hands the "table" problem its cases. With
// `stopOnTarget`, the run ends `stopAfterTarget` generations after the first
// that reaches the target (as --stop-after-target). Returns the
// summary line that kelvra run writes on standard output. Raises ValueError for
// parameters that cannot be run, OSError when a file cannot be read or written,
// and kelvra._kelvra.Stopped (with the signal's number) when SIGINT or SIGTERM
// stopped it at a birth.
std::string RunOnce(std::int32_t population, std::int32_t generations,
                    const std::string& name, const std::string& folder,
                    std::uint32_t seed, const std::vector<std::string>& sets,
                    const std::string& ini, std::optional<double> target,
                    bool stopOnTarget, std::int64_t checkpointEvery,
                    const std::string& problem,
                    const std::vector<std::string>& problemSets,
                    std::optional<py::array_t<double>> tableX,
                    std::optional<py::array_t<double>> tableY,
                    const std::vector<std::string>& breeds, unsigned threads,
                    std::int64_t stopAfterTarget) {
  std::vector<CaseProblem<ValueType::Real>::Case> table;
  if (tableX && tableY) {
    const auto x = tableX->unchecked<2>();
    const auto y = tableY->unchecked<1>();
    table.resize(static_cast<std::size_t>(x.shape(0)));
    for (py::ssize_t i = 0; i < x.shape(0); ++i) {
      auto& row = table[static_cast<std::size_t>(i)];
      for (py::ssize_t k = 0; k < x.shape(1); ++k)
        row.Inputs.push_back(x(i, k));
      row.Target = y(i);
    }
  }
  std::string summary;
  Failure failure;
  {
    KernelLock lock;
    kelvra::RunSettings settings;
    settings.Population = population;
    settings.Generations = generations;
    settings.Name = name;
    settings.Folder = folder;
    settings.Seed = seed;
    settings.StopOnTarget = stopOnTarget;
    if (stopOnTarget) settings.StopAfterTarget = stopAfterTarget;
    settings.CheckpointEvery = checkpointEvery;
    if (!ini.empty()) settings.Inputs.push_back({ini, "given as ini="});
    std::optional<GPVariables> parameters;
    kelvra_python::HandOverTable(std::move(table));
    try {
      settings.Breeding = kelvra::ResolveBreeding(
          static_cast<std::uint32_t>(population), breeds);
      kelvra::UseChosenProblem({problem, problemSets});
      settings.Target = target ? *target : SuccessFitness();
      parameters = kelvra::ResolveParameters(population, generations, ini, sets,
                                             /*notice=*/nullptr,
                                             /*localFile=*/false);
      settings.Breeding = kelvra::ResolveBreeding(
          static_cast<std::uint32_t>(population), breeds);
    } catch (const kelvra::UsageError& e) {
      failure = {Failure::BadInput, e.what(), 0};
    } catch (const kelvra::CommandError& e) {
      failure = Refusal(e.what());
    }
    kelvra_python::HandOverTable({});
    if (parameters) {
      SetThreads(threads);
      try {
        kelvra::ResearchRun run(settings, *parameters);
        run.Open();
        while (run.Step()) {
        }
        run.Finish();
        summary = run.Summary();
      } catch (const kelvra::CommandError& e) {
        const int signal = e.status() > 128 ? e.status() - 128 : 0;
        failure = {signal != 0 ? Failure::Stopped : Failure::BadFile, e.what(),
                   signal};
      } catch (const KernelFailure& e) {
        // Write failures end a run this way; anything else is the run
        // refusing its input (too few distinct programs, say).
        const std::string message = e.what();
        failure = {message.find("writing") != std::string::npos
                       ? Failure::BadFile
                       : Failure::BadInput,
                   message, 0};
      }
      SetThreads(1);
    }
  }
  Raise(failure);
  return summary;
}

// The statistics of `kelvra stats` of the records under `folder`, with the
// target `target` (none: each record's own) at probability `z`: the summary
// as JSON (`kelvra stats --json`), the per-generation table as CSV (--csv),
// the readable table it prints, and the messages about records left out.
// Raises RuntimeError with kelvra's message when it refuses the folder.
py::tuple Statistics(const std::string& folder, std::optional<double> target,
                     double z) {
  std::string json, csv, text, failure;
  std::vector<std::string> leftOut;
  {
    KernelLock lock;
    kelvra::FolderQuery query;
    query.Folder = folder;
    query.Target = target;
    query.Z = z;
    try {
      const kelvra::FolderStatistics found = kelvra::StatisticsOfFolder(
          query,
          [&](const std::string& message) { leftOut.push_back(message); });
      json = kelvra::StatisticsJson(found.Stats);
      std::ostringstream table, printed;
      kelvra::WriteStatisticsCsv(table, found.Stats);
      kelvra::PrintFolderStatistics(printed, found);
      csv = table.str();
      text = printed.str();
    } catch (const kelvra::CommandError& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
  return py::make_tuple(json, csv, text, leftOut);
}

// A problem set up from the registry, shared by the programs read in it.
struct ProblemInstance {
  std::unique_ptr<Problem> Instance;
  std::string Name;
  ProblemSettings Settings;
};

std::shared_ptr<ProblemInstance> SetUpInstance(
    const std::string& name, const std::vector<std::string>& sets) {
  auto made = std::make_shared<ProblemInstance>();
  std::string error;
  {
    KernelLock lock;
    made->Name = name.empty() ? DefaultProblemName() : name;
    made->Instance = SetUpProblem(made->Name, sets, error, &made->Settings);
  }
  if (made->Instance == nullptr) Raise(Refusal(error));
  return made;
}

// Makes `problem` the one in use and sets it up while it lives, for
// programs of `adfs` ADFs; then releases its sets and puts back the problem
// in use before.
// REQUIRES: the kernel is held, and the problem allows `adfs` ADFs.
class ProblemInUse {
 public:
  explicit ProblemInUse(Problem& problem, std::uint32_t adfs = 0)
      : previous_(ActiveProblem()), trees_(TreesPerGP) {
    UseProblem(&problem);
    TreesPerGP = adfs + 1;
    Initialise();
  }
  ~ProblemInUse() {
    ResetProblemState();
    UseProblem(previous_);
    TreesPerGP = trees_;
  }
  ProblemInUse(const ProblemInUse&) = delete;
  ProblemInUse& operator=(const ProblemInUse&) = delete;

 private:
  Problem* previous_;
  std::uint32_t trees_;
};

// A program of a problem, read from its prefix form.
class Tree {
 public:
  static Tree Parse(const std::string& text, const std::string& problem,
                    const std::vector<std::string>& sets,
                    std::optional<std::pair<double, double>> scale) {
    Tree tree;
    if (scale) tree.scale_ = LinearScale{scale->first, scale->second};
    tree.problem_ = SetUpInstance(problem, sets);
    std::string failure;
    // A program with ADFs names its branches: result, ADF0, ...
    const std::uint32_t branches = kelvra::BranchesNamed(text);
    tree.adfs_ = branches > 0 ? branches - 1 : 0;
    {
      KernelLock lock;
      failure = tree.problem_->Instance->UseADFs(tree.adfs_);
    }
    if (!failure.empty()) throw py::value_error(failure);
    {
      KernelLock lock;
      ProblemInUse use(*tree.problem_->Instance, tree.adfs_);
      try {
        // The root, sharing the ownership of the tree's node array.
        const auto nodes = std::make_shared<OwnedTree>(
            kelvra::ParsePrefix(text, kelvra::Primitives::OfProblem()));
        tree.root_ = std::shared_ptr<Gene>(nodes, &**nodes);
      } catch (const kelvra::ProgramError& e) {
        failure = "column " + std::to_string(e.column()) + ": " + e.what();
      }
    }
    if (!failure.empty()) throw py::value_error(failure);
    return tree;
  }

  std::string ProblemName() const { return problem_->Name; }
  std::vector<std::pair<std::string, std::string>> ProblemSettingsOf() const {
    return {problem_->Settings.begin(), problem_->Settings.end()};
  }
  std::string ValueType() const {
    return ValueTypeName(problem_->Instance->Type);
  }
  std::vector<std::string> Variables() const {
    std::vector<std::string> names;
    for (const Primitive& terminal : problem_->Instance->Terminals) {
      names.push_back(terminal.Token);
    }
    return names;
  }

  std::string Prefix() const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return kelvra::PrefixForm(*root_);
  }
  std::string Infix() const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return scale_ ? kelvra::ScaledFormula(*root_, *scale_)
                  : kelvra::InfixForm(*root_);
  }
  // The scale a + b * output the program was given, as (a, b), or None.
  std::optional<std::pair<double, double>> Scale() const {
    if (!scale_) return std::nullopt;
    return std::make_pair(scale_->A, scale_->B);
  }
  // The formula of kelvra show --format formula, sympy or latex.
  std::string Formula(const std::string& style) const {
    if (style != "formula" && style != "sympy" && style != "latex") {
      throw py::value_error("style must be formula, sympy or latex, not '" +
                            style + "'");
    }
    KernelLock lock;
    ProblemInUse use(*problem_->Instance);
    if (style != "formula" && !kelvra::FormulasAreReal()) {
      throw py::value_error("the problem " + problem_->Name +
                            " does not have real values; sympy and latex are "
                            "for real-valued problems");
    }
    const kelvra::FormulaStyle chosen =
        style == "formula" ? kelvra::FormulaStyle::Readable
        : style == "sympy" ? kelvra::FormulaStyle::Sympy
                           : kelvra::FormulaStyle::Latex;
    if (!scale_) return kelvra::FormulaForm(*root_, chosen);
    // A scale the program was given is its own, as in Evaluate.
    auto* real =
        dynamic_cast<CaseProblem<ValueType::Real>*>(problem_->Instance.get());
    const bool scaled = real != nullptr && real->LinearScaling;
    if (scaled) real->LinearScaling = false;
    std::string formula = kelvra::FormulaForm(*root_, chosen, scale_);
    if (scaled) real->LinearScaling = true;
    return formula;
  }
  std::uint32_t Length() const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return kelvra::TreeLength(*root_);
  }
  std::uint32_t Depth() const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return kelvra::TreeDepth(*root_);
  }
  double Fitness(std::uint32_t evaluations) const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return kelvra::FitnessOf(*root_, evaluations);
  }
  std::string Dot(const std::string& name) const {
    KernelLock lock;
    ProblemInUse use(*problem_->Instance, adfs_);
    return kelvra::DotForm(*root_, kelvra::Primitives::OfProblem(), name);
  }

  // The program's value for each row of `inputs`, a column per variable.
  py::array_t<double> Evaluate(
      const py::array_t<double, py::array::c_style | py::array::forcecast>&
          inputs) const {
    if (inputs.ndim() != 2) {
      throw py::value_error("X must be a 2-D array, a column per variable");
    }
    const std::size_t rows = static_cast<std::size_t>(inputs.shape(0));
    const std::size_t columns = static_cast<std::size_t>(inputs.shape(1));
    Problem& problem = *problem_->Instance;
    std::vector<double> outputs;
    bool measured = false;
    {
      KernelLock lock;
      measured = problem.Outputs(*root_, {}, outputs);
    }
    if (!measured) {
      throw py::value_error("the problem " + problem_->Name +
                            " is not measured on cases of inputs; its "
                            "programs cannot be evaluated on X");
    }
    if (columns != problem.Terminals.size()) {
      std::string names;
      for (const std::string& name : Variables()) {
        names += (names.empty() ? "" : ", ") + name;
      }
      throw py::value_error("X must have a column per variable (" + names +
                            "), found " + std::to_string(columns));
    }
    std::vector<std::vector<double>> values(rows);
    const double* data = inputs.data();
    for (std::size_t i = 0; i < rows; ++i) {
      values[i].assign(data + i * columns, data + (i + 1) * columns);
      if (problem.Type != ValueType::Unsigned32) continue;
      for (double v : values[i]) {
        if (!(v >= 0 && v <= 4294967295.0 && v == std::floor(v))) {
          throw py::value_error(
              "X must hold whole numbers from 0 to 4294967295 for a problem "
              "of uint32 values");
        }
      }
    }
    if (rows > 0) {
      KernelLock lock;
      ProblemInUse use(problem, adfs_);
      // A scale the program was given is its own: the problem's, fitted on
      // whatever cases it holds, stays out.
      auto* real = dynamic_cast<CaseProblem<ValueType::Real>*>(&problem);
      const bool scaled = real != nullptr && real->LinearScaling;
      if (scale_ && scaled) real->LinearScaling = false;
      problem.Outputs(*root_, values, outputs);
      if (scale_ && scaled) real->LinearScaling = true;
      if (scale_) {
        for (double& output : outputs) {
          output = Saturated(scale_->A + scale_->B * output);
        }
      }
    }
    py::array_t<double> result(static_cast<py::ssize_t>(rows));
    std::copy(outputs.begin(), outputs.end(), result.mutable_data());
    return result;
  }

 private:
  std::shared_ptr<ProblemInstance> problem_;
  std::shared_ptr<Gene> root_;
  std::optional<LinearScale> scale_;
  std::uint32_t adfs_ = 0;  // the program's trees after tree 0
};

// The prefix form of `text`, a program of the problem table set up with
// `sets` on the cases `tableX`, `tableY`, with its constants tuned and
// written back: the form a Baldwinian run measured it in, which needs no
// cases to be evaluated again.
std::string TunedProgram(const std::string& text,
                         const std::vector<std::string>& sets,
                         const py::array_t<double>& tableX,
                         const py::array_t<double>& tableY) {
  std::vector<CaseProblem<ValueType::Real>::Case> table;
  const auto x = tableX.unchecked<2>();
  const auto y = tableY.unchecked<1>();
  table.resize(static_cast<std::size_t>(x.shape(0)));
  for (py::ssize_t i = 0; i < x.shape(0); ++i) {
    auto& row = table[static_cast<std::size_t>(i)];
    for (py::ssize_t k = 0; k < x.shape(1); ++k) row.Inputs.push_back(x(i, k));
    row.Target = y(i);
  }
  std::vector<std::string> written;
  for (const std::string& set : sets) {
    if (set.rfind("tune-write=", 0) != 0) written.push_back(set);
  }
  written.push_back("tune-write=lamarckian");
  std::shared_ptr<ProblemInstance> instance;
  {
    KernelLock lock;
    kelvra_python::HandOverTable(std::move(table));
  }
  try {
    instance = SetUpInstance(kelvra_python::TableProblemName, written);
  } catch (...) {
    KernelLock lock;
    kelvra_python::HandOverTable({});
    throw;
  }
  KernelLock lock;
  kelvra_python::HandOverTable({});
  ProblemInUse use(*instance->Instance);
  std::string failure;
  try {
    OwnedTree tree = kelvra::ParsePrefix(text, kelvra::Primitives::OfProblem());
    instance->Instance->Improve(*tree);
    return kelvra::PrefixForm(*tree);
  } catch (const kelvra::ProgramError& e) {
    failure = "column " + std::to_string(e.column()) + ": " + e.what();
  }
  throw py::value_error(failure);
}

// The registry, a dict per problem: name, summary, value type, order,
// cases and test cases (None where the defaults cannot be set up), success
// and the parameters with their defaults.
py::list Problems() {
  struct Row {
    std::string Name, Summary, Type, Order, Parameters;
    std::optional<std::uint64_t> Cases, TestCases;
    double Success = 0;
  };
  std::vector<Row> rows;
  {
    KernelLock lock;
    for (const std::string& name : ProblemNames()) {
      std::string error;
      std::unique_ptr<Problem> problem = SetUpProblem(name, {}, error);
      const bool setUp = problem != nullptr;
      if (!setUp) problem = MakeProblem(name);
      Row row;
      row.Name = name;
      row.Summary = problem->Summary;
      row.Type = ValueTypeName(problem->Type);
      row.Order =
          problem->Order == FitnessOrder::LowerIsBetter ? "lower" : "higher";
      if (setUp) {
        row.Cases = problem->CaseCount();
        row.TestCases = problem->TestCaseCount();
      }
      row.Success = problem->SuccessFitness;
      for (const ProblemParameter& parameter : problem->Parameters) {
        row.Parameters += (row.Parameters.empty() ? "" : ", ") + parameter.Key +
                          "=" + parameter.Default;
      }
      rows.push_back(row);
    }
  }
  py::list list;
  for (const Row& row : rows) {
    py::dict entry;
    entry["name"] = row.Name;
    entry["summary"] = row.Summary;
    entry["value_type"] = row.Type;
    entry["better"] = row.Order;
    entry["cases"] = row.Cases ? py::object(py::int_(*row.Cases)) : py::none();
    entry["test_cases"] =
        row.TestCases ? py::object(py::int_(*row.TestCases)) : py::none();
    entry["success"] = row.Success;
    entry["parameters"] = row.Parameters;
    list.append(entry);
  }
  return list;
}

}  // namespace

PYBIND11_MODULE(_kelvra, m) {
  m.doc() = "The compiled part of kelvra; use the package kelvra instead.";
  SetFatalHandler(ThrowFatal);
  // The problems of the kelvra program, in its order, then the table.
  RegisterBuiltInProblems();
  benchmarks::RegisterBenchmarkProblems();
  kelvra_python::RegisterTableProblem();
  // A run stopped by a signal; the package turns it into KeyboardInterrupt.
  StoppedError =
      PyErr_NewException("kelvra._kelvra.Stopped", PyExc_RuntimeError, nullptr);
  m.add_object("Stopped", py::handle(StoppedError));
  m.attr("version") = KelvraVersion;
  m.attr("largest_run_count") = LargestRunCount;
  m.attr("table_problem") = kelvra_python::TableProblemName;
  m.def(
      "default_problem", []() { return DefaultProblemName(); },
      "The name of the default problem.");
  m.def("problems", &Problems, "The registry, a dict per problem.");
  m.def("tuned_program", &TunedProgram, py::arg("text"), py::arg("sets"),
        py::arg("table_x"), py::arg("table_y"),
        "The prefix form of a program of table with its constants tuned "
        "on the cases and written back.");
  m.def("run", &RunOnce, py::arg("population"), py::arg("generations"),
        py::arg("name"), py::arg("folder"), py::arg("seed"), py::arg("sets"),
        py::arg("ini"), py::arg("target"), py::arg("stop_on_target"),
        py::arg("checkpoint_every"), py::arg("problem"),
        py::arg("problem_sets"), py::arg("table_x") = py::none(),
        py::arg("table_y") = py::none(),
        py::arg("breeds") = std::vector<std::string>{}, py::arg("threads") = 1u,
        py::arg("stop_after_target") = 0,
        "Carries out `kelvra run` with its files in `folder` (`breeds` as "
        "its --breed KEY=VALUE words); returns its summary line.");
  m.def("stats", &Statistics, py::arg("folder"), py::arg("target"),
        py::arg("z"),
        "Computes `kelvra stats` of the records under `folder`; returns "
        "(summary JSON, table CSV, printed table, messages left out).");
  py::class_<Tree>(m, "Tree", "A program of a problem.")
      .def_static("parse", &Tree::Parse, py::arg("text"), py::arg("problem"),
                  py::arg("sets"), py::arg("scale") = py::none())
      .def_property_readonly("scale", &Tree::Scale)
      .def_property_readonly("problem", &Tree::ProblemName)
      .def_property_readonly("problem_settings", &Tree::ProblemSettingsOf)
      .def_property_readonly("value_type", &Tree::ValueType)
      .def_property_readonly("variables", &Tree::Variables)
      .def_property_readonly("prefix", &Tree::Prefix)
      .def_property_readonly("infix", &Tree::Infix)
      .def("formula", &Tree::Formula, py::arg("style"))
      .def_property_readonly("length", &Tree::Length)
      .def_property_readonly("depth", &Tree::Depth)
      .def("fitness", &Tree::Fitness, py::arg("evaluations"))
      .def("dot", &Tree::Dot, py::arg("name"))
      .def("evaluate", &Tree::Evaluate, py::arg("inputs"));
}
