#!/bin/sh
# pip install --no-build-isolation of a copy of the checkout into a fresh
# virtual environment (with the system's packages, as no package index is
# reachable), then imports the module from there and runs one palette.
#   pip-install.sh SOURCE_DIR PYTHON
set -eu
source_dir=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
for entry in CMakeLists.txt CMakePresets.json LICENSE README.md pyproject.toml setup.py \
             cmake data docs python src examples; do
  cp -R "$source_dir/$entry" "$work/src/"
done
"$python" -m venv --system-site-packages "$work/venv"
CMAKE_BUILD_PARALLEL_LEVEL=2 "$work/venv/bin/python" -m pip install --no-build-isolation \
  --no-index --no-deps --disable-pip-version-check "$work/src"
cd "$work"
"$work/venv/bin/python" - "$work/src/examples" <<'PY'
import glob, os, sys
import tintmill
assert os.path.dirname(tintmill.__file__).startswith(sys.prefix), tintmill.__file__
assert os.path.exists(os.path.join(os.path.dirname(tintmill.__file__), "tintmill.pyi"))
palette = tintmill.palette(sorted(glob.glob(os.path.join(sys.argv[1], "*.jpg"))))
assert len(palette) == 100, len(palette)
print("installed and working:", tintmill.__file__)
PY
