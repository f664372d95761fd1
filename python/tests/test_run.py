"""kelvra.run against kelvra run, the run's tables, and stopping a run."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pandas as pd
import pytest

import kelvra
from conftest import run_program

RESULT_FILES = ["run.dat", "runb.dat", "run.csv"]
HISTORY_COLUMNS = ("generation,evaluations,best_fitness,best_length,"
                   "average_fitness,average_length,best_of_run_fitness,"
                   "best_of_run_length").split(",")


def record_without_clock(path):
    """The run record with the wall time, which differs from run to run,
    taken out."""
    with open(path, encoding="utf-8") as text:
        record = json.load(text)
    del record["wall_seconds"]
    return record


def checkpoint_without_clock(path):
    """The checkpoint's lines but the wall time and the checksum over it."""
    return [line for line in path.read_bytes().split(b"\n")
            if not line.startswith((b"setting wall-seconds ", b"crc32c "))]


def assert_same_files(there, here):
    for name in RESULT_FILES:
        assert (there / name).read_bytes() == (here / name).read_bytes(), name
    checkpoint = there / "run.ckpt"
    assert checkpoint.exists() == (here / "run.ckpt").exists()
    if checkpoint.exists():
        assert checkpoint_without_clock(checkpoint) == \
            checkpoint_without_clock(here / "run.ckpt")
    assert record_without_clock(there / "run.json") == \
        record_without_clock(here / "run.json")


# Seeds and settings that reach different parts of a run: the defaults'
# creation, a stop on the target, mutation and other depths, checkpoints.
CASES = [
    (dict(population=60, generations=4, seed=7), []),
    (dict(population=40, generations=30, seed=11, stop_on_target=True),
     ["--stop-on-target"]),
    (dict(population=40, generations=30, seed=11, target=0,
          stop_after_target=3),
     ["--target", "0", "--stop-after-target", "3"]),
    (dict(population=50, generations=3, seed=259207,
          params={"Mutation": 5, "MaxCreation": 4, "CreationType": 2}),
     ["--set", "Mutation=5", "--set", "MaxCreation=4",
      "--set", "CreationType=2"]),
    (dict(population=30, generations=5, seed=1, checkpoint_every=2,
          target=900), ["--checkpoint-every", "2", "--target", "900"]),
    (dict(population=30, generations=2, seed=4, problem="quartic-uint32"),
     ["--problem", "quartic-uint32"]),
    # Real values: fitnesses and constants in the shortest exact form.
    (dict(population=40, generations=3, seed=2, problem="keijzer-4",
          problem_params={"functions": ["add", "mul", "sin"]}),
     ["--problem", "keijzer-4", "--problem-set", "functions=add,mul,sin"]),
    (dict(population=40, generations=3, seed=8, problem="multiplexer-6"),
     ["--problem", "multiplexer-6"]),
]


@pytest.mark.parametrize("keywords,options", CASES)
def test_run_gives_the_files_of_kelvra_run(tmp_path, kelvra_program,
                                           keywords, options):
    there = tmp_path / "cli"
    here = tmp_path / "python"
    there.mkdir()
    done = run_program(kelvra_program,
                       ["run", "--quiet", "--seed", str(keywords["seed"])] +
                       options + [str(keywords["population"]),
                                  str(keywords["generations"]), "run"],
                       there)
    assert done.returncode == 0, done.stderr
    result = kelvra.run(out=here, **keywords)
    assert_same_files(there, here)
    assert result.summary == done.stdout.strip()


def test_a_run_on_a_data_file_gives_the_files_of_kelvra_run(tmp_path,
                                                            kelvra_program):
    data = tmp_path / "data.csv"
    data.write_text("a,b,y\n" + "".join(
        f"{a},{b},{a * a - b}\n" for a in range(-3, 4) for b in range(3)))
    there = tmp_path / "cli"
    there.mkdir()
    done = run_program(kelvra_program,
                       ["run", "--quiet", "--seed", "5", "--problem", "data",
                        "--problem-set", f"file={data}", "50", "4", "run"],
                       there)
    assert done.returncode == 0, done.stderr
    result = kelvra.run(problem="data", problem_params={"file": str(data)},
                        population=50, generations=4, seed=5,
                        out=tmp_path / "python")
    assert_same_files(there, tmp_path / "python")
    assert result.best.variables == ["a", "b"]


