"""KelvraRegressor: symbolic regression with Kelvra as a scikit-learn
estimator."""

from __future__ import annotations

import re
from typing import Any, Dict, Mapping, Optional, Sequence

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.utils import check_random_state
from sklearn.utils.validation import check_is_fitted

# A variable's name stands in programs as a token of its own.
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*\Z")


def _variable_names(estimator: BaseEstimator, count: int) -> list:
    """The variables' names: the DataFrame's columns, else x0, x1, ..."""
    names = getattr(estimator, "feature_names_in_", None)
    if names is None:
        return [f"x{i}" for i in range(count)]
    for name in names:
        if not _NAME.match(name):
            raise ValueError(
                f"the column name {name!r} cannot name a variable: it must "
                "be a letter or _ followed by letters, digits, _ and .")
    return list(names)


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
        row["infix"] = member["infix"]
        row["formula"] = member.get("formula", member["infix"])
        row["prefix"] = member["prefix"]
        row["program"] = Program.parse(member["prefix"], problem["name"],
                                       problem.get("parameters"))
        rows.append(row)
    return pd.DataFrame(rows)


class KelvraRegressor(RegressorMixin, BaseEstimator):
    """Symbolic regression by Kelvra's genetic programming: `fit` breeds
    programs over the columns of X and keeps the best as :attr:`program_`,
    `predict` evaluates it.

    The run is a run of the problem ``table``, real-valued regression on
    cases handed over in memory (one per row of X, the variables named by
    the columns), with the root mean square error as its fitness: the same
    data, keywords and `random_state` give the same program, and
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
        divisor is 0), neg, sin, cos, exp, rlog (log |a|, 0 at 0), sqrt and
        square; None for "add,sub,mul,pdiv".
    creation_type : int
        gp.ini's CreationType (0 variable, 1 grow, 2 ramped half and half,
        ...).
    max_creation_depth, max_crossover_depth : int
        Depth limits at creation and after crossover.
    mutation : int
        Members mutated after each generation.
    stop_on_target : bool
        End the run once a program meets the problem's success.
    random_state : int, RandomState or None
        The seed of the run (an int is the seed itself, modulo the
        generator's period 259200); None draws one from NumPy's global
        generator.
    params : dict or None
        Further gp.ini keys, as in :func:`kelvra.run`.
    problem_params : dict or None
        Further parameters of the problem table: ``constants`` N, the
        number of ephemeral random constants spread evenly over (-1, 1)
        (default 0).
    breed : dict or None
        How the population is bred, ``--breed`` keys and values
        (docs/breeding.md): ``{"parsimony": 0.001}``,
        ``{"max-length": 50}``, ``{"loop": "nsga2"}``, ...
    n_jobs : int or None
        Threads the run evaluates on: None or 1 for one, -1 for every
        processor the process may run on, -2 for all but one, ...; the
        program is the same for every value.

    Attributes
    ----------
    program_ : kelvra.Program
        The best program of the run.
    history_ : pandas.DataFrame
        The run's history, a row per generation.
    record_ : dict
        The run record.
    pareto_front_ : pandas.DataFrame or None
        With ``breed={"loop": "nsga2"}``, the front of accuracy against
        size of the final population: a row per member, by fitness (the
        root mean square error on the training rows), with its ``length``,
        ``infix``, ``formula`` (constants folded), ``prefix`` and
        ``program`` (a kelvra.Program); None for
        runs bred otherwise. :meth:`use_front_member` makes a row the model
        that `predict` uses, e.g. the shortest within 5% of the best error::

            front = model.pareto_front_
            within = front[front.fitness <= 1.05 * front.fitness.min()]
            model.use_front_member(within.length.idxmin())

        or the best on a validation split ``(X_val, y_val)``::

            errors = [np.sqrt(np.mean((p.evaluate(X_val) - y_val) ** 2))
                      for p in front.program]
            model.use_front_member(int(np.argmin(errors)))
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
                 max_crossover_depth: int = 17,
                 mutation: int = 0,
                 stop_on_target: bool = False,
                 random_state: Any = None,
                 params: Optional[Mapping[str, int]] = None,
                 problem_params: Optional[Mapping[str, Any]] = None,
                 breed: Optional[Mapping[str, Any]] = None,
                 n_jobs: Optional[int] = None) -> None:
        self.population = population
        self.generations = generations
        self.functions = functions
        self.creation_type = creation_type
        self.max_creation_depth = max_creation_depth
        self.max_crossover_depth = max_crossover_depth
        self.mutation = mutation
        self.stop_on_target = stop_on_target
        self.random_state = random_state
        self.params = params
        self.problem_params = problem_params
        self.breed = breed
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
        names = _variable_names(self, X.shape[1])
        from . import _fit_data
        result = _fit_data(
            X, y, names, population=self.population,
            generations=self.generations, seed=self._seed(),
            params=self._run_parameters(), functions=self.functions,
            problem_params=self.problem_params,
            stop_on_target=self.stop_on_target, breed=self.breed,
            n_jobs=self.n_jobs)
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
        self.pareto_front_ = _front_frame(result.record)
        return self

    def sympy(self, protected: bool = True) -> Any:
        """The model's program as a SymPy expression
        (:meth:`kelvra.Program.sympy`)."""
        check_is_fitted(self, "program_")
        return self.program_.sympy(protected)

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
                "breed={'loop': 'nsga2'}")
        self.program_ = self.pareto_front_.program[int(index)]
        return self

    def predict(self, X: Any) -> np.ndarray:
        """The best program's value for each row of `X`."""
        check_is_fitted(self, "program_")
        X = self._validate_data(X, reset=False, dtype=np.float64)
        return np.asarray(self.program_.evaluate(X), dtype=np.float64)

    def _more_tags(self) -> Dict[str, Any]:
        return {"requires_y": True}
