"""The evaluator classes run from Python on real contexts: the diff evaluators with real git, the
cargo evaluators with fake cargo programs and one real build by the distribution's cargo in a
loopback-only network namespace, the pattern evaluator, and the runner's bounds on endless
output."""

import json
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from dorv_agent import _dorv_agent
from eval_support import bin_first_on_path, empty_scratch, fake_cargo_installer, git_baseline, write_program

ev = _dorv_agent.eval
TaskReply = _dorv_agent.acp_worker.TaskReply
DASH = "\u2014"


def reply(diff="", raw_emission=None):
    wire = json.loads(TaskReply("m", "content", diff, False).to_json())
    if raw_emission is not None:
        wire["raw_emission"] = raw_emission
    return TaskReply.from_json(json.dumps(wire))


def load_case(d, language="rust", patterns=None):
    d.mkdir(parents=True, exist_ok=True)
    (d / "workspace").mkdir(exist_ok=True)
    extra = f"expected_patterns = {json.dumps(patterns)}\n" if patterns is not None else ""
    (d / "case.toml").write_text(f'name = "c"\ndescription = ""\nlanguage = "{language}"\nprompt = ""\n'
                                 f'evaluators = []\n{extra}[mock_response]\ncontent = ""\n')
    return ev.TestCase.load_dir(d)


def result(evaluator, ctx):
    r = evaluator.evaluate(ctx)
    return r.passed, r.score, r.details


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    yield from empty_scratch(tmp_path, monkeypatch)


@pytest.fixture
def baseline(tmp_path):
    return git_baseline(tmp_path)


def test_diff_evaluators(scratch, baseline, tmp_path, monkeypatch):
    base, diff = baseline
    case = load_case(tmp_path / "case")

    def applies(r, b=base):
        return result(ev.DiffAppliesEvaluator(), ev.EvalContext(case, b, b, r))

    nonempty = ev.DiffNonemptyEvaluator()
    assert result(nonempty, ev.EvalContext(case, base, base, reply("a\n\n\n\n"))) == (
        True, 1.0, "captured 5 bytes of diff")
    assert result(nonempty, ev.EvalContext(case, base, base, reply(" \n"))) == (
        False, 0.0, "captured diff is empty (worker produced no edits)")
    assert applies(reply(diff)) == (True, 1.0, "git apply --check accepted the captured diff")
    fenced = ("```diff\n" + diff + "```\n").replace("\n", "\r\n")
    assert applies(reply("", fenced)) == (True, 1.0, "git apply --check accepted the raw emission")
    passed, score, details = applies(reply(diff.replace("-two", "-TWO")))
    assert (passed, score) == (False, 0.0) and details.startswith("git apply --check rejected the captured diff: error: ")
    missing = tmp_path / "missing"
    passed, _, details = applies(reply(diff), missing)
    m = re.fullmatch(r"copy baseline: copy (.*) -> (.*): (.*)", details)
    assert not passed and m and m.group(1) == str(missing) and os.path.dirname(m.group(2)) == str(scratch)
    assert m.group(3) == f'Path "{missing}" does not exist or you don\'t have access!'
    monkeypatch.setenv("PATH", str(tmp_path / "nogit"))
    assert applies(reply(diff)) == (False, 0.0, "git init: No such file or directory (os error 2)")


def test_git_that_exits_without_reading_a_large_diff(scratch, baseline, tmp_path, monkeypatch):
    base, _ = baseline
    write_program(bin_first_on_path(tmp_path, monkeypatch) / "git", "#!/bin/sh\nexit 0\n")
    big = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n" + "+x\n" * 3_500_000  # over 10 MB
    case = load_case(tmp_path / "case")
    assert result(ev.DiffAppliesEvaluator(), ev.EvalContext(case, base, base, reply(big))) == (
        False, 0.0, "write diff to git apply: Broken pipe (os error 32)")
    assert ev.evaluator_known("diff_applies")  # the interpreter lives on


def test_pattern_match(tmp_path):
    def pm(patterns, diff):
        case = load_case(tmp_path / "case", patterns=patterns)
        return result(ev.PatternMatchEvaluator(), ev.EvalContext(case, tmp_path, tmp_path, reply(diff)))

    assert pm(["a", "b", "z"], "a\nb") == (True, 2 / 3, "2/3 patterns matched")
    assert pm(["^b"], "a\nb") == (False, 0.0, "no expected pattern matched the diff (tried 1)")
    assert pm(["x", "y", "z"], "abc") == (False, 0.0, "no expected pattern matched the diff (tried 3)")
    assert pm(["a", "("], "a")[2].startswith("invalid pattern '(': ")
    assert pm(["(?=a)"], "a")[2].startswith("invalid pattern '(?=a)': ")


@pytest.fixture
def fake_cargo(tmp_path, monkeypatch):
    return fake_cargo_installer(tmp_path, monkeypatch)


def crate(ws, lib="pub fn f() -> i32 { 1 }\n", test_file=None):
    (ws / "src").mkdir(parents=True, exist_ok=True)
    (ws / "Cargo.toml").write_text('[package]\nname = "probe"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n')
    (ws / "src" / "lib.rs").write_text(lib)
    if test_file is not None:
        (ws / "tests").mkdir(exist_ok=True)
        (ws / "tests" / "it.rs").write_text(test_file)