def test_n_jobs_gives_the_files_of_one_thread(tmp_path):
    runs = {}
    for n_jobs in (1, 3, -1):
        runs[n_jobs] = kelvra.run(problem="koza-1", population=100,
                                  generations=4, seed=9, n_jobs=n_jobs,
                                  out=tmp_path / str(n_jobs))
    for n_jobs in (3, -1):
        assert_same_files(tmp_path / "1", tmp_path / str(n_jobs))
        assert runs[n_jobs].summary == runs[1].summary


def test_history_record_and_best_are_the_files(tmp_path):
    result = kelvra.run(population=50, generations=3, seed=7, out=tmp_path)
    assert list(result.history.columns) == HISTORY_COLUMNS
    assert result.history.equals(pd.read_csv(tmp_path / "run.csv"))
    assert list(result.history["generation"]) == [0, 1, 2, 3]
    assert result.record == json.loads((tmp_path / "run.json").read_text())
    best = result.record["best"]
    assert (result.best.prefix, result.best.infix, result.best.length,
            result.best.depth) == (best["prefix"], best["infix"],
                                   best["length"], best["depth"])
    assert result.best.fitness() == best["fitness"]
    assert set(result.files) == {"report", "best_trees", "history", "record"}
    assert all(os.path.exists(path) for path in result.files.values())


def test_without_out_no_file_is_left(in_tmp):
    before = set(os.listdir(in_tmp))
    result = kelvra.run(population=20, generations=1, seed=3)
    assert set(os.listdir(in_tmp)) == before
    assert len(result.history) == 2 and result.folder is None
    assert result.files == {}


def test_a_local_gp_ini_is_not_read(in_tmp, kelvra_program):
    (in_tmp / "gp.ini").write_text("garbage\n")
    result = kelvra.run(population=20, generations=1, seed=5)
    assert result.record["parameters"]["MaxCreation"] == 6


def test_ini_file_is_read(tmp_path):
    ini = tmp_path / "mine.ini"
    ini.write_text("CreationType : 0\nEvaluations : 400\nMaxFitness : 100\n"
                   "MaxCreation : 5\nMaxCrossover : 17\nADFs : 0\n"
                   "Mutation : 3\n")
    result = kelvra.run(population=20, generations=1, seed=5, ini=ini)
    assert result.record["parameters"]["MaxCreation"] == 5
    assert result.record["parameters"]["Mutation"] == 3


STOPPED_RUN = textwrap.dedent("""
    import sys, kelvra
    try:
        kelvra.run(population=4000, generations=100000, seed=3, out=sys.argv[1])
    except KeyboardInterrupt as stop:
        print("interrupted:", stop)
        sys.exit(3)
    """)


def test_ctrl_c_stops_the_run_at_a_birth(tmp_path):
    env = dict(os.environ)
    child = subprocess.Popen([sys.executable, "-c", STOPPED_RUN,
                              str(tmp_path)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    history = tmp_path / "run.csv"
    deadline = time.monotonic() + 60
    while (not history.exists() or
           len(history.read_text().splitlines()) < 3):
        assert time.monotonic() < deadline and child.poll() is None
        time.sleep(0.01)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 3, err
    assert out.startswith("interrupted: stopped by SIGINT in generation ")
    record = json.loads((tmp_path / "run.json").read_text())
    assert record["finished"] is False
    rows = history.read_text()
    assert rows.endswith("\n")
    assert len(rows.splitlines()) == record["generations_run"] + 2
    assert (tmp_path / "runb.dat").read_text().endswith("\n")


def test_a_run_from_a_thread_leaves_the_interpreter_free(tmp_path):
    import threading
    done = []
    worker = threading.Thread(target=lambda: done.append(kelvra.run(
        population=2000, generations=40, seed=2, out=tmp_path)))
    worker.start()
    seen_mid_run = False
    while worker.is_alive() and not seen_mid_run:
        try:
            rows = (tmp_path / "run.csv").read_text().splitlines()
            record = json.loads((tmp_path / "run.json").read_text())
        except (OSError, ValueError):
            continue
        # The record says finished only once the run is over.
        seen_mid_run = len(rows) >= 3 and not record["finished"]
    worker.join()
    assert seen_mid_run and done[0].record["finished"]
