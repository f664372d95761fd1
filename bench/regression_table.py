#!/usr/bin/env python3
"""The table of docs/regression.md: KelvraRegressor with its defaults on
ground-truth problems and real data sets, beside scikit-learn's
LinearRegression and RandomForestRegressor, over 10 seeds.

Each ground-truth problem draws 500 points uniformly from its ranges with
the seed, noise free, and splits them 75/25; a real data set is split 75/25
at random with the seed. Per problem and method: the median test R^2, the
runs solved (test R^2 above 0.999; ground truth only), the median size
(nodes of the best program; RandomForest: leaves of its trees) and the
median fit time (one core).

usage: PYTHONPATH=build/python python3 bench/regression_table.py
           [--seeds N] [--only NAME,...] [--kelvra KEY=VALUE ...]
"""

import argparse
import math
import os
import sys
import time

import numpy as np
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression
from sklearn.metrics import r2_score
from sklearn.model_selection import train_test_split

import kelvra

SOLVED = 0.999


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
    keywords = {}
    for word in args.kelvra:
        key, value = word.split("=", 1)
        try:
            keywords[key] = eval(value, {})  # numbers, True, dicts
        except (NameError, SyntaxError):
            keywords[key] = value
    names = list(GROUND_TRUTH) + REAL
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    print("| problem | method | median test R² | solved | median size "
          "| median fit time |")
    print("|---|---|---|---|---|---|")
    for name in names:
        truth = name in GROUND_TRUTH
        if not truth:
            X, y = real_data(name)
        for method, make in methods(keywords).items():
            scores, sizes, times = [], [], []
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
            solved = (f"{sum(s > SOLVED for s in scores)}/{len(scores)}"
                      if truth else "")
            size = ("" if sizes[0] is None else
                    f"{int(np.median(sizes))}")
            print(f"| {name} | {method} | {np.median(scores):.4f} | {solved} "
                  f"| {size} | {np.median(times):.2f} s |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
