"""kelvra.batch and kelvra.stats against the records they read."""

import json

import pandas as pd
import pytest

import kelvra
from conftest import run_program


def test_batch_and_its_statistics(tmp_path, kelvra_program):
    result = kelvra.batch(population=60, generations=6, runs=5, first_seed=1,
                          jobs=2, out=tmp_path / "b", params={"Mutation": 2})
    folder = tmp_path / "b"
    manifest = json.loads((folder / "batch.json").read_text())
    assert manifest["runs"] == 5 and manifest["first_seed"] == 1
    records = [json.loads((folder / f"run-{s}" / "run.json").read_text())
               for s in range(1, 6)]
    assert all(r["finished"] and r["parameters"]["Mutation"] == 2
               for r in records)
    successes = sum(r["target_generation"] is not None for r in records)
    assert result.summary["runs"] == 5
    assert result.summary["successes"] == successes
    assert list(result.table["generation"]) == list(range(7))
    # By generation g, the runs whose record reached the target by then.
    for g in range(7):
        reached = sum(r["target_generation"] is not None and
                      r["target_generation"] <= g for r in records)
        assert result.table["successes"][g] == reached
    # The same numbers as kelvra stats writes.
    done = run_program(kelvra_program, ["stats", str(folder), "--json",
                                        str(tmp_path / "s.json")], tmp_path)
    assert done.returncode == 0, done.stderr
    assert json.loads((tmp_path / "s.json").read_text()) == result.summary
    assert result.text == done.stdout
    # Each run is the run kelvra run makes with its seed.
    single = kelvra.run(population=60, generations=6, seed=3,
                        params={"Mutation": 2})
    assert single.history.equals(pd.read_csv(folder / "run-3" / "run.csv"))
    assert records[2]["best"] == single.record["best"]


@pytest.mark.parametrize("target,z", [(None, 0.99), (500.0, 0.9)])
def test_stats_equals_the_command_on_a_folder_of_runs(tmp_path,
                                                      kelvra_program,
                                                      target, z):
    folder = tmp_path / "runs"
    for seed in (1, 2, 3, 4):
        kelvra.run(population=40, generations=4, seed=seed,
                   out=folder / f"s{seed}")
    # A record of a run that did not finish is left out by both, said so.
    unfinished = folder / "s4" / "run.json"
    record = json.loads(unfinished.read_text())
    record["finished"] = False
    unfinished.write_text(json.dumps(record))
    result = kelvra.stats(folder, target=target, z=z)
    args = ["stats", str(folder), "--json", str(tmp_path / "s.json"),
            "--csv", str(tmp_path / "s.csv"), "--z", repr(z)]
    if target is not None:
        args += ["--target", repr(target)]
    done = run_program(kelvra_program, args, tmp_path)
    assert done.returncode == 0, done.stderr
    assert result.summary == json.loads((tmp_path / "s.json").read_text())
    assert result.summary["runs"] == 3 and result.summary["z"] == z
    assert result.table.equals(pd.read_csv(tmp_path / "s.csv"))
    assert result.text == done.stdout
    assert "(1 record left out" in result.text
    assert result.left_out == [line[len("kelvra: "):]
                               for line in done.stderr.splitlines()]
    assert result.left_out == [
        f"leaving out {unfinished}: the run did not finish"]


def test_stats_refusals(tmp_path):
    with pytest.raises(FileNotFoundError):
        kelvra.stats(tmp_path / "missing")
    with pytest.raises(ValueError, match="no finished run records"):
        kelvra.stats(tmp_path)
    kelvra.run(population=20, generations=1, seed=1, out=tmp_path / "a")
    kelvra.run(population=30, generations=1, seed=1, out=tmp_path / "b")
    with pytest.raises(ValueError, match="population"):
        kelvra.stats(tmp_path)
    with pytest.raises(ValueError):
        kelvra.batch(runs=2, out=tmp_path / "c", population=0)
    with pytest.raises(ValueError, match="another configuration"):
        kelvra.batch(population=10, generations=1, runs=1, first_seed=1,
                     out=tmp_path / "d")
        kelvra.batch(population=11, generations=1, runs=1, first_seed=1,
                     out=tmp_path / "d")


STOPPED_BATCH = """
import sys, kelvra
try:
    kelvra.batch(population=2000, generations=150, runs=3, first_seed=1,
                 jobs=3, out=sys.argv[1])
except KeyboardInterrupt:
    sys.exit(3)
"""


def test_ctrl_c_stops_a_batch_that_then_goes_on(tmp_path):
    import signal
    import subprocess
    import sys
    import time
    folder = tmp_path / "b"
    child = subprocess.Popen([sys.executable, "-c", STOPPED_BATCH,
                              str(folder)], stderr=subprocess.PIPE, text=True)
    history = folder / "run-1" / "run.csv"
    deadline = time.monotonic() + 60
    while not history.exists() or len(history.read_text().splitlines()) < 3:
        assert time.monotonic() < deadline and child.poll() is None
        time.sleep(0.01)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=120)
    assert child.returncode == 3, err
    record = json.loads((folder / "run-1" / "run.json").read_text())
    assert record["finished"] is False
    # The same batch again takes the stopped runs up and finishes them.
    result = kelvra.batch(population=2000, generations=150, runs=3,
                          first_seed=1, jobs=3, out=folder)
    assert result.summary["runs"] == 3
