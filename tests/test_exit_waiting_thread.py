"""A daemon thread waiting without the interpreter lock (here on a child process) when the
interpreter exits: CPython ends such a thread when it asks for the lock back during finalization,
and the process still ends as Python ends it."""
import concurrent.futures
import os
import subprocess
import sys
import time

from exit_support import slow_teardown

SCRIPT = slow_teardown(0.5) + """
import threading
from dorv_agent import _dorv_agent
def wait():
    _dorv_agent.acp_worker.capture_diff(sys.argv[1])
threading.Thread(target=wait, daemon=True).start()
time.sleep(0.1)
"""


def run_with_git(tmp_path, git_script, runs):
    """Runs SCRIPT `runs` times, four at once, with `git_script` as the git it finds; returns each
    run's exit status and the end of its standard error."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    git = bin_dir / "git"
    git.write_text(git_script)
    git.chmod(0o755)
    workspace = tmp_path / "ws"
    workspace.mkdir()
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")

    def once(_):
        p = subprocess.run([sys.executable, "-c", SCRIPT, str(workspace)], capture_output=True, text=True,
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
