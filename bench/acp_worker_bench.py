"""ACP worker speed, measured against peers in the same run.

1. The reply wire format with a 50 MB diff: `TaskReply.to_json` against `json.dumps` and
   `TaskReply.from_json` against `json.loads` of the same dict (target: no slower).
2. `acp_worker.capture_diff` of a 20 MB diff against `subprocess.run` of the same git command with
   the same environment (target: within 1.1x).

Each contender runs several times; the best time counts.

    PYTHONPATH=<build>/pkg python3 bench/acp_worker_bench.py
"""

import json
import os
import random
import subprocess
import tempfile

from bench_support import best, report
from dorv_agent._dorv_agent import acp_worker

ROUNDS = 5


def diff_text(megabytes):
    rng = random.Random(7)
    lines = []
    size = 0
    while size < megabytes * 1_000_000:
        line = f"+{rng.random():.15f} \"quoted\" \\ tab\there é\n"
        lines.append(line)
        size += len(line.encode())
    return "".join(lines)


def wire_bench():
    diff = diff_text(50)
    mb = len(diff.encode()) / 1e6
    reply = acp_worker.TaskReply("model", "content", diff, True, "unified_diff")
    as_dict = {"model_id": "model", "content": "content", "diff": diff, "empty_diff": False,
               "diff_applied": True, "emission_shape": "unified_diff"}
    text = reply.to_json()
    assert json.loads(text) == as_dict
    ours = best(reply.to_json, ROUNDS)
    peer = best(lambda: json.dumps(as_dict, ensure_ascii=False, separators=(",", ":")), ROUNDS)
    report("acp_worker: TaskReply.to_json, 50 MB diff", "MB/s", mb / ours, mb / peer, "python json.dumps")
    ours = best(lambda: acp_worker.TaskReply.from_json(text), ROUNDS)
    peer = best(lambda: json.loads(text), ROUNDS)
    report("acp_worker: TaskReply.from_json, 50 MB diff", "MB/s", mb / ours, mb / peer, "python json.loads")


def capture_bench(tmp):
    repo = os.path.join(tmp, "repo")
    os.makedirs(repo)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "LC_ALL": "C", "LANG": "C",
           "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_SYSTEM": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1",
           "GIT_TERMINAL_PROMPT": "0", "GIT_PAGER": "cat"}
    git = ["git", "-c", "user.name=b", "-c", "user.email=b@b"]
    subprocess.run(git + ["init", "-q"], cwd=repo, env=env, check=True)
    rng = random.Random(3)
    for i in range(20):
        with open(os.path.join(repo, f"f{i}.txt"), "w") as f:
            f.writelines(f"{rng.random():.15f}\n" for _ in range(30_000))
    subprocess.run(git + ["add", "."], cwd=repo, env=env, check=True)
    subprocess.run(git + ["commit", "-qm", "base"], cwd=repo, env=env, check=True)
    for i in range(20):
        with open(os.path.join(repo, f"f{i}.txt"), "w") as f:
            f.writelines(f"{rng.random():.15f}\n" for _ in range(30_000))
    argv = ["git", "--no-optional-locks", "-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null", "-c",
            "core.pager=cat", "-c", "core.sshCommand=false", "-c", "core.askpass=", "-c", "core.editor=false", "-c",
            "protocol.ext.allow=never", "-c", "diff.external=", "diff", "--no-color", "--no-ext-diff",
            "--no-textconv"]
    peer_text = subprocess.run(argv, cwd=repo, env=env, capture_output=True).stdout.decode("utf-8", "replace")
    assert acp_worker.capture_diff(repo) == peer_text
    mb = len(peer_text.encode()) / 1e6
    ours = best(lambda: acp_worker.capture_diff(repo), ROUNDS)
    peer = best(lambda: subprocess.run(argv, cwd=repo, env=env, capture_output=True).stdout.decode("utf-8", "replace"),
                ROUNDS)
    report(f"acp_worker: capture_diff, {mb:.0f} MB diff", "MB/s", mb / ours, mb / peer, "subprocess.run git diff")


def main():
    wire_bench()
    with tempfile.TemporaryDirectory(prefix="dorv-acp-bench-") as tmp:
        capture_bench(tmp)


if __name__ == "__main__":
    main()
