#!/usr/bin/env python3
"""The results table of docs/benchmarks.md, in two steps.

  benchmark_table.py summarize BATCH_DIR SUMMARY.json
      One problem's batch (after `kelvra stats --json BATCH_DIR/stats.json`)
      to a small summary: the statistics, the medians over the runs of the
      best training and test measure and of the wall time, the seeds, the
      version and the machine.
      With BATCH_DIR/stats.csv (`kelvra stats --csv`), the summary also
      holds, generation by generation, the successes so far, R(z) and
      I(M, i, z).
  benchmark_table.py table SUMMARY_DIR DOC.md [--koza KOZA_DIR]
                           [--ecj ECJ_DIR]... [PROBLEM ...]
      Every summary of SUMMARY_DIR as one table, written into DOC.md between
      the lines '<!-- results begin -->' and '<!-- results end -->', the
      problems in the order given; with --koza, followed by the same table
      of the summaries of KOZA_DIR, the batches run under Koza's settings;
      with --scaled SCALED_DIR, two more columns from its summaries, the
      batches run with linear scaling (the regression problems'); with
      each --ecj, by the successes of the summaries of ECJ_DIR (the
      batches run under ECJ's settings, one set of seeds) beside those of
      ECJ's own runs.

Only the standard library is used. The table is a function of the summaries
alone, so that it can be checked against the committed ones.
"""

import csv
import glob
import json
import math
import os
import platform
import statistics
import sys

BEGIN = "<!-- results begin -->"
END = "<!-- results end -->"


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores" % (model, os.cpu_count() or 1)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def summarize(batch_dir, out_path):
    with open(os.path.join(batch_dir, "batch.json")) as f:
        batch = json.load(f)
    with open(os.path.join(batch_dir, "stats.json")) as f:
        stats = json.load(f)
    training, test, wall, r2 = [], [], [], []
    for path in sorted(glob.glob(os.path.join(batch_dir, "run-*", "run.json"))):
        with open(path) as f:
            record = json.load(f)
        best = record.get("best", {})
        training.append(best.get("fitness"))
        test.append(best.get("test_fitness"))
        wall.append(record.get("wall_seconds"))
        r2.append(best.get("test_r2"))
    keys = ("runs", "successes", "success_rate", "success_low",
            "success_high", "effort", "effort_generation", "effort_low",
            "effort_high")
    summary = {k: stats.get(k) for k in keys}
    summary.update({
        "problem": batch["problem"]["name"],
        "problem_parameters": batch["problem"].get("parameters", {}),
        "population": batch["population"],
        "generations": batch["generations"],
        "parameters": batch["parameters"],
        "first_seed": batch["first_seed"],
        "version": batch["version"],
        "machine": machine(),
        "median_training": median(training),
        "median_test": median(test),
        "median_wall_seconds": median(wall),
    })
    if any(v is not None for v in r2):
        summary["median_test_r2"] = median(r2)
    # A batch bred the default way has no "breeding", nor its summary.
    if batch.get("breeding") is not None:
        summary["breeding"] = batch["breeding"]
    curves = os.path.join(batch_dir, "stats.csv")
    if os.path.exists(curves):
        summary["by_generation"] = generation_curves(curves)
    with open(out_path, "w") as f:
        json.dump(summary, f, indent=2, sort_keys=True)
        f.write("\n")


def generation_curves(path):
    """The success curve, R(z) and I(M, i, z) of kelvra stats' table, one
    value per generation from 0; R and I are None before a success."""
    def whole(text):
        return int(text) if text != "" else None
    curves = {"successes": [], "runs_needed": [], "individuals": []}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            curves["successes"].append(int(row["successes"]))
            curves["runs_needed"].append(whole(row["runs_needed"]))
            curves["individuals"].append(whole(row["effort"]))
    return curves


def number(value, digits=4):
    if value is None:
        return "—"
    if isinstance(value, int) or float(value).is_integer() and abs(value) < 1e15:
        return "{:,}".format(int(value))
    return "%.*g" % (digits, value)


