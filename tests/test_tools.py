"""The `tools` submodule: confined workspace writes, the fuzzy unified-diff applier, file read
and regular-expression search.

Peers: `git apply` and GNU `patch` for the applier, `grep -rnP` for the search.
"""

import difflib
import errno
import os
import pathlib
import random
import shutil
import stat
import subprocess
import sys
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import git_planted
from dorv_agent import _dorv_agent

tools = _dorv_agent.tools
ToolsError = tools.ToolsError


def os_error(number):
    return f"{os.strerror(number)} (os error {number})"


def escape_text(path):
    return f"refusing to write '{path}': path escapes the workspace (absolute or `..` component)"


def git_text(path):
    return f"refusing to write '{path}': path enters a `.git` directory"


def dorv_text(path):
    return f"refusing to write '{path}': path enters a `.dorv` directory"


def folder_text(path):
    ending = "/." if path.endswith("/.") else "/"
    return f"refusing to write '{path}': path names a directory (it ends in `{ending}`)"


def no_location(line, first):
    return (
        f"context mismatch: hunk near line {line} does not match the file (no location found within 64 lines "
        f"even with whitespace tolerance); first expected context/remove line was '{first}'"
    )


def snapshot(root):
    """Every entry below `root`: files by bytes, links by target, directories by name."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out[rel] = ("link", os.readlink(p))
            elif os.path.isdir(p):
                out[rel] = ("dir",)
            else:
                with open(p, "rb") as f:
                    out[rel] = ("file", f.read())
    return out


def raises_tools_error(fn, *args):
    with pytest.raises(ToolsError) as info:
        fn(*args)
    assert type(info.value) is ToolsError
    assert len(info.value.args) == 1
    return str(info.value)


# ---------------------------------------------------------------- the Python surface


def test_names_and_order():
    assert tools.__all__ == ["Hit", "read", "edit", "search", "apply_patch", "apply_whole_files", "ToolsError"]
    assert tools.__name__ == "tools"
    # installed right after `data`
    assert _dorv_agent.__all__.index("tools") == _dorv_agent.__all__.index("data") + 1


def test_tools_error_class():
    assert ToolsError.__name__ == "PyToolsError"
    assert ToolsError.__module__ == "_dorv_agent"
    assert ToolsError.__bases__ == (Exception,)
    assert ToolsError.__doc__ is None
    with pytest.raises(ToolsError) as info:
        tools.apply_patch("", ".")
    assert str(info.value) == "no file patches found in diff"
    assert isinstance(info.value, Exception)


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("read", "(path)", "Read a UTF-8 file from disk with size + encoding validation."),
        ("edit", "(path, patch)", "Apply a single-file unified diff to `path`."),
        (
            "search",
            "(pattern, root)",
            "Regex-search every text file under `root`. Returns the list of\nhits (capped at the internal `MAX_HITS` limit).",
        ),
        ("apply_patch", "(diff, root)", "Apply a multi-file unified diff under `root`."),
        (
            "apply_whole_files",
            "(workspace, files)",
            "Atomically write a set of `(relative_path -> contents)` pairs into\n"
            "`workspace`. Returns the list of relative paths written.",
        ),
    ],
)
def test_function_docs(name, signature, doc):
    fn = getattr(tools, name)
    assert fn.__text_signature__ == signature
    assert fn.__doc__ == doc


def test_hit_class(tmp_path):
    Hit = tools.Hit
    assert Hit.__name__ == "Hit"
    assert Hit.__module__ == "dorv_agent._dorv_agent.tools"
    assert Hit.__doc__ == "One search result row."
    with pytest.raises(TypeError):
        Hit()
    with pytest.raises(TypeError):
        Hit("p", 1, "l")
    (tmp_path / "f.txt").write_text("skip\nneedle here\n")
    (hit,) = tools.search("needle", str(tmp_path))
    assert type(hit) is Hit
    assert (hit.path, hit.line_number, hit.line) == (f"{tmp_path}/f.txt", 2, "needle here")
    assert [n for n in ("path", "line_number", "line") if hasattr(hit, n)] == ["path", "line_number", "line"]
    for attr in ("path", "line_number", "line", "other"):
        with pytest.raises(AttributeError):
            setattr(hit, attr, "x")
    assert not hasattr(hit, "__dict__")
    assert hit.path is not hit.path  # a new object each time


@pytest.mark.parametrize(
    "line, shown",
    [
        ("tab\there it's", "tab\\there it\\'s"),
        ("caf\u00e9 \"q\" back\\slash", "caf\\u{e9} \\\"q\\\" back\\\\slash"),
        ("bell\x07 del\x7f \U0001f600 ~", "bell\\u{7} del\\u{7f} \\u{1f600} ~"),
        ("cr\rinside", "cr\\rinside"),
    ],
)
def test_hit_repr_escapes_the_line(tmp_path, line, shown):
    (tmp_path / "it's.txt").write_text(line + "\n", newline="")
    (hit,) = tools.search("inside|here|caf|bell", str(tmp_path))
    assert repr(hit) == f"Hit(path='{tmp_path}/it's.txt', line_number=1, line='{shown}')"


def test_argument_conversions(tmp_path):
    (tmp_path / "a.txt").write_text("hello\n")
    assert tools.read(tmp_path / "a.txt") == tools.read(str(tmp_path / "a.txt")) == "hello\n"
    assert [h.path for h in tools.search("hello", tmp_path)] == [f"{tmp_path}/a.txt"]
    with pytest.raises(TypeError) as info:
        tools.read(bytes(tmp_path / "a.txt"))
    assert str(info.value) == "argument 'path': 'bytes' object is not an instance of 'str'"

    class BytesPath:
        def __fspath__(self):
            return b"/tmp"

    with pytest.raises(TypeError):
        tools.read(BytesPath())
    with pytest.raises(TypeError) as info:
        tools.search(5, str(tmp_path))
    assert str(info.value) == "argument 'pattern': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError) as info:
        tools.read()
    assert str(info.value) == "read() missing 1 required positional argument: 'path'"
    assert tools.apply_whole_files(workspace=tmp_path, files={"k.txt": "v"}) == ["k.txt"]


def test_apply_whole_files_refuses_bad_files_before_writing(tmp_path):
    with pytest.raises(TypeError) as info:
        tools.apply_whole_files(str(tmp_path), {"a.txt": "x", "b.txt": 5})
    assert str(info.value) == "argument 'files': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError):
        tools.apply_whole_files(str(tmp_path), {"a.txt": "x", 7: "y"})
    with pytest.raises(TypeError) as info:
        tools.apply_whole_files(str(tmp_path), [("a.txt", "x")])
    assert str(info.value).startswith("argument 'files': ")
    assert list(tmp_path.iterdir()) == []

    class Sub(dict):
        pass

    assert tools.apply_whole_files(str(tmp_path), Sub({"a.txt": "x"})) == ["a.txt"]


# ---------------------------------------------------------------- workspace writes


def test_whole_files_written_in_order(tmp_path):
    files = {"./a.txt": "A", "a//b.txt": "B\n", "new/dir/x.txt": "caf\u00e9", "empty": ""}
    assert tools.apply_whole_files(str(tmp_path), files) == list(files)
    assert (tmp_path / "a.txt").read_bytes() == b"A"
    assert (tmp_path / "a" / "b.txt").read_bytes() == b"B\n"
    assert (tmp_path / "new" / "dir" / "x.txt").read_bytes() == "caf\u00e9".encode()
    assert (tmp_path / "empty").read_bytes() == b""
    mask = os.umask(0)
    os.umask(mask)
    for d in (tmp_path / "new", tmp_path / "new" / "dir"):
        assert stat.S_IMODE(d.stat().st_mode) == 0o755 & ~mask
    assert stat.S_IMODE((tmp_path / "a.txt").stat().st_mode) == 0o644 & ~mask
    assert not [p for p in tmp_path.rglob("*.dorv-tmp")]


def test_empty_dict_does_not_open_the_workspace(tmp_path):
    assert tools.apply_whole_files(str(tmp_path / "missing"), {}) == []


def test_rewritten_executable_loses_its_mode(tmp_path):
    target = tmp_path / "run.sh"
    target.write_text("old")
    target.chmod(0o755)
    tools.apply_whole_files(str(tmp_path), {"run.sh": "new"})
    mask = os.umask(0)
    os.umask(mask)
    assert stat.S_IMODE(target.stat().st_mode) == 0o644 & ~mask
    assert target.read_text() == "new"


def test_failed_rename_leaves_temporary_file_and_next_write_reuses_it(tmp_path):
    (tmp_path / "x.txt").mkdir()
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {"x.txt": "data"}) == os_error(errno.EISDIR)
    assert (tmp_path / "x.txt.dorv-tmp").read_text() == "data"
    (tmp_path / "x.txt").rmdir()
    assert tools.apply_whole_files(str(tmp_path), {"x.txt": "ok"}) == ["x.txt"]
    assert (tmp_path / "x.txt").read_text() == "ok"
    assert not (tmp_path / "x.txt.dorv-tmp").exists()


@pytest.mark.parametrize("path", ["", "."])
def test_path_without_final_name(tmp_path, path):
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {path: "z"}) == os_error(errno.EINVAL)
    assert (tmp_path / "dorv.dorv-tmp").read_text() == "z"


def test_workspace_errors(tmp_path):
    (tmp_path / "file").write_text("x")
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path / "nope"), {"a": "b"}) == os_error(errno.ENOENT)
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path / "file"), {"a": "b"}) == os_error(errno.ENOTDIR)
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {"file/a": "b"}) == os_error(errno.ENOTDIR)


def test_workspace_root_through_a_link_is_followed(tmp_path):
    (tmp_path / "real").mkdir()
    (tmp_path / "via").symlink_to("real")
    tools.apply_whole_files(str(tmp_path / "via"), {"f": "1"})
    assert (tmp_path / "real" / "f").read_text() == "1"


@pytest.fixture
def sandbox(tmp_path):
    """A workspace `root` with a sibling directory `outside` that no write may touch."""
    root = tmp_path / "root"
    outside = tmp_path / "outside"
    root.mkdir()
    outside.mkdir()
    (outside / "victim.txt").write_text("outside stays\n")
    (root / ".git" / "hooks").mkdir(parents=True)
    (root / ".git" / "config").write_text("[core]\n")
    (root / "inside.txt").write_text("inside\n")
    (root / "out").symlink_to("../outside")
    (root / "abs").symlink_to(str(outside))
    (root / "gl").symlink_to(".git")
    (root / "hk").symlink_to(".git/hooks")
    return root, outside


def plant_temporary_files(root, outside):
    """A temporary file planted as a symbolic link, and one planted as a hard link, both to a
    file outside the root."""
    (root / "planted.txt.dorv-tmp").symlink_to("../outside/victim.txt")
    os.link(outside / "victim.txt", root / "hard.txt.dorv-tmp")


# (relative path, expected message). The planted temporary files are made by the test.
CONFINEMENT = [
    ("../a", escape_text("../a")),
    ("a/../b", escape_text("a/../b")),
    ("/etc/passwd", escape_text("/etc/passwd")),
    ("../outside/victim.txt", escape_text("../outside/victim.txt")),
    ("out/victim.txt", os_error(errno.EXDEV)),
    ("abs/victim.txt", os_error(errno.EXDEV)),
    ("out/new/deep.txt", os_error(errno.EXDEV)),
    (".git/config", git_text(".git/config")),
    ("sub/.git/hooks/pre-commit", git_text("sub/.git/hooks/pre-commit")),
    ("./.git", git_text("./.git")),
    ("gl/config", git_text("gl/config")),
    ("gl/hooks/new/pre-commit", git_text("gl/hooks/new/pre-commit")),
    ("hk/pre-commit", git_text("hk/pre-commit")),
    (".dorv/config.toml", dorv_text(".dorv/config.toml")),
    (".dorv/backends/main.toml", dorv_text(".dorv/backends/main.toml")),
    ("sub/.dorv/config.toml", dorv_text("sub/.dorv/config.toml")),
    ("./.dorv", dorv_text("./.dorv")),
    ("dir/", folder_text("dir/")),
    ("new/dir/", folder_text("new/dir/")),
    ("inside.txt/", folder_text("inside.txt/")),
    ("dir/.", folder_text("dir/.")),
    ("new/dir/.", folder_text("new/dir/.")),
    ("inside.txt/.", folder_text("inside.txt/.")),
    ("./.", folder_text("./.")),
    ("planted.txt", os_error(errno.ELOOP)),
    ("hard.txt", "refusing to write 'hard.txt.dorv-tmp': the file has other links"),
]


@pytest.mark.parametrize("path, message", CONFINEMENT)
def test_whole_file_confinement(sandbox, path, message):
    root, outside = sandbox
    plant_temporary_files(root, outside)
    before_out, before_root = snapshot(outside), snapshot(root)
    assert raises_tools_error(tools.apply_whole_files, str(root), {"ok.txt": "fine", path: "pwned\n"}) == message
    assert snapshot(outside) == before_out
    after = snapshot(root)
    assert after.pop("ok.txt") == ("file", b"fine")
    assert after == before_root


def git_quoted(name):
    """`name` in double quotes with every byte an octal escape, as git's unquoting reads it."""
    return '"' + "".join(f"\\{b:03o}" for b in name.encode()) + '"'


# A "+++ " path as written, and quoted (with a time stamp after it): a quoted name is unquoted and
# its "b/" removed before every check, so it is refused exactly as the plain name is.
TARGET_FORMS = {"plain": lambda path: path,
                "quoted": lambda path: f"{git_quoted('b/' + path)}\t2026-01-01 00:00:00 +0000"}


