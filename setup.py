"""Builds the Python module verdaxis with the project's CMake build, for pip (see pyproject.toml).

The extension is the CMake target verdaxis_python, built in Release for the interpreter that
runs this build and copied to where setuptools packs it.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(verdaxis VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # VERDAXIS_BUILD_DIR names a configured build tree to take the module from (a packager's
        # or the tests'); without it the module gets a Release tree of its own.
        given = os.environ.get("VERDAXIS_BUILD_DIR")
        build = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        if not given:
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DVERDAXIS_TESTS=OFF", "-DVERDAXIS_BENCHMARKS=OFF",
                         f"-DPython3_EXECUTABLE={sys.executable}"]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "verdaxis_python"],
                       check=True)
        built = sorted((build / "python").glob("verdaxis.*.so"))
        if len(built) != 1:
            sys.exit(f"the CMake build made {len(built)} modules in {build / 'python'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    ext_modules=[Extension("verdaxis", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    py_modules=[],
    packages=[],
)