def effort(s):
    if s.get("effort") is None:
        return "—"
    return "%s (gen %d; %s–%s)" % (number(s["effort"]), s["effort_generation"],
                                    number(s["effort_low"]),
                                    number(s["effort_high"]))


# The columns of the table: a heading and how a summary fills it. Another
# configuration's figures become further columns here.
COLUMNS = [
    ("Problem", lambda s: s["problem"]),
    ("Runs", lambda s: str(s["runs"])),
    ("Success rate (95% Wilson)",
     lambda s: "%.2f (%.2f–%.2f)" % (s["success_rate"], s["success_low"],
                                     s["success_high"])),
    ("Effort E (generation; interval)", effort),
    ("Median best training", lambda s: number(s["median_training"])),
    ("Median best test", lambda s: number(s["median_test"])),
    ("Median wall s", lambda s: "%.2f" % s["median_wall_seconds"]),
]


def read_summaries(summary_dir):
    summaries = {}
    for path in glob.glob(os.path.join(summary_dir, "*.json")):
        with open(path) as f:
            s = json.load(f)
        summaries[s["problem"]] = s
    return summaries


# The columns a configuration with linear scaling adds, from its summary of
# the same problem.
SCALED_COLUMNS = [
    ("Scaled: success rate",
     lambda s: "%.2f" % s["success_rate"]),
    ("Scaled: median test R²",
     lambda s: "—" if s.get("median_test_r2") is None
     else "%.6f" % s["median_test_r2"] if s["median_test_r2"] >= -1
     else "%.3g" % s["median_test_r2"]),
]


def table_lines(summaries, order, scaled=None):
    names = [p for p in order if p in summaries]
    names += sorted(p for p in summaries if p not in order)
    columns = COLUMNS + (SCALED_COLUMNS if scaled is not None else [])
    lines = ["| " + " | ".join(c[0] for c in columns) + " |",
             "|" + "---|" * len(columns)]
    for name in names:
        cells = [c[1](summaries[name]) for c in COLUMNS]
        if scaled is not None:
            cells += ([c[1](scaled[name]) for c in SCALED_COLUMNS]
                      if name in scaled else ["—"] * len(SCALED_COLUMNS))
        lines.append("| " + " | ".join(cells) + " |")
    versions = sorted({s["version"] for s in summaries.values()})
    machines = sorted({s["machine"] for s in summaries.values()})
    seeds = sorted({(s["first_seed"], s["runs"]) for s in summaries.values()})
    lines += ["",
              "Version %s; machine: %s; seeds %s." % (
                  ", ".join(versions), "; ".join(machines),
                  ", ".join("%d to %d" % (a, a + r - 1) for a, r in seeds))]
    return lines


# The --breed keys in the order kelvra lists them; the tournament size
# matters only to tournament selection.
BREEDING_KEYS = ("loop", "selection", "tournament", "crossover",
                 "reproduction", "mutation", "elitism", "function-points",
                 "offspring", "crossover-tries", "copy-on-failure", "min-creation",
                 "creation")


def breeding_words(summaries):
    """The distinct --breed settings of the summaries, as text."""
    settings = set()
    for s in summaries.values():
        breeding = s.get("breeding") or {}
        settings.add(" ".join(
            "%s=%s" % (k, breeding[k]) for k in BREEDING_KEYS
            if k in breeding and (k != "tournament" or
                                  breeding.get("selection") == "tournament")))
    return "; ".join("`%s`" % words for words in sorted(settings))


# ECJ's own runs of its Koza configuration, 100 seeds each, as measured
# beside this table's: successes of 100.
ECJ_SUCCESSES = {
    "multiplexer-6": 97,
    "multiplexer-11": 78,
    "koza-1": 44,
    "even-4-parity": 36,
    "santa-fe-ant": 18,
    "nguyen-7": 39,
}
ECJ_RUNS = 100


