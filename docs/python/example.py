"""The worked example of docs/python.md: a batch of seeded runs, its
statistics, and one run's best program, charted with matplotlib.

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

figure, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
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
figure.tight_layout()
matplotlib.rcParams["svg.hashsalt"] = "kelvra"
figure.savefig(os.path.join(out, "chart.svg"), metadata={"Date": None})

with open(os.path.join(out, "output.txt"), "w", encoding="utf-8") as text:
    text.write("\n".join(lines) + "\n")
