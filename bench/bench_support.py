"""Helpers shared by the Python benchmarks: the best time of a few runs, and the one-line JSON
report bench/run.py reads (format: bench/run.py)."""

import json
import time


def best(fn, rounds=3):
    """The best wall time in seconds of `rounds` calls of fn."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def report(name, unit, ours, peer, peer_name):
    """Prints a measurement whose higher figure is the better one, with the peer's figure."""
    print(json.dumps({"name": name, "unit": unit, "ours": ours, "peer": peer, "peer_name": peer_name,
                      "higher_is_better": True}))
