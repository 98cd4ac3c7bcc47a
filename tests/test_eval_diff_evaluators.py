"""The diff_applies evaluator with real git: the baseline copied into a 0700 scratch directory,
`git apply --check` fed the diff while its output is drained, the directory removed afterwards."""

import os
import re

import pytest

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
