"""Workspace tools speed, measured against peers in the same run.

1. Applying a 20,000-line unified diff to a 100,000-line file: `tools.apply_patch` against
   `git apply` and GNU `patch` (target: no slower than `git apply`).
2. Searching a generated tree of about 200 MB: `tools.search` against ripgrep on one thread
   (`rg -j1 -n`, told to skip what the search skips: hidden names, `node_modules`, `target`,
   and to follow links and ignore no ignore files) and `grep -rn` (target: no slower than
   either). The tree holds skipped folders with hits in them; all three must report the same hits.

`tools` runs in this process; the peers run as child processes (their start-up, a millisecond or
two, is included). Each contender runs several times on a warm page cache; the best time counts.
The search contenders take turns and are compared by processor time (user and system), which a
busy machine does not inflate; the wall times are printed beside.

    PYTHONPATH=<build>/pkg python3 bench/tools_bench.py [search-megabytes]
"""

import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from bench_support import best
from dorv_agent._dorv_agent import tools

SEARCH_MB = int(sys.argv[1]) if len(sys.argv) > 1 else 200
ROUNDS = 3
SEARCH_ROUNDS = 5


def patch_bench(tmp):
    rng = random.Random(1)
    old = [f"line {i} {rng.random():.12f}\n" for i in range(100_000)]
    new = list(old)
    for i in range(0, 100_000, 10):  # 10,000 lines replaced: 20,000 diff body lines
        new[i] = f"changed {i}\n"
    os.makedirs(f"{tmp}/a")
    os.makedirs(f"{tmp}/b")
    with open(f"{tmp}/a/big.txt", "w") as f:
        f.writelines(old)
    with open(f"{tmp}/b/big.txt", "w") as f:
        f.writelines(new)
    out = subprocess.run(["git", "diff", "--no-index", "--no-prefix", "--no-color", "-U1", "a/big.txt", "b/big.txt"], cwd=tmp,
                         capture_output=True)
    diff = out.stdout.decode()
    with open(f"{tmp}/big.diff", "w") as f:
        f.write(diff)
    body = sum(1 for line in diff.splitlines() if line[:1] in "+-" and not line.startswith(("+++", "---")))
    work = f"{tmp}/work"
    os.makedirs(work)
    env = {**os.environ, "GIT_CONFIG_NOSYSTEM": "1", "HOME": tmp}

    def reset():
        shutil.copyfile(f"{tmp}/a/big.txt", f"{work}/big.txt")

    def ours():
        tools.apply_patch(diff, work)

    def git_apply():
        subprocess.run(["git", "apply", "-p1", f"{tmp}/big.diff"], cwd=work, env=env, check=True)

    def gnu_patch():
        subprocess.run(["patch", "-s", "-p1", "--no-backup-if-mismatch", "-i", f"{tmp}/big.diff"], cwd=work, check=True)

    results = {}
    for name, fn in (("tools.apply_patch", ours), ("git apply", git_apply), ("GNU patch", gnu_patch)):
        times = []
        for _ in range(ROUNDS):
            reset()
            start = time.perf_counter()
            fn()
            times.append(time.perf_counter() - start)
            with open(f"{work}/big.txt") as f:
                assert f.read() == "".join(new), name
        results[name] = min(times)
    print(f"apply: {body} diff body lines on 100,000 lines")
    for name, t in results.items():
        print(f"  {name:18} {t * 1000:8.1f} ms")
    print(f"  ratio git apply / ours: {results['git apply'] / results['tools.apply_patch']:.2f} (>= 1 meets the target)")
    print(f"  ratio GNU patch / ours: {results['GNU patch'] / results['tools.apply_patch']:.2f}")


