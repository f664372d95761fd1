#!/usr/bin/env python3
"""The table of docs/regression.md: KelvraRegressor with its defaults on
ground-truth problems and real data sets, beside scikit-learn's
LinearRegression and RandomForestRegressor, over 10 seeds.

Each ground-truth problem draws 500 points uniformly from its ranges with
the seed, noise free, and splits them 75/25; a real data set is split 75/25
at random with the seed. A row per problem: Kelvra's median test R^2, the
runs solved (test R^2 above 0.999), exact (the model equal to the target
formula, by `exact`) and exact by SRBench's rule (`srbench_exact`; all three
ground truth only), the median size of the model
(its nodes), the median size of the front it was chosen from (members;
runs without a front leave it empty), the median fit time (process CPU
time, one core); then LinearRegression's median test R^2 and
RandomForest's, with its runs solved.

usage: PYTHONPATH=build/python python3 bench/regression_table.py
           [--seeds N] [--only NAME,...] [--kelvra KEY=VALUE ...]
"""

import argparse
import math
import os
import sys
import time

import numpy as np
import sympy
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression
from sklearn.metrics import r2_score
from sklearn.model_selection import train_test_split

import kelvra

SOLVED = 0.999

# A model counts as exact when its predictions on the test rows are the
# target's to this share of the targets' largest magnitude, and its formula,
# each constant (the scale's a and b among them) rounded to the simplest
# number within this share of it, equals the target's in SymPy.
EXACT_TOLERANCE = 1e-9


def uniform(*ranges):
    return [(low, high) for low, high in ranges]


# name: (target of the columns of X, the ranges of the variables)
GROUND_TRUTH = {
    "koza-1": (lambda x: x[0] ** 4 + x[0] ** 3 + x[0] ** 2 + x[0],
               uniform((-1, 1))),
    "nguyen-7": (lambda x: np.log(x[0] + 1) + np.log(x[0] ** 2 + 1),
                 uniform((0, 2))),
    "pagie-1": (lambda x: 1 / (1 + x[0] ** -4) + 1 / (1 + x[1] ** -4),
                uniform((-5, 5), (-5, 5))),
    # Feynman equations of the ground-truth set, with their ranges.
    "feynman-I.6.2a": (lambda x: np.exp(-x[0] ** 2 / 2) / np.sqrt(2 * np.pi),
                       uniform((1, 3))),
    "feynman-I.12.1": (lambda x: x[0] * x[1], uniform((1, 5), (1, 5))),
    "feynman-I.12.5": (lambda x: x[0] * x[1], uniform((1, 5), (1, 5))),
    "feynman-I.14.4": (lambda x: x[0] * x[1] ** 2 / 2,
                       uniform((1, 5), (1, 5))),
    "feynman-I.25.13": (lambda x: x[0] / x[1], uniform((1, 5), (1, 5))),
    "feynman-I.39.1": (lambda x: 1.5 * x[0] * x[1], uniform((1, 5), (1, 5))),
    "feynman-II.3.24": (lambda x: x[0] / (4 * np.pi * x[1] ** 2),
                        uniform((1, 5), (1, 5))),
}


# The targets as SymPy reads them, in the variables x0, x1, ...
FORMULAS = {
    "koza-1": "x0**4 + x0**3 + x0**2 + x0",
    "nguyen-7": "log(x0 + 1) + log(x0**2 + 1)",
    "pagie-1": "1/(1 + x0**-4) + 1/(1 + x1**-4)",
    "feynman-I.6.2a": "exp(-x0**2/2)/sqrt(2*pi)",
    "feynman-I.12.1": "x0*x1",
    "feynman-I.12.5": "x0*x1",
    "feynman-I.14.4": "x0*x1**2/2",
    "feynman-I.25.13": "x0/x1",
    "feynman-I.39.1": "3*x0*x1/2",
    "feynman-II.3.24": "x0/(4*pi*x1**2)",
}


def symbols_of(name):
    """The problem's variables as SymPy symbols that know their range:
    positive, non-negative or real."""
    symbols = {}
    for i, (low, _) in enumerate(GROUND_TRUTH[name][1]):
        known = ({"positive": True} if low > 0 else
                 {"nonnegative": True} if low == 0 else {"real": True})
        symbols[f"x{i}"] = sympy.Symbol(f"x{i}", **known)
    return symbols


