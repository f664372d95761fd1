#!/usr/bin/env python3
"""The CPU time of KelvraRegressor.fit on a ground-truth problem of
bench/regression_table.py, to the millisecond: per seed the least of
REPEATS fits of the same split (the machine's noise is additive), then the
median over the seeds; and the programs found, which a change that only
saves time leaves as they were.

usage: PYTHONPATH=build/python python3 bench/fit_time.py
           [--problem NAME] [--seeds N] [--repeats R] [--kelvra KEY=VALUE ...]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from regression_table import ground_truth_split  # noqa: E402

import kelvra  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problem", default="feynman-I.12.1")
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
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
    times, programs = [], []
    for seed in range(args.seeds):
        Xa, _, ya, _ = ground_truth_split(args.problem, seed)
        best = None
        for _ in range(args.repeats):
            model = kelvra.KelvraRegressor(random_state=seed, **keywords)
            start = time.process_time()
            model.fit(Xa, ya)
            spent = time.process_time() - start
            best = spent if best is None else min(best, spent)
        times.append(best)
        programs.append(f"{model.program_.prefix} "
                        f"{model.record_['best']['fitness']!r} "
                        f"{model.record_['evaluations']}")
    print(f"{args.problem}: median fit time {np.median(times):.4f} s "
          f"(seeds 0 to {args.seeds - 1}, least of {args.repeats} each)")
    for seed, program in enumerate(programs):
        print(f"  seed {seed}: {program}")


if __name__ == "__main__":
    sys.exit(main())
