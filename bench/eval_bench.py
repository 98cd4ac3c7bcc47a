"""Evaluation harness speed, measured against peers in the same run.

The sandboxed command runner (reached through the test hooks of the build) against
`subprocess.run` with the same capture:
1. 1,000 runs of `true` (target: within 1.5x; the end of each run is seen through a process
   descriptor at once);
2. one run of a command writing 50 MB to standard output (target: no slower);
3. the diff_applies baseline copy of 10,000 files against `cp -r` (target: no slower).

    PYTHONPATH=<build>/pkg DORV_TESTHOOKS_DIR=<build>/testhooks python3 bench/eval_bench.py
"""

import os
import shutil
import subprocess
import tempfile
import sys

import dorv_agent
from bench_support import best, report

# The test hooks of the build (bench/run.py names them), else those beside a developer build's package.
sys.path.insert(0, os.environ.get("DORV_TESTHOOKS_DIR") or
                os.path.join(os.path.dirname(os.path.dirname(dorv_agent.__file__)), "..", "testhooks"))
import _dorv_testhooks as hooks  # noqa: E402


def main():
    cwd = os.getcwd()
    runs = 1000
    ours = best(lambda: [hooks.eval_run(["true"], cwd, None) for _ in range(runs)])
    peer = best(lambda: [subprocess.run(["true"], cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
                         for _ in range(runs)])
    report("eval: runner, 1,000 runs of true", "runs/s", runs / ours, runs / peer, "subprocess.run")

    size = 50_000_000
    argv = ["head", "-c", str(size), "/dev/zero"]
    assert len(hooks.eval_run(argv, cwd, None)[0]) == size
    ours = best(lambda: hooks.eval_run(argv, cwd, None))
    peer = best(lambda: subprocess.run(argv, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
                .stdout.decode("utf-8", "replace"))
    report("eval: runner, one run writing 50 MB", "MB/s", size / 1e6 / ours, size / 1e6 / peer, "subprocess.run")

    with tempfile.TemporaryDirectory(prefix="dorv-eval-bench-") as tmp:
        base = os.path.join(tmp, "base")
        files = 10_000
        for i in range(files):
            d = os.path.join(base, f"d{i % 100}")
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, f"f{i}.txt"), "w") as f:
                f.write(f"line {i}\n" * 20)

        def fresh(name):
            path = os.path.join(tmp, name)
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            return path

        def ours_copy():
            assert hooks.eval_copy_dir(base, fresh("ours")) is None

        def peer_copy():
            dest = fresh("peer")
            subprocess.run(["cp", "-r", base + "/.", dest], check=True)

        ours = best(ours_copy)
        peer = best(peer_copy)
        report("eval: baseline copy, 10,000 files", "files/s", files / ours, files / peer, "cp -r")


if __name__ == "__main__":
    main()
