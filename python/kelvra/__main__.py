"""``python3 -m kelvra ARGS`` is the kelvra program: ``kelvra ARGS``."""

import sys

from . import _kelvra

if __name__ == "__main__":
    sys.exit(_kelvra.kelvra_main(["kelvra"] + sys.argv[1:]))
