"""The journal store as a hostile caller or a hostile machine meets it: a writer's forked child
that outlives it, a full disk, temporary files that killed writers left behind."""
import errno
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest
from dorv_agent import _dorv_agent as m

Session = m.harness.Session


def test_a_forked_child_does_not_keep_its_parents_run_locked(tmp_path):
    # The writer forks (no exec) and dies without releasing anything; its child lives on.
    script = textwrap.dedent(f"""
        import os, sys, time
        sys.path[:0] = {sys.path!r}
        from dorv_agent import _dorv_agent as m
        s = m.harness.Session("{{}}", {str(tmp_path)!r})
        print(s.head(), flush=True)
        child = os.fork()
        # Each line in one write, so that the two processes' lines never interleave (print may
        # write a line in pieces, as it does unbuffered).
        if child == 0:
            os.write(1, f"child {{os.getpid()}}\\n".encode())  # past the fork, in the child
            time.sleep(120)
            os._exit(0)
        os.write(1, f"parent {{child}}\\n".encode())
        os._exit(0)
    """)
    writer = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    head = writer.stdout.readline().strip()
    lines = dict(writer.stdout.readline().split() for _ in range(2))
    child = int(lines["child"])
    writer.wait()
    try:
        os.kill(child, 0)  # the child is alive
        s = Session.restore(str(tmp_path), head, "local-session")
        assert s.run_id() == next((tmp_path / "heads").iterdir()).name
    finally:
        os.kill(child, signal.SIGKILL)


@pytest.mark.parametrize("below", ["a/" * 4000 + "s", "a/b/" + "c" * 256 + "/s"])
def test_an_overlong_store_directory_makes_no_directory(tmp_path, below):
    with pytest.raises(ValueError) as refused:
        Session("{}", str(tmp_path / below))
    assert str(refused.value) == f"frame storage: {os.strerror(errno.ENAMETOOLONG)} (os error {errno.ENAMETOOLONG})"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("unshare") is None,
                    reason="needs root to mount a small file system in a private mount namespace")
def test_a_full_disk_reads_with_one_prefix(tmp_path):
    disk = tmp_path / "disk"
    disk.mkdir()
    script = textwrap.dedent(f"""
        import sys
        sys.path[:0] = {sys.path!r}
        from dorv_agent import _dorv_agent as m
        store = {str(disk / "store")!r}
        s = m.harness.Session("{{}}", store)
        head = s.head()
        del s
        with open({str(disk / "filler")!r}, "wb") as f:
            try:
                while True:
                    f.write(b"x" * 65536)
                    f.flush()
            except OSError:
                pass
        try:
            m.harness.Session.restore(store, head, "local-session")
        except ValueError as e:
            print(e)
    """)
    out = subprocess.run(
        ["unshare", "-m", "--propagation", "private", "sh", "-c",
         f'mount -t tmpfs -o size=1m tmpfs "{disk}" && exec "{sys.executable}" -c "$0"', script],
        capture_output=True, text=True, timeout=120)
    if out.returncode != 0 and "mount" in out.stderr:
        pytest.skip(f"cannot mount a tmpfs here: {out.stderr.strip()}")
    message = out.stdout.strip()
    store = disk / "store"
    assert message.startswith(f"frame storage: Insert: {store}/b"), (message, out.stderr)
    assert message.endswith(".cbor: No space left on device (os error 28)"), message
    assert message.count("frame storage") == 1, message


def test_a_writer_that_takes_a_run_reclaims_temporary_files_of_dead_writers(tmp_path):
    s = Session("{}", str(tmp_path))
    head = s.head()
    del s
    heads = tmp_path / "heads"
    dead = [tmp_path / ".tmpAbC123", heads / ".tmpXyZ789"]
    for path in dead:
        path.write_bytes(b"half a record")
    # Not temporary files of the store: other names, and a directory.
    others = [tmp_path / name for name in (".tmpAbC12", ".tmpAbC1234", ".tmp-bC123", "x.tmpAbC123")]
    for path in others:
        path.write_bytes(b"not ours")
    (tmp_path / ".tmpDiR001").mkdir()
    # A live writer's temporary file: locked by its writer (here, another open file of this process).
    live = tmp_path / ".tmpLiVe01"
    live.write_bytes(b"being written")
    holder = os.open(live, os.O_RDWR)
    fcntl.flock(holder, fcntl.LOCK_EX)
    try:
        restored = Session.restore(str(tmp_path), head, "local-session")
        for path in dead:
            assert not path.exists(), path
        for path in others + [live, tmp_path / ".tmpDiR001"]:
            assert path.exists(), path
        del restored
    finally:
        os.close(holder)
