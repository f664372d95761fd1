"""KelvraRegressor against DEAP's genetic programming symbolic regression,
side by side in one sitting: the same data, the same function set
(+, -, *, protected division), the same population and the same budget of
evaluations, with wall time and node-case evaluations per second.

    PYTHONPATH=build-release/python python3 bench/python_vs_deap.py [REPEATS]

DEAP evaluates a program on all cases at once with NumPy (each node one
array operation over the cases), the fastest way it offers; its loop is
eaSimple's, with tournaments of 7, one-point crossover (0.9) and subtree
mutation (0.1) under a height limit of 17, evaluating every changed
offspring, for as many generations as Kelvra's budget of evaluations
allows. Node-case evaluations are nodes evaluated times cases, counted the
same way for both.
"""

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
FEATURES = 2


def data(seed=1):
    """y = x0^3 - 2 x0 x1 + x1 on CASES points, x uniform on [-1, 1]."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, size=(CASES, FEATURES))
    y = X[:, 0] ** 3 - 2 * X[:, 0] * X[:, 1] + X[:, 1]
    return X, y


def protected_div(a, b):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(b == 0, 1.0, np.divide(a, np.where(b == 0, 1, b)))


def deap_toolbox(X, y, counter):
    pset = gp.PrimitiveSet("MAIN", FEATURES)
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
    columns = [X[:, i] for i in range(FEATURES)]

    def evaluate(individual):
        counter[0] += 1
        counter[1] += len(individual) * CASES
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


def run_deap(X, y, budget, seed):
    """DEAP's eaSimple loop, one generation at a time, until `budget`
    evaluations are spent."""
    random.seed(seed)
    counter = [0, 0]
    toolbox = deap_toolbox(X, y, counter)
    start = time.perf_counter()
    population = toolbox.population(n=POPULATION)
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


def run_kelvra(X, y, seed):
    model = kelvra.KelvraRegressor(population=POPULATION,
                                   generations=GENERATIONS,
                                   functions="add,sub,mul,pdiv",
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
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    X, y = data()
    print(f"# {CASES} cases, {FEATURES} variables, population {POPULATION},"
          f" {GENERATIONS} generations; {cpu()}; Python "
          f"{platform.python_version()}, kelvra {kelvra.__version__}, "
          f"DEAP {__import__('deap').__version__}, NumPy {np.__version__}")
    print("system,seed,seconds,evaluations,node_case_evaluations,"
          "node_cases_per_second,train_rmse")
    for seed in range(1, repeats + 1):
        # Alternating, so that both see the same state of the machine.
        k = run_kelvra(X, y, seed)
        d = run_deap(X, y, k[1], seed)
        for name, (seconds, evaluations, node_cases, rmse) in (("kelvra", k),
                                                                ("deap", d)):
            print(f"{name},{seed},{seconds:.3f},{evaluations},{node_cases},"
                  f"{node_cases / seconds:.4g},{rmse:.4g}")
        sys.stdout.flush()


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main()
