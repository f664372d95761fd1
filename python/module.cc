// The compiled part of the Python package kelvra: the run of `kelvra run`,
// the kelvra program itself (for `python3 -m kelvra` and the statistics) and
// programs read in the report's prefix form. The package's Python code
// (kelvra/__init__.py) builds the documented interface on these.
//
// The kernel's state is process-wide, so one call at a time touches it:
// every call below takes KernelLock with the interpreter's lock released,
// so that other Python threads go on meanwhile. A failure that would end a
// kelvra process (FatalError, CommandError) becomes a Python exception
// instead, and the next run starts from a reset kernel as any run does.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/problem.h"
#include "kernel/version.h"
#include "problem/problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/run_command.h"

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

// Sends what a call writes on std::cout to a string while it lives.
class CaptureOutput {
 public:
  explicit CaptureOutput(std::ostream& stream)
      : stream_(stream), previous_(stream.rdbuf(text_.rdbuf())) {}
  ~CaptureOutput() { stream_.rdbuf(previous_); }
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* previous_;
};

// The Python exceptions the package raises; set up at import.
PyObject* StoppedError = nullptr;

// One run of `kelvra run`, its files in `folder`. Returns the summary line
// that kelvra run writes on standard output. Raises ValueError for
// parameters that cannot be run, OSError when a file cannot be written, and
// kelvra.Stopped (with the signal's number) when SIGINT or SIGTERM stopped
// it at a birth.
std::string RunOnce(std::int32_t population, std::int32_t generations,
                    const std::string& name, const std::string& folder,
                    std::uint32_t seed, const std::vector<std::string>& sets,
                    const std::string& ini, std::optional<double> target,
                    bool stopOnTarget, std::int64_t checkpointEvery) {
  std::string summary;
  std::string failure;
  enum { None, BadInput, BadFile, Stopped } kind = None;
  int signal = 0;
  {
    KernelLock lock;
    kelvra::RunSettings settings;
    settings.Population = population;
    settings.Generations = generations;
    settings.Name = name;
    settings.Folder = folder;
    settings.Seed = seed;
    settings.Target = target ? *target : SuccessFitness();
    settings.StopOnTarget = stopOnTarget;
    settings.CheckpointEvery = checkpointEvery;
    std::optional<GPVariables> parameters;
    try {
      parameters = kelvra::ResolveParameters(population, generations, ini, sets,
                                             /*localFile=*/false);
    } catch (const kelvra::CommandError& e) {
      failure = e.what();
      kind = BadInput;
    }
    if (parameters) {
      CaptureOutput output(std::cout);
      try {
        kelvra::ExecuteRun(settings, *parameters);
      } catch (const kelvra::CommandError& e) {
        failure = e.what();
        signal = e.status() > 128 ? e.status() - 128 : 0;
        kind = signal != 0 ? Stopped : BadFile;
      } catch (const KernelFailure& e) {
        // Write failures end a run this way; anything else is the run
        // refusing its input (too few distinct programs, say).
        failure = e.what();
        kind =
            failure.find("writing") != std::string::npos ? BadFile : BadInput;
      }
      summary = output.Text();
    }
  }
  switch (kind) {
    case BadInput:
      throw py::value_error(failure);
    case BadFile:
      PyErr_SetString(PyExc_OSError, failure.c_str());
      throw py::error_already_set();
    case Stopped: {
      py::object error =
          py::reinterpret_borrow<py::object>(StoppedError)(failure, signal);
      PyErr_SetObject(StoppedError, error.ptr());
      throw py::error_already_set();
    }
    case None:
      break;
  }
  while (!summary.empty() && summary.back() == '\n') summary.pop_back();
  return summary;
}

// The kelvra program with the arguments `args` (its name first), its output
// and messages captured. Returns the exit status, standard output and
// standard error.
py::tuple KelvraProgram(std::vector<std::string> args) {
  int status = 0;
  std::string out;
  std::string err;
  {
    KernelLock lock;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    CaptureOutput output(std::cout);
    CaptureOutput errors(std::cerr);
    try {
      status = kelvra::KelvraMain(static_cast<int>(args.size()), argv.data());
    } catch (const KernelFailure& e) {
      std::cerr << "kelvra: " << e.what() << "\n";
      status = 1;
    }
    // The program installs its own fatal handler, which ends the process.
    SetFatalHandler(ThrowFatal);
    out = output.Text();
    err = errors.Text();
  }
  return py::make_tuple(status, py::bytes(out), py::bytes(err));
}

