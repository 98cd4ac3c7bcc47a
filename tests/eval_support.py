"""Scaffolding of the evaluator tests: a private TMPDIR that must be left empty, a git baseline
with a diff against it, and fake programs first on PATH (a `cargo` that logs what it is asked)."""

import os
import subprocess

GIT_ENV = {"PATH": "/usr/bin:/bin", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}


def empty_scratch(tmp_path, monkeypatch):
    """Generator for a fixture: TMPDIR set to tmp_path/tmp, which must be empty again afterwards."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    yield tmp
    assert os.listdir(tmp) == []  # removed after every outcome


def git_baseline(tmp_path, script=False):
    """A baseline directory (src/a.txt, and an executable run.sh when `script`) and the text of
    `git diff` after its second line changed, made in a copy."""
    base = tmp_path / "base"
    (base / "src").mkdir(parents=True)
    (base / "src" / "a.txt").write_text("one\ntwo\nthree\n")
    if script:
        (base / "run.sh").write_text("#!/bin/sh\n")
        (base / "run.sh").chmod(0o755)
    repo = tmp_path / "repo"
    subprocess.run(["cp", "-r", str(base), str(repo)], check=True)
    env = {**GIT_ENV, "HOME": str(tmp_path)}
    subprocess.run(["git", "init", "-q"], cwd=repo, env=env, check=True)
    subprocess.run(["git", "add", "."], cwd=repo, env=env, check=True)
    (repo / "src" / "a.txt").write_text("one\n2\nthree\n")
    diff = subprocess.run(["git", "diff"], cwd=repo, env=env, capture_output=True, check=True).stdout.decode()
    return base, diff


def bin_first_on_path(tmp_path, monkeypatch):
    """tmp_path/bin, created and put first on PATH (then /usr/bin and /bin)."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir(exist_ok=True)
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    return bin_dir


def write_program(path, script):
    """Writes `script` at `path` as an executable file."""
    path.write_text(script)
    path.chmod(0o755)
    return path


def fake_cargo_installer(tmp_path, monkeypatch):
    """Puts tmp_path/bin first on PATH and gives `install(status=0, stderr="")`, which (re)writes
    a fake `cargo` there and returns its log: each call appends its arguments, then a line
    `CARGO_TARGET_DIR=<value>`; it writes `stderr` to its standard error and exits with `status`."""
    bin_dir = bin_first_on_path(tmp_path, monkeypatch)
    log = tmp_path / "log"

    def install(status=0, stderr=""):
        write_program(bin_dir / "cargo",
                      f"#!/bin/sh\necho \"$@\" >> {log}\necho \"CARGO_TARGET_DIR=$CARGO_TARGET_DIR\" >> {log}\n"
                      f"printf '%s' '{stderr}' >&2\nexit {status}\n")
        return log

    return install
