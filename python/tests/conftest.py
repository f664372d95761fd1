"""Shared fixtures: the kelvra program the runs are compared with, and a
folder to run in."""

import os
import subprocess

import pytest

import kelvra


@pytest.fixture(scope="session")
def kelvra_program():
    """The kelvra program of the same build (KELVRA_PROGRAM, else the one
    the package starts its batches with)."""
    return os.environ.get("KELVRA_PROGRAM") or kelvra._program()


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """Runs the test in an empty folder of its own."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def run_program(program, args, cwd):
    """Runs kelvra with `args` in `cwd`; returns the finished process."""
    return subprocess.run([program] + args, cwd=cwd, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, check=False)
