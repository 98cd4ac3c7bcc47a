"""The diff_applies evaluator with real git: the baseline copied into a 0700 scratch directory,
`git apply --check` fed the diff while its output is drained, the directory removed afterwards."""

import os
import re
import subprocess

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


def tree_snapshot(*roots):
    """Every directory, file (with its bytes) and link (with its target) beneath the roots."""
    snap = {}
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            snap[dirpath] = "dir"
            for name in dirnames + filenames:
                path = os.path.join(dirpath, name)
                if os.path.islink(path):
                    snap[path] = ("link", os.readlink(path))
                elif os.path.isfile(path):
                    snap[path] = open(path, "rb").read()
    return snap


@pytest.fixture
def escape(tmp_path):
    """A baseline (src/a.txt, b.bin), a text diff and a binary diff without data against it, the
    results both get from a plain copy of it, and outside it a bare repository holding the binary
    diff's postimage (so a check that used that repository would accept the binary diff) and a
    working tree whose a.txt the text diff does not fit."""
    base, diff = git_baseline(tmp_path)
    (base / "b.bin").write_bytes(b"old\0bin\n")
    elsewhere = tmp_path / "elsewhere.git"
    git_planted.git(tmp_path, "init", "-q", "--bare", str(elsewhere))
    new = subprocess.run(["git", "--git-dir", str(elsewhere), "hash-object", "-w", "--stdin"], input=b"new\0bin\n",
                         env={**git_planted.GIT_ENV, "HOME": str(tmp_path)}, capture_output=True,
                         check=True).stdout.decode().strip()
    old = subprocess.run(["git", "hash-object", str(base / "b.bin")], env=git_planted.GIT_ENV, capture_output=True,
                         check=True).stdout.decode().strip()
    binary = f"diff --git a/b.bin b/b.bin\nindex {old}..{new} 100644\nBinary files a/b.bin and b/b.bin differ\n"
    outside = tmp_path / "outside"
    (outside / "src").mkdir(parents=True)
    (outside / "src" / "a.txt").write_text("one\nTWO\nthree\n")
    (tmp_path / "empty").mkdir()
    return {"base": base, "diff": diff, "binary": binary, "elsewhere": elsewhere, "outside": outside,
            "empty": tmp_path / "empty"}


def git_dir_in(base):
    git_planted.git(base, "init", "-q")
    return base / ".git"


# The ways a baseline's `.git` could lead git out of the temporary copy: a gitfile (absolute,
# relative, or reached through a link), a `commondir` or `alternates` file, a gitfile naming an empty
# folder, a link to a repository outside, a `gitdir` file and `core.worktree`. Through any of them
# `git init` could re-initialise (or populate) the repository named, rewriting its config, and
# `git apply --check` could use its objects. None may: the copy is judged on its own, and nothing
# outside it is written.
ESCAPES = {
    "gitfile": lambda e: (e["base"] / ".git").write_text(f"gitdir: {e['elsewhere']}\n"),
    # relative to the copy, which lies in TMPDIR (tmp_path/tmp): the same repository
    "gitfile-relative": lambda e: (e["base"] / ".git").write_text("gitdir: ../../elsewhere.git\n"),
    "gitfile-through-link": lambda e: ((e["base"] / "gitfile").write_text(f"gitdir: {e['elsewhere']}\n"),
                                       os.symlink("gitfile", e["base"] / ".git")),
    "commondir": lambda e: (git_dir_in(e["base"]) / "commondir").write_text(f"{e['elsewhere']}\n"),
    "alternates": lambda e: (git_dir_in(e["base"]) / "objects" / "info" / "alternates").write_text(
        f"{e['elsewhere']}/objects\n"),
    "gitfile-to-empty-directory": lambda e: (e["base"] / ".git").write_text(f"gitdir: {e['empty']}\n"),
    "link-outside": lambda e: os.symlink(e["elsewhere"], e["base"] / ".git"),
    "gitdir-file": lambda e: (git_dir_in(e["base"]) / "gitdir").write_text(f"{e['elsewhere']}\n"),
    "core.worktree": lambda e: git_planted.git(git_dir_in(e["base"]).parent, "config", "core.worktree",
                                               str(e["outside"])),
}


