"""Kelvra from Python: seeded genetic programming runs as pandas tables.

A run here is the run of ``kelvra run``: the same seed and parameters give
the same files, byte for byte, and the same history and record, read back
as a DataFrame and a dict::

    import kelvra
    result = kelvra.run(population=500, generations=51, seed=7)
    result.history            # NAME.csv, one row per generation
    result.record["best"]     # NAME.json
    result.best.infix         # the best program as a formula

Runs release the interpreter's lock while they work; only one run at a
time uses the kernel in one process (another waits for it). Ctrl-C stops a
run at the next birth and raises KeyboardInterrupt, its files as
``kelvra run`` leaves them. Bad parameters raise ValueError, files that
cannot be read or written OSError, each with the kernel's message.
"""

from __future__ import annotations

import io
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from typing import (TYPE_CHECKING, Any, Dict, Mapping, NoReturn, Optional,
                    Sequence, Union)

import numpy as np
import pandas as pd

from . import _kelvra

if TYPE_CHECKING:
    from .regressor import KelvraRegressor

__version__: str = _kelvra.version

__all__ = [
    "KelvraRegressor",
    "problems",
    "Program",
    "Run",
    "Stats",
    "run",
    "batch",
    "stats",
]

PathLike = Union[str, "os.PathLike[str]"]

_LARGEST_SEED = 4294967295
_LARGEST_COUNT: int = _kelvra.largest_run_count


def _whole(what: str, value: Any, low: int, high: int) -> int:
    """`value` as an int from `low` to `high`, else ValueError or TypeError."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{what} must be a whole number, not {value!r}")
    if not low <= int(value) <= high:
        raise ValueError(
            f"{what} {int(value)} is not a whole number from {low} to {high}")
    return int(value)


def _settings(params: Optional[Mapping[str, Any]]) -> list:
    """The KEY=VALUE texts of ``kelvra run --set`` for `params`."""
    if params is None:
        return []
    if not isinstance(params, Mapping):
        raise TypeError(f"params must be a dict of gp.ini keys, not {params!r}")
    sets = []
    for key, value in params.items():
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
            raise ValueError(
                f"params: {key} must be a whole number, found {value!r}")
        sets.append(f"{key}={int(value)}")
    return sets


def _breeds(breed: Optional[Mapping[str, Any]]) -> list:
    """The KEY=VALUE words of ``kelvra run --breed`` for `breed`: a word as
    it is, a number as its shortest decimal (repr)."""
    if breed is None:
        return []
    if not isinstance(breed, Mapping):
        raise TypeError(
            f"breed must be a dict of --breed keys (docs/breeding.md), not "
            f"{breed!r}")
    words = []
    for key, value in breed.items():
        if isinstance(value, bool) or not isinstance(
                value, (str, int, float, np.integer, np.floating)):
            raise ValueError(
                f"breed: {key} must be a word or a number, found {value!r}")
        text = (value if isinstance(value, str) else
                repr(int(value)) if isinstance(value, (int, np.integer))
                else repr(float(value)))
        words.append(f"{key}={text}")
    return words


def _check_readable(path: Optional[PathLike]) -> str:
    """The parameter file's path, after checking that it can be read."""
    if path is None:
        return ""
    path = os.fspath(path)
    if os.path.isdir(path):
        raise IsADirectoryError(f"the parameter file '{path}' is a directory")
    with open(path, "rb"):
        pass
    return path


def problems() -> pd.DataFrame:
    """The problems a run can be given, a row each: its name, a one-line
    summary, its value type (uint32, real, boolean), which fitness is
    better (lower or higher), its numbers of training and test cases (None
    where its defaults do not make a problem, such as a data file to be
    named), the fitness that counts as a success, and its parameters with
    their defaults."""
    table = pd.DataFrame(_kelvra.problems(),
                         columns=["name", "summary", "value_type", "better",
                                  "cases", "test_cases", "success",
                                  "parameters"])
    return table.astype({"cases": "Int64", "test_cases": "Int64"})


