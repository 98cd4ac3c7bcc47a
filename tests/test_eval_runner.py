"""The evaluation harness's sandboxed command runner, driven through the test hooks with real
process groups: deadlines, group kills, descendants that leave the group, the capture cap and
interrupts.
"""

import os
import signal
import sys
import threading
import time

import pytest

h = pytest.importorskip("_dorv_testhooks")


def run(argv, timeout_ms=None, cwd="/tmp"):
    return h.eval_run(list(argv), cwd, timeout_ms)


def live_members(pgrp):
    """Processes of process group `pgrp` that are not zombies."""
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[2]) == pgrp and fields[0] != "Z":
            out.append(int(pid))
    return out


def members_left(pgrp, wait=10.0):
    """The live members of `pgrp` once there are none, or after `wait` seconds. A process sent
    SIGKILL closes its descriptors (ending the run's collection) a moment before it is a zombie;
    the members here would otherwise live on for their 10 or 30 s sleeps."""
    deadline = time.monotonic() + wait
    while (left := live_members(pgrp)) and time.monotonic() < deadline:
        time.sleep(0.01)
    return left


def threads():
    return len(os.listdir("/proc/self/task"))


def test_output_exit_codes_and_signals():
    out, err, code, timed_out = run([sys.executable, "-c", "import sys; sys.stdout.write('x' * 1_000_000)"])
    assert (out, err, code, timed_out) == ("x" * 1_000_000, "", 0, False)
    assert run(["sh", "-c", "echo e >&2; exit 3"]) == ("", "e\n", 3, False)
    assert run(["sh", "-c", "kill -TERM $$"]) == ("", "", None, False)
    assert run(["sh", "-c", "printf 'a\\377b'"])[0] == "a\ufffdb"


def test_environment_input_and_directory(tmp_path, monkeypatch):
    monkeypatch.setenv("DORV_OTHER", "kept")
    monkeypatch.setenv("DORV_EVAL_SANDBOX", "0")
    out, _, code, _ = run(["sh", "-c", "echo $DORV_EVAL_SANDBOX $DORV_OTHER; cat; echo eof; pwd"], cwd=str(tmp_path))
    assert (out, code) == (f"1 kept\neof\n{tmp_path}\n", 0)


def test_start_failures():
    assert run(["nosuch"]) == ("", "runtime not found: nosuch (No such file or directory (os error 2))", None, False)
    assert run(["/bin/true"], cwd="/nonexistent")[1].startswith("runtime not found: /bin/true (")
    assert run([]) == ("", "output_matches: [output_match].run is empty", None, False)


def test_deadline_kills_the_group():
    # The group sleeps 10 s: a run that ends well within that was cut at its deadline.
    start = time.monotonic()
    out, _, code, timed_out = run(["sh", "-c", "echo $$; sleep 10 & sleep 10"], timeout_ms=200)
    took = time.monotonic() - start
    assert 0.15 < took < 5
    assert timed_out and code is None
    assert members_left(int(out)) == []
    start = time.monotonic()
    assert run(["sleep", "10"], timeout_ms=0)[3] is True
    assert time.monotonic() - start < 5


def test_background_child_in_the_group_is_killed_at_once():
    start = time.monotonic()
    out, _, code, timed_out = run(["sh", "-c", "echo $$; sleep 30 & echo done"])
    assert time.monotonic() - start < 10  # the background child sleeps 30 s
    leader, done = out.split()
    assert (done, code, timed_out) == ("done", 0, False)
    assert members_left(int(leader)) == []


def test_descendant_that_left_the_group_bounds_collection(tmp_path):
    # The descendant holds the output pipes for 30 s, out of reach of the group kill: collection
    # gives up after the 2 s grace, well before the pipes would close.
    pidfile = tmp_path / "left"
    before = threads()
    start = time.monotonic()
    out, _, code, _ = run(["sh", "-c", f"setsid sleep 30 & echo $! > {pidfile}; sleep 0.2; echo end"])
    took = time.monotonic() - start
    try:
        assert 2.0 <= took < 15
        assert code == 0 and out == "end\n"
        assert threads() == before  # nothing reads on after the run, though the pipes are still open
    finally:
        os.kill(int(pidfile.read_text()), signal.SIGKILL)


def test_endless_output_is_capped():
    start = time.monotonic()
    out, _, code, timed_out = run(["yes"], timeout_ms=2000)
    # yes never ends: the run ends at the deadline, after which collection takes at most the grace.
    assert 1.9 < time.monotonic() - start < 20
    assert timed_out and code is None
    assert 0 < len(out) <= 64 << 20


def test_interrupt_kills_the_run():
    def interrupt():
        time.sleep(0.3)
        os.kill(os.getpid(), signal.SIGINT)

    t = threading.Thread(target=interrupt)
    t.start()
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        run(["sh", "-c", "sleep 30"])
    t.join()
    assert time.monotonic() - start < 5
