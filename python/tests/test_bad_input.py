"""Bad input raises an exception with the kernel's message and leaves the
interpreter, and the next run, as they were."""

import subprocess
import sys

import pytest

import kelvra
from conftest import run_program
from test_run import assert_same_files

BAD_RUNS = [
    (dict(population=0), ValueError, "population 0 is not a whole number"),
    (dict(generations=-1), ValueError, "generations -1"),
    (dict(seed=2**32), ValueError, "seed 4294967296"),
    (dict(population=2.5), TypeError, "whole number"),
    (dict(params={"Nope": 1}), ValueError, "no key 'Nope'"),
    (dict(params={"MaxCreation": "6"}), ValueError, "whole number"),
    (dict(params={"MaxCreation": 2**32}), ValueError, "4294967295"),
    (dict(params={"MaxCreation": 0}), ValueError, "MaxCreation"),
    # Refused by the kernel while the population is made: its fatal end.
    (dict(population=5000, params={"MaxCreation": 2}), ValueError,
     "more distinct programs than creation depth 2"),
    (dict(target=float("nan")), ValueError, "not a finite number"),
    (dict(checkpoint_every=0), ValueError, "checkpoint_every 0"),
    (dict(name=""), ValueError, "name"),
    (dict(problem="no-such-problem"), ValueError,
     "no-such-problem.*quartic-uint32"),
    (dict(problem_params={"nope": 1}), ValueError, "nope"),
    (dict(problem="table"), ValueError, "KelvraRegressor"),
    (dict(problem=7), TypeError, "problem"),
]


@pytest.mark.parametrize("keywords,error,message", BAD_RUNS)
def test_bad_run_arguments(tmp_path, keywords, error, message):
    arguments = dict(population=20, generations=1, seed=1, out=tmp_path)
    arguments.update(keywords)
    with pytest.raises(error, match=message):
        kelvra.run(**arguments)


def test_bad_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        kelvra.run(population=10, generations=1, seed=1,
                   ini=tmp_path / "missing.ini")
    with pytest.raises(IsADirectoryError):
        kelvra.run(population=10, generations=1, seed=1, ini=tmp_path)
    bad = tmp_path / "bad.ini"
    bad.write_text("0\n400\n")
    with pytest.raises(ValueError, match="bad.ini"):
        kelvra.run(population=10, generations=1, seed=1, ini=bad)
    # A result file that cannot be written: the report's name is a folder.
    (tmp_path / "run.dat").mkdir()
    with pytest.raises(OSError, match="run.dat"):
        kelvra.run(population=10, generations=1, seed=1, out=tmp_path)
    plain = tmp_path / "plain"
    plain.write_text("")
    with pytest.raises(OSError):
        kelvra.run(population=10, generations=1, seed=1, out=plain)
    # A data file of the target alone leaves no terminal to draw.
    onecol = tmp_path / "onecol.csv"
    onecol.write_text("y\n1\n2\n3\n")
    with pytest.raises(ValueError, match="found no other column"):
        kelvra.run(problem="data", problem_params={"file": onecol},
                   population=10, generations=1, seed=1)


@pytest.mark.parametrize("key,output", [("file", "run.csv"),
                                        ("file", "run.json"),
                                        ("test", "runb.dat")])
def test_an_output_that_is_the_problems_input_is_refused(tmp_path, key,
                                                          output):
    data = "x,y\n1,3\n2,5\n3,7\n"
    (tmp_path / "d.csv").write_text(data)
    (tmp_path / output).write_text(data)
    problem_params = {"file": str(tmp_path / "d.csv"),
                      key: str(tmp_path / output)}
    with pytest.raises(OSError, match=f"the output '.*{output}' is the "
                       f"input '.*{output}' given as {key}="):
        kelvra.run(problem="data", problem_params=problem_params,
                   population=10, generations=1, seed=1, out=tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["d.csv", output])
    assert (tmp_path / output).read_text() == data


def test_bad_programs():
    for text, message in [("( + X", "column"), ("( sin X )", "column"),
                          ("", "column"),
                          ("\ud800", "column 1: '\\\\ud800' is a lone"),
                          ("( + X \udc80 )", "column 7: .* lone surrogate")]:
        with pytest.raises(ValueError, match=message):
            kelvra.Program.parse(text)
    for text in (None, 5, ["( + X X )"]):
        with pytest.raises(TypeError, match="text must be a str"):
            kelvra.Program.parse(text)
    with pytest.raises(ValueError, match="problem: column 1"):
        kelvra.Program.parse("( + X X )", problem="\udc80")
    with pytest.raises(ValueError, match="problem_params: column 6"):
        kelvra.Program.parse("( + X X )", problem="data",
                             problem_params={"file": "\udc80.csv"})
    program = kelvra.Program.parse("( + X X )")
    for X in ([1, 2], [[1, 2]], [[-1]], [[0.5]], [[2**32]]):
        with pytest.raises(ValueError):
            program.evaluate(X)


def test_a_run_after_failures_is_the_fresh_run(tmp_path, kelvra_program):
    """Failures at every stage (refused parameters, the kernel's fatal end
    during creation, a file that cannot be written) leave nothing behind
    that a later run could see."""
    for keywords in [dict(params={"MaxCreation": 0}),
                     dict(population=5000, params={"MaxCreation": 2})]:
        with pytest.raises(ValueError):
            kelvra.run(generations=1, seed=1, out=tmp_path / "bad",
                       **{"population": 20, **keywords})
    blocked = tmp_path / "blocked"
    (blocked / "runb.dat").mkdir(parents=True)
    with pytest.raises(OSError):
        kelvra.run(population=30, generations=2, seed=9, out=blocked)
    there = tmp_path / "cli"
    there.mkdir()
    done = run_program(kelvra_program,
                       ["run", "--quiet", "--seed", "9", "30", "4", "run"],
                       there)
    assert done.returncode == 0, done.stderr
    for attempt in ("first", "second"):
        kelvra.run(population=30, generations=4, seed=9,
                   out=tmp_path / attempt)
        assert_same_files(there, tmp_path / attempt)


@pytest.mark.parametrize("args", [["--version"], ["help"], ["problems"],
                                  ["eval", "( ( * X X ) )"]])
def test_python_m_kelvra_reports_a_full_standard_output(tmp_path, args):
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "kelvra"] + args,
                              cwd=tmp_path, stdout=full, capture_output=False,
                              stderr=subprocess.PIPE, text=True,
                              stdin=subprocess.DEVNULL, check=False)
    assert done.returncode == 1, done.stderr
    assert done.stderr == ("kelvra: cannot write standard output: No space "
                           "left on device\n")
