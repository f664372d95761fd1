"""The worked example of docs/python.md: what is committed is what the
script writes."""

import os
import subprocess
import sys

EXAMPLE = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir,
                       "docs", "python")


def test_the_example_output_is_the_scripts(tmp_path):
    done = subprocess.run([sys.executable, os.path.join(EXAMPLE, "example.py"),
                           str(tmp_path)], capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    for name in ["output.txt", "chart.svg"]:
        with open(os.path.join(EXAMPLE, "output", name), "rb") as committed:
            assert (tmp_path / name).read_bytes() == committed.read(), name
