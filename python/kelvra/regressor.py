"""KelvraRegressor: symbolic regression with Kelvra as a scikit-learn
estimator."""

from __future__ import annotations

import math
import re
from typing import Any, Dict, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.utils import check_random_state
from sklearn.utils.validation import check_is_fitted

# A variable's name stands in programs as a token of its own.
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*\Z")

# The names of the table's functions, which no variable may take.
_FUNCTIONS = {"add", "sub", "mul", "pdiv", "neg", "sin", "cos", "exp",
              "rlog", "sqrt", "square", "aq"}

# The function set of the default: arithmetic and the protected logarithm,
# whose values stay finite wherever their arguments are.
DEFAULT_FUNCTIONS = "add,sub,mul,pdiv,rlog"

# The breeding that the keys of `breed` override: the NSGA-II loop, whose
# front of error against length the model is chosen from.
DEFAULT_BREED = {"loop": "nsga2"}


# The generations a run breeds on after its first exact fit (stop_on_exact):
# enough for the NSGA-II front to find a shorter exact program, far fewer
# than the rest of a run of the default length.
DEFAULT_STOP_ON_EXACT = 10


# A normalised error below this (an RMSE below a millionth of the targets'
# standard deviation) is an exact fit up to rounding: such members tie.
EXACT_NMSE = 1e-12


def _exact_target(measure: str, y: np.ndarray) -> float:
    """The fitness, in `measure`, at which a program fits `y` exactly up to
    rounding: its normalised error at most EXACT_NMSE."""
    variance = float(np.var(y))
    if measure == "mse":
        return EXACT_NMSE * variance
    if measure == "nmse":
        return EXACT_NMSE
    if measure == "r2":
        return 1 - EXACT_NMSE
    if measure == "sae":
        # The squared errors add up to at most the square of their sum.
        return math.sqrt(EXACT_NMSE * variance * len(y))
    return math.sqrt(EXACT_NMSE * variance)


def _generations_after_exact(value: Any) -> Optional[int]:
    """The generations to breed after the first exact fit that
    `stop_on_exact` asks for: True is 0, False None (no stop)."""
    if isinstance(value, (bool, np.bool_)):
        return 0 if value else None
    from . import _LARGEST_COUNT
    if not isinstance(value, (int, np.integer)) or \
            not 0 <= int(value) <= _LARGEST_COUNT:
        raise ValueError(
            "stop_on_exact must be True, False or a whole number of "
            f"generations from 0 to {_LARGEST_COUNT}, found {value!r}")
    return int(value)


def _front_choice(nmse: Sequence[float], length: Sequence[int],
                  tolerance: float) -> int:
    """The row of a front (each member's normalised mean square error on
    the training rows, 1 - R^2, and its length) that the regressor makes
    its model: the shortest member whose error is at most (1 + `tolerance`)
    times the front's least, or at most EXACT_NMSE; the lower error among
    members of one length, the earlier row among equals. An error that is
    not a number is never within; a front with none keeps its first
    row."""
    finite = [float(value) for value in nmse if math.isfinite(value)]
    if not finite:
        return 0
    bound = max((1 + tolerance) * min(finite), EXACT_NMSE)
    chosen = None
    for row, value in enumerate(nmse):
        if not value <= bound:
            continue
        if chosen is None or length[row] < length[chosen] or (
                length[row] == length[chosen] and value < nmse[chosen]):
            chosen = row
    return chosen


def _round_bound(largest: float) -> float:
    """The constants' bound for data whose largest magnitude is `largest`:
    that rounded up to one significant digit, at least 1."""
    if not np.isfinite(largest) or largest <= 1:
        return 1.0
    unit = 10.0 ** math.floor(math.log10(largest))
    return math.ceil(largest / unit - 1e-9) * unit