@pytest.mark.parametrize("route", list(ESCAPES))
def test_a_baseline_repository_never_leads_git_out_of_the_copy(scratch, escape, route):
    base, diff, binary = escape["base"], escape["diff"], escape["binary"]
    plain = (applies(diff, None, base), applies(binary, None, base))
    assert plain[0] == (True, False, 1.0, "git apply --check accepted the captured diff")
    assert plain[1][:3] == (False, False, 0.0) and "missing binary patch data for 'b.bin'" in plain[1][3]
    ESCAPES[route](escape)
    before = tree_snapshot(escape["elsewhere"], escape["outside"], escape["empty"], base)
    # Judged on the copy alone: the same results as the plain baseline, nothing written outside.
    assert (applies(diff, None, base), applies(binary, None, base)) == plain
    assert tree_snapshot(escape["elsewhere"], escape["outside"], escape["empty"], base) == before


def test_the_copy_leaves_out_what_names_another_repository(tmp_path, escape):
    base = escape["base"]

    def copied(name):
        to = tmp_path / name
        to.mkdir()
        assert h.eval_copy_dir(str(base), str(to)) is None
        return sorted(str(p.relative_to(to)) for p in to.rglob("*"))

    ESCAPES["gitfile-through-link"](escape)
    assert copied("gitfile") == ["b.bin", "gitfile", "src", "src/a.txt"]
    os.remove(base / ".git")
    ESCAPES["commondir"](escape)
    ESCAPES["alternates"](escape)
    listed = copied("git-directory")
    assert ".git/config" in listed and ".git/HEAD" in listed and ".git/objects/info" in listed
    assert ".git/commondir" not in listed and ".git/objects/info/alternates" not in listed
    # A nested repository's files are copied as they are: git in the copy never reads them.
    nested = base / "nested"
    nested.mkdir()
    (nested / ".git").write_text(f"gitdir: {escape['elsewhere']}\n")
    assert "nested/.git" in copied("nested")


# The copy follows a link only to a path its own walk copies: a link to a file it leaves out, or to
# a folder holding one, copies none of it under the link's name ("-" sorts before ".", so a linked
# folder is met before `.git` itself). (link, target, entries the copy holds under the link's name)
LINKS_TO_LEFT_OUT = [
    ("alt", ".git/objects/info/alternates", []),
    ("-info", ".git/objects/info", ["-info"]),
    ("-objects", ".git/objects", ["-objects", "-objects/info", "-objects/pack"]),
    ("cd", ".git/commondir", []),
    ("gl", "gitfile", []),
    ("ok", "src/a.txt", ["ok"]),
]


@pytest.mark.parametrize("link, target, held", LINKS_TO_LEFT_OUT)
def test_a_link_copies_nothing_the_copy_leaves_out(tmp_path, escape, link, target, held):
    base = escape["base"]
    if target == "gitfile":
        ESCAPES["gitfile"](escape)
        target = ".git"
    else:
        ESCAPES["commondir"](escape)
        ESCAPES["alternates"](escape)
    os.symlink(target, base / link)
    to = tmp_path / "copy"
    to.mkdir()
    assert h.eval_copy_dir(str(base), str(to)) is None
    listed = sorted(str(p.relative_to(to)) for p in to.rglob("*"))
    assert [entry for entry in listed if entry == link or entry.startswith(link + "/")] == held
    assert ".git/commondir" not in listed and ".git/objects/info/alternates" not in listed
    for entry in held:
        assert not (to / entry).is_symlink()


def test_an_ordinary_baseline_repository_keeps_its_configuration(scratch, repo_baseline):
    base, diff = repo_baseline
    trailing = diff.replace("+2\n", "+2   \n")
    assert applies(trailing, None, base) == (True, False, 1.0, "git apply --check accepted the captured diff")
    git_planted.git(base, "config", "apply.whitespace", "error")
    passed, _, score, details = applies(trailing, None, base)
    assert (passed, score) == (False, 0.0)
    assert details == ("git apply --check rejected the captured diff: <stdin>:8: trailing whitespace.\n2   \n"
                       "error: 1 line adds whitespace errors.")
    assert applies(diff, None, base) == (True, False, 1.0, "git apply --check accepted the captured diff")
