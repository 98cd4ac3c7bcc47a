#!/usr/bin/env bash
# Builds and installs the package, then runs every test: the native GoogleTest suite and pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_layers.py
BUILD=build/release
python3 -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir="$BUILD" -Ccmake.define.DORV_BUILD_TESTS=ON .
status=0
"$BUILD/dorv_native_tests" --gtest_brief=1 || status=1
export DORV_TESTHOOKS_DIR="$PWD/$BUILD/testhooks"
python3 -m pytest -q -p no:cacheprovider tests || status=1

# The native suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the README's
# sanitizer build), and every fuzz target once over each input of its seed corpus.
SANITIZE=build/asan
cmake -S . -B "$SANITIZE" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON >/dev/null
ninja -C "$SANITIZE" dorv_native_tests dorv_fuzz_targets >"$SANITIZE/build.log" 2>&1 || {
  tail -n 60 "$SANITIZE/build.log"
  exit 1
}
ASAN_OPTIONS=detect_leaks=0 "$SANITIZE/dorv_native_tests" --gtest_brief=1 || status=1
bash scripts/fuzz.sh replay "$SANITIZE" || status=1
exit $status