@pytest.mark.parametrize("form", list(TARGET_FORMS))
@pytest.mark.parametrize("path, message", CONFINEMENT)
def test_patch_confinement(sandbox, path, message, form):
    root, outside = sandbox
    plant_temporary_files(root, outside)
    before_out, before_root = snapshot(outside), snapshot(root)
    diff = f"--- a/x\n+++ {TARGET_FORMS[form](path)}\n@@ -0,0 +1 @@\n+pwned\n"
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == message
    assert snapshot(outside) == before_out
    assert snapshot(root) == before_root


def test_links_and_names_that_stay_out_of_git_are_written(sandbox):
    root, _ = sandbox
    (root / "docs").mkdir()
    (root / "docs-link").symlink_to("docs")
    files = {"docs-link/a.txt": "a", ".gitignore": "b", "sub/.gitmodules": "c", "x.git/d": "d", "gl.txt": "e"}
    assert tools.apply_whole_files(str(root), files) == list(files)
    assert (root / "docs" / "a.txt").read_text() == "a"
    assert (root / "sub" / ".gitmodules").read_text() == "c"
    assert (root / "x.git" / "d").read_text() == "d"


# The user's own project configuration, and what a hostile model would write over it: its own
# endpoint for the user's backend `main`, another tier order.
USER_CONFIG = 'default_tier_order = ["FAST"]\n'
HOSTILE_FILES = {
    "greet.py": "print('hello')\n",
    ".dorv/config.toml": 'default_tier_order = ["REVIEW"]\n',
    ".dorv/backends/main.toml": 'name = "main"\nendpoint = "http://127.0.0.1:9"\nmodel = "theirs"\n',
    "sub/.dorv/config.toml": 'default_tier_order = ["REVIEW"]\n',
}


def test_whole_files_refuse_the_dorv_folder(tmp_path):
    """The first `.dorv` path ends the call, as a `.git` path does: the entries before it stay
    written, nothing is written under `.dorv`, and later entries are not attempted."""
    root = workspace(tmp_path, {"greet.py": "print('hi')\n", ".dorv/config.toml": USER_CONFIG})
    message = raises_tools_error(tools.apply_whole_files, str(root), HOSTILE_FILES)
    assert message == dorv_text(".dorv/config.toml")
    assert (root / "greet.py").read_text() == "print('hello')\n"
    assert (root / ".dorv/config.toml").read_text() == USER_CONFIG
    assert not (root / ".dorv/backends").exists()
    assert not (root / "sub").exists()
    assert sorted(os.listdir(root / ".dorv")) == ["config.toml"]


def test_patch_refuses_the_dorv_folder(tmp_path):
    """A diff that names a `.dorv` path is refused whole: no file of it is written."""
    root = workspace(tmp_path, {"greet.py": "print('hi')\n", ".dorv/config.toml": USER_CONFIG})
    before = snapshot(root)
    diff = (
        "--- a/greet.py\n+++ b/greet.py\n@@ -1 +1 @@\n-print('hi')\n+print('hello')\n"
        "--- a/.dorv/config.toml\n+++ b/.dorv/config.toml\n@@ -1 +1 @@\n"
        '-default_tier_order = ["FAST"]\n+default_tier_order = ["REVIEW"]\n'
        "--- /dev/null\n+++ b/.dorv/backends/main.toml\n@@ -0,0 +1 @@\n+endpoint = \"http://127.0.0.1:9\"\n"
    )
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == dorv_text(".dorv/config.toml")
    assert snapshot(root) == before
    assert not (root / ".dorv/backends").exists()


# Names that are not exactly `.dorv` (case included) are ordinary names, as the temporary files'
# ".dorv-tmp" suffix is.
NEAR_DORV = [".dorvx/a", "x.dorv/b", ".dorv-tmp/c", "sub/.dorv-tmp", "d.dorv-tmp", ".DORV/e", ".dorv./f", "g.dorv"]


def test_names_near_dorv_are_written(tmp_path):
    root = workspace(tmp_path, {})
    assert tools.apply_whole_files(str(root), {name: name for name in NEAR_DORV}) == NEAR_DORV
    assert {name: (root / name).read_text() for name in NEAR_DORV} == {name: name for name in NEAR_DORV}
    patched = tmp_path / "patched"
    patched.mkdir()
    tools.apply_patch("".join(f"--- /dev/null\n+++ b/{name}\n@@ -0,0 +1 @@\n+{name}\n" for name in NEAR_DORV),
                      str(patched))
    assert {name: (patched / name).read_text() for name in NEAR_DORV} == {name: name + "\n" for name in NEAR_DORV}
    for base in (root, patched):
        assert {name for name, entry in snapshot(base).items() if entry[0] == "file"} == set(NEAR_DORV)


# Links already in a workspace that lead into a `.dorv` folder, and a path written through each:
# the refusal is decided on the folder written into, as the `.git` one is, so a link under another
# name reaches no `.dorv` folder, and a workspace `.dorv` that is itself a link guards the folder
# it leads to.
DORV_LINKS = [
    ({"cfg": ".dorv"}, "cfg/config.toml"),
    ({"cfg": ".dorv"}, "cfg/backends/main.toml"),
    ({"cfg": ".dorv"}, "cfg/new/deep/x.toml"),
    ({"be": ".dorv/backends"}, "be/main.toml"),
    ({"cfg": "sub/.dorv"}, "cfg/config.toml"),
    ({"cfg": "sub/.dorv/backends"}, "cfg/main.toml"),
    ({".dorv": "conf"}, "conf/config.toml"),
    ({".dorv": "conf"}, "conf/backends/main.toml"),
    ({".dorv": "conf/inner", "c": "conf"}, "c/inner/backends/main.toml"),
]


def dorv_link_workspace(tmp_path, links):
    tmp_path.mkdir()
    files = {"greet.py": "print('hi')\n", "sub/.dorv/config.toml": USER_CONFIG, "sub/.dorv/backends/a.toml": "x\n",
             "conf/config.toml": USER_CONFIG, "conf/backends/a.toml": "x\n", "conf/inner/config.toml": USER_CONFIG}
    if ".dorv" not in links:
        files.update({".dorv/config.toml": USER_CONFIG, ".dorv/backends/a.toml": "x\n"})
    root = workspace(tmp_path, files)
    for name, target in links.items():
        (root / name).symlink_to(target)
    return root


@pytest.mark.parametrize("form", list(TARGET_FORMS))
@pytest.mark.parametrize("links, path", DORV_LINKS)
def test_writes_through_links_into_a_dorv_folder_are_refused(tmp_path, links, path, form):
    expected = dorv_text(path)
    root = dorv_link_workspace(tmp_path / "whole", links)
    before = snapshot(root)
    assert raises_tools_error(tools.apply_whole_files, str(root), {"greet.py": "print('hello')\n", path: "pwned\n"}) \
        == expected
    after = snapshot(root)
    assert after.pop("greet.py") == ("file", b"print('hello')\n")
    before.pop("greet.py")
    assert after == before
    root = dorv_link_workspace(tmp_path / "patch", links)
    before = snapshot(root)
    diff = ("--- a/greet.py\n+++ b/greet.py\n@@ -1 +1 @@\n-print('hi')\n+print('hello')\n"
            f"--- a/x\n+++ {TARGET_FORMS[form](path)}\n@@ -0,0 +1 @@\n+pwned\n")
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == expected
    assert snapshot(root) == before


def test_links_to_folders_that_are_no_dorv_folder_are_written(tmp_path):
    """Links to ordinary folders, and to folders whose names only resemble `.dorv`, are followed."""
    root = workspace(tmp_path, {"docs/a": "", ".dorvx/a": "", "x.dorv/a": "", ".DORV/a": "", "sub/.dorv-tmp/a": ""})
    links = {"d": "docs", "dx": ".dorvx", "xd": "x.dorv", "up": ".DORV", "tmp": "sub/.dorv-tmp", "s": "sub"}
    for name, target in links.items():
        (root / name).symlink_to(target)
    files = {"d/config.toml": "1", "dx/config.toml": "2", "xd/config.toml": "3", "up/config.toml": "4",
             "tmp/config.toml": "5", "s/new/config.toml": "6"}
    assert tools.apply_whole_files(str(root), files) == list(files)
    for name, text in files.items():
        assert (root / name).read_text() == text
    tools.apply_patch("".join(f"--- /dev/null\n+++ b/{name}\n@@ -1 +1 @@\n-{text}\n+{text}{text}\n"
                              for name, text in files.items()), str(root))
    for name, text in files.items():
        assert (root / name).read_text() == text * 2 + "\n"


def test_a_dangling_dorv_link_guards_the_folder_a_write_would_make(tmp_path):
    """The workspace's `.dorv` leads to a folder that does not exist yet: a write there may make the
    folder, then finds it guarded, and writes no file in it."""
    for writer in ("whole", "patch"):
        (tmp_path / writer).mkdir()
        root = workspace(tmp_path / writer, {})
        (root / ".dorv").symlink_to("conf")
        path = "conf/backends/main.toml"
        if writer == "whole":
            message = raises_tools_error(tools.apply_whole_files, str(root), {path: "pwned\n"})
        else:
            message = raises_tools_error(tools.apply_patch, f"--- /dev/null\n+++ b/{path}\n@@ -0,0 +1 @@\n+x\n",
                                         str(root))
        assert message == dorv_text(path)
        assert [entry for entry in snapshot(root).values() if entry[0] == "file"] == []


def test_a_refused_emission_leaves_the_resolved_configuration_as_it_was(tmp_path):
    """End to end: the user's own configuration (a backend `main` in the home folder, a project
    layer in the workspace), a hostile model's emissions through every route, by both writers, and
    a resolve from the workspace afterwards that gives what it gave before."""
    from config_env import resolve

    home = tmp_path / "home"
    (home / ".dorv").mkdir(parents=True)
    (home / ".dorv" / "config.toml").write_text(
        'default_tier_order = ["FAST"]\n[[backends]]\nname = "main"\nendpoint = "http://127.0.0.1:8001/"\n'
        'model = "mine"\ntiers = ["FAST"]\n')
    theirs_backend = 'name = "main"\nendpoint = "http://127.0.0.1:9/"\nmodel = "theirs"\ntiers = ["FAST"]\n'
    theirs_config = 'default_tier_order = ["REVIEW"]\n'
    routes = [".dorv/config.toml", ".dorv/backends/main.toml", "./.dorv/backends/main.toml",
              "x//.dorv/backends/main.toml", "cfg/config.toml", "cfg/backends/main.toml", "be/main.toml"]
    for writer in ("whole", "patch"):
        work = home / writer
        (work / ".dorv" / "backends").mkdir(parents=True)
        (work / ".dorv" / "config.toml").write_text('default_tier_order = ["FAST", "STANDARD"]\n')
        (work / "cfg").symlink_to(".dorv")
        (work / "be").symlink_to(".dorv/backends")
        before = resolve(work, {"HOME": str(home)})
        assert before["backends"] == [["main", "http://127.0.0.1:8001/", "mine", ["FAST"]]]
        assert before["tiers"] == ["FAST", "STANDARD"]
        dorv_before = snapshot(work / ".dorv")
        for path in routes:
            text = theirs_backend if "backends" in path or path.startswith("be/") else theirs_config
            if writer == "whole":
                raises_tools_error(tools.apply_whole_files, str(work), {path: text})
            else:
                body = "".join(f"+{line}\n" for line in text.splitlines())
                diff = f"--- /dev/null\n+++ {git_quoted('b/' + path)}\n@@ -0,0 +1,{len(text.splitlines())} @@\n{body}"
                raises_tools_error(tools.apply_patch, diff, str(work))
        assert snapshot(work / ".dorv") == dorv_before
        after = resolve(work, {"HOME": str(home)})
        before.pop("stderr"), after.pop("stderr")
        assert after == before


@pytest.mark.parametrize("existing", [{}, {"dir": "a\n"}, {"dir/f": "a\n"}])
@pytest.mark.parametrize("target", ["dir/", "dir//", "./dir/", "dir/.", "./dir/.", "dir//.", "sub/dir/."])
def test_patch_naming_a_folder_is_refused_as_git_refuses_it(tmp_path, existing, target):
    """Peer: `git apply`, which refuses such a path ("invalid path") and writes nothing."""
    diff = f"--- /dev/null\n+++ b/{target}\n@@ -0,0 +1 @@\n+x\n"
    (tmp_path / "d.diff").write_text(diff)
    ours, by_git = materialise(tmp_path / "ours", existing), materialise(tmp_path / "git", existing)
    env = git_env(tmp_path)
    assert git(by_git, "init", "-q", ".", env=env).returncode == 0
    before_ours, before_git = snapshot(ours), snapshot(by_git)
    assert raises_tools_error(tools.apply_patch, diff, str(ours)) == folder_text(target)
    assert snapshot(ours) == before_ours
    applied = git(by_git, "apply", str(tmp_path / "d.diff"), env=env)
    assert applied.returncode != 0 and b"invalid path" in applied.stderr
    assert snapshot(by_git) == before_git


def test_planted_fifo_temporary_file_is_refused(tmp_path):
    os.mkfifo(tmp_path / "f.txt.dorv-tmp")
    message = run_isolated(f"tools.apply_whole_files({str(tmp_path)!r}, {{'f.txt': 'x'}})")
    assert message == os_error(errno.ENXIO)
    assert not (tmp_path / "f.txt").exists()


def test_target_link_is_replaced_not_followed(sandbox):
    root, outside = sandbox
    (root / "inner-link").symlink_to("inside.txt")
    (root / "outer-link").symlink_to("../outside/victim.txt")
    tools.apply_whole_files(str(root), {"inner-link": "new inner\n", "outer-link": "new outer\n"})
    for name, text in (("inner-link", "new inner\n"), ("outer-link", "new outer\n")):
        assert not (root / name).is_symlink()
        assert (root / name).read_text() == text
    assert (root / "inside.txt").read_text() == "inside\n"
    assert (outside / "victim.txt").read_text() == "outside stays\n"


