"""KelvraRegressor against DEAP's genetic programming symbolic regression,
side by side in one sitting: the same data, the same function set
(+, -, *, protected division), the same population and the same budget of
evaluations, with wall time and node-case evaluations per second.

    PYTHONPATH=build-release/python python3 bench/python_vs_deap.py [REPEATS]
        [--data FILE.csv [--target COLUMN]] [--cases N] [--population N]
        [--generations N]

Without --data, the data is y = x0^3 - 2 x0 x1 + x1 on --cases points
(1000). With it, a CSV file with a header row: the column --target names
(the last by default) is y, every other column a variable.

DEAP evaluates a program on all cases at once with NumPy (each node one
array operation over the cases), the fastest way it offers; its loop is
eaSimple's, with tournaments of 7, one-point crossover (0.9) and subtree
mutation (0.1) under a height limit of 17, evaluating every changed
offspring, for as many generations as Kelvra's budget of evaluations
allows. Node-case evaluations are nodes evaluated times cases, counted the
same way for both.
"""

import argparse
import math
import operator
import os
import platform
import random
import sys
import time

import numpy as np
from deap import algorithms, base, creator, gp, tools

import kelvra

CASES = 1000
POPULATION = 500
GENERATIONS = 50


def data(cases=CASES, seed=1):
    """y = x0^3 - 2 x0 x1 + x1 on `cases` points, x uniform on [-1, 1]."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, size=(cases, 2))
    y = X[:, 0] ** 3 - 2 * X[:, 0] * X[:, 1] + X[:, 1]
    return X, y


def read_data(path, target=None):
    """The CSV file `path`: the column `target` (else the last) as y, the
    others as X."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().strip().split(",")
    table = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    if table.shape[1] != len(header) or len(header) < 2:
        sys.exit(f"{path}: expected a header and rows of {len(header)} "
                 "numbers, at least two columns")
    if target is None:
        column = len(header) - 1
    elif target in header:
        column = header.index(target)
    else:
        sys.exit(f"{path}: no column '{target}'")
    return np.delete(table, column, axis=1), table[:, column]


def protected_div(a, b):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(b == 0, 1.0, np.divide(a, np.where(b == 0, 1, b)))


def deap_toolbox(X, y, counter):
    features, cases = X.shape[1], X.shape[0]
    pset = gp.PrimitiveSet("MAIN", features)
    pset.addPrimitive(np.add, 2, name="add")
    pset.addPrimitive(np.subtract, 2, name="sub")
    pset.addPrimitive(np.multiply, 2, name="mul")
    pset.addPrimitive(protected_div, 2, name="div")
    if not hasattr(creator, "FitnessMin"):
        creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
        creator.create("Individual", gp.PrimitiveTree,
                       fitness=creator.FitnessMin)
    toolbox = base.Toolbox()
    toolbox.register("expr", gp.genHalfAndHalf, pset=pset, min_=2, max_=6)
    toolbox.register("individual", tools.initIterate, creator.Individual,
                     toolbox.expr)
    toolbox.register("population", tools.initRepeat, list,
                     toolbox.individual)
    columns = [X[:, i] for i in range(features)]

    def evaluate(individual):
        counter[0] += 1
        counter[1] += len(individual) * cases
        with np.errstate(all="ignore"):
            out = gp.compile(individual, pset)(*columns)
            error = float(np.sqrt(np.mean((np.broadcast_to(out, y.shape)
                                           - y) ** 2)))
        return (error if math.isfinite(error) else 1e15),

    toolbox.register("evaluate", evaluate)
    toolbox.register("select", tools.selTournament, tournsize=7)
    toolbox.register("mate", gp.cxOnePoint)
    toolbox.register("expr_mut", gp.genFull, min_=0, max_=2)
    toolbox.register("mutate", gp.mutUniform, expr=toolbox.expr_mut,
                     pset=pset)
    limit = gp.staticLimit(key=operator.attrgetter("height"), max_value=17)
    toolbox.decorate("mate", limit)
    toolbox.decorate("mutate", limit)
    return toolbox


def run_deap(X, y, budget, seed, population_size):
    """DEAP's eaSimple loop, one generation at a time, until `budget`
    evaluations are spent."""
    random.seed(seed)
    counter = [0, 0]
    toolbox = deap_toolbox(X, y, counter)
    start = time.perf_counter()
    population = toolbox.population(n=population_size)
    for individual in population:
        individual.fitness.values = toolbox.evaluate(individual)
    hall = tools.HallOfFame(1)
    hall.update(population)
    while counter[0] < budget:
        offspring = toolbox.select(population, len(population))
        offspring = algorithms.varAnd(offspring, toolbox, 0.9, 0.1)
        for individual in offspring:
            if not individual.fitness.valid:
                individual.fitness.values = toolbox.evaluate(individual)
        hall.update(offspring)
        population[:] = offspring
    seconds = time.perf_counter() - start
    return seconds, counter[0], counter[1], hall[0].fitness.values[0]


def run_kelvra(X, y, seed, population, generations):
    model = kelvra.KelvraRegressor(population=population,
                                   generations=generations,
                                   functions="add,sub,mul,pdiv",
                                   breed={"loop": "steady"},
                                   random_state=seed)
    start = time.perf_counter()
    model.fit(X, y)
    seconds = time.perf_counter() - start
    record = model.record_
    rmse = float(np.sqrt(np.mean((model.predict(X) - y) ** 2)))
    return (seconds, record["evaluations"], record["node_case_evaluations"],
            rmse)


def cpu():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    parser = argparse.ArgumentParser(
        description="KelvraRegressor against DEAP, side by side")
    parser.add_argument("repeats", nargs="?", type=int, default=3,
                        help="seeds 1 to REPEATS (default 3)")
    parser.add_argument("--data", help="a CSV file with a header row")
    parser.add_argument("--target", help="the column of y (default: the "
                        "last)")
    parser.add_argument("--cases", type=int, default=CASES,
                        help="points of the built-in data (default 1000)")
    parser.add_argument("--population", type=int, default=POPULATION)
    parser.add_argument("--generations", type=int, default=GENERATIONS)
    args = parser.parse_args()
    if args.data is not None:
        X, y = read_data(args.data, args.target)
        source = args.data
    else:
        X, y = data(args.cases)
        source = "y = x0^3 - 2 x0 x1 + x1"
    print(f"# {source}: {X.shape[0]} cases, {X.shape[1]} variables, "
          f"population {args.population}, {args.generations} generations; "
          f"{cpu()}; Python "
          f"{platform.python_version()}, kelvra {kelvra.__version__}, "
          f"DEAP {__import__('deap').__version__}, NumPy {np.__version__}")
    print("system,seed,seconds,evaluations,node_case_evaluations,"
          "node_cases_per_second,train_rmse")
    for seed in range(1, args.repeats + 1):
        # Alternating, so that both see the same state of the machine.
        k = run_kelvra(X, y, seed, args.population, args.generations)
        d = run_deap(X, y, k[1], seed, args.population)
        for name, (seconds, evaluations, node_cases, rmse) in (("kelvra", k),
                                                                ("deap", d)):
            print(f"{name},{seed},{seconds:.3f},{evaluations},{node_cases},"
                  f"{node_cases / seconds:.4g},{rmse:.4g}")
        sys.stdout.flush()


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main()