def wilson(successes, runs, z=1.959963984540054):
    """The 95% Wilson score interval of successes in runs."""
    p = successes / runs
    centre = (p + z * z / (2 * runs)) / (1 + z * z / runs)
    half = (z / (1 + z * z / runs) *
            math.sqrt(p * (1 - p) / runs + z * z / (4 * runs * runs)))
    return max(0.0, centre - half), min(1.0, centre + half)


def ecj_lines(summaries, order):
    """Kelvra's successes under ECJ's settings beside ECJ's own, with both
    intervals and whether each count lies in the other's interval."""
    names = [p for p in order if p in summaries]
    names += sorted(p for p in summaries if p not in order)
    lines = ["| Problem | Kelvra, ECJ's settings (95% Wilson) | "
             "ECJ (95% Wilson) | Kelvra in ECJ's interval | "
             "ECJ in Kelvra's interval | Intervals overlap |",
             "|---|---|---|---|---|---|"]
    for name in names:
        s = summaries[name]
        ours = "%d/%d (%.2f–%.2f)" % (s["successes"], s["runs"],
                                      s["success_low"], s["success_high"])
        if name not in ECJ_SUCCESSES:
            lines.append("| %s | %s | — | — | — | — |" % (name, ours))
            continue
        theirs = ECJ_SUCCESSES[name]
        low, high = wilson(theirs, ECJ_RUNS)
        rate = s["successes"] / s["runs"]
        def yes(condition):
            return "yes" if condition else "no"
        lines.append("| %s | %s | %d/%d (%.2f–%.2f) | %s | %s | %s |" % (
            name, ours, theirs, ECJ_RUNS, low, high,
            yes(low <= rate <= high),
            yes(s["success_low"] <= theirs / ECJ_RUNS <= s["success_high"]),
            yes(s["success_low"] <= high and low <= s["success_high"])))
    versions = sorted({s["version"] for s in summaries.values()})
    seeds = sorted({(s["first_seed"], s["runs"]) for s in summaries.values()})
    lines += ["", "Version %s; seeds %s." % (
        ", ".join(versions),
        ", ".join("%d to %d" % (a, a + r - 1) for a, r in seeds))]
    return lines


def table(summary_dir, doc_path, order, koza_dir=None, scaled_dir=None,
          ecj_dirs=()):
    scaled = read_summaries(scaled_dir) if scaled_dir else None
    lines = table_lines(read_summaries(summary_dir), order, scaled)
    if koza_dir:
        koza = read_summaries(koza_dir)
        lines += ["", "Under Koza's settings (%s):" % breeding_words(koza),
                  ""]
        lines += table_lines(koza, order)
    for ecj_dir in ecj_dirs:
        ecj = read_summaries(ecj_dir)
        seeds = sorted({(s["first_seed"], s["runs"]) for s in ecj.values()})
        lines += ["", "Under ECJ's settings (%s), seeds %s, beside ECJ's own "
                  "runs:" % (breeding_words(ecj), ", ".join(
                      "%d to %d" % (a, a + r - 1) for a, r in seeds)), ""]
        lines += ecj_lines(ecj, order)
    with open(doc_path) as f:
        text = f.read()
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(doc_path, "w") as f:
        f.write(head + BEGIN + "\n" + "\n".join(lines) + "\n" + END + tail)


def main(argv):
    if len(argv) >= 4 and argv[1] == "summarize":
        summarize(argv[2], argv[3])
    elif len(argv) >= 4 and argv[1] == "table":
        rest = argv[4:]
        koza = scaled = None
        ecj = []
        while len(rest) >= 2 and rest[0] in ("--koza", "--scaled", "--ecj"):
            if rest[0] == "--koza":
                koza = rest[1]
            elif rest[0] == "--scaled":
                scaled = rest[1]
            else:
                ecj.append(rest[1])
            rest = rest[2:]
        table(argv[2], argv[3], rest, koza, scaled, ecj)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