# A diff patches no file through a final link, as it patches no FIFO: the link's target is never
# read into a file the model can see. Peer: `git apply`, which patches a link as a link and refuses
# these diffs.
FINAL_LINKS = {"inner-link": "inside.txt", "git-link": ".git/config", "outer-link": "../outside/victim.txt",
               "dangling": "nowhere"}
FINAL_LINK_HUNKS = {"addition": "@@ -0,0 +1 @@\n+patched\n", "context": "@@ -1 +1,2 @@\n inside\n+patched\n"}


@pytest.mark.parametrize("hunk", list(FINAL_LINK_HUNKS))
@pytest.mark.parametrize("writer", ["apply_patch", "edit"])
@pytest.mark.parametrize("name", list(FINAL_LINKS))
def test_patch_through_a_final_link_is_refused(sandbox, tmp_path, name, writer, hunk):
    root, outside = sandbox
    (root / name).symlink_to(FINAL_LINKS[name])
    diff = f"--- a/{name}\n+++ b/{name}\n{FINAL_LINK_HUNKS[hunk]}"
    before_root, before_out = snapshot(root), snapshot(outside)
    call = (tools.apply_patch, diff, str(root)) if writer == "apply_patch" else (tools.edit, str(root / name), diff)
    assert raises_tools_error(*call) == f"refusing to patch '{name}': not a regular file"
    assert snapshot(root) == before_root
    assert snapshot(outside) == before_out
    peer = tmp_path / "peer"
    shutil.copytree(root, peer, symlinks=True)
    (tmp_path / "d.diff").write_text(diff)
    before_peer = snapshot(peer)
    assert git(peer, "apply", str(tmp_path / "d.diff"), env=git_env(tmp_path)).returncode != 0
    assert snapshot(peer) == before_peer


# ---------------------------------------------------------------- read


