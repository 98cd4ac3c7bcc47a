"""CSV ingestion speed: `data.load_csv_to_sqlite` against the sqlite3 shell's `.import --csv`
(which infers no types) and against Python's csv module feeding sqlite3's executemany.

Each contender runs in its own child process on the same file, in the same run, so the peak
resident memory reported is that contender's alone. Each runs ROUNDS times on a warm page
cache into a fresh database, the contenders taking turns; the best wall time and the best processor
time (user and system of the child, which a busy machine does not inflate) count, child start-up
included for all three. Prints rows per second, processor time, peak memory and the ratios; the
targets are at least the shell's rate and 3 times Python's. At 12,000,000 rows the file is about
1 GB and our peak resident memory stays below 64 MB.

    PYTHONPATH=<build>/pkg python3 bench/ingest_bench.py [rows]
"""

import os
import random
import subprocess
import sys
import tempfile
import time

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
COLUMNS = 10
ROUNDS = 3

OURS = """
import sys
from dorv_agent._dorv_agent import data
data.load_csv_to_sqlite(sys.argv[1], sys.argv[2], "t")
"""

PYTHON = """
import csv, sqlite3, sys
with open(sys.argv[1], newline="") as f:
    reader = csv.reader(f)
    header = next(reader)
    c = sqlite3.connect(sys.argv[2])
    c.execute("PRAGMA journal_mode=WAL")
    c.execute("PRAGMA synchronous=NORMAL")
    cols = ", ".join('"%s"' % h for h in header)
    c.execute("CREATE TABLE t (%s)" % cols)
    c.executemany("INSERT INTO t VALUES (%s)" % ", ".join("?" * len(header)), reader)
    c.commit()
"""


def write_csv(path):
    rng = random.Random(1)
    words = ["alpha", "beta", "gamma, delta", 'say "hi"', "", "épsilon", "zeta\nline"]
    with open(path, "w", newline="") as f:
        f.write(",".join(f"c{i}" for i in range(COLUMNS)) + "\n")
        for n in range(ROWS):
            cells = [
                str(n),
                str(rng.randint(-10**9, 10**9)),
                repr(rng.uniform(-1e6, 1e6)),
                f"{rng.random():.6f}",
                rng.choice(words),
                "" if n % 7 == 0 else str(n % 1000),
                rng.choice(["x", "y", "z"]),
                str(rng.randint(0, 1)),
                f"{rng.uniform(0, 100):.2f}",
                f"item-{n % 5000}",
            ]
            f.write(",".join('"%s"' % c.replace('"', '""') if any(ch in c for ch in ',"\n') else c for c in cells))
            f.write("\n")


def run_once(name, argv, db):
    """One run into a fresh database: (wall seconds, processor seconds, peak resident MB)."""
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(db + suffix):
            os.unlink(db + suffix)
    start = time.perf_counter()
    proc = subprocess.Popen(argv)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{name} failed with status {status}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def run_all(contenders, db):
    """The contenders in turn, ROUNDS times over, so a change in the machine's load meets them
    alike: each one's best wall time, best processor time and peak resident memory."""
    results = {name: [float("inf"), float("inf"), 0.0] for name in contenders}
    for _ in range(ROUNDS):
        for name, argv in contenders.items():
            wall, cpu, rss = run_once(name, argv, db)
            r = results[name]
            r[0], r[1], r[2] = min(r[0], wall), min(r[1], cpu), max(r[2], rss)
    return results


def main():
    with tempfile.TemporaryDirectory() as tmp:
        csv_path = os.path.join(tmp, "bench.csv")
        write_csv(csv_path)
        size_mb = os.path.getsize(csv_path) / 1e6
        db = os.path.join(tmp, "bench.db")
        results = run_all({
            "dorv load_csv_to_sqlite": [sys.executable, "-c", OURS, csv_path, db],
            "sqlite3 .import --csv": ["sqlite3", db, f".import --csv {csv_path} t"],
            "python csv+executemany": [sys.executable, "-c", PYTHON, csv_path, db],
        }, db)
        print(f"ingest: {ROWS} rows x {COLUMNS} columns, {size_mb:.1f} MB of CSV")
        for name, (secs, cpu, rss) in results.items():
            print(f"  {name:26s} {ROWS / secs:12,.0f} rows/s  {secs:7.2f} s  cpu {cpu:7.2f} s  peak {rss:8.1f} MB")
        ours = results["dorv load_csv_to_sqlite"]
        for peer, target in (("sqlite3 .import --csv", 1), ("python csv+executemany", 3)):
            print(f"  ratio vs {peer:22s} {results[peer][0] / ours[0]:.2f}x by wall time, "
                  f"{results[peer][1] / ours[1]:.2f}x by processor time (target >= {target})")

if __name__ == "__main__":
    main()
