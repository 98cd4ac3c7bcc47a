"""Projection and catalog speed: `Session.project` and `Session.catalog` over N messages that an
in-memory session has already recorded (every message is matched by content: canonical JSON and
a BLAKE3 identifier each), against Python canonicalising the same messages with
json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) and hashing each with
blake3, in the same run.

Targets: when the whole transcript fits, no slower than that floor; with a budget that forces the
fill and elision, the 10,000-message call within 12 times the 1,000-message one.

    PYTHONPATH=<build>/pkg python3 bench/navigation_bench.py
"""

import json
import time

import blake3
from dorv_agent._dorv_agent import harness

ROOMY = json.dumps({"max_navigation_calls": 10**9, "max_elapsed_ms": 10**12, "max_retries": 10**9})


def messages(n):
    return [{"role": "user" if i % 2 == 0 else "assistant", "content": f"message {i} " + "x" * (i % 40)}
            for i in range(n)]


def recorded(items):
    s = harness.Session(ROOMY)
    text = json.dumps(items)
    s.project(text, 2**64 - 1)  # admits and journals every message once
    return s, text


def timed(call, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - t0)
    return best


def floor(items):
    for m in items:
        blake3.blake3(json.dumps(m, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()).digest()


def report(name, n, ours_s, peer_s):
    print(json.dumps({"name": name, "unit": "messages/s", "ours": n / ours_s, "higher_is_better": True,
                      "peer_name": "python json.dumps + blake3", "peer": n / peer_s}))


def main():
    elided = {}
    for n in (1_000, 10_000):
        items = messages(n)
        repeat = 7 if n <= 1_000 else 3
        s, text = recorded(items)
        peer = timed(lambda: floor(items), repeat)
        report(f"project of {n:,} recorded messages, all fitting", n, timed(lambda: s.project(text, 2**64 - 1), repeat),
               peer)
        report(f"catalog of {n:,} recorded messages", n, timed(lambda: s.catalog(text, 2**64 - 1), repeat), peer)
        # A budget of a tenth of the transcript: the fill tries the newest candidates and the
        # rest is elided behind a pointer. Each call elides again (the elided messages are new
        # to the next projection), so every run starts from a fresh recorded session.
        budget = len(text.encode()) // 10
        runs = []
        for _ in range(repeat):
            s, text = recorded(items)
            t0 = time.perf_counter()
            s.project(text, budget)
            runs.append(time.perf_counter() - t0)
        elided[n] = min(runs)
        report(f"project of {n:,} recorded messages under a tenth of their size", n, elided[n], peer)
    print(f"scaling: eliding 10,000 messages took {elided[10_000] / elided[1_000]:.1f} times the time of 1,000 "
          "(target <= 12)")


if __name__ == "__main__":
    main()