def search_bench(tmp):
    rng = random.Random(2)
    root = f"{tmp}/tree"
    words = ["alpha", "beta", "gamma", "delta", "fn", "let", "return", "struct", "impl", "self", "match", "0x1f"]
    total = 0
    target = SEARCH_MB * 1_000_000
    n = 0
    needle_rate = 500 / (target / 60)  # about 500 hits in all, below the cap of 1000
    while total < target:
        d = f"{root}/d{n % 40}/e{n % 7}"
        os.makedirs(d, exist_ok=True)
        lines = []
        for _ in range(2000):
            line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
            if rng.random() < needle_rate:
                line += f" needle{rng.randint(0, 999)}"
            lines.append(line + "\n")
        text = "".join(lines)
        with open(f"{d}/f{n}.rs", "w") as f:
            f.write(text)
        total += len(text)
        n += 1
    # What the search skips, with hits inside that no contender may report.
    for skipped in (".hidden", "node_modules", "target", "d0/.git"):
        os.makedirs(f"{root}/{skipped}", exist_ok=True)
        with open(f"{root}/{skipped}/f.rs", "w") as f:
            f.write("needle1 skipped\n")
    with open(f"{root}/.dotfile.rs", "w") as f:
        f.write("needle2 skipped\n")
    pattern = "needle[0-9]+"
    env = {**os.environ, "LC_ALL": "C.UTF-8"}

    rg_argv = ["rg", "-j1", "-n", "--no-heading", "--color", "never", "--no-ignore", "-L", "-g", "!node_modules",
               "-g", "!target", "-e", pattern, root]
    grep_argv = ["grep", "-rn", "-E", "--exclude=.*", "--exclude-dir=.*", "--exclude-dir=node_modules",
                 "--exclude-dir=target", pattern, root]

    def ours():
        return tools.search(pattern, root)

    def parsed(argv):
        out = subprocess.run(argv, capture_output=True, env=env)
        hits = []
        for line in out.stdout.decode().splitlines():
            path, number, text = line.split(":", 2)
            hits.append((path, int(number), text))
        return sorted(hits)

    def own_cpu():
        u = resource.getrusage(resource.RUSAGE_SELF)
        return u.ru_utime + u.ru_stime

    def timed_ours():
        wall, cpu = time.perf_counter(), own_cpu()
        ours()
        return time.perf_counter() - wall, own_cpu() - cpu

    def timed_child(argv):
        wall = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        assert status == 0, argv[0]
        return time.perf_counter() - wall, usage.ru_utime + usage.ru_stime

    our_hits = sorted((h.path, h.line_number, h.line) for h in ours())
    rg_hits, grep_hits = parsed(rg_argv), parsed(grep_argv)
    assert our_hits == rg_hits == grep_hits, "the contenders report different hits"
    # The contenders take turns, so a change in the machine's load meets them alike; the best wall
    # time and the best processor time (user and system) of each count.
    contenders = {"ours": timed_ours, "rg -j1 -n": lambda: timed_child(rg_argv),
                  "grep -rn": lambda: timed_child(grep_argv)}
    best_wall = {name: float("inf") for name in contenders}
    best_cpu = dict(best_wall)
    for _ in range(SEARCH_ROUNDS):
        for name, run in contenders.items():
            wall, cpu = run()
            best_wall[name], best_cpu[name] = min(best_wall[name], wall), min(best_cpu[name], cpu)
    print(f"search: {total / 1e6:.0f} MB in {n} files, {len(our_hits)} hits, the same for all three (the cap is 1000)")
    for name in contenders:
        print(f"  {name:10} {best_wall[name] * 1000:8.1f} ms  cpu {best_cpu[name] * 1000:8.1f} ms")
    for peer_name in ("rg -j1 -n", "grep -rn"):
        print(f"  ratio {peer_name} / ours: {best_wall[peer_name] / best_wall['ours']:.2f}x by wall time, "
              f"{best_cpu[peer_name] / best_cpu['ours']:.2f}x by processor time (>= 1 meets the target)")
        print(json.dumps({"name": f"search: {total / 1e6:.0f} MB tree, processor time", "unit": "ms",
                          "ours": best_cpu["ours"] * 1000, "higher_is_better": False, "peer_name": peer_name,
                          "peer": best_cpu[peer_name] * 1000}))

def main():
    with tempfile.TemporaryDirectory() as tmp:
        patch_bench(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        search_bench(tmp)


if __name__ == "__main__":
    main()