def _text(what: str, value: Any) -> str:
    """`value`, a str that is Unicode text throughout (no lone surrogate),
    else TypeError or ValueError naming `what`."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {value!r}")
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise ValueError(
            f"{what}: column {e.start + 1}: {value[e.start]!r} is a lone "
            "surrogate, not a character") from None
    return value


def _problem_settings(problem_params: Optional[Mapping[str, Any]]) -> list:
    """The KEY=VALUE texts of ``kelvra run --problem-set`` for
    `problem_params` (a list or tuple value is joined with commas)."""
    if problem_params is None:
        return []
    if not isinstance(problem_params, Mapping):
        raise TypeError("problem_params must be a dict of the problem's "
                        f"parameters, not {problem_params!r}")
    sets = []
    for key, value in problem_params.items():
        if isinstance(value, (list, tuple)):
            value = ",".join(str(item) for item in value)
        elif isinstance(value, bool):
            value = int(value)
        sets.append(_text("problem_params", f"{key}={value}"))
    return sets


def _problem_name(problem: Optional[str]) -> str:
    if problem is None:
        return ""
    if not isinstance(problem, str):
        raise TypeError(f"problem must be a problem's name, not {problem!r}")
    return _text("problem", problem)


class Program:
    """A program of a problem: a tree of its functions and terminals.

    Read one with :meth:`Program.parse` from the prefix form the report and
    the records print (``"( + X ( * X X ) )"``, with or without the report's
    outer parentheses); a run's best is :attr:`Run.best`. Programs pickle
    as their text and their problem.
    """

    _TYPES = {"real": np.float64, "uint32": np.uint32, "boolean": np.bool_}

    def __init__(self, tree: "_kelvra.Tree") -> None:
        self._tree = tree

    @classmethod
    def parse(cls, text: str, problem: Optional[str] = None,
              problem_params: Optional[Mapping[str, Any]] = None,
              scale: Optional[Sequence[float]] = None) -> "Program":
        """Reads `text` in the prefix form of `problem` (default: the
        default problem) set up with `problem_params`; ValueError names the
        column where the text goes wrong, or what the problem refuses;
        TypeError a `text` that is not a str. `scale` (a, b) makes the
        program's output a + b * the tree's, as a run with linear scaling
        records it."""
        if scale is not None:
            a, b = (float(v) for v in scale)
            scale = (a, b)
        return cls(_kelvra.Tree.parse(_text("text", text),
                                      _problem_name(problem),
                                      _problem_settings(problem_params),
                                      scale))

    @property
    def scale(self) -> Optional[tuple]:
        """(a, b) where the output is a + b * the tree's, or None."""
        return self._tree.scale

    @property
    def problem(self) -> str:
        """The name of the program's problem."""
        return self._tree.problem

    @property
    def problem_params(self) -> Dict[str, str]:
        """Every parameter of the program's problem, with its value."""
        return dict(self._tree.problem_settings)

    @property
    def variables(self) -> list:
        """The problem's terminals other than constants: the columns of
        the X that :meth:`evaluate` takes, in order."""
        return list(self._tree.variables)

    @property
    def prefix(self) -> str:
        """The prefix form, as the report prints it."""
        return self._tree.prefix

    @property
    def infix(self) -> str:
        """The program as a formula with the fewest parentheses."""
        return self._tree.infix

    @property
    def formula(self) -> str:
        """The formula a person reads (``kelvra show --format formula``):
        the infix form with every variable-free subtree folded to its
        value and a negative constant in a sum written as a subtraction;
        the program itself is unchanged."""
        return self._tree.formula("formula")

    def sympy(self, protected: bool = True) -> Any:
        """The formula as a SymPy expression (SymPy must be installed),
        the variables as Symbols. The protected operators are the named
        functions of :func:`sympy_functions`: ``pdiv(a, b)`` (a / b, 1
        where b is 0) and ``rlog(a)`` (log |a|, 0 at 0). With `protected`
        False they are replaced by a / b and log(Abs(a)), which
        sympy.simplify can work on; the two agree wherever b is not 0 and
        a is not 0. ValueError for a problem whose values are not
        real."""
        import sympy
        functions = sympy_functions()
        names = {name: sympy.Symbol(name) for name in self.variables}
        expression = sympy.sympify(self._tree.formula("sympy"),
                                   locals={**names, **functions})
        if not protected:
            expression = expression.replace(
                functions["pdiv"], lambda a, b: a / b).replace(
                functions["rlog"], lambda a: sympy.log(sympy.Abs(a)))
        return expression

    def latex(self) -> str:
        """The formula in LaTeX (``kelvra show --format latex``), pdiv and
        rlog as operators of their names; no SymPy needed."""
        return self._tree.formula("latex")

    @property
    def length(self) -> int:
        """The number of nodes."""
        return self._tree.length

    @property
    def depth(self) -> int:
        """The depth, the root at depth 0."""
        return self._tree.depth

    def fitness(self, evaluations: int = 400) -> float:
        """The fitness the problem gives the program on its own training
        cases; `evaluations` is gp.ini's Evaluations, a budget some
        problems use."""
        return self._tree.fitness(_whole("evaluations", evaluations, 0,
                                         _LARGEST_SEED))

    def evaluate(self, X: Any) -> np.ndarray:
        """The program's output for each row of `X`, a 2-D array with a
        column per variable (:attr:`variables`): floats for a real-valued
        problem, unsigned 32-bit integers or Booleans for the others."""
        values = np.asarray(X)
        if values.ndim != 2:
            raise ValueError("X must be a 2-D array with a column per "
                             f"variable, found shape {values.shape}")
        if values.dtype.kind not in "biuf":
            raise ValueError("X must hold numbers, found "
                             f"{values.dtype}")
        outputs = self._tree.evaluate(values.astype(np.float64))
        return outputs.astype(self._TYPES[self._tree.value_type])

    def to_dot(self, name: str = "program") -> str:
        """The program as a Graphviz digraph, one node per tree node."""
        return self._tree.dot(name)

    def __reduce__(self):
        return (_parse_program, (self.prefix, self.problem,
                                 self.problem_params, self.scale))

    def __str__(self) -> str:
        return self.infix

    def __repr__(self) -> str:
        return f"Program.parse({self.prefix!r}, problem={self.problem!r})"