// The kelvra program as a process of its own runs it: its output goes where
// the process's goes. Returns the exit status.
int KelvraMainHere(std::vector<std::string> args) {
  KernelLock lock;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status =
      kelvra::KelvraMain(static_cast<int>(args.size()), argv.data());
  std::cout.flush();
  return status;
}

// A program of the built-in problem, read from its prefix form.
class Tree {
 public:
  static Tree Parse(const std::string& text) {
    std::string failure;
    Tree tree;
    {
      KernelLock lock;
      try {
        // Nodes come from the kernel's free list, so they go back to it
        // under the lock too.
        tree.root_ = std::shared_ptr<Gene>(
            kelvra::ParsePrefix(text, kelvra::Primitives::OfProblem())
                .release(),
            [](Gene* root) {
              KernelLock held;
              delete root;
            });
      } catch (const kelvra::ProgramError& e) {
        failure = "column " + std::to_string(e.column()) + ": " + e.what();
      }
    }
    if (!failure.empty()) throw py::value_error(failure);
    return tree;
  }

  std::string Prefix() const {
    KernelLock lock;
    kelvra::Primitives::OfProblem();
    return kelvra::PrefixForm(*root_);
  }
  std::string Infix() const {
    KernelLock lock;
    return kelvra::InfixForm(*root_);
  }
  std::uint32_t Length() const {
    KernelLock lock;
    return kelvra::TreeLength(*root_);
  }
  std::uint32_t Depth() const {
    KernelLock lock;
    return kelvra::TreeDepth(*root_);
  }
  std::uint32_t Fitness() const {
    KernelLock lock;
    kelvra::Primitives::OfProblem();
    return kelvra::FitnessOf(*root_);
  }
  std::string Dot(const std::string& name) const {
    KernelLock lock;
    return kelvra::DotForm(*root_, kelvra::Primitives::OfProblem(), name);
  }

  // The program's value for each x of `inputs`.
  py::array_t<std::uint32_t> Evaluate(
      const py::array_t<std::uint32_t,
                        py::array::c_style | py::array::forcecast>& inputs)
      const {
    const std::size_t count = static_cast<std::size_t>(inputs.size());
    std::vector<std::uint32_t> x(inputs.data(), inputs.data() + count);
    std::vector<std::uint32_t> outputs(count);
    {
      KernelLock lock;
      kelvra::Primitives::OfProblem();  // sets up the evaluator
      for (std::size_t i = 0; i < count; ++i) {
        CurrentX = x[i];
        outputs[i] = EvaluateHook(*root_);
      }
    }
    py::array_t<std::uint32_t> result(static_cast<py::ssize_t>(count));
    std::copy(outputs.begin(), outputs.end(), result.mutable_data());
    return result;
  }

 private:
  std::shared_ptr<Gene> root_;
};

}  // namespace

PYBIND11_MODULE(_kelvra, m) {
  m.doc() = "The compiled part of kelvra; use the package kelvra instead.";
  SetFatalHandler(ThrowFatal);
  // A run stopped by a signal; the package turns it into KeyboardInterrupt.
  StoppedError =
      PyErr_NewException("kelvra._kelvra.Stopped", PyExc_RuntimeError, nullptr);
  m.add_object("Stopped", py::handle(StoppedError));
  m.attr("version") = KelvraVersion;
  m.def(
      "success_fitness",
      []() {
        KernelLock lock;
        return static_cast<double>(SuccessFitness());
      },
      "The fitness that counts as solving the built-in problem.");
  m.def("run", &RunOnce, py::arg("population"), py::arg("generations"),
        py::arg("name"), py::arg("folder"), py::arg("seed"), py::arg("sets"),
        py::arg("ini"), py::arg("target"), py::arg("stop_on_target"),
        py::arg("checkpoint_every"),
        "Carries out `kelvra run` with its files in `folder`; returns its "
        "summary line.");
  m.def("kelvra_capture", &KelvraProgram, py::arg("args"),
        "Runs the kelvra program in this process; returns (status, stdout, "
        "stderr).");
  m.def("kelvra_main", &KelvraMainHere, py::arg("args"),
        "Runs the kelvra program in this process, its output on this "
        "process's; returns the exit status.");
  py::class_<Tree>(m, "Tree", "A program of the built-in problem.")
      .def_static("parse", &Tree::Parse, py::arg("text"))
      .def_property_readonly("prefix", &Tree::Prefix)
      .def_property_readonly("infix", &Tree::Infix)
      .def_property_readonly("length", &Tree::Length)
      .def_property_readonly("depth", &Tree::Depth)
      .def_property_readonly("fitness", &Tree::Fitness)
      .def("dot", &Tree::Dot, py::arg("name"))
      .def("evaluate", &Tree::Evaluate, py::arg("inputs"));
}
