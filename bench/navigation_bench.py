"""Projection and catalog speed: `Session.project` and `Session.catalog` over N messages that an
in-memory session has already recorded (every message is matched by content: canonical JSON and
a BLAKE3 identifier each), against Python canonicalising the same messages with
json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) and hashing each with
blake3, in the same run.

Targets: when the whole transcript fits, no slower than that floor; with a budget that forces the
fill and elision, the 10,000-message call within 12 times the 1,000-message one. Times are
processor times, ours and the peer's measured in turn.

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


def cpu_seconds(call):
    """Processor time of one call: on a busy machine it counts the work, not the wait for a processor."""
    t0 = time.process_time()
    call()
    return time.process_time() - t0


def best_alternating(repeat, ours, peer):
    """Best times of the two, measured in turn so that both see the same load on the machine."""
    times = [(cpu_seconds(ours), cpu_seconds(peer)) for _ in range(repeat)]
    return min(t for t, _ in times), min(t for _, t in times)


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
        repeat = 9 if n <= 1_000 else 5
        s, text = recorded(items)
        ours, peer = best_alternating(repeat, lambda: s.project(text, 2**64 - 1), lambda: floor(items))
        report(f"project of {n:,} recorded messages, all fitting", n, ours, peer)
        ours, peer = best_alternating(repeat, lambda: s.catalog(text, 2**64 - 1), lambda: floor(items))
        report(f"catalog of {n:,} recorded messages", n, ours, peer)
        # A budget of a tenth of the transcript: the fill tries the newest candidates and the
        # rest is elided behind a pointer. Each call elides again (the elided messages are new
        # to the next projection), so every run starts from a fresh recorded session.
        budget = len(text.encode()) // 10
        runs = []
        for _ in range(repeat):
            s, text = recorded(items)
            runs.append((cpu_seconds(lambda: s.project(text, budget)), cpu_seconds(lambda: floor(items))))
        elided[n] = min(t for t, _ in runs)
        report(f"project of {n:,} recorded messages under a tenth of their size", n, elided[n],
               min(t for _, t in runs))
    print(f"scaling: eliding 10,000 messages took {elided[10_000] / elided[1_000]:.1f} times the time of 1,000 "
          "(target <= 12)")


if __name__ == "__main__":
    main()