def sympy_functions() -> Dict[str, Any]:
    """The protected operators as the SymPy functions that
    :meth:`Program.sympy` writes them as: ``{"pdiv": pdiv, "rlog":
    rlog}``, each a ``sympy.Function`` of that name (SymPy must be
    installed). Hand them to ``sympy.sympify(text, locals=...)`` to read
    ``kelvra show --format sympy``'s text, or replace them with
    ``expression.replace(f["pdiv"], lambda a, b: a / b)``."""
    import sympy
    return {"pdiv": sympy.Function("pdiv"), "rlog": sympy.Function("rlog")}


def _parse_program(text: str, problem: str,
                   problem_params: Mapping[str, Any],
                   scale: Optional[Sequence[float]] = None) -> Program:
    return Program.parse(text, problem, problem_params, scale)


class Run:
    """What a run leaves: its history, its record, its best program and
    its files."""

    def __init__(self, folder: Optional[str], name: str, summary: str,
                 history: pd.DataFrame, record: Dict[str, Any]) -> None:
        #: The history NAME.csv: a row per generation.
        self.history = history
        #: The run record NAME.json as a dict.
        self.record = record
        #: The line ``kelvra run`` writes at the end.
        self.summary = summary
        #: The folder of the files, or None when none were kept.
        self.folder = folder
        #: The files' base name.
        self.name = name

    @property
    def best(self) -> Program:
        """The best program of the run, of the run's problem."""
        problem = self.record.get("problem", {})
        best = self.record["best"]
        scale = best.get("scale")
        return Program.parse(best["prefix"], problem.get("name"),
                             problem.get("parameters"),
                             None if scale is None else
                             (scale["a"], scale["b"]))

    @property
    def files(self) -> Dict[str, str]:
        """The paths of the report, best-trees, history and record files,
        when `out` named a folder."""
        if self.folder is None:
            return {}
        files = dict(self.record["files"])
        files["record"] = self.name + ".json"
        if os.path.exists(os.path.join(self.folder, self.name + ".ckpt")):
            files["checkpoint"] = self.name + ".ckpt"
        return {role: os.path.join(self.folder, name)
                for role, name in files.items()}

    def __repr__(self) -> str:
        return f"<kelvra.Run {self.summary}>"


def _read_run(folder: str, name: str) -> tuple:
    base = os.path.join(folder, name)
    history = pd.read_csv(base + ".csv")
    with open(base + ".json", encoding="utf-8") as text:
        record = json.load(text)
    return history, record


