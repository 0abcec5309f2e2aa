# Builds the `tintmill` extension module with the project's CMake build (the
# module target alone) for the interpreter that runs this, and puts the
# module and its type stubs into the wheel.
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
    return re.search(r"project\(tintmill VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        args = [
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTINTMILL_BUILD_PYTHON=ON",
            "-DTINTMILL_BUILD_GUI=OFF",
            "-DTINTMILL_BUILD_CLI=OFF",
            "-DTINTMILL_BUILD_TESTS=OFF",
            "-DTINTMILL_BUILD_BENCH=OFF",
        ]
        if shutil.which("ninja"):
            args.append("-GNinja")
        if shutil.which("ccache"):
            args += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        try:  # pybind11 from the index (an isolated build) knows its CMake files
            import pybind11
            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # Debian's pybind11-dev: CMake finds them itself
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build), *args])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "tintmill_python",
                               "--parallel", jobs])
        built = build / "python"
        module = next(built.glob("tintmill*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)
        shutil.copyfile(built / "tintmill.pyi", target.parent / "tintmill.pyi")


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("tintmill")],
    cmdclass={"build_ext": CMakeBuild},
)
