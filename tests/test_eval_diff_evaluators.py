"""The diff_applies evaluator with real git: the baseline copied into a 0700 scratch directory,
`git apply --check` fed the diff while its output is drained, the directory removed afterwards."""

import os
import re

import pytest

import git_planted
from eval_support import bin_first_on_path, empty_scratch, git_baseline, write_program

h = pytest.importorskip("_dorv_testhooks")


def applies(diff, raw, baseline):
    return h.eval_diff_applies(diff, raw, str(baseline))[1:]


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    yield from empty_scratch(tmp_path, monkeypatch)


@pytest.fixture
def baseline_and_diff(tmp_path):
    return git_baseline(tmp_path, script=True)


def test_captured_and_raw_emission_diffs(scratch, baseline_and_diff):
    base, diff = baseline_and_diff
    assert applies(diff, None, base) == (True, False, 1.0, "git apply --check accepted the captured diff")
    fenced = ("```diff\n" + diff + "```\n").replace("\n", "\r\n")
    assert applies("", fenced, base) == (True, False, 1.0, "git apply --check accepted the raw emission")
    assert applies("", diff.rstrip("\n"), base)[0] is True  # a final line feed is added
    assert applies(diff, "just prose", base)[3] == "git apply --check accepted the captured diff"
    assert applies("", "just prose", base) == (False, False, 0.0, "no diff to apply")
    corrupted = diff.replace("-two", "-TWO")
    passed, _, score, details = applies(corrupted, None, base)
    assert (passed, score) == (False, 0.0)
    assert details.startswith("git apply --check rejected the captured diff: error: ")


def test_copy_and_git_failures(scratch, baseline_and_diff, tmp_path, monkeypatch):
    base, diff = baseline_and_diff
    missing = tmp_path / "missing"
    details = applies(diff, None, missing)[3]
    m = re.fullmatch(r"copy baseline: copy (.*) -> (.*): (.*)", details)
    assert m and m.group(1) == str(missing)
    assert os.path.dirname(m.group(2)) == str(scratch) and re.fullmatch(r"\.tmp[A-Za-z0-9]{6}", os.path.basename(m.group(2)))
    assert m.group(3) == f'Path "{missing}" does not exist or you don\'t have access!'
    plain = tmp_path / "plain.txt"
    plain.write_text("")
    assert applies(diff, None, plain)[3].endswith(f'Path "{plain}" is not a directory!')
    monkeypatch.setenv("PATH", str(tmp_path / "nogit"))
    assert applies(diff, None, base)[3] == "git init: No such file or directory (os error 2)"


def test_git_that_stops_reading_is_a_broken_pipe(scratch, baseline_and_diff, tmp_path, monkeypatch):
    base, _ = baseline_and_diff
    write_program(bin_first_on_path(tmp_path, monkeypatch) / "git", "#!/bin/sh\nexit 0\n")
    big = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n" + "+x\n" * 3_500_000
    assert applies(big, None, base) == (False, False, 0.0, "write diff to git apply: Broken pipe (os error 32)")


def test_hostile_baselines(scratch, baseline_and_diff, tmp_path):
    base, diff = baseline_and_diff
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.txt").write_text("one\ntwo\nthree\n")
    os.symlink(base, base / "loop")
    os.symlink("/", base / "slash")
    os.symlink(outside, base / "out")
    assert applies(diff, None, base)[0] is True
    # the link leading out of the baseline was not copied: a diff through it finds no file
    through_link = diff.replace("src/a.txt", "out/secret.txt")
    assert applies(through_link, None, base)[3].startswith("git apply --check rejected the captured diff: error: ")
    os.mkfifo(base / "fifo")
    assert applies(diff, None, base)[3].endswith('/fifo" is not a file!')


@pytest.fixture
def repo_baseline(tmp_path):
    """The baseline as a git repository with its file committed, and the diff against it."""
    base, diff = git_baseline(tmp_path)
    git_planted.git(base, "init", "-q")
    git_planted.git(base, "add", ".")
    git_planted.git(base, "commit", "-qm", "init")
    return base, diff


@pytest.mark.parametrize("variant", git_planted.VARIANTS, ids=git_planted.variant_id)
def test_baseline_filter_driver_runs_nothing(scratch, repo_baseline, tmp_path, variant):
    base, diff = repo_baseline
    marker = tmp_path / "marker"
    git_planted.plant(base, variant, marker)
    result = applies(diff, None, base)
    assert not marker.exists()
    assert result == (True, False, 1.0, "git apply --check accepted the captured diff")


HOST_CONFIG = ["GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "~/.gitconfig"]


@pytest.mark.parametrize("route", HOST_CONFIG)
def test_host_git_configuration_does_not_reach_the_check(scratch, baseline_and_diff, tmp_path, monkeypatch, route):
    base, diff = baseline_and_diff
    marker = tmp_path / "marker"
    (base / ".gitattributes").write_text("* filter=f\n")
    command = f"echo ran >> {marker}; cat"
    config = tmp_path / "host.cfg"
    config.write_text(git_planted.driver_section("f", "clean", marker))
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    for name in ("GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_PARAMETERS",
                 "GIT_CONFIG_COUNT", "XDG_CONFIG_HOME"):
        monkeypatch.delenv(name, raising=False)
    if route == "~/.gitconfig":
        (home / ".gitconfig").write_text(config.read_text())
    elif route == "GIT_CONFIG_PARAMETERS":
        monkeypatch.setenv(route, f"'filter.f.clean'='{command}'")
    elif route == "GIT_CONFIG_COUNT":
        monkeypatch.setenv("GIT_CONFIG_COUNT", "1")
        monkeypatch.setenv("GIT_CONFIG_KEY_0", "filter.f.clean")
        monkeypatch.setenv("GIT_CONFIG_VALUE_0", command)
    else:
        monkeypatch.setenv(route, str(config))
    result = applies(diff, None, base)
    assert not marker.exists()
    assert result == (True, False, 1.0, "git apply --check accepted the captured diff")


@pytest.mark.parametrize("path", [":/usr/bin:/bin", ".:/usr/bin:/bin", "/usr/bin::/bin"])
def test_git_is_not_looked_up_in_the_baseline(scratch, baseline_and_diff, tmp_path, monkeypatch, path):
    base, diff = baseline_and_diff
    marker = tmp_path / "marker"
    write_program(base / "git", f"#!/bin/sh\necho ran >> {marker}\nexit 0\n")
    monkeypatch.setenv("PATH", path)
    passed, _, score, details = applies(diff.replace("-two", "-TWO"), None, base)
    assert not marker.exists()
    assert (passed, score) == (False, 0.0)
    assert details.startswith("git apply --check rejected the captured diff: error: ")


@pytest.mark.parametrize("plant, text", [
    (lambda b: os.symlink("loop", b / "loop"), "Io error. Look inside err_kind for more details."),
    (lambda b: os.symlink("src/a.txt/x", b / "through"), "Io error. Look inside err_kind for more details."),
    (lambda b: os.symlink("nowhere", b / "dangling"), "No such file or directory (os error 2)"),
], ids=["link-loop", "file-as-directory", "dangling"])
def test_baseline_copy_failure_texts(scratch, baseline_and_diff, plant, text):
    base, diff = baseline_and_diff
    plant(base)
    m = re.fullmatch(r"copy baseline: copy (.*) -> (.*): (.*)", applies(diff, None, base)[3])
    assert m and m.group(1) == str(base) and m.group(3) == text
