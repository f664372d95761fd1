"""``python3 -m kelvra ARGS`` is the kelvra program: ``kelvra ARGS``, the
package's own (or the one on PATH) in place of this process."""

import os
import sys

from . import _program

if __name__ == "__main__":
    try:
        program = _program()
    except OSError as missing:
        sys.exit(f"kelvra: {missing}")
    os.execv(program, ["kelvra"] + sys.argv[1:])
