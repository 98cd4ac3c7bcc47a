"""A daemon thread waiting without the interpreter lock (here on a child process) when the
interpreter exits: CPython ends such a thread when it asks for the lock back during finalization,
and the process still ends as Python ends it."""
import concurrent.futures
import os
import signal
import subprocess
import sys
import time

import pytest

from exit_support import slow_teardown

START = """
import threading
from dorv_agent import _dorv_agent
def wait():
    _dorv_agent.acp_worker.capture_diff(sys.argv[1])
threading.Thread(target=wait, daemon=True).start()
"""
SCRIPT = slow_teardown(0.5) + START + "time.sleep(0.1)\n"
# Ends the script once the git has started (it writes "pids" in the workspace).
UNTIL_STARTED = START + """
import os
record = os.path.join(sys.argv[1], "pids")
while not (os.path.exists(record) and os.path.getsize(record)):
    time.sleep(0.005)
"""


def run_with_git(tmp_path, git_script, runs, script=SCRIPT):
    """Runs `script` `runs` times, four at once, each in a workspace of its own (tmp_path/ws<n>),
    with `git_script` as the git it finds; returns each run's exit status and the end of its
    standard error."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    git = bin_dir / "git"
    git.write_text(git_script)
    git.chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")

    def once(n):
        workspace = tmp_path / f"ws{n}"
        workspace.mkdir()
        p = subprocess.run([sys.executable, "-c", script, str(workspace)], capture_output=True, text=True,
                           env=env, timeout=60)
        return p.returncode, p.stderr[-600:]

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(once, range(runs)))


def test_a_daemon_thread_waiting_on_a_child_when_the_interpreter_exits(tmp_path):
    results = run_with_git(tmp_path, "#!/bin/sh\nsleep 2\n", 12)  # a git that takes its time
    assert all(rc == 0 for rc, _ in results), results[:3]


def test_the_child_a_daemon_thread_waits_on_does_not_outlive_the_process(tmp_path):
    # a git that records its pid; left alone it would write the marker after 3 s
    marker = tmp_path / "marker"
    results = run_with_git(tmp_path, f"#!/bin/sh\necho $$ >> {tmp_path}/pids\nsleep 3\necho late > {marker}\n", 8)
    assert all(rc == 0 for rc, _ in results), results[:3]
    pids = [int(line) for line in (tmp_path / "pids").read_text().split()]
    assert pids
    alive = [pid for pid in pids if os.path.exists(f"/proc/{pid}")]
    assert alive == []
    time.sleep(3.5)
    assert not marker.exists()


def running(pid):
    """Whether `pid` names a process that has not ended (a zombie waiting for its reaper has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("script", ["import sys, time\n" + UNTIL_STARTED, slow_teardown(0.5) + UNTIL_STARTED],
                         ids=["quick exit", "slow teardown"])
def test_the_group_of_a_child_a_daemon_thread_waits_on_ends_with_the_process(tmp_path, script):
    # A git that leads its group with a second process in it, and records both pids in its working
    # directory (the workspace); the script exits as soon as the record is there.
    git = "#!/bin/sh\nsleep 5 &\necho $$ $! > pids\nwait\n"
    pids = []
    try:
        results = run_with_git(tmp_path, git, 12, script)
        pids = [int(pid) for ws in tmp_path.glob("ws*") for pid in (ws / "pids").read_text().split()]
        assert all(rc == 0 for rc, _ in results), results[:3]
        assert len(pids) == 2 * len(results)
        # Killed before the process ended; a killed process may take a moment to become a zombie.
        deadline = time.monotonic() + 2
        while any(running(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert [pid for pid in pids if running(pid)] == []
    finally:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