def run(problem: Optional[str] = None,
        population: int = 500,
        generations: int = 51,
        seed: Optional[int] = None,
        params: Optional[Mapping[str, int]] = None,
        problem_params: Optional[Mapping[str, Any]] = None,
        target: Optional[float] = None,
        stop_on_target: bool = False,
        checkpoint_every: Optional[int] = None,
        out: Optional[PathLike] = None,
        name: str = "run",
        ini: Optional[PathLike] = None,
        breed: Optional[Mapping[str, Any]] = None,
        n_jobs: Optional[int] = None,
        stop_after_target: Optional[int] = None) -> Run:
    """Carries out the run of ``kelvra run --seed SEED POPULATION
    GENERATIONS NAME``.

    `breed` holds ``--breed`` keys (docs/breeding.md) and their values, e.g.
    ``{"loop": "nsga2", "mutation": 0.1, "crossover": 0.9}``; the run's
    record then has ``breeding`` (and, for loop nsga2, ``front``).

    `params` holds gp.ini keys (CreationType, Evaluations, MaxFitness,
    MaxCreation, MaxCrossover, ADFs, Mutation) over the built-in defaults,
    or over the file `ini` when one is given (./gp.ini is never read).
    `seed` defaults to the clock's second, as ``kelvra run``. `target` is the
    fitness that counts as a success (the problem's own by default);
    `stop_on_target` ends the run at the first generation that reaches it,
    `stop_after_target` G (which implies it) G generations after that one,
    as ``--stop-after-target G``.
    With `checkpoint_every` N the checkpoint NAME.ckpt is written every N-th
    generation, for ``kelvra resume``. `n_jobs` is the number of threads
    the run evaluates on, as ``kelvra run --threads``: None or 1 for one, -1
    for every processor the process may run on, -2 for all but one, and so
    on; the files are the same for every value.

    The files NAME.dat, NAMEb.dat, NAME.csv and NAME.json go into the folder
    `out` (made when missing); without `out` they are written to a
    temporary folder and removed once read.

    `problem` names a problem of :func:`problems` (default: the default
    problem, the built-in one) and `problem_params` sets its parameters,
    as ``kelvra run --problem NAME --problem-set KEY=VALUE``.
    """
    if problem == _kelvra.table_problem:
        raise ValueError("the problem table takes its cases from "
                         "KelvraRegressor.fit")
    return _run(problem, population, generations, seed, params,
                problem_params, target, stop_on_target, checkpoint_every,
                out, name, ini, breed=breed, n_jobs=n_jobs,
                stop_after_target=stop_after_target)


# The most threads a run evaluates on (kernel/parallel.h).
_MOST_THREADS = 256


