"""Identifier speed of the `frame` submodule against independent peers, measured in one run.

1. Raw identifiers of 64 MiB of material (`frame.root`, which hashes its material once) against
   `b3sum --num-threads 1` over the same bytes in a file. Target: within 10%.
2. `frame.canonical_id` of 100,000 small records against the same work in Python with the PyPI
   packages: dag-cbor decoding, re-encoding and comparison, a BLAKE3 digest and the identifier
   text (multiformats). Target: at least 20 times faster.

    PYTHONPATH=<build>/pkg python3 bench/frame_bench.py
"""

import os
import subprocess
import tempfile
import time

import blake3
import dag_cbor
from multiformats import CID, multihash

from dorv_agent._dorv_agent import frame


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def best(runs, fn):
    return min(timed(fn) for _ in range(runs))


def best_alternating(runs, ours, peer):
    """Best times of the two, measured in turn so that both see the same load on the machine."""
    times = [(timed(ours), timed(peer)) for _ in range(runs)]
    return min(t for t, _ in times), min(t for _, t in times)


def raw_identifiers():
    size = 64 << 20
    data = bytes(i % 251 for i in range(1 << 20)) * 64
    with tempfile.TemporaryDirectory(prefix="dorv-bench-") as tmp:
        path = os.path.join(tmp, "material.bin")
        with open(path, "wb") as f:
            f.write(data)
        ours, peer = best_alternating(
            9, lambda: frame.root("harness_event", data, 0),
            lambda: subprocess.run(["b3sum", "--num-threads", "1", "--no-names", path], check=True,
                                   stdout=subprocess.DEVNULL))
    return "raw identifiers of 64 MiB (MB/s)", size / 1e6 / ours, size / 1e6 / peer, "b3sum --num-threads 1"


def records(n):
    out = []
    for i in range(n):
        out.append(dag_cbor.encode({"seq": i, "kind": "operator_prompt", "content": b"x" * (i % 17),
                                    "tags": ["a", "bb", i % 5], "ok": i % 2 == 0}))
    return out


def peer_canonical_id(data):
    if dag_cbor.encode(dag_cbor.decode(data)) != data:
        raise ValueError("not canonical")
    return str(CID("base32", 1, "dag-cbor", multihash.wrap(blake3.blake3(data).digest(), "blake3")))


def canonical_ids():
    items = records(100_000)
    assert frame.canonical_id(items[7]) == peer_canonical_id(items[7])
    ours = best(3, lambda: [frame.canonical_id(b) for b in items])
    peer = best(1, lambda: [peer_canonical_id(b) for b in items])
    return "canonical_id of 100,000 small records (records/s)", len(items) / ours, len(items) / peer, \
        "dag-cbor + blake3 + multiformats in Python"


def main():
    print(f"{'benchmark':<52} {'ours':>14} {'peer':>14} {'ratio':>7}  peer")
    for name, ours, peer, peer_name in (raw_identifiers(), canonical_ids()):
        print(f"{name:<52} {ours:14.1f} {peer:14.1f} {ours / peer:7.2f}  {peer_name}")


if __name__ == "__main__":
    main()
