#!/usr/bin/env bash
# Builds and installs the package, then runs the example host script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 -m pip install -q --disable-pip-version-check --no-build-isolation -Cbuild-dir=build/release .
python3 examples/agent_turn.py