def _threads(n_jobs: Optional[int]) -> int:
    """The threads of n_jobs, as scikit-learn counts them."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool) or not isinstance(n_jobs, (int, np.integer)):
        raise ValueError(f"n_jobs must be a whole number or None, not "
                         f"{n_jobs!r}")
    n_jobs = int(n_jobs)
    if n_jobs == 0:
        raise ValueError("n_jobs must not be 0")
    if n_jobs < 0:
        n_jobs = max(1, len(os.sched_getaffinity(0)) + 1 + n_jobs)
    return min(n_jobs, _MOST_THREADS)


def _run(problem, population, generations, seed, params, problem_params,
         target, stop_on_target, checkpoint_every, out, name, ini,
         table=(None, None), breed=None, n_jobs=None,
         stop_after_target=None) -> Run:
    """run(), and the cases of the problem "table" as (X, y) arrays."""
    threads = _threads(n_jobs)
    problem = _problem_name(problem)
    problem_sets = _problem_settings(problem_params)
    population = _whole("population", population, 1, _LARGEST_COUNT)
    generations = _whole("generations", generations, 0, _LARGEST_COUNT)
    seed = (int(time.time()) & _LARGEST_SEED if seed is None else
            _whole("seed", seed, 0, _LARGEST_SEED))
    after = (0 if stop_after_target is None else
             _whole("stop_after_target", stop_after_target, 0,
                    _LARGEST_COUNT))
    stop_on_target = bool(stop_on_target) or stop_after_target is not None
    every = (0 if checkpoint_every is None else
             _whole("checkpoint_every", checkpoint_every, 1, _LARGEST_COUNT))
    if not isinstance(name, str) or not name:
        raise ValueError("name must be a file name that is not empty")
    if every and ("\n" in name or "\r" in name):
        raise ValueError(
            "name holds a line end, which a checkpoint cannot record")
    if target is not None:
        target = float(target)
        if not np.isfinite(target):
            raise ValueError(f"target {target} is not a finite number")
    sets = _settings(params)
    breeds = _breeds(breed)
    ini_path = _check_readable(ini)
    if out is None:
        folder = tempfile.mkdtemp(prefix="kelvra-")
    else:
        folder = os.fspath(out)
        os.makedirs(folder, exist_ok=True)
    try:
        try:
            summary = _kelvra.run(population, generations, name, folder, seed,
                                  sets, ini_path, target, bool(stop_on_target),
                                  every, problem, problem_sets, *table,
                                  breeds, threads=threads,
                                  stop_after_target=after)
        except _kelvra.Stopped as stopped:
            message, number = stopped.args
            if number == signal.SIGINT:
                raise KeyboardInterrupt(message) from None
            raise SystemExit(128 + number) from None
        history, record = _read_run(folder, name)
    finally:
        if out is None:
            shutil.rmtree(folder, ignore_errors=True)
    return Run(None if out is None else folder, name, summary, history, record)


class Stats:
    """The statistics of many runs of one configuration, as ``kelvra
    stats`` computes them."""

    def __init__(self, summary: Dict[str, Any], table: pd.DataFrame,
                 text: str, left_out: Sequence[str]) -> None:
        #: The summary (``kelvra stats --json``): runs, successes, success
        #: rate with its interval, Koza's effort, the configuration.
        self.summary = summary
        #: The per-generation table (``kelvra stats --csv``).
        self.table = table
        #: The readable table ``kelvra stats`` prints.
        self.text = text
        #: The messages about records left out (unfinished, unreadable).
        self.left_out = list(left_out)

    def __repr__(self) -> str:
        return self.text


def _raise_for(status: int, message: str) -> NoReturn:
    """Raises the exception for a failed kelvra command."""
    text = message.strip()
    if text.startswith("kelvra: "):
        text = text[len("kelvra: "):]
    text = text.split("\nRun 'kelvra", 1)[0]
    if status == 128 + signal.SIGINT:
        raise KeyboardInterrupt(text)
    if ("cannot" in text or "no such" in text.lower() or
            "does not exist" in text):
        raise OSError(text)
    raise ValueError(text)


def stats(folder: PathLike, target: Optional[float] = None,
          z: float = 0.99) -> Stats:
    """Reads every finished run record under `folder` (a batch folder or
    any folder of runs of one configuration) and computes ``kelvra stats``:
    the success rate, Koza's computational effort at probability `z`, and
    per generation the success curve and the fitness quartiles. `target`
    overrides the records' own targets."""
    folder = os.fspath(folder)
    if not os.path.isdir(folder):
        raise FileNotFoundError(f"{folder}: there is no such folder")
    try:
        summary, table, text, left_out = _kelvra.stats(
            folder, None if target is None else float(target), float(z))
    except RuntimeError as failure:
        _raise_for(1, str(failure))
    return Stats(json.loads(summary), pd.read_csv(io.StringIO(table)), text,
                 left_out)


def _program() -> str:
    """The kelvra program that carries out a batch's runs: the package's
    own (a build folder's, or pip's), else the one installed with the
    package (PREFIX/bin beside PREFIX/lib/python3/dist-packages), else
    kelvra on PATH."""
    here = os.path.dirname(os.path.abspath(__file__))
    for own in (os.path.join(here, "bin", "kelvra"),
                os.path.join(here, *[os.pardir] * 4, "bin", "kelvra")):
        if os.access(own, os.X_OK):
            return os.path.normpath(own)
    found = shutil.which("kelvra")
    if found is None:
        raise OSError("the kelvra program is neither in the package nor on "
                      "PATH (Debian: the package kelvra)")
    return found