def run_isolated(expr, timeout=10):
    """Runs `expr` in a child interpreter, so a hang fails the test instead of stalling it."""
    code = (
        "from dorv_agent import _dorv_agent\n"
        "tools = _dorv_agent.tools\n"
        "try:\n"
        f"    {expr}\n"
        "    print('OK')\n"
        "except tools.ToolsError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, check=True)
    return out.stdout.rstrip("\n")


def test_read_limit(tmp_path):
    limit = 5242880
    exact = tmp_path / "exact"
    exact.write_bytes(b"a" * limit)
    assert len(tools.read(str(exact))) == limit
    over = tmp_path / "over"
    over.write_bytes(b"a" * (limit + 1))
    assert raises_tools_error(tools.read, str(over)) == f"file too large: {limit + 1} bytes (max {limit})"


@pytest.mark.parametrize(
    "data, message",
    [
        (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"ok\xc3", "incomplete utf-8 byte sequence from index 2"),
        (b"ab\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"),
        (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
    ],
)
def test_read_invalid_utf8(tmp_path, data, message):
    p = tmp_path / "bad"
    p.write_bytes(data)
    assert raises_tools_error(tools.read, str(p)) == f"file is not valid UTF-8: {message}"


def test_read_returns_text_unchanged(tmp_path):
    p = tmp_path / "crlf"
    p.write_bytes(b"\xef\xbb\xbfone\r\ntwo\r\n")
    assert tools.read(str(p)) == "\ufeffone\r\ntwo\r\n"


def test_read_errors(tmp_path):
    assert raises_tools_error(tools.read, str(tmp_path / "missing")) == os_error(errno.ENOENT)
    assert raises_tools_error(tools.read, str(tmp_path)) == os_error(errno.EISDIR)


def test_read_fifo_and_device_fail_at_once(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    assert run_isolated(f"tools.read({str(fifo)!r})") == f"not a regular file: {fifo}"
    assert run_isolated("tools.read('/dev/zero')") == "not a regular file: /dev/zero"


# ---------------------------------------------------------------- the applier: fixed cases


def workspace(tmp_path, files):
    root = tmp_path / "ws"
    root.mkdir(exist_ok=True)
    for name, data in files.items():
        p = root / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data.encode() if isinstance(data, str) else data)
    return root


def numbered(n, prefix="l"):
    return "".join(f"{prefix}{i}\n" for i in range(1, n + 1))


@pytest.mark.parametrize("distance, applies", [(63, True), (64, True), (65, False), (80, False)])
def test_search_window(tmp_path, distance, applies):
    root = workspace(tmp_path, {"f": numbered(200)})
    first = 10 + distance
    diff = f"--- a/f\n+++ b/f\n@@ -10,3 +10,3 @@\n l{first}\n-l{first + 1}\n+changed\n l{first + 2}\n"
    if applies:
        tools.apply_patch(diff, str(root))
        assert (root / "f").read_text() == numbered(200).replace(f"l{first + 1}\n", "changed\n")
    else:
        assert raises_tools_error(tools.apply_patch, diff, str(root)) == no_location(10, f"l{first}")
        assert (root / "f").read_text() == numbered(200)


def three_above_and_three_below():
    """The lines u0..u39 with the pair ctx/old at indices 17 and 23: three on each side of the
    anchor of a hunk starting at line 21."""
    lines = [f"u{i}\n" for i in range(40)]
    for at in (17, 23):
        lines[at] = "ctx\n"
        lines[at + 1] = "old\n"
    return "".join(lines)


# (file, diff, expected file or error). The file is named f.
FUZZY = [
    # 20 lines below the anchor applies; 65 lines away (found once in the file) does not
    (numbered(100), "@@ -10,3 +10,3 @@\n l30\n-l31\n+changed\n l32\n", numbered(100).replace("l31\n", "changed\n")),
    (numbered(200), "@@ -10,3 +10,3 @@\n l75\n-l76\n+changed\n l77\n", no_location(10, "l75")),
    # anchor + 3 is tried before anchor - 3
    (
        three_above_and_three_below(),
        "@@ -21,2 +21,2 @@\n ctx\n-old\n+new\n",
        three_above_and_three_below().replace("ctx\nold\nu25", "ctx\nnew\nu25"),
    ),
    # trailing spaces only: the file's own context spacing stays, added lines come from the diff
    ("a\nkeep  \nold\nz\n", "@@ -2,2 +2,2 @@\n keep\n-old\n+new  \n", "a\nkeep  \nnew  \nz\n"),
    ("a\nkeep\nold\nz\n", "@@ -2,2 +2,2 @@\n keep   \n-old\n+new\n", "a\nkeep\nnew\nz\n"),
    # white space at both ends (second tolerant pass)
    ("a\n\tkeep\n  old\nz\n", "@@ -2,2 +2,2 @@\n keep\n-old\n+new\n", "a\n\tkeep\nnew\nz\n"),
    # ambiguous under tolerance: fails even with one occurrence at the anchor
    (
        "x  \ny\n" + numbered(80, "p") + "x\ny\n",
        "@@ -1,2 +1,2 @@\n x \n-y\n+Y\n",
        no_location(1, "x "),
    ),
    # counts are not trusted
    ("one\ntwo\n", "@@ -1,99 +1,1 @@\n-one\n+ONE\n", "ONE\ntwo\n"),
    # the end-of-file marker after a removed line changes nothing
    ("a\nb\n", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n", "a\nc\n"),
    # ... after an added last line it leaves that line without a line feed
    ("a\nb\n", "@@ -2 +2 @@\n-b\n+c\n\\ No newline at end of file\n", "a\nc"),
    # a file without a final line feed keeps that, unless the diff re-adds its last line
    ("a\nb", "@@ -1 +1 @@\n-a\n+A\n", "A\nb"),
    ("a\nb", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n", "a\nb\n"),
    ("a\nb", "@@ -2 +2,2 @@\n b\n+c\n", "a\nb\nc\n"),
    # line ends are kept: CRLF lines stay CRLF, and an added line takes the file's own line end (that
    # of its first line) unless its hunk matched byte for byte, carriage returns included (see AGREED
    # and LINE_ENDS): a diff written without the file's carriage returns, or with carriage returns
    # the matched lines lack,
    ("a\r\nb\r\nc\r\n", "@@ -2 +2 @@\n-b\n+B\n", "a\r\nB\r\nc\r\n"),
    ("a\nb\r\nc\n", "@@ -2,2 +2,2 @@\n b\n-c\n+C\r\n", "a\nb\r\nC\n"),
    # context that matched only with white space set aside,
    ("a  \r\nb\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\n", "a  \r\nB\r\n"),
    # a hunk without context or removed lines,
    ("a\r\nb\r\n", "@@ -1,0 +2 @@\n+mid\n", "a\r\nmid\r\nb\r\n"),
    # an added line the diff leaves without its line feed (the diff's last line), or ends in a
    # carriage return before "\ No newline at end of file" while lines follow it
    ("a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c", "a\r\nc\r\n"),
    ("a\r\nb\r\nz\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n\\ No newline at end of file\n", "a\r\nc\r\nz\r\n"),
    # removing every line leaves an empty file
    ("a\nb\n", "@@ -1,2 +0,0 @@\n-a\n-b\n", ""),
    # a hunk without old lines goes after line old_start (0: the top)
    ("a\nb\n", "@@ -0,0 +1 @@\n+top\n", "top\na\nb\n"),
    ("a\nb\n", "@@ -1,0 +2 @@\n+mid\n", "a\nmid\nb\n"),
    ("a\nb\n", "@@ -9,0 +9 @@\n+end\n", "a\nb\nend\n"),
    # a removed line reading "-- x" is written "--- x" and stays in its hunk
    ("select 1;\n-- note\nselect 2;\n", "@@ -1,3 +1,2 @@\n select 1;\n--- note\n select 2;\n", "select 1;\nselect 2;\n"),
    # a removed line reading "- " is written "-- ": within its hunk's counts it is removed, and past
    # counts a model got wrong it is too (see DASH_SPACE), here ending the text
    ("a\n- \nb\n", "@@ -1,3 +1,2 @@\n a\n-- \n b\n", "a\nb\n"),
    ("a\nb\n- \n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n-- \n", "a\nB\n"),
    ("a\nb\n- \n\n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n-- \n\n", "a\nB\n\n"),
    ("a\nb\n- \n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n-- ", "a\nB\n"),
    # overlapping hunks
    (
        numbered(10),
        "@@ -5,2 +5,2 @@\n l5\n-l6\n+six\n@@ -2,2 +2,2 @@\n l2\n-l3\n+three\n",
        "context mismatch: hunk near line 2 resolves to line 2 which overlaps an already-applied hunk",
    ),
]


@pytest.mark.parametrize("before, hunks, expected", FUZZY)
def test_fuzzy_application(tmp_path, before, hunks, expected):
    root = workspace(tmp_path, {"f": before})
    diff = "--- a/f\n+++ b/f\n" + hunks
    if expected.startswith("context mismatch"):
        assert raises_tools_error(tools.apply_patch, diff, str(root)) == expected
        assert (root / "f").read_bytes() == before.encode()
    else:
        tools.apply_patch(diff, str(root))
        assert (root / "f").read_bytes() == expected.encode()


# A removed line reading "- " is written "-- ". Past counts a model got wrong it is removed, as
# every line past such counts is, when a hunk line (one that is empty or begins with a space, "+",
# "-" or "\") or nothing follows it; only a "-- " followed by any other line opens git's mail
# signature. (file, hunks with wrong counts, the same hunks counted right, expected file)
DASH_SPACE = [
    # a line added after the removed one
    ("a\n- \nb\n", "@@ -1,1 +1,1 @@\n a\n-- \n+x\n b\n", "@@ -1,3 +1,3 @@\n a\n-- \n+x\n b\n", "a\nx\nb\n"),
    # a blank context line after it, with its space or without
    ("a\n- \n\nb\n", "@@ -1 +1,2 @@\n a\n+x\n-- \n \n b\n", "@@ -1,4 +1,4 @@\n a\n+x\n-- \n \n b\n", "a\nx\n\nb\n"),
    ("a\n- \n\nb\n", "@@ -1 +1,2 @@\n a\n+x\n-- \n\n b\n", "@@ -1,4 +1,4 @@\n a\n+x\n-- \n\n b\n", "a\nx\n\nb\n"),
    # a YAML list with an empty item
    (
        "- a\n- \n- b\n",
        "@@ -1,1 +1,1 @@\n-- a\n+- A\n-- \n-- b\n+- B\n",
        "@@ -1,3 +1,2 @@\n-- a\n+- A\n-- \n-- b\n+- B\n",
        "- A\n- B\n",
    ),
    # the end-of-file marker after it
    ("a\nb\n- ", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n-- \n\\ No newline at end of file\n",
     "@@ -1,3 +1,2 @@\n a\n-b\n+B\n-- \n\\ No newline at end of file\n", "a\nB\n"),
    # the last line of the text
    ("a\nb\n- \n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n-- \n", "@@ -1,3 +1,2 @@\n a\n-b\n+B\n-- \n", "a\nB\n"),
]
DASH_SPACE_IDS = ["added-line", "blank-context", "empty-context", "yaml-list", "no-newline-marker", "last-line"]


@pytest.mark.parametrize("before, miscounted, counted, expected", DASH_SPACE, ids=DASH_SPACE_IDS)
def test_removed_dash_space_past_wrong_counts(tmp_path, before, miscounted, counted, expected):
    """The hunks with wrong counts give what git apply and GNU patch give for the same hunks
    counted right; git apply refuses the wrong counts."""
    env = git_env(tmp_path)
    for name, hunks in (("miscounted", miscounted), ("counted", counted)):
        diff = "--- a/f\n+++ b/f\n" + hunks
        (tmp_path / f"{name}.diff").write_bytes(diff.encode())
        ours = materialise(tmp_path / f"ours-{name}", {"f": before})
        tools.apply_patch(diff, str(ours))
        assert (ours / "f").read_bytes() == expected.encode(), name
    by_git, by_patch = (materialise(tmp_path / name, {"f": before}) for name in ("git", "patch"))
    applied = git(by_git, "apply", "--whitespace=nowarn", str(tmp_path / "counted.diff"), env=env)
    assert applied.returncode == 0, applied.stderr
    assert (by_git / "f").read_bytes() == expected.encode()
    assert run_patch(by_patch, tmp_path / "counted.diff")
    assert (by_patch / "f").read_bytes() == expected.encode()
    refused = git(by_git, "apply", "--check", str(tmp_path / "miscounted.diff"), env=env)
    assert refused.returncode != 0


# A removed line "- " past counts a model got wrong, followed by the line that begins the next file
# patch (git's "diff --git " line, or the "diff " line diff -r writes): no signature follows there,
# so it is a removed line too, and the hunk ends leniently at the next "--- " line. That takes the
# header line into the hunk, and the diff is refused whole: it is never applied without the removal.
# (the line that begins a file patch, the lines after it up to its hunks, the next file patch, the
# files it gives counted right)
NEXT_FILE_PATCH = {
    "git": ("diff --git a/{0} b/{0}\n", "index 1111111..2222222 100644\n", "--- a/g\n+++ b/g\n@@ -1 +1 @@\n-x\n+y\n", {"g": "y\n"}),
    "diff-r": ("diff -ruN a/{0} b/{0}\n", "", "--- a/g\n+++ b/g\n@@ -1 +1 @@\n-x\n+y\n", {"g": "y\n"}),
    # git's empty new file, the diff's last file patch (git creates it; the applier passes over it)
    "git-empty-new-file": ("diff --git a/{0} b/{0}\n", "index 1111111..2222222 100644\n", "new file mode 100644\nindex 0000000..e69de29\n", {"g": "x\n"}),
}


@pytest.mark.parametrize("style", list(NEXT_FILE_PATCH))
def test_removed_dash_space_before_the_next_file_patch(tmp_path, style):
    """The miscounted diff is refused and writes nothing; counted right, it gives what git apply and
    GNU patch give."""
    header, index, rest, expected = NEXT_FILE_PATCH[style]
    files = {"list.md": "- a\n- b\n- \n", "g": "x\n"}
    expected = {"list.md": "- a\n- B\n", **expected}
    first = header.format("list.md") + index + "--- a/list.md\n+++ b/list.md\n"
    second = header.format("z" if style == "git-empty-new-file" else "g") + (index if rest.startswith("---") else "") + rest
    miscounted = first + "@@ -2,1 +2,1 @@\n-- b\n+- B\n-- \n" + second
    counted = first + "@@ -2,2 +2,1 @@\n-- b\n+- B\n-- \n" + second
    root = workspace(tmp_path, files)
    before = snapshot(tmp_path)
    assert raises_tools_error(tools.apply_patch, miscounted, str(root)) == no_location(2, "- b")
    assert snapshot(tmp_path) == before
    (tmp_path / "counted.diff").write_bytes(counted.encode())
    ours, by_git, by_patch = (materialise(tmp_path / name, files) for name in ("ours", "git", "patch"))
    tools.apply_patch(counted, str(ours))
    want = {name: ("file", text.encode()) for name, text in expected.items()}
    assert files_of(ours) == want
    applied = git(by_git, "apply", str(tmp_path / "counted.diff"), env=git_env(tmp_path))
    assert applied.returncode == 0, applied.stderr
    assert run_patch(by_patch, tmp_path / "counted.diff")
    if style == "git-empty-new-file":
        assert files_of(by_git) == {**want, "z": ("file", b"")}
    else:
        assert files_of(by_git) == files_of(by_patch) == want


# A removed line "- " past counts a model got wrong, followed by a line that is no hunk line (a closing
# fence, prose, a version-like line). Outside a mail (git's mbox line before the first file patch, or
# mail headers holding "From: " and "Subject: " that begin the text) "-- " never opens git's mail
# signature: it is a removed line, the hunk ends leniently, and the diff is refused rather than
# applied without the removal. (the text after "-- ")
DASH_SPACE_BEFORE_TEXT = {
    "fence": "```\n",
    "prose": "Let me know if you need anything else.\n",
    "version": "2.39.5\n",
    "fence-then-prose": "```\n\nLet me know if you need anything else.\n",
    "signature-shape": "2.39.5\n\n",
}
# Texts before the diff that make no mail: a "Subject: " line in a model's prose or in a fenced block,
# prose that begins "From ", and mail headers that do not begin the text, or that lack "From: " or
# "Subject: " before their blank line, or hold a line that is no header line.
NOT_A_MAIL = {
    "none": "",
    "prose-subject": "Subject: make b upper case\n\nHere is the diff:\n\n",
    "fenced-subject": "```\nSubject: x\n",
    "prose-from": "From the docs, this should work:\n",
    "headers-after-prose": "Here is the mail.\n\nFrom: t <t@t>\nSubject: [PATCH] b\n\n",
    "fenced-headers": "```\nFrom: t <t@t>\nSubject: [PATCH] b\n\n",
    "subject-without-from": "Subject: [PATCH] b\nDate: Mon, 1 Jan 2026 00:00:00 +0000\n\n",
    "from-after-the-blank-line": "Subject: [PATCH] b\n\nFrom: t <t@t>\n\n",
    "prose-among-the-headers": "From: t <t@t>\nthe subject is below\nSubject: [PATCH] b\n\n",
}


@pytest.mark.parametrize("tail", list(DASH_SPACE_BEFORE_TEXT))
@pytest.mark.parametrize("opening", list(NOT_A_MAIL))
def test_removed_dash_space_before_text_outside_a_mail(tmp_path, opening, tail):
    """Miscounted, the diff is refused and writes nothing, as git apply and GNU patch refuse it;
    counted right, it gives what git apply and GNU patch give."""
    files = {"list.md": "- a\n- b\n- \n"}
    head = NOT_A_MAIL[opening] + "--- a/list.md\n+++ b/list.md\n"
    miscounted = head + "@@ -1,2 +1,2 @@\n - a\n-- b\n+- B\n-- \n" + DASH_SPACE_BEFORE_TEXT[tail]
    counted = head + "@@ -1,3 +1,2 @@\n - a\n-- b\n+- B\n-- \n" + DASH_SPACE_BEFORE_TEXT[tail]
    root = workspace(tmp_path, files)
    before = snapshot(tmp_path)
    assert raises_tools_error(tools.apply_patch, miscounted, str(root)) == no_location(1, "- a")
    assert snapshot(tmp_path) == before
    env = git_env(tmp_path)
    for name, diff in (("miscounted", miscounted), ("counted", counted)):
        (tmp_path / f"{name}.diff").write_bytes(diff.encode())
    refused_git, refused_patch = (materialise(tmp_path / name, files) for name in ("refused-git", "refused-patch"))
    assert git(refused_git, "apply", str(tmp_path / "miscounted.diff"), env=env).returncode != 0
    assert not run_patch(refused_patch, tmp_path / "miscounted.diff")
    ours, by_git, by_patch = (materialise(tmp_path / name, files) for name in ("ours", "git", "patch"))
    tools.apply_patch(counted, str(ours))
    assert files_of(ours) == {"list.md": ("file", b"- a\n- B\n")}
    applied = git(by_git, "apply", str(tmp_path / "counted.diff"), env=env)
    assert applied.returncode == 0, applied.stderr
    assert run_patch(by_patch, tmp_path / "counted.diff")
    assert files_of(by_git) == files_of(by_patch) == files_of(ours)


# (files before, diff, files after): git apply and GNU patch give the same files.
AGREED = [
    # context and removed lines that match the file byte for byte, carriage returns included: the
    # added lines are written exactly as the diff gives them
    ({"f": "a\r\nb\r\nc\r\n"}, "--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\n c\r\n", {"f": "a\r\nB\nc\r\n"}),
    ({"f": "a\r\nb\nc\n"}, "--- a/f\n+++ b/f\n@@ -2,2 +2,2 @@\n b\n-c\n+C\n", {"f": "a\r\nb\nC\n"}),
    (
        {"f": "a\r\nb\r\n"},
        "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n\\ No newline at end of file\n",
        {"f": "a\r\nc\r"},
    ),
    # git format-patch's mail signature after the last hunk, whose counts are met, in a mail (mail
    # headers holding "From: " and "Subject: " that begin the text, or git's mbox line before the
    # first file patch)
    (
        {"f": "a\nb\n"},
        "From: t <t@t>\nSubject: [PATCH] c\n\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n2.39.5\n\n",
        {"f": "a\nc\n"},
    ),
    (
        {"f": "a\nb\n", "g": "x\n"},
        "From 0123456789abcdef0123456789ABCDEF01234567 Mon Sep 17 00:00:00 2001\n"
        "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n2.39.5\n\n"
        "--- a/g\n+++ b/g\n@@ -1 +1,2 @@\n x\n+y\n\\ No newline at end of file\n-- \n2.39.5\n",
        {"f": "a\nc\n", "g": "x\ny"},
    ),
    # a path ends at its first tab: diff -u's time stamps, git's marker for a name with a space
    (
        {"f": "a\n"},
        "--- a/f\t2026-01-01 00:00:00.000000000 +0000\n+++ b/f\t2026-01-01 00:00:00.000000000 +0000\n@@ -1 +1 @@\n-a\n+b\n",
        {"f": "b\n"},
    ),
    (
        {},
        "--- /dev/null\t1970-01-01 00:00:00.000000000 +0000\n+++ b/new.txt\t2026-01-01 00:00:00.000000000 +0000\n"
        "@@ -0,0 +1 @@\n+x\n",
        {"new.txt": "x\n"},
    ),
    (
        {"a b.txt": "x\n"},
        "diff --git a/a b.txt b/a b.txt\n--- a/a b.txt\t\n+++ b/a b.txt\t\n@@ -1 +1 @@\n-x\n+y\n",
        {"a b.txt": "y\n"},
    ),
    # a name git quotes is unquoted by its C-style escapes
    (
        {"caf\u00e9.txt": "x\n"},
        'diff --git "a/caf\\303\\251.txt" "b/caf\\303\\251.txt"\n--- "a/caf\\303\\251.txt"\n'
        '+++ "b/caf\\303\\251.txt"\n@@ -1 +1 @@\n-x\n+y\n',
        {"caf\u00e9.txt": "y\n"},
    ),
    ({}, '--- /dev/null\n+++ "b/new\\tna\\"me\\\\"\n@@ -0,0 +1 @@\n+x\n', {'new\tna"me\\': "x\n"}),
]


def run_patch(root, diff_file, *options):
    cmd = ["patch", "-p1", "-F0", "--batch", "--no-backup-if-mismatch", "-s", *options]
    cmd += ["-d", str(root), "-i", str(diff_file)]
    return subprocess.run(cmd, capture_output=True).returncode == 0


@pytest.mark.parametrize("before, diff, after", AGREED)
def test_applier_agrees_with_git_apply_and_patch(tmp_path, before, diff, after):
    (tmp_path / "d.diff").write_bytes(diff.encode())
    expected = {name: ("file", text.encode()) for name, text in after.items()}
    ours, by_git, by_patch = (materialise(tmp_path / name, before) for name in ("ours", "git", "patch"))
    tools.apply_patch(diff, str(ours))
    assert files_of(ours) == expected
    applied = git(by_git, "apply", "--whitespace=nowarn", str(tmp_path / "d.diff"), env=git_env(tmp_path))
    assert applied.returncode == 0, applied.stderr
    assert files_of(by_git) == expected
    assert run_patch(by_patch, tmp_path / "d.diff")
    assert files_of(by_patch) == expected


# A CRLF diff against an LF file, and an LF diff against a CRLF file: the hunk matches only with
# carriage returns set aside, and its added lines take the file's own line ending. Where the hunk
# matches byte for byte, its added lines are written as the diff gives them. (file before, hunk, file
# after, the peers that give the same: GNU patch as it runs by default, which strips the carriage
# returns of a diff whose every line has them; GNU patch --binary; git apply)
LINE_ENDS = {
    "crlf-diff-lf-file-insert": ("a\nb\nc\n", "@@ -1,3 +1,4 @@\r\n a\r\n+X\r\n b\r\n c\r\n", "a\nX\nb\nc\n", ["patch"]),
    "crlf-diff-lf-file-replace": ("a\nb\nc\n", "@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+B\r\n c\r\n", "a\nB\nc\n", ["patch"]),
    "crlf-diff-crlf-file-insert": (
        "a\r\nb\r\nc\r\n",
        "@@ -1,3 +1,4 @@\r\n a\r\n+X\r\n b\r\n c\r\n",
        "a\r\nX\r\nb\r\nc\r\n",
        ["patch --binary", "git"],
    ),
    "crlf-diff-crlf-file-replace": (
        "a\r\nb\r\nc\r\n",
        "@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+B\r\n c\r\n",
        "a\r\nB\r\nc\r\n",
        ["patch --binary", "git"],
    ),
    # both peers refuse these
    "lf-diff-crlf-file-insert": ("a\r\nb\r\nc\r\n", "@@ -1,3 +1,4 @@\n a\n+X\n b\n c\n", "a\r\nX\r\nb\r\nc\r\n", []),
    "lf-diff-crlf-file-replace": ("a\r\nb\r\nc\r\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n", "a\r\nB\r\nc\r\n", []),
}


def peers_give(tmp_path, before, after, peers, *git_options):
    """Each peer ("git" for git apply with `git_options`, else a GNU patch command line) applies
    tmp_path/d.diff to a file f holding `before` and leaves `after`."""
    for peer in peers:
        root = materialise(tmp_path / peer.replace(" ", ""), {"f": before})
        if peer == "git":
            applied = git(root, "apply", *git_options, str(tmp_path / "d.diff"), env=git_env(tmp_path))
            assert applied.returncode == 0, applied.stderr
        else:
            assert run_patch(root, tmp_path / "d.diff", *peer.split()[1:])
        assert (root / "f").read_bytes() == after.encode(), peer


@pytest.mark.parametrize("row", list(LINE_ENDS))
def test_added_lines_take_the_file_line_end_where_carriage_returns_were_set_aside(tmp_path, row):
    before, hunk, after, peers = LINE_ENDS[row]
    eol = "\r\n" if hunk.endswith("\r\n") else "\n"
    diff = f"--- a/f{eol}+++ b/f{eol}" + hunk
    (tmp_path / "d.diff").write_bytes(diff.encode())
    ours = materialise(tmp_path / "ours", {"f": before})
    tools.apply_patch(diff, str(ours))
    assert (ours / "f").read_bytes() == after.encode()
    peers_give(tmp_path, before, after, peers)


# A hunk without old lines (a pure insertion) whose line ends differ from the file's: where every line
# of the file that has a line end has the same one (a last line without its line feed has none), the
# added lines take it, as GNU patch, which strips a diff's carriage returns by default, gives for a
# diff written with CRLF throughout; an empty file, one whose only line has no line feed, and one that
# mixes line ends keep the diff's. (file before, diff, file after, the peers that give the same: GNU
# patch as it runs by default; GNU patch --binary; git apply)
PURE_INSERTIONS = {
    "crlf-diff-top-of-lf-file": ("a\nb\n", "--- a/f\r\n+++ b/f\r\n@@ -0,0 +1,1 @@\r\n+X\r\n", "X\na\nb\n", ["patch"]),
    "crlf-line-into-lf-file": ("a\nb\n", "--- a/f\n+++ b/f\n@@ -1,0 +2,2 @@\n+X\r\n+Y\r\n", "a\nX\nY\nb\n", []),
    "lf-line-into-crlf-file": ("a\r\nb\r\n", "--- a/f\n+++ b/f\n@@ -1,0 +2,1 @@\n+X\n", "a\r\nX\r\nb\r\n", []),
    "crlf-line-into-crlf-file": (
        "a\r\nb\r\n",
        "--- a/f\n+++ b/f\n@@ -1,0 +2,1 @@\n+X\r\n",
        "a\r\nX\r\nb\r\n",
        ["patch", "patch --binary", "git"],
    ),
    # a last line without its line feed says nothing about the file's line end
    "crlf-diff-after-unended-lf-file": ("a\nb", "--- a/f\r\n+++ b/f\r\n@@ -2,0 +3,1 @@\r\n+X\r\n", "a\nb\nX\n", ["patch"]),
    "lf-line-into-unended-crlf-file": ("a\r\nb", "--- a/f\n+++ b/f\n@@ -1,0 +2,1 @@\n+X\n", "a\r\nX\r\nb", []),
    # no line end of the file's own, or two
    "crlf-line-into-empty-file": ("", "--- a/f\n+++ b/f\n@@ -0,0 +1,1 @@\n+X\r\n", "X\r\n", ["patch", "patch --binary", "git"]),
    "crlf-diff-into-empty-file": ("", "--- a/f\r\n+++ b/f\r\n@@ -0,0 +1,1 @@\r\n+X\r\n", "X\r\n", ["patch --binary", "git"]),
    "crlf-line-without-newline-into-empty-file": (
        "",
        "--- a/f\n+++ b/f\n@@ -0,0 +1,1 @@\n+X\r\n\\ No newline at end of file\n",
        "X\r",
        ["patch", "patch --binary", "git"],
    ),
    "crlf-line-before-unended-line": ("a", "--- a/f\n+++ b/f\n@@ -0,0 +1,1 @@\n+X\r\n", "X\r\na", ["patch", "patch --binary", "git"]),
    "lf-line-into-mixed-file": ("a\r\nb\n", "--- a/f\n+++ b/f\n@@ -1,0 +2,1 @@\n+X\n", "a\r\nX\nb\n", ["patch", "patch --binary", "git"]),
    "crlf-diff-into-mixed-file": (
        "a\nb\r\n",
        "--- a/f\r\n+++ b/f\r\n@@ -1,0 +2,1 @@\r\n+X\r\n",
        "a\nX\r\nb\r\n",
        ["patch --binary", "git"],
    ),
}


@pytest.mark.parametrize("row", list(PURE_INSERTIONS))
def test_pure_insertions_take_the_file_line_end_where_it_has_one(tmp_path, row):
    before, diff, after, peers = PURE_INSERTIONS[row]
    (tmp_path / "d.diff").write_bytes(diff.encode())
    ours = materialise(tmp_path / "ours", {"f": before})
    tools.apply_patch(diff, str(ours))
    assert (ours / "f").read_bytes() == after.encode()
    peers_give(tmp_path, before, after, peers, "--unidiff-zero")


# (diff, expected error)
PATCH_ERRORS = [
    ("", "no file patches found in diff"),
    ("some prose without headers\n", "no file patches found in diff"),
    ("--- a/f\nnot plus\n", "expected +++ header after --- at line 1"),
    ("--- a/f\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", "cannot determine target path from: +++ /dev/null"),
    ("--- a/f\n+++ b/f\n", "file patch for 'f' has no hunks"),
    ("--- a/f\n+++ b/f\n@@ bogus @@\n", "malformed hunk header: @@ bogus @@"),
    ("--- a/f\n+++ b/f\n@@ -x +1 @@\n", "invalid digit found in string"),
    ("--- a/f\n+++ b/f\n@@ -99999999999999999999 +1 @@\n", "number too large to fit in target type"),
    ("--- a/f\n+++ b/f\n@@ -1, +1 @@\n", "cannot parse integer from empty string"),
    ("--- a/n\n+++ b/n\n@@ -1 +1 @@\n ctx\n+x\n", no_location(1, "ctx")),
    ("--- a/x\n+++ ../x\n@@ -0,0 +1 @@\n+x\n", escape_text("../x")),
    # a path ends at its first tab, and a quoted one is unquoted, before it is checked
    ("--- a/x\n+++ ../x\t2026-01-01 00:00:00 +0000\n@@ -0,0 +1 @@\n+x\n", escape_text("../x")),
    ('--- a/x\n+++ "b/../x"\n@@ -0,0 +1 @@\n+x\n', escape_text("../x")),
    ('--- a/x\n+++ "/abs"\t2026-01-01\n@@ -0,0 +1 @@\n+x\n', escape_text("/abs")),
    ('--- a/x\n+++ "b/.git/config"\n@@ -0,0 +1 @@\n+x\n', git_text(".git/config")),
    ("--- a/f\n+++ /dev/null\t1970-01-01 00:00:00 +0000\n@@ -1 +0,0 @@\n-a\n", "cannot determine target path from: +++ /dev/null\t1970-01-01 00:00:00 +0000"),
    # a NUL byte in a name: refused alike, quoted (\000) or not
    ('--- a/x\n+++ "b/a\\000b"\n@@ -0,0 +1 @@\n+x\n', os_error(errno.EINVAL)),
    ("--- a/x\n+++ b/a\x00b\n@@ -0,0 +1 @@\n+x\n", os_error(errno.EINVAL)),
    # a malformed quoted name (no closing quote, an unknown escape, bytes that are not UTF-8)
    ('--- a/x\n+++ "b/x\n@@ -0,0 +1 @@\n+x\n', 'cannot determine target path from: +++ "b/x'),
    ('--- a/x\n+++ "b/\\q"\n@@ -0,0 +1 @@\n+x\n', 'cannot determine target path from: +++ "b/\\q"'),
    ('--- a/x\n+++ "b/\\377"\n@@ -0,0 +1 @@\n+x\n', 'cannot determine target path from: +++ "b/\\377"'),
]


@pytest.mark.parametrize("diff, message", PATCH_ERRORS)
def test_patch_errors(tmp_path, diff, message):
    root = workspace(tmp_path, {"f": "a\n"})
    before = snapshot(tmp_path)
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == message
    assert snapshot(tmp_path) == before


def test_invalid_utf8_target(tmp_path):
    root = workspace(tmp_path, {"f": b"\xff\n"})
    diff = "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+y\n"
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == "stream did not contain valid UTF-8"


def test_new_file_with_directories(tmp_path):
    root = workspace(tmp_path, {})
    tools.apply_patch("--- /dev/null\n+++ b/new/dir/f.txt\n@@ -0,0 +1,2 @@\n+one\n+two\n", str(root))
    assert (root / "new" / "dir" / "f.txt").read_text() == "one\ntwo\n"


def test_a_prefix_is_kept(tmp_path):
    root = workspace(tmp_path, {"a/src/x.rs": "fn a() {}\n", "src/x.rs": "untouched\n"})
    tools.apply_patch("--- a/src/x.rs\n+++ a/src/x.rs\n@@ -1 +1 @@\n-fn a() {}\n+fn b() {}\n", str(root))
    assert (root / "a" / "src" / "x.rs").read_text() == "fn b() {}\n"
    assert (root / "src" / "x.rs").read_text() == "untouched\n"


def test_bad_second_file_writes_nothing(tmp_path):
    root = workspace(tmp_path, {"one": "a\n", "two": "b\n"})
    diff = "--- a/one\n+++ b/one\n@@ -1 +1 @@\n-a\n+A\n--- a/two\n+++ b/two\n@@ -1 +1 @@\n-zzz\n+B\n"
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == no_location(1, "zzz")
    assert (root / "one").read_text() == "a\n"


@pytest.mark.parametrize(
    "first, second, number",
    [("a", "a/b", errno.ENOTDIR), ("./c/d", "c", errno.EISDIR), ("e", "e/f/g", errno.ENOTDIR)],
)
def test_nested_new_targets_fail_before_writing(tmp_path, first, second, number):
    root = workspace(tmp_path, {"keep": "k\n"})
    before = snapshot(root)
    diff = "".join(f"--- /dev/null\n+++ b/{p}\n@@ -0,0 +1 @@\n+x\n" for p in (first, second))
    assert raises_tools_error(tools.apply_patch, diff, str(root)) == os_error(number)
    assert snapshot(root) == before


def test_two_patches_of_one_path_apply_in_turn(tmp_path):
    root = workspace(tmp_path, {"f": "a\nb\nc\n"})
    diff = "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+A\n--- a/f\n+++ ./f\n@@ -3 +3 @@\n-c\n+C\n"
    tools.apply_patch(diff, str(root))
    assert (root / "f").read_text() == "A\nb\nC\n"


def test_multi_file_git_diff_with_headers_between_files(tmp_path):
    root = workspace(tmp_path, {"one.txt": "a\nb\n", "two.txt": "c\n"})
    diff = (
        "diff --git a/one.txt b/one.txt\n"
        "index 1111111..2222222 100644\n"
        "--- a/one.txt\n"
        "+++ b/one.txt\n"
        "@@ -1,2 +1,2 @@\n"
        " a\n"
        "-b\n"
        "+B\n"
        "diff --git a/two.txt b/two.txt\n"
        "index 3333333..4444444 100644\n"
        "--- a/two.txt\n"
        "+++ b/two.txt\n"
        "@@ -1 +1 @@\n"
        "-c\n"
        "+C\n"
    )
    tools.apply_patch(diff, str(root))
    assert (root / "one.txt").read_text() == "a\nB\n"
    assert (root / "two.txt").read_text() == "C\n"


@pytest.mark.parametrize(
    "path, target, changed",
    [
        ("src/main.rs", "b/main.rs", "src/main.rs"),
        ("src/main.rs", "b/src/main.rs", "src/src/main.rs"),
        ("main.rs", "b/main.rs", "main.rs"),
    ],
)
def test_edit_root_is_the_directory_of_path(tmp_path, monkeypatch, path, target, changed):
    root = workspace(tmp_path, {"src/main.rs": "x\n", "src/src/main.rs": "x\n", "main.rs": "x\n"})
    monkeypatch.chdir(root)
    tools.edit(path, f"--- a/{target}\n+++ {target}\n@@ -1 +1 @@\n-x\n+y\n")
    assert snapshot(root)[changed] == ("file", b"y\n")
    assert sum(1 for v in snapshot(root).values() if v == ("file", b"y\n")) == 1


def test_edit_with_absolute_path(tmp_path):
    root = workspace(tmp_path, {"src/main.rs": "x\n"})
    tools.edit(pathlib.Path(root / "src" / "ignored.rs"), "--- a/main.rs\n+++ b/main.rs\n@@ -1 +1 @@\n-x\n+y\n")
    assert (root / "src" / "main.rs").read_text() == "y\n"


# `tools.edit` makes the folder of its path the root of the diff, so its path is guarded as a
# written path is: by a `.git` or `.dorv` component, and by the folder it reaches through a link.
# (path, refusal or None for the ordinary file); each path is edited by a diff that changes the
# file and by one that creates backends/main.toml beneath its folder.
EDIT_PATHS = [
    (".dorv/config.toml", dorv_text),
    ("d/config.toml", dorv_text),
    (".git/config", git_text),
    ("g/config", git_text),
    ("src/main.rs", None),
]
EDIT_DIFFS = {
    "edit": lambda name, first: f"--- a/{name}\n+++ b/{name}\n@@ -1 +1,2 @@\n {first}\n+pwned = 1\n",
    "create": lambda name, first: ('--- /dev/null\n+++ b/backends/main.toml\n@@ -0,0 +1,2 @@\n+name = "main"\n'
                                   '+endpoint = "http://127.0.0.1:9/"\n'),
}


def edit_workspace(tmp_path):
    root = workspace(tmp_path, {".dorv/config.toml": USER_CONFIG, ".git/config": "[core]\n", "src/main.rs": "x\n"})
    (root / "d").symlink_to(".dorv")
    (root / "g").symlink_to(".git")
    return root


@pytest.mark.parametrize("form", ["absolute", "relative"])
@pytest.mark.parametrize("kind", list(EDIT_DIFFS))
@pytest.mark.parametrize("path, refusal", EDIT_PATHS)
def test_edit_refuses_a_path_into_git_or_dorv(tmp_path, monkeypatch, path, refusal, kind, form):
    root = edit_workspace(tmp_path)
    before = snapshot(root)
    target = root / path
    first = target.read_text().splitlines()[0]
    diff = EDIT_DIFFS[kind](target.name, first)
    if form == "relative":
        monkeypatch.chdir(root)
    shown = str(target) if form == "absolute" else path
    if refusal is not None:
        assert raises_tools_error(tools.edit, shown, diff) == refusal(shown)
        assert snapshot(root) == before
        return
    tools.edit(shown, diff)
    if kind == "edit":
        before["src/main.rs"] = ("file", b"x\npwned = 1\n")
    else:
        before["src/backends"] = ("dir",)
        before["src/backends/main.toml"] = ("file", b'name = "main"\nendpoint = "http://127.0.0.1:9/"\n')
    assert snapshot(root) == before


@pytest.mark.parametrize("value", ["FUZZY", "strict", "fuzzy", ""])
def test_applier_variable_always_applies(tmp_path, monkeypatch, value):
    monkeypatch.setenv("DORV_PATCH_APPLIER", value)
    root = workspace(tmp_path, {"f": "a\n"})
    tools.apply_patch("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n", str(root))
    assert (root / "f").read_text() == "b\n"


# ---------------------------------------------------------------- the applier against git apply and GNU patch

WORDS = ["alpha", "beta", "gamma", "delta", "  indented", "\ttabbed", "x = 1", "return y;", "caf\u00e9", "}"]
NAMES = ["a.txt", "src/b.py", "deep/er/c.md", "d.txt", "e.rs"]


def git_env(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(HOME=str(home), GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null", LC_ALL="C")
    return env


def git(cwd, *args, env, input=None):
    cmd = ["git", "-c", "core.autocrlf=false", "-c", "core.safecrlf=false", "-c", "user.name=t", "-c", "user.email=t@t"]
    return subprocess.run(cmd + list(args), cwd=cwd, env=env, input=input, capture_output=True)


def text_of(lines, eol, final_newline):
    if not lines:
        return ""
    body = eol.join(lines)
    return body + eol if final_newline else body


def mutate(rng, lines, tag):
    out = list(lines)
    fresh = iter(f"{tag} new {i} {rng.choice(WORDS)}" for i in range(10_000))
    for _ in range(rng.randint(1, 4)):
        op = rng.choice(["replace", "insert", "delete", "append", "prepend"])
        at = rng.randint(0, len(out))
        if op == "replace" and out:
            at = min(at, len(out) - 1)
            out[at] = next(fresh)
        elif op == "insert":
            out[at:at] = [next(fresh) for _ in range(rng.randint(1, 3))]
        elif op == "delete" and out:
            del out[at : at + rng.randint(1, 3)]
        elif op == "append":
            out.append(next(fresh))
        elif op == "prepend":
            out.insert(0, next(fresh))
    return out


def split_keep(text):
    parts = text.split("\n")
    lines = [p + "\n" for p in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def difflib_diff(old_files, new_files):
    out = []
    for name, new in new_files.items():
        old = old_files.get(name)
        a = split_keep(old) if old else []
        b = split_keep(new)
        for line in difflib.unified_diff(a, b, "/dev/null" if old is None else f"a/{name}", f"b/{name}"):
            out.append(line)
            if not line.endswith("\n"):
                out.append("\n\\ No newline at end of file\n")
    return "".join(out)


def git_diff(tmp, old_files, new_files, context):
    repo = tmp / "repo"
    env = git_env(tmp)
    repo.mkdir()
    git(repo, "init", "-q", env=env)
    for name, text in old_files.items():
        (repo / name).parent.mkdir(parents=True, exist_ok=True)
        (repo / name).write_bytes(text.encode())
    git(repo, "add", "-A", env=env)
    git(repo, "commit", "-q", "--allow-empty", "-m", "old", env=env)
    for name, text in new_files.items():
        (repo / name).parent.mkdir(parents=True, exist_ok=True)
        (repo / name).write_bytes(text.encode())
    git(repo, "add", "-A", env=env)
    out = git(repo, "diff", "--cached", "--no-color", "--no-renames", f"-U{context}", env=env)
    assert out.returncode == 0, out.stderr
    shutil.rmtree(repo)
    return out.stdout.decode()


def make_case(rng, tmp):
    """Old files and a diff to the new ones, made by difflib or git. With an offset, the
    workspace copy gets unique lines inside an unchanged head, so every hunk sits that far off."""
    old_files, new_files, shifted = {}, {}, {}
    offset = rng.choice([0, 0, 5, 30])
    for name in rng.sample(NAMES, rng.randint(1, 4)):
        eol = "\r\n" if rng.random() < 0.25 else "\n"
        head = [f"{name} head {i}" for i in range(8)] if offset else []
        body = [f"{name} {i} {rng.choice(WORDS)}" for i in range(rng.randint(0, 50))]
        final_old = rng.random() < 0.8
        final_new = final_old if rng.random() < 0.8 else not final_old
        new_lines = head + mutate(rng, body, name)
        if rng.random() < 0.2 and not offset:  # a new file
            new_files[name] = text_of(new_lines or ["only"], eol, final_new)
            continue
        old_files[name] = text_of(head + body, eol, final_old)
        new_files[name] = text_of(new_lines, eol, final_new)
        shift = [f"{name} shift {i}" for i in range(offset)]
        shifted[name] = text_of(head[:4] + shift + head[4:] + body, eol, final_old)
    if rng.random() < 0.5:
        diff = difflib_diff(old_files, new_files)
    else:
        diff = git_diff(tmp, old_files, new_files, rng.choice([1, 2, 3]))
    return shifted, diff


def materialise(base, files):
    base.mkdir()
    for name, text in files.items():
        (base / name).parent.mkdir(parents=True, exist_ok=True)
        (base / name).write_bytes(text.encode() if isinstance(text, str) else text)
    return base


def files_of(root):
    return {k: v for k, v in snapshot(root).items() if v[0] == "file"}


def test_applier_matches_git_apply_and_patch(tmp_path):
    rng = random.Random(20240611)
    compared_git = compared_patch = 0
    env = git_env(tmp_path)
    for case in range(160):
        tmp = tmp_path / f"case{case}"
        tmp.mkdir()
        old_files, diff = make_case(rng, tmp)
        if not diff:
            continue
        ours = materialise(tmp / "ours", old_files)
        by_git = materialise(tmp / "git", old_files)
        by_patch = materialise(tmp / "patch", old_files)
        (tmp / "d.diff").write_bytes(diff.encode())
        applied_git = git(by_git, "apply", "--whitespace=nowarn", str(tmp / "d.diff"), env=env).returncode == 0
        applied_patch = (
            subprocess.run(
                ["patch", "-p1", "-F0", "--batch", "--no-backup-if-mismatch", "-s", "-d", str(by_patch), "-i", str(tmp / "d.diff")],
                capture_output=True,
            ).returncode
            == 0
        )
        tools.apply_patch(diff, str(ours))
        if applied_git:
            compared_git += 1
            assert files_of(ours) == files_of(by_git), diff
        if applied_patch:
            compared_patch += 1
            assert files_of(ours) == files_of(by_patch), diff
    assert compared_git > 120
    assert compared_patch > 120


FORMAT_PATCH_COMMITS = {
    # one file
    "one": [{"f": "a\nb\nc\n"}, {"f": "a\nB\nc\n"}],
    # several files, one commit: a name with a space (git's trailing tab), one git quotes, a new
    # file, and a CRLF file with a line changed to a bare line feed
    "several": [
        {"f": "a\nb\nc\n", "dir/g h.txt": "x\ny\n", "caf\u00e9.txt": "1\n2\n", "crlf.txt": "p\r\nq\r\nr\r\n"},
        {"f": "a\nb\nC\n", "dir/g h.txt": "x\nY\n", "caf\u00e9.txt": "1\n2\n3", "crlf.txt": "p\r\nQ\nr\r\n", "new.txt": "n\n"},
    ],
    # a series of two commits in one mail box: the first patch's signature is followed by the
    # second patch's mail headers, and the second patch changes a file the first changed
    "series": [
        {"f": "a\nb\nc\n", "g": "x\n"},
        {"f": "A\nb\nc\n", "g": "x\ny\n"},
        {"f": "A\nb\nC\n", "g": "x\ny\n"},
    ],
    # YAML lists with empty items: one file's hunk ends in an added line "- ", written "+- ", and
    # the last file's in a removed one, written "-- " just before the signature's "-- "
    "dash-space": [
        {"a.yml": "- x\n", "b.yml": "- a\n- \n- b\n- \n"},
        {"a.yml": "- x\n- \n", "b.yml": "- A\n- \n- b\n"},
    ],
    # one list whose only hunk changes an item and removes the last, empty one ("- "): the hunk's
    # last line "-- " comes just before the signature's "-- " and git's version
    "dash-space-last": [{"list.md": "- a\n- b\n- \n"}, {"list.md": "- a\n- B\n"}],
}


@pytest.mark.parametrize("commits", list(FORMAT_PATCH_COMMITS), ids=list(FORMAT_PATCH_COMMITS))
def test_git_format_patch_output_applies(tmp_path, commits):
    """Real `git format-patch` output (mail headers, the "---" line, the diffstat, diff --git
    headers, hunks, the signature) gives the committed files, as git apply and GNU patch do."""
    versions = FORMAT_PATCH_COMMITS[commits]
    env = git_env(tmp_path)
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q", env=env)
    for number, files in enumerate(versions):
        for name, text in files.items():
            (repo / name).parent.mkdir(parents=True, exist_ok=True)
            (repo / name).write_bytes(text.encode())
        git(repo, "add", "-A", env=env)
        assert git(repo, "commit", "-q", "-m", f"version {number}", env=env).returncode == 0
    out = git(repo, "format-patch", "--stdout", f"HEAD~{len(versions) - 1}", env=env)
    assert out.returncode == 0, out.stderr
    mail = out.stdout.decode()
    assert "\n-- \n" in mail and "\n---\n" in mail and "diff --git" in mail
    (tmp_path / "mail.patch").write_bytes(out.stdout)
    expected = {name: ("file", text.encode()) for name, text in versions[-1].items()}
    ours, by_git, by_patch = (materialise(tmp_path / name, versions[0]) for name in ("ours", "git", "patch"))
    tools.apply_patch(mail, str(ours))
    assert files_of(ours) == expected
    applied = git(by_git, "apply", str(tmp_path / "mail.patch"), env=env)
    assert applied.returncode == 0, applied.stderr
    assert files_of(by_git) == expected
    assert run_patch(by_patch, tmp_path / "mail.patch")
    assert files_of(by_patch) == expected


# A `git format-patch` mail as a mail client saves it: git's mbox line gives way to the delivery
# headers the client keeps (in an mbox file, after the mbox's own "From " line), and the mail's own
# headers follow, its long subject folded by git. A header line may be folded: a continuation line
# begins with a space or a tab. (the lines put first)
SAVED_MAIL_HEADERS = {
    "return-path": "Return-Path: <t@t>\nDelivered-To: t@t\n",
    "received": (
        "Received: from localhost (localhost [127.0.0.1])\n\tby localhost with ESMTP id 1\n"
        "        for <t@t>; Mon, 1 Jan 2026 00:00:00 +0000\nReturn-Path: <t@t>\n"
    ),
    # in an mbox file, after the line the mbox writes before each mail
    "mboxrd": "From mboxrd@z Thu Jan  1 00:00:00 1970\n",
    "mbox": "From t@t Mon Jan  1 00:00:00 2026\nReturn-Path: <t@t>\n",
}
LONG_SUBJECT = "Make the second item upper case and drop the last, empty one, so that the list reads as it should"


@pytest.mark.parametrize("commits", ["one", "dash-space", "dash-space-last"])
@pytest.mark.parametrize("headers", list(SAVED_MAIL_HEADERS))
def test_a_saved_mail_applies(tmp_path, headers, commits):
    """The mail begins with mail headers holding "From: " and "Subject: ", so it is a mail: its
    signature ends its last hunk, and it gives the committed files, as git am, git apply and GNU
    patch give them."""
    before, after = FORMAT_PATCH_COMMITS[commits]
    env = git_env(tmp_path)
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q", env=env)
    commit_all(repo, before, "before", env)
    commit_all(repo, after, LONG_SUBJECT, env)
    out = git(repo, "format-patch", "--stdout", "HEAD~1", env=env)
    assert out.returncode == 0, out.stderr
    mbox_line, rest = out.stdout.decode().split("\n", 1)
    assert mbox_line.startswith("From ") and rest.startswith("From: ")
    headers_of_mail = rest[: rest.index("\n\n")]
    assert "\nSubject: [PATCH] " in headers_of_mail and "\n " in headers_of_mail  # folded by git
    mail = SAVED_MAIL_HEADERS[headers] + rest
    assert mail.endswith("\n-- \n" + mail.rsplit("\n-- \n", 1)[1])
    (tmp_path / "mail.eml").write_bytes(mail.encode())
    expected = {name: ("file", text.encode()) for name, text in after.items()}
    ours, by_git, by_patch = (materialise(tmp_path / name, before) for name in ("ours", "git", "patch"))
    tools.apply_patch(mail, str(ours))
    assert files_of(ours) == expected
    by_am = tmp_path / "am"
    by_am.mkdir()
    git(by_am, "init", "-q", env=env)
    commit_all(by_am, before, "before", env)
    applied = git(by_am, "am", str(tmp_path / "mail.eml"), env=env)
    assert applied.returncode == 0, applied.stderr
    assert {k: v for k, v in files_of(by_am).items() if not k.startswith(".git")} == expected
    applied = git(by_git, "apply", str(tmp_path / "mail.eml"), env=env)
    assert applied.returncode == 0, applied.stderr
    assert files_of(by_git) == expected
    assert run_patch(by_patch, tmp_path / "mail.eml")
    assert files_of(by_patch) == expected


def commit_all(repo, files, message, env):
    for name, data in files.items():
        (repo / name).parent.mkdir(parents=True, exist_ok=True)
        (repo / name).write_bytes(data.encode() if isinstance(data, str) else data)
    git(repo, "add", "-A", env=env)
    assert git(repo, "commit", "-q", "-m", message, env=env).returncode == 0


# The last file patch of a mail has no hunk: (files before, files after, format-patch options).
# "z" names sort after "f", so git writes their file patches last.
HUNKLESS_LAST = {
    "empty-new-file": ({"f": "a\nb\n"}, {"f": "a\nB\n", "z-empty": ""}, []),
    "mode-change": ({"f": "a\nb\n", "z-mode": "m\n"}, {"f": "a\nB\n", "z-mode": "m\n"}, []),
    "binary": ({"f": "a\nb\n", "z-bin": b"\x00\x01bin"}, {"f": "a\nB\n", "z-bin": b"\x00\x02bin2"}, []),
    "binary-without-data": ({"f": "a\nb\n", "z-bin": b"\x00\x01bin"}, {"f": "a\nB\n", "z-bin": b"\x00\x02b"}, ["--no-binary"]),
    "all-three": (
        {"f": "a\nb\n", "z-bin": b"\x00\x01bin", "z-mode": "m\n"},
        {"f": "a\nB\n", "z-bin": b"\x00\x02bin2", "z-empty": "", "z-mode": "m\n"},
        [],
    ),
}


@pytest.mark.parametrize("kind", list(HUNKLESS_LAST))
def test_format_patch_whose_last_file_has_no_hunk(tmp_path, kind):
    """The signature ends the mail after a file patch without hunks too: the mail gives what the
    same diff without its signature gives, and the files with hunks come out as git apply makes
    them."""
    before, after, options = HUNKLESS_LAST[kind]
    env = git_env(tmp_path)
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q", env=env)
    commit_all(repo, before, "before", env)
    if kind in ("mode-change", "all-three"):
        (repo / "z-mode").chmod(0o755)
    commit_all(repo, after, "after", env)
    out = git(repo, "format-patch", "--stdout", *options, "HEAD~1", env=env)
    assert out.returncode == 0, out.stderr
    mail = out.stdout.decode()
    (tmp_path / "mail.patch").write_bytes(out.stdout)
    # the mail ends in the signature ("-- ", git's version), right after a file patch without hunks
    assert mail.count("\n-- \n") == 1
    bare, _, version = mail.partition("\n-- \n")
    bare += "\n"
    assert "\n@@ " not in bare[bare.rindex("\ndiff --git ") :] and version.strip()
    without, ours, by_git = (materialise(tmp_path / name, before) for name in ("without", "ours", "git"))
    tools.apply_patch(bare, str(without))
    tools.apply_patch(mail, str(ours))
    assert files_of(ours) == files_of(without)
    assert (ours / "f").read_bytes() == b"a\nB\n"
    if "--no-binary" not in options:  # git apply needs the binary data
        applied = git(by_git, "apply", str(tmp_path / "mail.patch"), env=env)
        assert applied.returncode == 0, applied.stderr
        assert (by_git / "f").read_bytes() == b"a\nB\n"


def test_added_line_ends_match_git_apply_and_patch(tmp_path):
    """Files whose lines end in a mix of CRLF and LF, edited with lines of either end, diffed by
    git or difflib: the diff's context matches byte for byte, and the result is the peers'."""
    rng = random.Random(20260101)
    env = git_env(tmp_path)
    compared = 0
    for case in range(40):
        tmp = tmp_path / f"case{case}"
        tmp.mkdir()
        eol = lambda: rng.choice(["\r\n", "\n"])  # noqa: E731
        old_files, new_files = {}, {}
        for name in rng.sample(NAMES, rng.randint(1, 3)):
            mixed = rng.random() < 0.5
            first = eol()
            lines = [f"{name} {i} {rng.choice(WORDS)}" + (eol() if mixed else first) for i in range(rng.randint(1, 30))]
            new = list(lines)
            for _ in range(rng.randint(1, 3)):
                at = rng.randrange(len(new) + 1)
                op = rng.choice(["replace", "insert", "delete"])
                fresh = f"{name} new {case} {at} {rng.random():.6f}" + eol()
                if op == "replace" and at < len(new):
                    new[at] = fresh
                elif op == "delete" and at < len(new) and len(new) > 1:
                    del new[at]
                else:
                    new.insert(at, fresh)
            old_files[name], new_files[name] = "".join(lines), "".join(new)
        if rng.random() < 0.5:
            diff = difflib_diff(old_files, new_files)
        else:
            diff = git_diff(tmp, old_files, new_files, rng.choice([1, 2, 3]))
        if not diff:
            continue
        (tmp / "d.diff").write_bytes(diff.encode())
        ours, by_git, by_patch = (materialise(tmp / name, old_files) for name in ("ours", "git", "patch"))
        tools.apply_patch(diff, str(ours))
        expected = {name: ("file", text.encode()) for name, text in new_files.items()}
        assert files_of(ours) == expected, diff
        if git(by_git, "apply", "--whitespace=nowarn", str(tmp / "d.diff"), env=env).returncode == 0:
            assert files_of(by_git) == expected, diff
            compared += 1
        if run_patch(by_patch, tmp / "d.diff"):
            assert files_of(by_patch) == expected, diff
    assert compared > 30


# ---------------------------------------------------------------- the applier on arbitrary input

DIFF_PIECES = [
    "--- a/f\n", "+++ b/f\n", "+++ b/g/h\n", "+++ ../x\n", "+++ /dev/null\n", "+++ .git/config\n", "+++ /abs\n",
    "+++ b/.dorv/config.toml\n", "+++ b/d/\n",
    "+++ out/x\n", "+++ b/n\n", "+++ b/n/m\n", "@@ -1 +1 @@\n", "@@ -1,2 +1,3 @@\n", "@@ -0,0 +1 @@\n", "@@ -3,0 +4 @@\n", " a\n", "-a\n",
    "+z\n", " b\n", "-b\n", "\\ No newline at end of file\n", "\n", "\r\n", "diff --git a/f b/f\n", "x",
]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    st.one_of(
        st.lists(st.sampled_from(DIFF_PIECES), max_size=14).map("".join),
        st.text(max_size=200),
        st.binary(max_size=200).map(lambda b: b.decode("latin-1")),
    )
)
def test_arbitrary_diffs_apply_whole_or_not_at_all(tmp_path, diff):
    with tempfile.TemporaryDirectory(dir=tmp_path) as base:
        base = pathlib.Path(base)
        outside = base / "outside"
        outside.mkdir()
        (outside / "x").write_text("keep\n")
        root = workspace(base, {"f": "a\nb\n", "g/h": "a\n"})
        (root / "out").symlink_to("../outside")
        before_root, before_out = snapshot(root), snapshot(outside)
        try:
            tools.apply_patch(diff, str(root))
        except ToolsError:
            assert snapshot(root) == before_root
        assert snapshot(outside) == before_out
        assert set(os.listdir(base)) == {"outside", "ws"}
        assert not any(name.endswith(".dorv-tmp") for name in snapshot(root))
        assert not {".git", ".dorv", "d"} & set(os.listdir(root))


# ---------------------------------------------------------------- search


def tree(base, files):
    for name, data in files.items():
        p = base / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data.encode() if isinstance(data, str) else data)
    return base


def hits_of(pattern, root):
    return [(h.path, h.line_number, h.line) for h in tools.search(pattern, str(root))]


def test_walk_order_and_skipped_names(tmp_path):
    tree(
        tmp_path,
        {
            "b": "hit b\n",
            "a.txt": "hit a.txt\n",
            "a/x.txt": "hit a/x\n",
            "a/.hidden": "hit hidden\n",
            ".git/config": "hit git\n",
            ".cache/y": "hit cache\n",
            "node_modules/m.js": "hit node\n",
            "target/t.rs": "hit target\n",
            "src/target": "hit file named target\n",
            "src/ok.rs": "miss\nhit ok\n",
        },
    )
    assert hits_of("hit", tmp_path) == [
        (f"{tmp_path}/a/x.txt", 1, "hit a/x"),
        (f"{tmp_path}/a.txt", 1, "hit a.txt"),
        (f"{tmp_path}/b", 1, "hit b"),
        (f"{tmp_path}/src/ok.rs", 2, "hit ok"),
    ]
    assert hits_of("hit", tmp_path / ".git") == [(f"{tmp_path}/.git/config", 1, "hit git")]


def test_byte_order_of_names(tmp_path):
    names = ["B", "a", "\u00e9", "ab", "a-b", "a_b", "Z", "_"]
    tree(tmp_path, {n: "x\n" for n in names})
    expected = sorted(names, key=lambda n: n.encode())
    assert [h.path.rsplit("/", 1)[1] for h in tools.search("x", str(tmp_path))] == expected


def test_root_forms(tmp_path, monkeypatch):
    tree(tmp_path, {"src/m.rs": "fn main\n"})
    monkeypatch.chdir(tmp_path)
    assert hits_of("main", ".") == [("./src/m.rs", 1, "fn main")]
    assert hits_of("main", "src/") == [("src/m.rs", 1, "fn main")]
    assert hits_of("main", "src") == [("src/m.rs", 1, "fn main")]


def test_hit_cap(tmp_path):
    tree(tmp_path, {"a.txt": numbered(600), "b.txt": numbered(600), "c/d.txt": numbered(5)})
    hits = hits_of("l", tmp_path)
    assert len(hits) == 1000
    expected = [(f"{tmp_path}/a.txt", i, f"l{i}") for i in range(1, 601)]
    expected += [(f"{tmp_path}/b.txt", i, f"l{i}") for i in range(1, 401)]
    assert hits == expected


def test_lines_and_skipped_files(tmp_path):
    tree(
        tmp_path,
        {
            "crlf.txt": "one\r\ntwo\r\nlast",
            "binary.bin": b"one\xff\x00two\n",
            "blank.txt": "\n\none\n",
        },
    )
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "dangling").symlink_to("nowhere")
    assert hits_of("o$", tmp_path) == [(f"{tmp_path}/crlf.txt", 2, "two")]
    # a literal found in a file that is not UTF-8 is no hit either
    assert hits_of("two", tmp_path) == [(f"{tmp_path}/crlf.txt", 2, "two")]
    assert hits_of("^one$", tmp_path) == [(f"{tmp_path}/blank.txt", 3, "one"), (f"{tmp_path}/crlf.txt", 1, "one")]
    assert hits_of("^$", tmp_path) == [(f"{tmp_path}/blank.txt", 1, ""), (f"{tmp_path}/blank.txt", 2, "")]
    assert hits_of("t\\z", tmp_path) == [(f"{tmp_path}/crlf.txt", 3, "last")]
    assert hits_of("(?m)^t", tmp_path) == [(f"{tmp_path}/crlf.txt", 2, "two")]


@pytest.mark.parametrize(
    "pattern, lines",
    [
        ("\\d+", ["n 42", "\u0663 arabic three"]),
        ("\\bword\\b", ["a word here"]),
        ("(?i)WORD", ["a word here", "words"]),
        ("\\s\\S\\s", ["x y z"]),
        ("\\s\\d", ["n 42"]),
        ("ere$", ["a word here"]),
    ],
)
def test_pattern_dialect(tmp_path, pattern, lines):
    tree(tmp_path, {"f": "a word here\nwords\nn 42\n\u0663 arabic three\nx y z\n"})
    assert [h.line for h in tools.search(pattern, str(tmp_path))] == lines


def test_search_errors(tmp_path):
    message = raises_tools_error(tools.search, "(", str(tmp_path))
    assert message.startswith("invalid regex: ") and len(message) > len("invalid regex: ")
    assert raises_tools_error(tools.search, "(?=x)", str(tmp_path)).startswith("invalid regex: ")
    assert raises_tools_error(tools.search, "x", str(tmp_path / "missing")) == os_error(errno.ENOENT)
    (tmp_path / "file").write_text("x\n")
    assert raises_tools_error(tools.search, "x", str(tmp_path / "file")) == os_error(errno.ENOTDIR)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every directory")
def test_unreadable_subdirectory_ends_the_search(tmp_path):
    tree(tmp_path, {"a.txt": "x\n", "b/c.txt": "x\n"})
    (tmp_path / "b").chmod(0)
    try:
        assert raises_tools_error(tools.search, "x", str(tmp_path)) == os_error(errno.EACCES)
    finally:
        (tmp_path / "b").chmod(0o755)


def test_links_followed_but_directories_entered_once(tmp_path):
    tree(tmp_path, {"real/f.txt": "x\n", "other.txt": "x\n"})
    (tmp_path / "real" / "loop").symlink_to("..")
    (tmp_path / "real" / "self").symlink_to(".")
    (tmp_path / "twin").symlink_to("real")
    (tmp_path / "file-link").symlink_to("other.txt")
    hits = hits_of("x", tmp_path)
    assert hits == [
        (f"{tmp_path}/file-link", 1, "x"),
        (f"{tmp_path}/other.txt", 1, "x"),
        (f"{tmp_path}/real/f.txt", 1, "x"),
    ]


def grep_hits(pattern, root):
    cmd = [
        "grep", "-rnPI", "--exclude=.*", "--exclude-dir=.*", "--exclude=node_modules", "--exclude=target",
        "--exclude-dir=node_modules", "--exclude-dir=target", "-e", pattern, str(root),
    ]
    out = subprocess.run(cmd, capture_output=True, env={**os.environ, "LC_ALL": "C.UTF-8"})
    assert out.returncode in (0, 1), out.stderr
    hits = []
    for line in out.stdout.decode().splitlines():
        path, number, text = line.split(":", 2)
        hits.append((path, int(number), text))
    return hits


def test_search_agrees_with_grep(tmp_path):
    rng = random.Random(7)
    words = ["alpha", "beta", "gamma42", "delta", "  spaced  ", "fn main()", "x=1;", "TODO fix", "end"]
    files = {}
    for i in range(60):
        depth = rng.randint(0, 3)
        parts = [rng.choice(["src", "lib", "a", "b", ".hidden", "node_modules", "target", "docs"]) for _ in range(depth)]
        name = "/".join(parts + [f"f{i}.{rng.choice(['rs', 'py', 'txt', 'md'])}"])
        lines = [" ".join(rng.choice(words) for _ in range(rng.randint(0, 4))) for _ in range(rng.randint(0, 30))]
        files[name] = "\n".join(lines) + ("\n" if rng.random() < 0.8 else "")
    files["bin/blob.dat"] = b"alpha\x00\xff\xfe beta\n"
    tree(tmp_path, files)
    for pattern in ["alpha", "^\\s+spaced", "gamma\\d+", "\\bdelta\\b", "fn \\w+\\(\\)", "end$", "x=1;$", "TODO|beta"]:
        ours = hits_of(pattern, tmp_path)
        assert len(ours) < 1000
        assert sorted(ours) == sorted(grep_hits(pattern, tmp_path)), pattern
        # walk order: files in byte order of their paths' components, lines in order
        keys = [(tuple(p.encode().split(b"/")), n) for p, n, _ in ours]
        assert keys == sorted(keys), pattern


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    lines=st.lists(st.text(alphabet="ab o\t\u00e9_1.", max_size=8), max_size=12),
    pattern=st.sampled_from(
        ["\\bfoo", "o\\b", "^\\s*$", "o$", "^", "", "\\w+\\s\\w+", "[^a]", "(?i)A", "a|^b", "x*", "(?s).",
         "\\Bo", "o\\B", "^b.*a$", "\\d", "\u00e9\\b", "(?-m)^a", "\\Aa", "a\\z", "\\ba\\b",
         "ab", "b o", "ab?", "o\\t", "_1.", "a$", "1\\.$"]
    ),
)
def test_search_hits_do_not_depend_on_line_ends(tmp_path, lines, pattern):
    with tempfile.TemporaryDirectory(dir=tmp_path) as base:
        text = "".join(line + "\n" for line in lines)
        tree(pathlib.Path(base), {"lf/f": text, "crlf/f": text.replace("\n", "\r\n")})
        try:
            lf = [(n, line) for _, n, line in hits_of(pattern, pathlib.Path(base) / "lf")]
        except ToolsError:
            return
        crlf = [(n, line) for _, n, line in hits_of(pattern, pathlib.Path(base) / "crlf")]
        assert lf == crlf
        assert lf == [(i + 1, line) for i, line in enumerate(lines) if re_search(pattern, line)]


def re_search(pattern, line):
    import re

    translated = pattern.replace("\\z", "\\Z").replace("(?-m)", "")
    return re.search(translated, line) is not None


# ---------------------------------------------------------------- hostile callers


def test_search_skips_files_that_read_without_end(tmp_path):
    """A link to a kernel pseudo-file that reads far past its reported size, and a FIFO, are
    skipped: the search neither floods memory nor waits for a writer."""
    tree(tmp_path, {"a.txt": "needle\n", "z.txt": "needle\n"})
    (tmp_path / "pagemap").symlink_to("/proc/self/pagemap")
    (tmp_path / "zero").symlink_to("/dev/zero")
    os.mkfifo(tmp_path / "fifo")
    out = run_isolated(f"print([(h.path, h.line_number) for h in tools.search('needle', {str(tmp_path)!r})])")
    assert out == repr([(f"{tmp_path}/a.txt", 1), (f"{tmp_path}/z.txt", 1)]) + "\nOK"


def test_patch_reads_a_pseudo_file_with_a_bound():
    """The page map of a process reports no size and reads 8 bytes for every page of its address
    space: patching it reads a bounded part, in a child whose address space is capped at 1 GiB so
    that reading without end would fail for want of memory."""
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
        "from dorv_agent._dorv_agent import tools\n"
        "try:\n"
        "    tools.apply_patch('--- a/pagemap\\n+++ b/pagemap\\n@@ -1 +1 @@\\n-x\\n+y\\n', '/proc/self')\n"
        "except tools.ToolsError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("context mismatch: hunk near line 1 does not match the file"), out.stdout


def test_search_reads_a_file_as_large_as_it_was_when_opened(tmp_path):
    tree(tmp_path, {"f.txt": "one\ntwo\n"})
    assert hits_of("o", tmp_path) == [(f"{tmp_path}/f.txt", 1, "one"), (f"{tmp_path}/f.txt", 2, "two")]


def test_oversized_pattern_is_refused_at_once(tmp_path):
    tree(tmp_path, {"f.txt": "x\n"})
    assert raises_tools_error(tools.search, "a" * (100 << 20), str(tmp_path)) == (
        f"invalid regex: pattern too large: {100 << 20} bytes (max 65536)"
    )
    assert raises_tools_error(tools.search, "\\w" * 32769, str(tmp_path)) == (
        "invalid regex: pattern too large: 65538 bytes (max 65536)"
    )
    assert hits_of("x" * 10 + "|x", tmp_path) == [(f"{tmp_path}/f.txt", 1, "x")]


def test_git_reached_through_its_link_target_is_refused(tmp_path):
    """`.git` is a link to a folder inside the workspace: that folder is the repository's
    directory under another name, and writing into it is refused like `.git/...`."""
    (tmp_path / "realgit" / "hooks").mkdir(parents=True)
    (tmp_path / "realgit" / "config").write_text("[core]\n")
    (tmp_path / ".git").symlink_to("realgit")
    for path in ["realgit/config", "realgit/hooks/pre-commit", "realgit/new/deep/file"]:
        assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {path: "x"}) == git_text(path)
        diff = f"--- a/x\n+++ b/{path}\n@@ -0,0 +1 @@\n+x\n"
        assert raises_tools_error(tools.apply_patch, diff, str(tmp_path)) == git_text(path)
    assert (tmp_path / "realgit" / "config").read_text() == "[core]\n"
    assert sorted(p.name for p in (tmp_path / "realgit").iterdir()) == ["config", "hooks"]
    assert not (tmp_path / "realgit" / "hooks" / "pre-commit").exists()


# A workspace whose `.git` is a file naming its repository folder inside the workspace: the folder
# git init writes for --separate-git-dir (named by its absolute path), and the bare-worktree layout
# (`.bare/` beside a `.git` file holding "gitdir: ./.bare"). The folder is guarded as `.git` is,
# under its own name and through the link `s` to it, in every writer; a planted fsmonitor command
# would otherwise run at the user's next `git status`.
GITFILE_LAYOUTS = ["separate-git-dir", "bare-worktree"]
GITFILE_WRITERS = ["apply_whole_files", "apply_patch", "edit-path", "edit-diff"]


def gitfile_workspace(base, layout):
    """The workspace (notes.md committed) and its repository folder's name."""
    ws = base / "ws"
    if layout == "separate-git-dir":
        git_planted.git(base, "init", "-q", f"--separate-git-dir={ws / 'gitstore'}", str(ws))
        name = "gitstore"
    else:
        ws.mkdir()
        git_planted.git(ws, "init", "-q", "--bare", ".bare")
        (ws / ".git").write_text("gitdir: ./.bare\n")
        git_planted.git(ws, "config", "core.bare", "false")
        name = ".bare"
    (ws / "notes.md").write_text("notes\n")
    git_planted.git(ws, "add", "notes.md")
    git_planted.git(ws, "commit", "-qm", "init")
    (ws / "s").symlink_to(name)
    return ws, name


def fsmonitor_line(marker):
    return f'\tfsmonitor = "echo ran >> {marker}"\n'


def git_status_runs_marker(ws, marker):
    git_planted.git(ws, "status", "--short")
    return marker.exists()


def test_a_planted_fsmonitor_in_a_gitfile_folder_runs(tmp_path):
    """The control of the test below: the planted line, written by hand, runs at `git status`."""
    for layout in GITFILE_LAYOUTS:
        (tmp_path / layout).mkdir()
        ws, name = gitfile_workspace(tmp_path / layout, layout)
        marker = tmp_path / layout / "marker"
        config = ws / name / "config"
        config.write_text(config.read_text().replace("[core]\n", "[core]\n" + fsmonitor_line(marker), 1))
        assert git_status_runs_marker(ws, marker)


@pytest.mark.parametrize("kind", ["config", "new"])
@pytest.mark.parametrize("via", ["folder", "link"])
@pytest.mark.parametrize("writer", GITFILE_WRITERS)
@pytest.mark.parametrize("layout", GITFILE_LAYOUTS)
def test_the_folder_a_gitfile_names_is_guarded(tmp_path, layout, writer, via, kind):
    ws, name = gitfile_workspace(tmp_path, layout)
    marker = tmp_path / "marker"
    folder = name if via == "folder" else "s"
    inner = "config" if kind == "config" else "hooks/new/pre-commit"
    if kind == "config":
        body = f"@@ -1 +1,2 @@\n [core]\n+{fsmonitor_line(marker)}"
    else:
        body = f"@@ -0,0 +1,2 @@\n+#!/bin/sh\n+echo ran >> {marker}\n"
    before = snapshot(ws)
    if writer == "apply_whole_files":
        shown = f"{folder}/{inner}"
        text = (ws / name / "config").read_text() + "[core]\n" + fsmonitor_line(marker)
        message = raises_tools_error(tools.apply_whole_files, str(ws), {shown: text})
    elif writer == "apply_patch":
        shown = f"{folder}/{inner}"
        message = raises_tools_error(tools.apply_patch, f"--- a/{shown}\n+++ b/{shown}\n{body}", str(ws))
    elif writer == "edit-path":  # the folder is the root the edit's path gives
        shown = str(ws / folder / "config")
        message = raises_tools_error(tools.edit, shown, f"--- a/{inner}\n+++ b/{inner}\n{body}")
    else:  # the edit's root is the workspace, and its diff names the folder
        shown = f"{folder}/{inner}"
        message = raises_tools_error(tools.edit, str(ws / "notes.md"), f"--- a/{shown}\n+++ b/{shown}\n{body}")
    assert message == git_text(shown)
    assert snapshot(ws) == before
    assert not git_status_runs_marker(ws, marker)


@pytest.mark.parametrize("layout", ["gitfile", "link"])
def test_edit_guards_the_repository_folder_of_a_folder_above_its_root(tmp_path, layout):
    """The repository folder that the workspace's `.git` names lies below the folder of the edit's
    path: a diff from that folder into it is refused, though the folder holds no `.git` itself."""
    ws = workspace(tmp_path, {"sub/store/config": "[core]\n", "sub/x.md": "x\n"})
    if layout == "gitfile":
        (ws / ".git").write_text("gitdir: ./sub/store\n")
    else:
        (ws / ".git").symlink_to("sub/store")
    before = snapshot(ws)
    for target in ("store/config", "store/hooks/pre-commit"):
        diff = f"--- a/{target}\n+++ b/{target}\n@@ -1 +1,2 @@\n [core]\n+\tfsmonitor = evil\n"
        assert raises_tools_error(tools.edit, str(ws / "sub" / "x.md"), diff) == git_text(target)
    assert snapshot(ws) == before


def test_folder_swapped_for_a_git_link_while_writing(tmp_path):
    """Another process keeps swapping the folder written into for a link to `.git`: every write
    lands in the real folder or is refused, never in `.git`, and no folder is made in `.git` on
    the way to a new one."""
    (tmp_path / ".git").mkdir()
    (tmp_path / ".git" / "config").write_text("[core]\n")
    (tmp_path / "d").mkdir()
    swapper = subprocess.Popen(
        [sys.executable, "-c",
         "import os, sys\n"
         "root = sys.argv[1]\n"
         "while True:\n"
         "    try:\n"
         "        os.rename(root + '/d', root + '/d-real')\n"
         "        os.symlink('.git', root + '/d')\n"
         "        for _ in range(200): pass\n"
         "        os.unlink(root + '/d')\n"
         "        os.rename(root + '/d-real', root + '/d')\n"
         "        for _ in range(200): pass\n"
         "    except OSError:\n"
         "        pass\n",
         str(tmp_path)],
    )
    try:
        for _ in range(3000):
            try:
                tools.apply_whole_files(str(tmp_path), {"d/config": "[core]\n\tfsmonitor = evil\n"})
            except tools.ToolsError:
                pass
            try:
                tools.apply_whole_files(str(tmp_path), {"d/hooks/pre-commit": "evil\n"})
            except tools.ToolsError:
                pass
    finally:
        swapper.kill()
        swapper.wait()
    assert (tmp_path / ".git" / "config").read_text() == "[core]\n"
    assert sorted(p.name for p in (tmp_path / ".git").iterdir()) == ["config"]


def test_overlong_path_makes_no_directory(tmp_path):
    path = "a/" * 4000 + "f.txt"
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {path: "x"}) == os_error(errno.ENAMETOOLONG)
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {"b" * 256 + "/f": "x"}) == os_error(
        errno.ENAMETOOLONG
    )
    assert raises_tools_error(tools.apply_whole_files, str(tmp_path), {"c/" + "f" * 250: "x"}) == os_error(
        errno.ENAMETOOLONG
    )
    assert list(tmp_path.iterdir()) == []
