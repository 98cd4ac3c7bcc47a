#!/usr/bin/env bash
# Builds and installs the package, then runs every test: the native GoogleTest suite and pytest.
#
#   [PYTHON=INTERPRETER] bash scripts/test.sh [--pytest-only]
#
# PYTHON is the interpreter to build for and test with (default python3). The default one builds
# in build/release, any other in build/release-<major.minor> (and build/asan-<major.minor>), so that
# two interpreters never share a CMake cache. --pytest-only builds the extension and the test hooks
# only and runs pytest: the native, sanitizer and fuzz runs do not depend on the interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
export PYTHON
"$PYTHON" -c 'import sys; print("Python", sys.version.split()[0], "at", sys.executable)'
pytest_only=false
case "${1:-}" in
  --pytest-only) pytest_only=true ;;
  "") ;;
  *) echo "usage: [PYTHON=INTERPRETER] bash scripts/test.sh [--pytest-only]" >&2; exit 2 ;;
esac
suffix=""
if [ "$PYTHON" != python3 ]; then
  suffix=-$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
fi

bash scripts/setup.sh
BUILD=build/release$suffix
targets=()
if $pytest_only; then
  targets=("-Cbuild.targets=_dorv_agent;_dorv_testhooks")
else
  "$PYTHON" scripts/check_layers.py
fi
"$PYTHON" -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir="$BUILD" -Ccmake.define.DORV_BUILD_TESTS=ON "${targets[@]}" .
status=0
$pytest_only || "$BUILD/dorv_native_tests" --gtest_brief=1 || status=1
export DORV_TESTHOOKS_DIR="$PWD/$BUILD/testhooks"
"$PYTHON" -m pytest -q -p no:cacheprovider tests || status=1
$pytest_only && exit $status

# The native suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the README's
# sanitizer build), and every fuzz target once over each input of its seed corpus.
SANITIZE=build/asan$suffix
cmake -S . -B "$SANITIZE" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON \
  -DPython_EXECUTABLE="$("$PYTHON" -c 'import sys; print(sys.executable)')" >/dev/null
ninja -C "$SANITIZE" dorv_native_tests dorv_fuzz_targets >"$SANITIZE/build.log" 2>&1 || {
  tail -n 60 "$SANITIZE/build.log"
  exit 1
}
ASAN_OPTIONS=detect_leaks=0 "$SANITIZE/dorv_native_tests" --gtest_brief=1 || status=1
bash scripts/fuzz.sh replay "$SANITIZE" || status=1
exit $status