def rounded(value):
    """The simplest number within EXACT_TOLERANCE of `value` (a rational,
    or one of pi, a root or a logarithm), 0 for a value below it."""
    if abs(value) <= EXACT_TOLERANCE:
        return sympy.Integer(0)
    return sympy.nsimplify(value, [sympy.pi],
                           tolerance=EXACT_TOLERANCE * abs(value))


def simplified(expression):
    """The forms SymPy simplifies `expression` to, one at a time: by
    `sympy.simplify`, after `sympy.expand_log`, and with the arguments of
    its logarithms factored before the logarithms are expanded (log of
    2x^3 + 2x^2 + 2x + 2 as log 2 + log(x + 1) + log(x^2 + 1)), which
    simplify alone does not do."""
    yield sympy.simplify(expression)
    yield sympy.simplify(sympy.expand_log(expression))
    factored = expression.replace(
        sympy.log, lambda argument: sympy.log(sympy.factor(argument)))
    yield sympy.simplify(sympy.expand_log(factored, force=True))


def exact(model, name, X, y):
    """Whether the fitted model is the problem's formula: its predictions on
    the rows X match the targets y, and SymPy simplifies the difference of
    its formula (pdiv as a / b, rlog as log |a|, constants rounded) and the
    target's to 0, in one of the forms of `simplified`. The first test
    spares SymPy the formulas that cannot pass."""
    error = np.max(np.abs(model.predict(X) - y))
    if not error <= EXACT_TOLERANCE * np.max(np.abs(y)):
        return False
    symbols = symbols_of(name)
    target = sympy.sympify(FORMULAS[name], locals=symbols)
    formula = model.sympy(protected=False).xreplace(
        {sympy.Symbol(key): symbol for key, symbol in symbols.items()})
    formula = formula.xreplace({number: rounded(float(number))
                                for number in formula.atoms(sympy.Float)})
    return any(form == 0 for form in simplified(formula - target))


def srbench_exact(model, name, X):
    """Whether the fitted model recovers the problem's formula by SRBench's
    rule (La Cava et al. 2021): the model's formula (pdiv as a / b, rlog as
    log |a|) with every constant rounded to 3 places, the difference of it
    and the target's, or their quotient, simplifies to a finite constant (a
    quotient to one other than 0; in one of the forms of `simplified`). Looser than `exact`: a constant within
    0.0005 of the target's counts. The formulas are first compared on the
    rows X, where neither difference nor quotient can be constant unless it
    is constant to rounding; that spares SymPy the formulas that cannot
    pass. A formula that rounding leaves with a quotient by 0 is not
    finite."""
    symbols = symbols_of(name)
    target = sympy.sympify(FORMULAS[name], locals=symbols)
    formula = model.sympy(protected=False).xreplace(
        {sympy.Symbol(key): symbol for key, symbol in symbols.items()})
    formula = formula.xreplace(
        {number: sympy.Rational(repr(round(float(number), 3)))
         for number in formula.atoms(sympy.Float)})
    if formula.has(sympy.zoo, sympy.nan, sympy.oo):
        # A quotient by a constant rounded to 0: no finite formula.
        return False
    variables = [symbols[f"x{i}"] for i in range(X.shape[1])]
    columns = list(X.T)
    with np.errstate(all="ignore"):
        found = np.broadcast_to(np.asarray(sympy.lambdify(
            variables, formula, "numpy")(*columns), dtype=float), len(X))
        wanted = np.asarray(sympy.lambdify(variables, target, "numpy")(
            *columns), dtype=float)
        candidates = []
        for values, combine in ((found - wanted, sympy.Add),
                                (found / wanted, sympy.Mul)):
            spread = np.max(values) - np.min(values)
            if np.all(np.isfinite(values)) and \
                    spread <= 1e-6 * max(1.0, np.max(np.abs(values))):
                candidates.append(combine)
    for combine in candidates:
        both = formula - target if combine is sympy.Add else formula / target
        for value in simplified(both):
            if value.free_symbols:
                continue
            number = complex(value.evalf())
            if math.isfinite(number.real) and number.imag == 0 and \
                    (combine is sympy.Add or number.real != 0):
                return True
    return False


def real_data(name):
    if name == "diabetes":
        from sklearn.datasets import load_diabetes
        return load_diabetes(return_X_y=True)
    import statsmodels.api as sm
    data = getattr(sm.datasets, name).load_pandas()
    return (np.asarray(data.exog, dtype=float),
            np.asarray(data.endog, dtype=float))


