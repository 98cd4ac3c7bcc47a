"""Request recording speed: `Session.record_rendered_request` of N new messages in an in-memory
session (each message admitted as an event and journaled, then the projection and the request
recorded and replayed by the verifier), against the fixture writer building the same events,
projection and request records in Python with dag-cbor and blake3, in the same run.

Targets: at least 3 times the Python rate; 10,000 messages within 12 times the time of 1,000.

    PYTHONPATH=<build>/pkg python3 bench/requests_bench.py
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import fixtures_records as fx  # noqa: E402
from dorv_agent._dorv_agent import harness  # noqa: E402


def messages(n):
    return [{"role": "user" if i % 2 == 0 else "assistant", "content": f"message {i} " + "x" * (i % 40)}
            for i in range(n)]


def ours(items):
    text = json.dumps(items)
    s = harness.Session()
    t0 = time.perf_counter()
    s.record_rendered_request('{"model":"m"}', "openai", text)
    return time.perf_counter() - t0


class MemoryStore(fx.Store):
    """The fixture writer's store kept in a dict: the same encodings and identifiers, no files."""

    def __init__(self):
        self.files = {}

    def _write(self, path, data):
        self.files[path] = data

    directory = __import__("pathlib").Path("/memory")


def peer(items):
    t0 = time.perf_counter()
    w = fx.SessionWriter(MemoryStore())
    entries = []
    for m in items:
        entries.append(w.message(m, [entries[-1]["event"]] if entries else []))
    body = {"model": "m"}
    request = fx.rendered_request(body, "openai", items).encode()
    w.request(entries, body, request, format_="openai", renderer="openai-messages-v1")
    return time.perf_counter() - t0


def report(name, n, ours_s, peer_s):
    print(json.dumps({"name": name, "unit": "messages/s", "ours": n / ours_s, "higher_is_better": True,
                      "peer_name": "fixture writer (dag-cbor + blake3 in Python)", "peer": n / peer_s}))


def main():
    times = {}
    for n in (1_000, 10_000):
        items = messages(n)
        o = min(ours(items) for _ in range(9 if n <= 1_000 else 5))
        p = min(peer(items) for _ in range(2 if n <= 1_000 else 1))
        times[n] = o
        report(f"record_rendered_request of {n:,} new messages", n, o, p)
    print(f"scaling: 10,000 messages took {times[10_000] / times[1_000]:.1f} times the time of 1,000 (target <= 12)")


if __name__ == "__main__":
    main()