def test_cargo_evaluators_with_fake_cargo(fake_cargo, tmp_path, monkeypatch):
    case = load_case(tmp_path / "case", "Rust")
    ws = tmp_path / "ws"
    crate(ws)
    ctx = ev.EvalContext(case, ws, ws, reply())
    log = fake_cargo()
    assert result(ev.RustCompilesEvaluator(), ctx) == (True, 1.0, "cargo check succeeded")
    assert log.read_text() == f"check --quiet --manifest-path {ws}/Cargo.toml\nCARGO_TARGET_DIR={ws}/target\n"
    assert result(ev.TestsPassEvaluator(), ctx) == (True, 1.0, f"no #[test] found {DASH} skipped")
    for name in ("x.txt", "x.RS"):
        (ws / "src" / name).write_text("#[test]\n")
    assert result(ev.TestsPassEvaluator(), ctx)[2] == f"no #[test] found {DASH} skipped"
    (ws / "tests").mkdir()
    (ws / "tests" / "it.rs").write_text("#[test]\nfn t() {}\n")
    log.unlink()
    assert result(ev.TestsPassEvaluator(), ctx) == (True, 1.0, "cargo test succeeded")
    assert log.read_text() == f"test --quiet --manifest-path {ws}/Cargo.toml\nCARGO_TARGET_DIR={ws}/target\n"
    fake_cargo(status=101, stderr="\n  error: it broke  \n")
    assert result(ev.RustCompilesEvaluator(), ctx) == (False, 0.0, "cargo check failed: error: it broke")
    assert result(ev.TestsPassEvaluator(), ctx) == (False, 0.0, "cargo test failed: error: it broke")
    python_ctx = ev.EvalContext(load_case(tmp_path / "py", "python"), ws, ws, reply())
    for cls in (ev.RustCompilesEvaluator, ev.TestsPassEvaluator):
        assert result(cls(), python_ctx) == (True, 1.0, f"non-Rust case {DASH} skipped")
        bare = ev.EvalContext(case, tmp_path / "bare", ws, reply())
        assert result(cls(), bare) == (False, 0.0, f"no Cargo.toml at {tmp_path / 'bare'}/Cargo.toml")
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    assert result(ev.RustCompilesEvaluator(), ctx)[2] == "invoke cargo: No such file or directory (os error 2)"


