"""``python3 -m kelvra ARGS`` is the kelvra program: ``kelvra ARGS``. The
console script ``kelvra`` that pip puts beside the environment's python is
the package's own kelvra program, the one its batches start."""

import os
import sys

from . import _kelvra


def main() -> None:
    """The console script: runs the package's kelvra program (else the
    module's commands in this process) with the script's arguments."""
    here = os.path.dirname(os.path.abspath(__file__))
    own = os.path.join(here, "bin", "kelvra")
    if os.access(own, os.X_OK):
        os.execv(own, [own] + sys.argv[1:])
    sys.exit(_kelvra.kelvra_main(["kelvra"] + sys.argv[1:]))


if __name__ == "__main__":
    sys.exit(_kelvra.kelvra_main(["kelvra"] + sys.argv[1:]))
