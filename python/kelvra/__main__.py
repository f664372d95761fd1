"""``python3 -m kelvra ARGS`` is the kelvra program: ``kelvra ARGS``, the
package's own (or the one on PATH) in place of this process. The console
script ``kelvra`` that pip puts beside the environment's python is the same
program, the one its batches start."""

import os
import sys

from . import _program


def main() -> None:
    """Runs the package's kelvra program with this process's arguments."""
    try:
        program = _program()
    except OSError as missing:
        sys.exit(f"kelvra: {missing}")
    os.execv(program, ["kelvra"] + sys.argv[1:])


if __name__ == "__main__":
    main()
