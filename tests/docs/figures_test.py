#!/usr/bin/env python3
"""The figures the manuals' prose types out are those of their sources.

docs/benchmarks.md's section "Against the literature" quotes the committed
summaries of docs/benchmarks/results/ and results-koza/ (and what `kelvra
eval` says of the ant's published solution); docs/statistics.md works the
effort of the batch example in docs/examples/batch/ by hand; docs/kelvra.md
shows the run of docs/examples/seed42/. Each figure is made here again from
its source, into the phrase the manual uses, and the phrase must be in the
manual (white space aside): a changed summary or example whose prose was not
brought along, or a figure typed wrong, fails.

usage: tests/docs/figures_test.py SOURCE_FOLDER KELVRA_PROGRAM
"""

import csv
import glob
import json
import math
import os
import re
import subprocess
import sys

SOURCE, KELVRA = sys.argv[1], sys.argv[2]
failures = []


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def flat(text):
    return re.sub(r"\s+", " ", text)


def section(text, heading):
    start = text.index(heading + "\n")
    rest = text[start + len(heading):]
    end = re.search(r"\n#{1,3} ", rest)
    return rest[: end.start()] if end else rest


def expect(where, text, phrase):
    if flat(phrase) not in flat(text):
        failures.append(f"{where}: expected the phrase '{phrase}'")


def claim(where, holds, what):
    if not holds:
        failures.append(f"{where}: {what}")


def summaries(folder):
    found = {}
    for path in glob.glob(os.path.join(SOURCE, folder, "*.json")):
        with open(path, encoding="utf-8") as f:
            summary = json.load(f)
        found[summary["problem"]] = summary
    return found


def grouped(n):
    return f"{n:,}"


def rate(s):
    return f"{s['success_rate']:.2f}"


def kelvra(*arguments):
    return subprocess.run([KELVRA, *arguments], check=True, capture_output=True,
                          text=True, cwd=SOURCE).stdout


# --- docs/benchmarks.md, "Against the literature" -------------------------
where = "docs/benchmarks.md"
prose = section(read(where), "### Against the literature")
D = summaries("docs/benchmarks/results")
K = summaries("docs/benchmarks/results-koza")

mux = D["multiplexer-11"]
expect(where, prose, f"{grouped(mux['population'])} for the 11-multiplexer")
for name in ("koza-1", "nguyen-1", "nguyen-2"):
    claim(where, 0.4 <= D[name]["success_rate"] <= 0.6,
          f"{name} is said to succeed in about half the runs, not "
          f"{rate(D[name])}")
claim(where, D["even-3-parity"]["success_rate"] >= 0.9,
      "even-3 parity is said to be nearly always solved")
expect(where, prose,
       f"even-4 in {round(100 * D['even-4-parity']['success_rate'])}% of the "
       "runs")
even5 = D["even-5-parity"]
claim(where, even5["successes"] == 0, "even-5 parity is said never to succeed")
expect(where, prose, f"(no run of {even5['runs']})")
claim(where, 0.2 <= mux["success_rate"] <= 0.3,
      "the 11-multiplexer is said to succeed in about a quarter of the runs")
expect(where, prose,
       f"The 11-multiplexer at {grouped(mux['population'])} × "
       f"{mux['generations']} succeeds")
expect(where, prose,
       f"(the effort is least at generation {mux['effort_generation']})")

easy = ("koza-1", "nguyen-1", "nguyen-2")
koza_at = [K[n]["effort_generation"] for n in easy]
ours_at = [D[n]["effort_generation"] for n in easy]
expect(where, prose,
       f"koza-1, nguyen-1 and -2 by generations {min(koza_at)} to "
       f"{max(koza_at)} rather than {min(ours_at)} to {max(ours_at)}")
pairs = ", ".join(f"{n} {rate(K[n])} against {rate(D[n])}"
                  for n in ("koza-1", "nguyen-1", "nguyen-6", "nguyen-9"))
expect(where, prose, f"generation 51 ({pairs})")
for name in ("koza-1", "nguyen-1", "nguyen-6", "nguyen-9"):
    claim(where, K[name]["success_rate"] > D[name]["success_rate"],
          f"{name} is said to succeed more often under Koza's settings")
for name in ("koza-2", "koza-3", "nguyen-3", "nguyen-4", "nguyen-7"):
    claim(where, K[name]["success_rate"] < D[name]["success_rate"],
          f"{name} is said to fall behind under Koza's settings")
large = sorted(n for n, s in K.items() if s["population"] >= 1000)
claim(where, large == ["multiplexer-11"],
      f"only the 11-multiplexer is said to have 1,000 members or more: {large}")
kmux = K["multiplexer-11"]
expect(where, prose,
       f"({grouped(kmux['population'])} members) uses it")
