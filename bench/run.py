#!/usr/bin/env python3
"""Runs every benchmark and prints, for each, our figure, the peer's figure measured in the
same run, and their ratio.

Usage: python3 bench/run.py [--build DIR] [--only SUBSTRING]

Each benchmark is an executable DIR/bench/bench_<x>, built from bench/<x>_bench.cpp. It is
run as `bench_<x> --tmpdir T` (T: a scratch directory this script creates and removes) and
prints one JSON object per line on stdout, one per measurement:

  {"name": "json: read 10 MB document",   what was measured
   "unit": "MB/s",                        unit of both figures
   "ours": 812.5,                         our figure
   "higher_is_better": true,              false for times and the like
   "peer_name": "python json.loads",      the peer, for the table
   ...and exactly one way to obtain the peer's figure:
   "peer": 640.2                          measured by the benchmark itself, or
   "peer_argv": ["b3sum", ...], "work": 268435456
                                          a command this script times (best of 5 runs);
                                          figure = work / 1e6 / seconds, or
   "peer_python": "...", "peer_args": [...]
                                          a Python program run as `python3 -c CODE ARGS...`
                                          that prints the figure}

The ratio is ours / peer when higher is better and peer / ours otherwise, so a ratio above 1
always means we are faster.

Python benchmarks, bench/<x>_bench.py, are run too (`python3 bench/<x>_bench.py` in a scratch
directory, with DIR/pkg first on PYTHONPATH when the build has one and DORV_TESTHOOKS_DIR set to
DIR/testhooks when it has those). Lines they print in the format above join the table; any other
output is shown as it comes, under the script's name.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def peer_figure(report):
    if "peer" in report:
        return float(report["peer"])
    if "peer_argv" in report:
        best = float("inf")
        for _ in range(5):
            t0 = time.perf_counter()
            subprocess.run(report["peer_argv"], check=True, stdout=subprocess.DEVNULL)
            best = min(best, time.perf_counter() - t0)
        return report["work"] / 1e6 / best
    if "peer_python" in report:
        out = subprocess.run(
            [sys.executable, "-c", report["peer_python"], *report.get("peer_args", [])],
            check=True, capture_output=True, text=True,
        )
        return float(out.stdout.strip().splitlines()[-1])
    return None


def build_type(build):
    cache = build / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release", help="CMake build directory")
    parser.add_argument("--only", default="", help="run only benchmarks whose file name contains this")
    args = parser.parse_args()
    build = Path(args.build)
    benches = sorted(p for p in (build / "bench").glob("bench_*") if p.is_file() and os.access(p, os.X_OK))
    benches = [b for b in benches if args.only in b.name]
    scripts = sorted(p for p in Path(__file__).resolve().parent.glob("*_bench.py") if args.only in p.name)
    if not benches and not scripts:
        sys.exit(f"no benchmark executables under {build / 'bench'}; build the project first")
    kind = build_type(build)
    if kind and kind not in ("Release", "RelWithDebInfo"):
        print(f"warning: {build} is a {kind} build; figures are not representative", file=sys.stderr)

    env = dict(os.environ)
    pkg = build / "pkg"
    if pkg.is_dir():
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(pkg.resolve()), env.get("PYTHONPATH")]))
    hooks = build / "testhooks"
    if hooks.is_dir():
        env["DORV_TESTHOOKS_DIR"] = str(hooks.resolve())
    # (name, argv, whether it takes --tmpdir)
    commands = [(exe.name, [str(exe.resolve())], True) for exe in benches]
    commands += [(script.name, [sys.executable, str(script)], False) for script in scripts]

    rows = []
    failed = False
    for name, argv, takes_tmpdir in commands:
        with tempfile.TemporaryDirectory(prefix="dorv-bench-") as tmp:
            if takes_tmpdir:
                argv = argv + ["--tmpdir", tmp]
            proc = subprocess.run(argv, capture_output=True, text=True, cwd=tmp, env=env)
            if proc.returncode != 0:
                print(f"{name} failed ({proc.returncode}): {proc.stderr.strip()}", file=sys.stderr)
                failed = True
                continue
            free_text = []
            for line in proc.stdout.splitlines():
                if not line.strip().startswith("{"):
                    free_text.append(line)
                    continue
                report = json.loads(line)
                peer = peer_figure(report)
                ours = float(report["ours"])
                ratio = None
                if peer:
                    ratio = ours / peer if report.get("higher_is_better", True) else peer / ours
                rows.append((report["name"], report["unit"], ours, report.get("peer_name", ""), peer, ratio))
            if any(line.strip() for line in free_text):
                print(f"== {name}")
                print("\n".join(free_text))
                print()

    if not rows:
        sys.exit(1 if failed else 0)
    name_w = max([len(r[0]) for r in rows] + [9])
    print(f"{'benchmark':<{name_w}}  {'ours':>12}  {'peer':>12}  {'ratio':>6}  {'unit':<6}  peer")
    for name, unit, ours, peer_name, peer, ratio in rows:
        peer_s = f"{peer:12.1f}" if peer is not None else f"{'-':>12}"
        ratio_s = f"{ratio:6.2f}" if ratio is not None else f"{'-':>6}"
        print(f"{name:<{name_w}}  {ours:12.1f}  {peer_s}  {ratio_s}  {unit:<6}  {peer_name}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