def _variable_names(estimator: BaseEstimator, count: int) -> list:
    """The variables' names: the DataFrame's columns, else x0, x1, ...; a
    column name that cannot name a variable is mapped to one that can (its
    other characters as _, a leading _ before a digit, a trailing _ for a
    function's name, a number after a name taken)."""
    names = getattr(estimator, "feature_names_in_", None)
    if names is None:
        return [f"x{i}" for i in range(count)]
    taken: set = set()
    mapped = []
    for name in names:
        variable = str(name)
        if not _NAME.match(variable) or variable in _FUNCTIONS:
            variable = re.sub(r"[^A-Za-z0-9_.]", "_", variable) or "_"
            if not re.match(r"[A-Za-z_]", variable):
                variable = "_" + variable
            if variable in _FUNCTIONS:
                variable += "_"
        base, k = variable, 1
        while variable in taken:
            variable = f"{base}_{k}"
            k += 1
        taken.add(variable)
        mapped.append(variable)
    return mapped


def _front_frame(record: Mapping[str, Any]) -> Optional[pd.DataFrame]:
    """The record's front as a DataFrame, or None when it has none."""
    front = record.get("front")
    if front is None:
        return None
    from . import Program
    problem = record["problem"]
    rows = []
    for member in front:
        row = {"fitness": float(member["fitness"]),
               "length": int(member["length"])}
        if "test_fitness" in member:
            row["test_fitness"] = float(member["test_fitness"])
        for measure in ("r2", "nmse"):
            if measure in member:
                row[measure] = float(member[measure])
        row["infix"] = member["infix"]
        row["formula"] = member.get("formula", member["infix"])
        row["prefix"] = member["prefix"]
        scale = member.get("scale")
        row["program"] = Program.parse(
            member["prefix"], problem["name"], problem.get("parameters"),
            None if scale is None else (scale["a"], scale["b"]))
        rows.append(row)
    return pd.DataFrame(rows)