expect(where, prose,
       f"{kmux['successes']} of {kmux['runs']} runs succeed against "
       f"{mux['successes']}, with an effort of {grouped(kmux['effort'])} at "
       f"generation {kmux['effort_generation']} against "
       f"{grouped(mux['effort'])} at generation {mux['effort_generation']}")


def count(s):
    return "none" if s["successes"] == 0 else str(s["successes"])


e3k, e3 = K["even-3-parity"], D["even-3-parity"]
e4k, e4 = K["even-4-parity"], D["even-4-parity"]
expect(where, prose,
       f"(even-3 {rate(e3k)} against {rate(e3)}, even-4 {count(e4k)} of "
       f"{e4k['runs']} against {count(e4)}, the median best even-4 program "
       f"{e4k['median_training']:g} of {2 ** 4} cases against "
       f"{e4['median_training']:g})")

ant = D["santa-fe-ant"]
published = ("(IF-FOOD-AHEAD MOVE (PROGN3 LEFT (PROGN2 (IF-FOOD-AHEAD MOVE "
             "RIGHT) (PROGN2 RIGHT (PROGN2 LEFT RIGHT))) (PROGN2 "
             "(IF-FOOD-AHEAD MOVE LEFT) MOVE)))")
expect(where, prose, published)
eaten = json.loads(kelvra("eval", "--json", "--problem", "santa-fe-ant",
                          published))["fitness"]
problems = kelvra("problems")
pellets = re.search(r"^santa-fe-ant .*fitness >= (\d+)", problems, re.M)[1]
expect(where, prose,
       f"eats {eaten:g} of the {pellets} pellets in "
       f"{ant['problem_parameters']['steps']} steps here")

expect(where, prose,
       f"hence its {round(100 * D['keijzer-8']['success_rate'])}%")

korns = [s for n, s in D.items() if n.startswith("korns-")]
runs = {s["runs"] for s in korns}
claim(where, all(s["successes"] == 0 for s in korns) and len(runs) == 1,
      "no Korns problem is said to succeed, each in as many runs")
expect(where, prose, f"None of the {len(korns)} succeeds in {min(runs)} runs")
for name in ("korns-9", "korns-15"):
    claim(where, round(math.log10(D[name]["median_training"])) == 18,
          f"{name}'s median summed error is said to be near 10^18")
k12 = D["korns-12"]
cases = int(re.search(r"^korns-12 +\S+ +(\d+)\+", problems, re.M)[1])
expect(where, prose,
       f"median summed error of {grouped(round(k12['median_training']))}, a "
       f"mean absolute error of {k12['median_training'] / cases:.2f} per case")
expect(where, prose, f"the {grouped(cases)} cases at the cap")

seeds = {(s["first_seed"], s["runs"]) for s in list(D.values()) +
         list(K.values())}
claim(where, seeds == {(1, 100), (1, 30)},
      f"every summary is said to be of seeds 1 to 100 or 1 to 30: {seeds}")
expect(where, prose, "Every figure comes from seeds 1 to 100 (1 to 30)")

# --- docs/statistics.md, the worked example -------------------------------
where = "docs/statistics.md"
text = read(where)
table = read("docs/examples/batch/stats.txt").splitlines()
with open(os.path.join(SOURCE, "docs/examples/batch/stats.json"),
          encoding="utf-8") as f:
    stats = json.load(f)
with open(os.path.join(SOURCE, "docs/examples/batch/stats.csv"),
          encoding="utf-8") as f:
    rows = {int(r["generation"]): r for r in csv.DictReader(f)}

# The start of the table, as shown, is the table's own lines in order.
shown = re.search(r"The start of the table:\n\n```\n(.*?)```", text, re.S)[1]
at = 0
for line in shown.splitlines():
    if line == "...":
        continue
    try:
        at = table.index(line, at) + 1
    except ValueError:
        failures.append(f"{where}: the table shows '{line}', which "
                        "docs/examples/batch/stats.txt does not hold there")

M, N, z = stats["configuration"]["population"], stats["runs"], stats["z"]
i = stats["effort_generation"]
expect(where, text, f"{stats['successes']} of the {N} runs found a perfect "
       "program")
succ = int(rows[i]["successes"])
expect(where, text, f"The effort is least at generation {i}, where {succ} runs "
       "had succeeded")
