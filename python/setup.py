"""Builds the package kelvra with the project's CMake: the compiled module
kelvra._kelvra, the kelvra program the batches start, and the Python files,
all from the source tree one folder up. Nothing is downloaded."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(kelvra VERSION ([0-9.]+)", f.read())[1]


class CMakeBuild(build_ext):
    """Configures and builds the project's target kelvra_python, then takes
    the package it made in the build folder."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build, exist_ok=True)
        print("kelvra: configuring the C++ build with CMake",
              file=sys.stderr, flush=True)
        subprocess.check_call([
            "cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DGP_BUILD_TESTS=OFF", "-DGP_BUILD_EXAMPLES=OFF",
            "-DGP_BUILD_MANPAGES=OFF", "-DGP_BUILD_PYTHON=ON"])
        # As many jobs as this process may run on (taskset, a container's
        # share), at most 8.
        try:
            cores = len(os.sched_getaffinity(0))
        except AttributeError:
            cores = os.cpu_count() or 1
        jobs = str(max(1, min(cores, 8)))
        print("kelvra: building the module and the kelvra program with "
              + jobs + " jobs in " + build, file=sys.stderr, flush=True)
        subprocess.check_call(["cmake", "--build", build, "--target",
                               "kelvra_python", "-j", jobs])
        made = os.path.join(build, "python", "kelvra")
        if not os.path.exists(os.path.join(made, "py.typed")):
            raise RuntimeError("CMake did not build the Python package "
                               "(see its messages above)")
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(
            ext.name)))
        shutil.copytree(made, target, dirs_exist_ok=True)


setup(
    version=version(),
    packages=["kelvra"],
    package_data={"kelvra": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("kelvra._kelvra", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
