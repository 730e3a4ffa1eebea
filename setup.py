"""Builds polyfeas._polyfeas with the project's own CMake; pyproject.toml holds the rest.

The extension is the CMake target polyfeas_python, compiled with the
project's floating-point flags like every other front end, so that it gives
the C library's bits. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of CMakeLists.txt's project(), the one place that states it."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(polyfeas VERSION ([0-9.]+)", text).group(1)


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        stage = build / "stage"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DPOLYFEAS_BUILD_TESTS=OFF", "-DPOLYFEAS_BUILD_BENCHMARKS=OFF",
                        "-DPOLYFEAS_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                        "-DPOLYFEAS_PYTHON_INSTALL_DIR=."], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "polyfeas_python"], check=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "python",
                        "--prefix", str(stage)], check=True)
        # The extension itself, not its stub (_polyfeas.pyi) beside it.
        built = next(path for path in (stage / "polyfeas").glob("_polyfeas*") if path.suffix != ".pyi")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=project_version(),
      # Apart from build/, where scripts/test.sh keeps its CMake build.
      options={"build": {"build_base": "build-python"}},
      ext_modules=[Extension("polyfeas._polyfeas", sources=[])],
      cmdclass={"build_ext": BuildWithCMake})
