"""bench/run.py: the environment it gives the Python benchmarks of the build it is given."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent.parent / "bench"

PROBE = """
import json, os, sys
sys.path.insert(0, os.environ["DORV_TESTHOOKS_DIR"])
import _dorv_testhooks
print(json.dumps({"name": "probe: " + _dorv_testhooks.__file__, "unit": "x", "ours": 1.0, "peer": 1.0}))
"""


def test_python_benchmarks_get_the_test_hooks_of_the_build(tmp_path):
    # A build installed by pip has no package directory of its own, only its test hooks.
    bench = tmp_path / "bench"
    bench.mkdir()
    shutil.copy(BENCH / "run.py", bench / "run.py")
    (bench / "probe_bench.py").write_text(PROBE)
    hooks = tmp_path / "build" / "testhooks"
    hooks.mkdir(parents=True)
    (hooks / "_dorv_testhooks.py").write_text("")
    env = {k: v for k, v in os.environ.items() if k != "DORV_TESTHOOKS_DIR"}
    run = subprocess.run([sys.executable, str(bench / "run.py"), "--build", str(tmp_path / "build")],
                         capture_output=True, text=True, cwd=tmp_path, env=env, timeout=60)
    assert run.returncode == 0, run.stderr
    assert f"probe: {hooks / '_dorv_testhooks.py'}" in run.stdout
