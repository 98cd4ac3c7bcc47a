"""A daemon thread waiting without the interpreter lock (here on a child process) when the
interpreter exits: CPython ends such a thread when it asks for the lock back during finalization,
and the process still ends as Python ends it."""
import concurrent.futures
import os
import subprocess
import sys

SCRIPT = """
import sys, threading, time, types
from dorv_agent import _dorv_agent
def wait():
    _dorv_agent.acp_worker.capture_diff(sys.argv[1])
class SlowTeardown:
    def __del__(self):
        time.sleep(0.5)
# finalization tears this module down slowly, while the thread still waits
sys.modules["slow_teardown"] = types.ModuleType("slow_teardown")
sys.modules["slow_teardown"].keep = SlowTeardown()
threading.Thread(target=wait, daemon=True).start()
time.sleep(0.1)
"""


def test_a_daemon_thread_waiting_on_a_child_when_the_interpreter_exits(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    git = bin_dir / "git"  # a git that takes its time
    git.write_text("#!/bin/sh\nsleep 2\n")
    git.chmod(0o755)
    workspace = tmp_path / "ws"
    workspace.mkdir()
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")

    def once(_):
        p = subprocess.run([sys.executable, "-c", SCRIPT, str(workspace)], capture_output=True, text=True,
                           env=env, timeout=60)
        return p.returncode, p.stderr[-600:]

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(once, range(12)))
    assert all(rc == 0 for rc, _ in results), results[:3]