expect(where, text, f"with M = {M}, N = {N}, z = {z:g}")
p = succ / N
expect(where, text, f"P({M},{i}) = {succ}/{N} = {p:g}")
z0 = 1.96
scale = 1 + z0 * z0 / N
centre = (p + z0 * z0 / (2 * N)) / scale
inside = p * (1 - p) / N + z0 * z0 / (4 * N * N)
low, high = float(rows[i]["success_low"]), float(rows[i]["success_high"])
expect(where, text,
       f"with z₀² = {z0 * z0:g}: 1 + z₀²/n = {scale:.10g}; the centre is "
       f"({p:g} + {z0 * z0 / (2 * N):g}) / {scale:.10g} = {centre:.5f}; the "
       f"half-width is 1.96 · √({p:g} · {1 - p:g} / {N} + {z0 * z0:g} / "
       f"{4 * N * N}) / {scale:.10g} = 1.96 · √{inside:.8g} / {scale:.10g} = "
       f"{z0 * math.sqrt(inside) / scale:.5f}; so [{low:.4f}, {high:.4f}]")
claim(where, abs(centre - z0 * math.sqrt(inside) / scale - low) < 5e-5 and
      abs(centre + z0 * math.sqrt(inside) / scale - high) < 5e-5,
      "the hand-worked interval is not the table's")

lnz = math.log(1 - z)


def runs_needed(q):
    return math.ceil(lnz / math.log(1 - q) - 1e-9)


R = runs_needed(p)
claim(where, R == int(rows[i]["runs_needed"]), "R is not the table's")
expect(where, text,
       f"R({z:g}) = ⌈ln {1 - z:g} / ln {1 - p:g}⌉ = ⌈−{-lnz:.5f} / "
       f"−{-math.log(1 - p):.5f}⌉ = ⌈{lnz / math.log(1 - p):.2f}⌉ = {R}")
E = M * (i + 1) * R
claim(where, E == stats["effort"], "E is not the summary's")
neighbours = []
for g in (i - 1, i + 1):
    q = int(rows[g]["successes"]) / N
    neighbours.append(f"generation {g}: P = {q:g}, R = {runs_needed(q)}, "
                      f"{M} · {g + 1} · {runs_needed(q)} = "
                      f"{grouped(M * (g + 1) * runs_needed(q))}")
expect(where, text,
       f"I({M},{i},{z:g}) = {M} · ({i}+1) · {R} = {grouped(E)} individuals; "
       f"every other generation needs more ({'; '.join(neighbours)}), so "
       f"E = {grouped(E)}")
bounds = []
# The manual works from the bounds as the table prints them.
for name, bound in (("upper", high), ("lower", low)):
    bound = round(bound, 4)
    r = runs_needed(bound)
    bounds.append(f"at the {name} bound {bound:.4f}, R = ⌈{-lnz:.5f} / "
                  f"{-math.log(1 - bound):.5f}⌉ = "
                  f"⌈{lnz / math.log(1 - bound):.2f}⌉ = {r} and "
                  f"{M} · {i + 1} · {r} = {grouped(M * (i + 1) * r)}")
expect(where, text, "The interval of E: " + "; ".join(bounds))
claim(where, [M * (i + 1) * runs_needed(b) for b in (high, low)] ==
      [stats["effort_low"], stats["effort_high"]],
      "the interval of E is not the summary's")
expect(where, text, f"the effort in evaluations is the same "
       f"{grouped(stats['effort_evaluations'])}")

# --- docs/kelvra.md, the seeded run -------------------------------------
where = "docs/kelvra.md"
text = read(where)
summary = read("docs/examples/seed42/summary.txt")
expect(where, text, "$ kelvra run --seed 42 500 51 run42\n" + summary)
expect(where, text, read("docs/examples/seed42/show.txt"))
with open(os.path.join(SOURCE, "docs/examples/seed42/run42.csv"),
          encoding="utf-8") as f:
    history = list(csv.DictReader(f))
best = float(history[-1]["best_of_run_fitness"])
reached = next(int(r["generation"]) for r in history
               if float(r["best_fitness"]) == best)
# The best of a generation is the shortest of its fitness, so the shortest
# program of the best fitness is the first best of least length.
shortest = min((int(r["best_length"]), int(r["generation"])) for r in history
               if float(r["best_fitness"]) == best)[1]
expect(where, text, f"the shortest program of the same fitness, found in "
       f"generation {shortest}")
expect(where, text, f"the best program reaches fitness {best:g} in "
       f"generation {reached}")
expect(where, text, f"target {best:g} reached in generation {reached}")
# The eval example: every line shown is the program's, in order.
shown = re.search(r'\$ kelvra eval "(.*?)"\n(.*?)```', text, re.S)
output = kelvra("eval", shown[1]).splitlines()
at = 0
for line in shown[2].splitlines():
    if line == "...":
        continue
    try:
        at = output.index(line, at) + 1
    except ValueError:
        failures.append(f"{where}: kelvra eval \"{shown[1]}\" prints no line "
                        f"'{line}' there")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("figures_test: every figure of the prose is its source's")
