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
exit $status