def loopback_namespace():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    try:
        return subprocess.run(["unshare", "-n", "true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


REAL_BUILD = """
import json, pathlib, sys
from dorv_agent import _dorv_agent
ev = _dorv_agent.eval
case_dir, ws = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
case = ev.TestCase.load_dir(case_dir)
reply = _dorv_agent.acp_worker.TaskReply("m", "", "", False)
ctx = ev.EvalContext(case, ws, ws, reply)
out = [[r.passed, r.details] for r in (ev.RustCompilesEvaluator().evaluate(ctx), ev.TestsPassEvaluator().evaluate(ctx))]
(ws / "src" / "lib.rs").write_text("pub fn f() -> i32 { \\"not a number\\" }\\n")
r = ev.RustCompilesEvaluator().evaluate(ctx)
out.append([r.passed, r.details])
print(json.dumps(out))
"""


@pytest.mark.skipif(not os.path.exists("/usr/bin/cargo"), reason="needs the distribution's cargo")
@pytest.mark.skipif(not loopback_namespace(), reason="needs unshare (root)")
def test_real_cargo_build_in_a_loopback_only_namespace(tmp_path):
    case = tmp_path / "case"
    load_case(case, "rust")
    ws = tmp_path / "ws"
    crate(ws, test_file="#[test]\nfn it_works() { assert_eq!(probe::f(), 1); }\n")
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "CARGO_HOME": str(tmp_path / "cargo-home"),
           "PYTHONPATH": os.environ.get("PYTHONPATH", ""), "LANG": "C.UTF-8"}
    run = subprocess.run(["unshare", "-n", sys.executable, "-c", REAL_BUILD, str(case), str(ws)],
                         capture_output=True, text=True, env=env, timeout=600)
    assert run.returncode == 0, run.stderr
    check, test, broken = json.loads(run.stdout)
    assert check == [True, "cargo check succeeded"]
    assert test == [True, "cargo test succeeded"]
    assert broken[0] is False and broken[1].startswith("cargo check failed: error[E0308]"), broken


UNREADABLE_PROBE = """
import json, pathlib, sys
from dorv_agent import _dorv_agent
ev = _dorv_agent.eval
case = ev.TestCase.load_dir(sys.argv[1])
base = pathlib.Path(sys.argv[2])
reply = _dorv_agent.acp_worker.TaskReply("m", "", sys.argv[3], False)
ctx = ev.EvalContext(case, base, base, reply)
print(json.dumps([ev.DiffAppliesEvaluator().evaluate(ctx).details, ev.TestsPassEvaluator().evaluate(ctx).details]))
"""


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root and setpriv")
def test_unreadable_directories_without_the_override_privilege(scratch, tmp_path, fake_cargo):
    # Root reads everything, so the probe runs without the two capabilities that allow it.
    fake_cargo()
    case = tmp_path / "case"
    load_case(case, "rust")
    ws = tmp_path / "ws"
    crate(ws)
    locked = ws / "src" / "locked"
    locked.mkdir()
    (locked / "t.rs").write_text("#[test]")
    locked.chmod(0)
    diff = "--- a/src/lib.rs\n+++ b/src/lib.rs\n@@ -1 +1 @@\n-pub fn f() -> i32 { 1 }\n+pub fn f() -> i32 { 2 }\n"
    run = subprocess.run(["setpriv", "--bounding-set=-dac_override,-dac_read_search", sys.executable, "-c",
                          UNREADABLE_PROBE, str(case), str(ws), diff], capture_output=True, text=True, timeout=60,
                         env={**os.environ})
    locked.chmod(0o755)
    assert run.returncode == 0, run.stderr
    applies, tests = json.loads(run.stdout)
    assert re.fullmatch(r"copy baseline: copy .* -> .*: Permission denied \(os error 13\)", applies), applies
    assert tests == f"no #[test] found {DASH} skipped"


h = pytest.importorskip("_dorv_testhooks")

ENDLESS = """
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import _dorv_testhooks as h
start = time.monotonic()
out, err, code, timed_out = h.eval_run(["yes"], "/tmp", 2000)
print(time.monotonic() - start, timed_out, len(out), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def test_endless_output_under_a_limit_returns_with_bounded_memory():
    hooks_dir = os.path.dirname(h.__file__)
    run = subprocess.run([sys.executable, "-c", ENDLESS, hooks_dir], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    took, timed_out, length, max_rss_kib = run.stdout.split()
    # yes never ends: the run ends at the 2 s deadline, after which collection takes at most the grace
    assert 1.9 < float(took) < 20 and timed_out == "True"
    assert 0 < int(length) <= 64 << 20
    # the capture holds at most the cap; its text and the interpreter come on top
    assert int(max_rss_kib) < 400 * 1024


def live(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def test_waits_release_the_interpreter_and_an_interrupt_ends_the_child(fake_cargo, tmp_path):
    import signal
    import threading
    import time

    case = load_case(tmp_path / "case", "rust")
    ws = tmp_path / "ws"
    crate(ws)
    pid_file = tmp_path / "pid"
    bin_dir = tmp_path / "bin"
    fake_cargo()
    # cargo and a build step it started, in cargo's process group
    (bin_dir / "cargo").write_text(f"#!/bin/sh\nsleep 30 &\necho $$ $! > {pid_file}\nwait\n")
    ctx = ev.EvalContext(case, ws, ws, reply())
    ticks = []

    def other_thread():
        # runs while cargo is waited for: the interpreter lock is free meanwhile
        deadline = time.monotonic() + 10
        while (not pid_file.exists() or not pid_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.01)
        for _ in range(5):
            ticks.append(time.monotonic())
            time.sleep(0.02)
        os.kill(os.getpid(), signal.SIGINT)

    t = threading.Thread(target=other_thread, daemon=True)
    t.start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        ev.RustCompilesEvaluator().evaluate(ctx)
    t.join()
    assert time.monotonic() - started < 5
    assert len(ticks) == 5
    # the group was sent SIGKILL; a member outside our reach ends a moment later
    pids = [int(pid) for pid in pid_file.read_text().split()]
    deadline = time.monotonic() + 2
    while any(live(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not any(live(pid) for pid in pids)


def test_test_scan_of_hostile_trees(fake_cargo, tmp_path):
    import time

    log = fake_cargo()
    case = load_case(tmp_path / "case", "rust")
    ws = tmp_path / "ws"
    crate(ws)
    src = ws / "src"
    os.symlink(src, src / "loop")
    os.symlink("/", src / "root")
    os.symlink("/dev/zero", src / "zero.rs")
    os.mkfifo(src / "pipe.rs")
    (src / "sub").mkdir()
    (src / "sub" / "deep.rs").write_text("// no tests here\n")
    started = time.monotonic()
    assert result(ev.TestsPassEvaluator(), ev.EvalContext(case, ws, ws, reply()))[2] == f"no #[test] found {DASH} skipped"
    assert time.monotonic() - started < 5 and not log.exists()


def test_the_scratch_copy_is_private(scratch, baseline, tmp_path, monkeypatch):
    base, diff = baseline
    log = tmp_path / "git.log"
    write_program(bin_first_on_path(tmp_path, monkeypatch) / "git",
                  f"#!/bin/sh\nstat -c '%a %n' . >> {log}\nls >> {log}\ncat > /dev/null\nexit 0\n")
    case = load_case(tmp_path / "case")
    assert result(ev.DiffAppliesEvaluator(), ev.EvalContext(case, base, base, reply(diff))) == (
        True, 1.0, "git apply --check accepted the captured diff")
    # init and the check, each after the listing of the filter keys
    assert log.read_text().splitlines() == ["700 .", "src"] * 4