def batch(problem: Optional[str] = None,
          population: int = 500,
          generations: int = 51,
          params: Optional[Mapping[str, int]] = None,
          problem_params: Optional[Mapping[str, Any]] = None,
          target: Optional[float] = None,
          stop_on_target: bool = False,
          runs: int = 10,
          first_seed: Optional[int] = None,
          jobs: Optional[int] = None,
          out: Optional[PathLike] = None,
          ini: Optional[PathLike] = None,
          z: float = 0.99,
          breed: Optional[Mapping[str, Any]] = None,
          stop_after_target: Optional[int] = None) -> Stats:
    """Carries out ``kelvra batch``: `runs` runs with the seeds
    `first_seed`, `first_seed` + 1, ..., at most `jobs` at once (default:
    one per processor), each into ``out/run-SEED/``, with the manifest
    ``out/batch.json``. A batch folder that was stopped goes on where it
    stopped. `breed` holds ``--breed`` keys and `stop_after_target` is
    ``--stop-after-target``, as for :func:`run`. Returns
    :func:`stats` of the folder."""
    if out is None:
        raise ValueError("out must name the batch folder")
    population = _whole("population", population, 1, _LARGEST_COUNT)
    generations = _whole("generations", generations, 0, _LARGEST_COUNT)
    runs = _whole("runs", runs, 1, _LARGEST_SEED)
    folder = os.path.abspath(os.fspath(out))
    args = [_program(), "batch", "--quiet", "--runs", str(runs)]
    if problem is not None:
        args += ["--problem", _problem_name(problem)]
    for setting in _problem_settings(problem_params):
        args += ["--problem-set", setting]
    if first_seed is not None:
        args += ["--first-seed",
                 str(_whole("first_seed", first_seed, 0, _LARGEST_SEED))]
    if jobs is not None:
        args += ["--jobs", str(_whole("jobs", jobs, 1, _LARGEST_COUNT))]
    for setting in _settings(params):
        args += ["--set", setting]
    for word in _breeds(breed):
        args += ["--breed", word]
    if ini is not None:
        args += ["--ini", os.path.abspath(_check_readable(ini))]
    if target is not None:
        args += ["--target", repr(float(target))]
    if stop_on_target:
        args.append("--stop-on-target")
    if stop_after_target is not None:
        args += ["--stop-after-target",
                 str(_whole("stop_after_target", stop_after_target, 0,
                            _LARGEST_COUNT))]
    args += [str(population), str(generations), folder]
    # ./gp.ini is never read: the batch runs in a folder of its own making.
    with tempfile.TemporaryDirectory(prefix="kelvra-batch-") as scratch:
        child = subprocess.Popen(args, cwd=scratch, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            _, err = child.communicate()
        except KeyboardInterrupt:
            # The batch passes the signal on to its runs and ends.
            child.send_signal(signal.SIGINT)
            child.communicate()
            raise
    if child.returncode != 0:
        _raise_for(child.returncode, err.decode("utf-8", "replace"))
    return stats(folder, target=target, z=z)


def _fit_data(X: np.ndarray, y: np.ndarray, names: Sequence[str], *,
              population: int, generations: int, seed: int,
              params: Mapping[str, int], functions: Optional[str],
              problem_params: Optional[Mapping[str, Any]],
              stop_on_target: bool,
              breed: Optional[Mapping[str, Any]] = None,
              n_jobs: Optional[int] = None,
              target: Optional[float] = None,
              stop_after_target: Optional[int] = None) -> Run:
    """The run of KelvraRegressor.fit: the problem "table" with the rows of
    X and y as its cases; `target` in place of the problem's success."""
    settings = dict(problem_params or {})
    settings["variables"] = ",".join(names)
    if functions is not None:
        settings["functions"] = functions
    return _run(_kelvra.table_problem, population, generations, seed, params,
                settings, target, stop_on_target, None, None, "fit", None,
                (np.ascontiguousarray(X, dtype=np.float64),
                 np.ascontiguousarray(y, dtype=np.float64)), breed=breed,
                n_jobs=n_jobs, stop_after_target=stop_after_target)


def __getattr__(name: str) -> Any:
    # scikit-learn is loaded only when the regressor is asked for.
    if name == "KelvraRegressor":
        from .regressor import KelvraRegressor
        return KelvraRegressor
    raise AttributeError(f"module 'kelvra' has no attribute {name!r}")
