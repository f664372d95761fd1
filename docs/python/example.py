"""The worked example of docs/python.md: one seeded run, a batch of runs
and its statistics, and a symbolic regression with KelvraRegressor,
charted with matplotlib.

    python3 docs/python/example.py [OUTPUT FOLDER]

writes output.txt and chart.svg into the folder (default: output/ beside
this script), byte for byte the same on every machine.
"""

import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import kelvra  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "output")
os.makedirs(out, exist_ok=True)
lines = []

# One run, with its history as a DataFrame and its best program.
result = kelvra.run(population=100, generations=10, seed=42)
lines.append(result.summary)
lines.append(result.history.to_string(index=False))
lines.append("best: " + result.best.infix)

# Twenty runs with the seeds 1 to 20, and their statistics.
with tempfile.TemporaryDirectory() as folder:
    stats = kelvra.batch(population=50, generations=15, runs=20,
                         first_seed=1, jobs=4, out=os.path.join(folder, "b"))
summary = stats.summary
lines.append(f"{summary['successes']} of {summary['runs']} runs succeeded; "
             f"effort E = {summary['effort']} individuals at generation "
             f"{summary['effort_generation']}")

# Symbolic regression: the columns' names become the variables.
rng = np.random.default_rng(7)
data = pd.DataFrame({"speed": rng.uniform(-2, 2, 40),
                     "load": rng.uniform(0, 3, 40)})
target = data["speed"] * (data["speed"] - data["load"])
model = kelvra.KelvraRegressor(population=500, generations=30,
                               random_state=3).fit(data, target)
lines.append(f"fitted: {model.program_.infix}  (R^2 = "
             f"{model.score(data, target):.6f})")

figure, (left, right, third) = plt.subplots(1, 3, figsize=(15, 4))
table = stats.table
left.fill_between(table["generation"], table["best_fitness_q1"],
                  table["best_fitness_q3"], alpha=0.3, label="quartiles")
left.plot(table["generation"], table["best_fitness_median"],
          label="median best fitness")
left.set_xlabel("generation")
left.set_ylabel("fitness")
left.set_title("20 runs, population 50")
left.legend(loc="lower right")
right.plot(table["generation"], table["success_probability"], "o-",
           label="P(M, i)")
right.fill_between(table["generation"], table["success_low"],
                   table["success_high"], alpha=0.3,
                   label="95 % Wilson interval")
right.set_xlabel("generation")
right.set_ylabel("share of runs succeeded")
right.set_ylim(0, 1.05)
right.legend(loc="lower right")
third.plot(target, model.predict(data), "o")
third.set_xlabel("target")
third.set_ylabel("prediction")
third.set_title("KelvraRegressor: " + model.program_.infix)
figure.tight_layout()
matplotlib.rcParams["svg.hashsalt"] = "kelvra"
figure.savefig(os.path.join(out, "chart.svg"), metadata={"Date": None})

with open(os.path.join(out, "output.txt"), "w", encoding="utf-8") as text:
    text.write("\n".join(lines) + "\n")