REAL = ["diabetes", "statecrime", "fair"]


def ground_truth_split(name, seed):
    target, ranges = GROUND_TRUTH[name]
    rng = np.random.default_rng(seed)
    X = np.column_stack([rng.uniform(low, high, 500) for low, high in ranges])
    y = target(X.T)
    return train_test_split(X, y, test_size=0.25, random_state=seed)


def regressor_keywords(words):
    """The KelvraRegressor keywords of --kelvra's KEY=VALUE words: a value
    Python reads (a number, True, a dict) as that, any other as its text."""
    keywords = {}
    for word in words:
        key, value = word.split("=", 1)
        try:
            keywords[key] = eval(value, {})
        except (NameError, SyntaxError):
            keywords[key] = value
    return keywords


def methods(keywords):
    return {
        "Kelvra": lambda seed: kelvra.KelvraRegressor(random_state=seed,
                                                      **keywords),
        "LinearRegression": lambda seed: LinearRegression(),
        "RandomForest": lambda seed: RandomForestRegressor(
            random_state=seed, n_jobs=1),
    }


def size_of(model):
    if isinstance(model, kelvra.KelvraRegressor):
        return model.program_.length
    if isinstance(model, RandomForestRegressor):
        return sum(tree.tree_.n_leaves for tree in model.estimators_)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--only", default="")
    parser.add_argument("--kelvra", nargs="*", default=[],
                        help="KelvraRegressor keywords, KEY=VALUE")
    args = parser.parse_args()
    keywords = regressor_keywords(args.kelvra)
    names = list(GROUND_TRUTH) + REAL
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    print("| problem | Kelvra: median test R² | solved | exact "
          "| exact, SRBench's rule | median size "
          "| median front size | median fit time | LinearRegression "
          "| RandomForest (solved) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in names:
        truth = name in GROUND_TRUTH
        if not truth:
            X, y = real_data(name)
        cells = {}
        for method, make in methods(keywords).items():
            scores, sizes, fronts, times = [], [], [], []
            exacts, recovered = [], []
            for seed in range(args.seeds):
                if truth:
                    Xa, Xb, ya, yb = ground_truth_split(name, seed)
                else:
                    Xa, Xb, ya, yb = train_test_split(
                        X, y, test_size=0.25, random_state=seed)
                model = make(seed)
                start = time.process_time()
                model.fit(Xa, ya)
                times.append(time.process_time() - start)
                score = r2_score(yb, model.predict(Xb))
                scores.append(score if math.isfinite(score) else -math.inf)
                sizes.append(size_of(model))
                front = getattr(model, "pareto_front_", None)
                if front is not None:
                    fronts.append(len(front))
                if truth and isinstance(model, kelvra.KelvraRegressor):
                    exacts.append(exact(model, name, Xb, yb))
                    recovered.append(srbench_exact(model, name, Xb))
            solved = sum(s > SOLVED for s in scores)
            cells[method] = {
                "r2": number(np.median(scores)),
                "solved": f"{solved}/{len(scores)}" if truth else "",
                "exact": f"{sum(exacts)}/{len(exacts)}" if exacts else "",
                "srbench": (f"{sum(recovered)}/{len(recovered)}"
                            if recovered else ""),
                "size": median(sizes),
                "front": median(fronts),
                "time": f"{np.median(times):.2f} s",
            }
        k, forest = cells["Kelvra"], cells["RandomForest"]
        forest_cell = forest["r2"] + (f" ({forest['solved']})"
                                      if truth else "")
        print(f"| {title(name)} | {k['r2']} | {k['solved']} | {k['exact']} "
              f"| {k['srbench']} | {k['size']} | {k['front']} | {k['time']} "
              f"| {cells['LinearRegression']['r2']} | {forest_cell} |",
              flush=True)


def number(value):
    """A median R^2 with four places, its minus sign typeset."""
    return f"{value:.4f}".replace("-", "\u2212")


def median(values):
    """The median of sizes as docs/regression.md writes it (a half where
    the two middle values differ), empty for none."""
    if not values or values[0] is None:
        return ""
    return f"{np.median(values):g}"


def title(name):
    return name.replace("feynman-", "Feynman ")

if __name__ == "__main__":
    sys.exit(main())
