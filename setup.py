"""Builds the Python package olvex from the checkout, offline:

    pip install --no-build-isolation .

The project's CMake builds the extension and the library (Release, without
tests, tool or examples) in build/python-package; the package gets the
extension and the two shared libraries beside it, found through $ORIGIN.
CMake, a C++17 compiler, Ninja, pybind11 and the interpreter's headers must
be installed (Debian: the [library] and [python] sets of
debian-packages.txt).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Olvex VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Runs the project's CMake instead of compiling the sources itself."""

    def build_extension(self, extension):
        build = ROOT / "build" / "python-package"
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DOLVEX_BUILD_PYTHON=ON", "-DOLVEX_BUILD_TESTS=OFF", "-DOLVEX_BUILD_TOOL=OFF",
            "-DOLVEX_BUILD_EXAMPLES=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_RPATH=$ORIGIN",
        ])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.check_call(["cmake", "--build", str(build), "--target", "olvex_python", "-j", jobs])
        package = pathlib.Path(self.get_ext_fullpath(extension.name)).parent
        package.mkdir(parents=True, exist_ok=True)
        shutil.copy2(build / "python" / "olvex" / pathlib.Path(self.get_ext_filename("_olvex")).name,
                     self.get_ext_fullpath(extension.name))
        for library in ("libOlvex.so.%s" % project_version().split(".")[0],
                        "libOlvexQel.so.%s" % project_version().split(".")[0]):
            # The SONAME's file, whose symbolic link copy2 follows.
            shutil.copy2(build / library, package / library)


setup(
    name="olvex",
    version=project_version(),
    description="Streaming XML reader and writer: records at C++ speed in ElementTree's shapes",
    packages=["olvex"],
    package_dir={"olvex": "python/olvex"},
    package_data={"olvex": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("olvex._olvex", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