class KelvraRegressor(RegressorMixin, BaseEstimator):
    """Symbolic regression by Kelvra's genetic programming: `fit` breeds
    programs over the columns of X and keeps the best as :attr:`program_`,
    `predict` evaluates it.

    The run is a run of the problem ``table``, real-valued regression on
    cases handed over in memory (one per row of X, the variables named by
    the columns), each program's output scaled as a + b * output by least
    squares (with `scaling`), the root mean square error of that its
    fitness: the same data, keywords and `random_state` give the same
    program, and
    :attr:`record_` and :attr:`history_` are the run's record and history
    as ``kelvra run`` writes them.

    Parameters
    ----------
    population : int
        Members of the population.
    generations : int
        Generations bred after the initial population.
    functions : str or None
        The function set, a comma list of add, sub, mul, pdiv (1 where the
        divisor is 0), neg, sin, cos, exp, rlog (log |a|, 0 at 0), sqrt,
        square and aq (the analytic quotient a / sqrt(1 + b^2)); None for
        DEFAULT_FUNCTIONS.
    creation_type : int
        gp.ini's CreationType (0 variable, 1 grow, 2 ramped half and half,
        ...).
    max_creation_depth, max_crossover_depth : int
        Depth limits at creation and after crossover.
    mutation : int
        Members mutated after each generation.
    stop_on_target : bool
        End the run once a program meets the problem's success.
    stop_on_exact : int or bool
        End the run G generations after the first whose best fits the
        training rows exactly, up to rounding: its mean square error at
        most 1e-12 times the variance of y (R^2 at least 1 - 1e-12). The
        generations bred on let the front find shorter exact programs, the
        model being the shortest of them. True is 0 (the first exact
        program ends the run), False never ends it early. Default
        DEFAULT_STOP_ON_EXACT.
    random_state : int, RandomState or None
        The seed of the run (an int is the seed itself, modulo the
        generator's period 259200); None draws one from NumPy's global
        generator.
    params : dict or None
        Further gp.ini keys, as in :func:`kelvra.run`.
    problem_params : dict or None
        Further parameters of the problem table (``measure``, say), over
        those the keywords set.
    scaling : bool
        Fit each program's output as a + b * output by least squares (on),
        or take it as it is.
    constants : int or "real"
        The number of constants programs may hold, spread evenly over
        [-R, R] (the k-th of N being (2k - (N - 1)) R / (N - 1)); 0 for
        none; or "real": constants that each hold a value of their own,
        drawn uniform on [-R, R] and changed by constant mutation
        (``breed={"constant-mutation": P}``) and by `tune`. Default 2:
        with R = 1 the constants -1 and 1, which the scale a + b * output
        turns into any offset or factor the output needs.
    constant_range : float or None
        R, default 1; None takes it from the data: the largest magnitude in
        X rounded up to one significant digit, at least 1.
    tune : int
        Iterations of Levenberg-Marquardt on each program's constants
        (``constants="real"``) before it is measured: least squares on the
        residuals of the scaled output with `scaling`, of the output
        without; 0 for none.
    tune_write : str
        "lamarckian": the tuned constants are written into the program;
        "baldwinian": they only give its fitness, the programs bred keeping
        their own; the fitted :attr:`program_` is then the best program's
        tuned form, so that it predicts as it was measured.
    tune_share : float
        The share of programs tuned, above 0 to 1: those whose hash (of
        their nodes and constants) falls below it, the same programs in
        every run; the others are measured as they are. Nothing is drawn
        from the run's generator for it.
    tune_rows : int
        Tune on the first `tune_rows` training rows only (0: all of them);
        the fitness is still measured on every row.
    verbose : bool
        Print the run's history, a line per generation, once it is done.
    breed : dict or None
        How the population is bred, ``--breed`` keys and values
        (docs/breeding.md) over the default ``{"loop": "nsga2"}``: the
        NSGA-II loop on error and length unless the dict names another
        loop, e.g. ``{"max-length": 50}`` (NSGA-II with a length limit) or
        ``{"loop": "steady", "parsimony": 0.001}`` (parsimony, which the
        NSGA-II loop refuses, needs a loop of its own).
    front_tolerance : float
        How the model is chosen from the front of a run bred by NSGA-II:
        the shortest member whose normalised mean square error on the
        training rows (1 - R^2) is at most (1 + front_tolerance) times the
        front's least, errors below 1e-12 counting as equally exact; 0
        takes the member of least error. Default 0.01. Runs of another
        loop keep their best program.
    n_jobs : int or None
        Threads the run evaluates on: None or 1 for one, -1 for every
        processor the process may run on, -2 for all but one, ...; the
        program is the same for every value.

    Attributes
    ----------
    program_ : kelvra.Program
        The model, with its scale a + b * output: the member of the front
        that `front_tolerance` chooses, or the best program of a run
        without a front. ``record_["best"]`` is the run's best by
        training error, whichever is chosen.
    variable_names_ : list of str
        The variables' names in the programs, one per column of X.
    history_ : pandas.DataFrame
        The run's history, a row per generation.
    record_ : dict
        The run record.
    pareto_front_ : pandas.DataFrame or None
        With the NSGA-II loop (the default), the front of accuracy against
        size of the final population: a row per member, by fitness (the
        root mean square error on the training rows), with its ``length``,
        ``r2`` and ``nmse`` (R^2 and 1 - R^2 on the training rows),
        ``infix``, ``formula`` (constants folded), ``prefix`` and
        ``program`` (a kelvra.Program); None for runs bred otherwise.
        :meth:`use_front_member` makes another row
        the model that `predict` uses, e.g. the shortest within 5% of the
        best error::

            front = model.pareto_front_
            within = front[front.fitness <= 1.05 * front.fitness.min()]
            model.use_front_member(within.length.idxmin())

        or the best on a validation split ``(X_val, y_val)``::

            errors = [np.sqrt(np.mean((p.evaluate(X_val) - y_val) ** 2))
                      for p in front.program]
            model.use_front_member(int(np.argmin(errors)))
    front_index_ : int or None
        The row of :attr:`pareto_front_` that :attr:`program_` is; None
        without a front.
    n_features_in_ : int
    feature_names_in_ : ndarray of str, when X was a DataFrame with string
        column names.
    """

    def __init__(self,
                 population: int = 500,
                 generations: int = 51,
                 functions: Optional[str] = None,
                 creation_type: int = 0,
                 max_creation_depth: int = 6,
                 max_crossover_depth: int = 8,
                 mutation: int = 0,
                 stop_on_target: bool = False,
                 stop_on_exact: Union[int, bool] = DEFAULT_STOP_ON_EXACT,
                 random_state: Any = None,
                 params: Optional[Mapping[str, int]] = None,
                 problem_params: Optional[Mapping[str, Any]] = None,
                 scaling: bool = True,
                 constants: int = 2,
                 constant_range: Optional[float] = 1.0,
                 tune: int = 0,
                 tune_write: str = "lamarckian",
                 tune_share: float = 1.0,
                 tune_rows: int = 0,
                 breed: Optional[Mapping[str, Any]] = None,
                 front_tolerance: float = 0.01,
                 verbose: bool = False,
                 n_jobs: Optional[int] = None) -> None:
        self.population = population
        self.generations = generations
        self.functions = functions
        self.creation_type = creation_type
        self.max_creation_depth = max_creation_depth
        self.max_crossover_depth = max_crossover_depth
        self.mutation = mutation
        self.stop_on_target = stop_on_target
        self.stop_on_exact = stop_on_exact
        self.random_state = random_state
        self.params = params
        self.problem_params = problem_params
        self.scaling = scaling
        self.constants = constants
        self.constant_range = constant_range
        self.tune = tune
        self.tune_write = tune_write
        self.tune_share = tune_share
        self.tune_rows = tune_rows
        self.breed = breed
        self.front_tolerance = front_tolerance
        self.verbose = verbose
        self.n_jobs = n_jobs

    def _run_parameters(self) -> Dict[str, int]:
        parameters = dict(self.params or {})
        parameters.update(CreationType=self.creation_type,
                          MaxCreation=self.max_creation_depth,
                          MaxCrossover=self.max_crossover_depth,
                          Mutation=self.mutation)
        return parameters

    def _seed(self) -> int:
        if isinstance(self.random_state, (int, np.integer)) and \
                not isinstance(self.random_state, bool):
            return int(self.random_state)
        return int(check_random_state(self.random_state).randint(
            0, 2**31 - 1))

    def fit(self, X: Any, y: Any) -> "KelvraRegressor":
        """Breeds programs that map the rows of `X` (an array or DataFrame,
        a column per variable) to `y`; keeps the best. ValueError when even
        the best program's error is not finite (targets so large that the
        squared errors overflow)."""
        X, y = self._validate_data(X, y, y_numeric=True, dtype=np.float64)
        tolerance = self.front_tolerance
        if isinstance(tolerance, bool) or \
                not isinstance(tolerance, (int, float, np.number)) or \
                not math.isfinite(tolerance) or tolerance < 0:
            raise ValueError(
                "front_tolerance must be a finite number of at least 0, "
                f"found {tolerance!r}")
        from . import _breeds
        _breeds(self.breed)  # refuses a breed that is no dict, as run does
        breed = dict(DEFAULT_BREED)
        breed.update(self.breed or {})
        names = _variable_names(self, X.shape[1])
        if self.constant_range is not None:
            bound = float(self.constant_range)
        else:
            bound = _round_bound(float(np.max(np.abs(X))) if X.size
                                 else 1.0)
        settings = {"scaling": "linear" if self.scaling else "none",
                    "constants": self.constants,
                    "constant-range": repr(bound)}
        if self.tune:
            settings.update(tune=int(self.tune), **{
                "tune-write": self.tune_write})
            if self.tune_share != 1:
                settings["tune-share"] = self.tune_share
            if self.tune_rows != 0:
                settings["tune-rows"] = self.tune_rows
        settings.update(self.problem_params or {})
        # The problem's own success, or an exact fit to the rounding.
        target = None
        after = None
        stop = bool(self.stop_on_target)
        exact = _generations_after_exact(self.stop_on_exact)
        if not stop and exact is not None:
            target = _exact_target(str(settings.get("measure", "rmse")), y)
            # Targets whose variance overflows have no such fit to find.
            stop = math.isfinite(target)
            if stop:
                after = exact
            else:
                target = None
        from . import _fit_data
        result = _fit_data(
            X, y, names, population=self.population,
            generations=self.generations, seed=self._seed(),
            params=self._run_parameters(),
            functions=(DEFAULT_FUNCTIONS if self.functions is None
                       else self.functions),
            problem_params=settings,
            stop_on_target=stop, breed=breed, n_jobs=self.n_jobs,
            target=target, stop_after_target=after)
        # A fitness that overflowed measures nothing: every program ties,
        # and the one kept would predict no better than any other.
        fitness = float(result.record["best"]["fitness"])
        if not np.isfinite(fitness):
            raise ValueError(
                f"fit: the best program's root mean square error is "
                f"{fitness}: the squared errors overflow double precision "
                f"(|y| reaches {np.max(np.abs(y)):.3g}, X "
                f"{np.max(np.abs(X)):.3g}); scale y and X down before "
                "fitting")
        self.program_ = result.best
        self.history_ = result.history
        self.record_ = result.record
        self.variable_names_ = names
        self.pareto_front_ = _front_frame(result.record)
        if self.tune and self.tune_write == "baldwinian":
            # The run measured each program in its tuned form, on the
            # training rows: the model and the front keep that form, which
            # predicts without them.
            from . import Program, _kelvra, _problem_settings
            rows = np.ascontiguousarray(X, dtype=np.float64)
            targets = np.ascontiguousarray(y, dtype=np.float64)

            def tuned(program: Any) -> Any:
                params = program.problem_params
                text = _kelvra.tuned_program(
                    program.prefix, _problem_settings(params), rows, targets)
                params.update(tune="0")
                params.pop("tune-write", None)
                params.pop("tune-share", None)
                params.pop("tune-rows", None)
                return Program.parse(text, "table", params, program.scale)

            self.program_ = tuned(self.program_)
            if self.pareto_front_ is not None:
                self.pareto_front_["program"] = [
                    tuned(program) for program in self.pareto_front_.program]
                self.pareto_front_["prefix"] = [
                    program.prefix for program in self.pareto_front_.program]
        self.front_index_ = None
        if self.pareto_front_ is not None and len(self.pareto_front_) and \
                "nmse" in self.pareto_front_:
            self.front_index_ = _front_choice(
                list(self.pareto_front_.nmse),
                list(self.pareto_front_.length), float(tolerance))
            self.program_ = self.pareto_front_.program[self.front_index_]
        if self.verbose:
            for row in self.history_.itertuples(index=False):
                print(f"generation {row.generation}: best fitness "
                      f"{row.best_fitness:.6g}, length {row.best_length}")
        return self

    def sympy(self, protected: bool = True) -> Any:
        """The model's program as a SymPy expression
        (:meth:`kelvra.Program.sympy`), its output scaled as the fit
        scaled it and its symbols named after the columns of X."""
        import sympy
        check_is_fitted(self, "program_")
        expression = self.program_.sympy(protected)
        originals = list(getattr(self, "feature_names_in_",
                                 self.variable_names_))
        renamed = {sympy.Symbol(variable): sympy.Symbol(str(original))
                   for variable, original in zip(self.variable_names_,
                                                 originals)
                   if variable != str(original)}
        return expression.xreplace(renamed) if renamed else expression

    def latex(self) -> str:
        """The model's program in LaTeX (:meth:`kelvra.Program.latex`)."""
        check_is_fitted(self, "program_")
        return self.program_.latex()

    def use_front_member(self, index: int) -> "KelvraRegressor":
        """Makes row `index` of :attr:`pareto_front_` the program that
        `predict` uses (:attr:`program_`)."""
        check_is_fitted(self, "program_")
        if self.pareto_front_ is None:
            raise ValueError(
                "use_front_member: this model has no front; fit it with "
                "the NSGA-II loop, breed={'loop': 'nsga2'} (the default)")
        self.program_ = self.pareto_front_.program[int(index)]
        self.front_index_ = int(index)
        return self

    def predict(self, X: Any) -> np.ndarray:
        """The model's value for each row of `X`."""
        check_is_fitted(self, "program_")
        X = self._validate_data(X, reset=False, dtype=np.float64)
        return np.asarray(self.program_.evaluate(X), dtype=np.float64)

    def _more_tags(self) -> Dict[str, Any]:
        return {"requires_y": True}
