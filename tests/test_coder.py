"""The `coder` submodule: emission normalisation, the workspace scan and the coding prompt.

The scan is checked against an independent model of its rules written here over `os.scandir`.
"""

import os
import shutil
import stat
import subprocess
import sys
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from dorv_agent import _dorv_agent

coder = _dorv_agent.coder
CoderError = coder.CoderError

NAMES = ["Emission", "CoderPrompt", "normalize_emission", "build_prompt", "scan_workspace_for_files",
         "whole_files_emission", "CoderError", "DEFAULT_CONTEXT_CAP_CHARS", "WHOLE_FILE_SYSTEM_PROMPT"]

LINE1 = ("You are a coding assistant editing files. For each file you change, emit ONLY the complete updated file "
         "contents. Do not include diffs, code fences, prose, or explanations. Start each file with a single line:  "
         "FILE: <relative path>")
LINE2 = ("Then the verbatim updated file contents, followed by a line containing only END-FILE. Output the COMPLETE "
         "file body only; do NOT repeat the FILE: line inside the body, and do NOT emit a unified diff. If you do not "
         "change a file, do not emit it. Do not invent files that don't exist.")


def os_error(number):
    return f"{os.strerror(number)} (os error {number})"


# ---------------------------------------------------------------- surface


def test_surface():
    assert coder.__all__ == NAMES
    assert coder.DEFAULT_CONTEXT_CAP_CHARS == 32000 and type(coder.DEFAULT_CONTEXT_CAP_CHARS) is int
    p = coder.WHOLE_FILE_SYSTEM_PROMPT
    assert p == LINE1 + "\n" + LINE2
    assert (len(p.encode()), len(LINE1.encode()), len(LINE2.encode())) == (514, 231, 282)
    assert "line:  FILE:" in p
    assert CoderError.__qualname__ == "PyCoderError" and CoderError.__module__ == "_dorv_agent"
    assert CoderError.__bases__ == (Exception,) and CoderError.__doc__ is None
    for cls in (coder.Emission, coder.CoderPrompt):
        assert cls.__module__ == "dorv_agent._dorv_agent.coder"
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    e = coder.normalize_emission("x")
    with pytest.raises(AttributeError):
        e.kind = "prose"
    with pytest.raises(AttributeError):
        e.other = 1
    assert coder.Emission.__doc__ == (
        "Classified emission shape from `normalize_emission`. Wraps the native\n`Emission` enum.\n\n"
        "Use the `kind` getter to distinguish; payloads are exposed via\n"
        "`as_whole_files() -> dict[str, str] | None`, `as_unified_diff()\n-> str | None`, `as_prose() -> str | None`.")
    assert coder.Emission.kind.__doc__ == 'One of `"whole_files"`, `"unified_diff"`, `"prose"`.'
    docs = {
        "is_whole_files": "True iff this is `Emission::WholeFiles`.",
        "is_unified_diff": "True iff this is `Emission::UnifiedDiff`.",
        "is_prose": "True iff this is `Emission::Prose`.",
        "as_whole_files": "Return the `{relative_path: contents}` map for a whole-files\nemission, or `None` for the other shapes.",
        "as_unified_diff": "Return the diff text for a unified-diff emission, or `None`.",
        "as_prose": "Return the prose text for a prose emission, or `None`.",
    }
    assert [n for n in vars(coder.Emission) if not n.startswith("__")] == ["is_whole_files", "is_unified_diff",
                                                                            "is_prose", "as_whole_files",
                                                                            "as_unified_diff", "as_prose", "kind"]
    for name, doc in docs.items():
        method = getattr(coder.Emission, name)
        assert method.__doc__ == doc and method.__text_signature__ == "($self)"
        with pytest.raises(TypeError):
            method(object())
    assert coder.CoderPrompt.__doc__ == ("Built prompt: `system` + `user` strings ready for inference, plus\n"
                                         "the list of files actually injected.")
    functions = {
        "normalize_emission": ("(raw)", "Parse a raw model reply into an [`Emission`]."),
        "build_prompt": ("(workspace, task)", "Build a coder prompt for `task` against `workspace`. Scans for\n"
                         "relevant files and injects them under `FILE:`/`END-FILE` markers."),
        "scan_workspace_for_files": ("(workspace, task)", "Scan `workspace` for files relevant to `task`. Returns "
                                     "relative\npath strings."),
        "whole_files_emission": ("(files)", "Build an `Emission::WholeFiles` from a `{path: contents}` dict.\n"
                                 "Useful for tests that want to assert apply behavior."),
    }
    for name, (sig, doc) in functions.items():
        f = getattr(coder, name)
        assert (f.__text_signature__, f.__doc__, f.__module__) == (sig, doc, "coder")


# ---------------------------------------------------------------- emission

DIFF = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b"

EMISSIONS = [
    ("", "prose", ""),
    (" \n\t\u3000", "prose", ""),
    ("FILE: a.py\nprint(1)\nEND-FILE", "whole_files", {"a.py": "print(1)"}),
    ("FILE: a.py\nprint(1)\n\n\nEND-FILE\n", "whole_files", {"a.py": "print(1)"}),
    ("FILE: a.py\nprint(1)\nEND-FILE\n\n", "whole_files", {"a.py": "print(1)"}),
    ("  FILE: a.py\nprint(1)\nEND-FILE", "whole_files", {"a.py": "print(1)"}),
    ("Here:\n  FILE: a.py\nprint(1)\nEND-FILE", "prose", "Here:\n  FILE: a.py\nprint(1)\nEND-FILE"),
    ("FILE: a\nFILE: b\nx\nEND-FILE", "whole_files", {"b": "x"}),
    ("FILE: a\n \t\nFILE: b\ny", "whole_files", {"b": "y"}),
    ("FILE: a\nx\nFILE: b\ny", "whole_files", {"a": "x", "b": "y"}),
    ("FILE: a", "whole_files", {"a": ""}),
    ("FILE: \nEND-FILE", "whole_files", {"": ""}),
    ("FILE: a\n1\nEND-FILE\nFILE: a\n2\nEND-FILE", "whole_files", {"a": "2"}),
    ("FILE: a\n   \nEND-FILE", "whole_files", {"a": "   "}),
    ("FILE: a\n\nx  \n  \n\nEND-FILE", "whole_files", {"a": "\nx  \n  "}),
    ("FILE: a.py\r\nx\r\ny\r\nEND-FILE\r\n", "whole_files", {"a.py": "x\ny"}),
    ("```python\nFILE: a.py\nprint(1)\nEND-FILE\n```", "whole_files", {"a.py": "print(1)"}),
    ("FILE: a.py\n```\nx\n```\nEND-FILE", "whole_files", {"a.py": "```\nx\n```"}),
    ("```", "prose", ""),
    ("```abc", "prose", "abc"),
    ("```\nkeep  \n\n```", "prose", "keep  "),
    (DIFF, "unified_diff", DIFF),
    ("Here is the fix:\n" + DIFF, "unified_diff", "Here is the fix:\n" + DIFF),
    ("```diff\n" + DIFF + "\n```", "unified_diff", DIFF),
    ("--- a/x\n+++ b/x\n-a\n+b", "prose", "--- a/x\n+++ b/x\n-a\n+b"),
    ("x --- a\n+++ b\n@@ -1", "prose", "x --- a\n+++ b\n@@ -1"),
    ("--- a\n+++ b\nx@@ -1", "unified_diff", "--- a\n+++ b\nx@@ -1"),
    (DIFF + "\nFILE: x.py", "whole_files", {"x.py": ""}),
    ("FILE: d.py\n" + DIFF + "\nEND-FILE", "whole_files", {"d.py": DIFF}),
    ("END-FILE\nFILE: a\nx\nEND-FILE\ntrailing prose\n", "whole_files", {"a": "x"}),
    ("FILE:a.py\nx", "prose", "FILE:a.py\nx"),
    ("file: a.py\nx", "prose", "file: a.py\nx"),
    ("FILE:   spaced name.py \u3000\nx\n  END-FILE  ", "whole_files", {"spaced name.py": "x"}),
]


@pytest.mark.parametrize("raw,kind,payload", EMISSIONS)
def test_normalize_emission(raw, kind, payload):
    e = coder.normalize_emission(raw)
    assert e.kind == kind
    assert (e.is_whole_files(), e.is_unified_diff(), e.is_prose()) == (
        kind == "whole_files", kind == "unified_diff", kind == "prose")
    got = {"whole_files": e.as_whole_files(), "unified_diff": e.as_unified_diff(), "prose": e.as_prose()}
    assert got[kind] == payload
    assert all(v is None for k, v in got.items() if k != kind)
    size = len(payload) if kind == "whole_files" else len(payload.encode())
    assert repr(e) == f"Emission.{kind}({size} {'files' if kind == 'whole_files' else 'chars'})"


def test_emission_maps():
    e = coder.whole_files_emission({"a/b.rs": "1", "b": "2", "a.rs": "3"})
    assert list(e.as_whole_files()) == ["a.rs", "a/b.rs", "b"]
    assert list(coder.normalize_emission("FILE: b\nx\nFILE: a\ny").as_whole_files()) == ["a", "b"]
    got = e.as_whole_files()
    got["a.rs"] = "changed"
    got["new"] = "x"
    assert e.as_whole_files() == {"a/b.rs": "1", "b": "2", "a.rs": "3"}
    assert repr(coder.normalize_emission("éé")) == "Emission.prose(4 chars)"
    empty = coder.whole_files_emission({})
    assert repr(empty) == "Emission.whole_files(0 files)" and empty.as_whole_files() == {}
    assert coder.whole_files_emission({" FILE: x\r\n": "y\r\n"}).as_whole_files() == {" FILE: x\r\n": "y\r\n"}

    class D(dict):
        pass

    assert coder.whole_files_emission(D(a="b")).as_whole_files() == {"a": "b"}
    with pytest.raises(TypeError):
        coder.whole_files_emission({1: "x"})
    with pytest.raises(TypeError):
        coder.whole_files_emission({"x": 1})
    with pytest.raises(TypeError, match="files"):
        coder.whole_files_emission([("a", "b")])
    with pytest.raises(TypeError):
        coder.normalize_emission(b"x")


@settings(max_examples=400)
@given(st.text())
def test_any_text_normalises(raw):
    e = coder.normalize_emission(raw)
    assert e.kind in ("whole_files", "unified_diff", "prose")
    if e.kind == "whole_files":
        files = e.as_whole_files()
        assert files and all(not v.endswith("\n") and "\r\n" not in v for v in files.values())


WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"

paths = st.text(st.characters(blacklist_characters="\n", blacklist_categories=("Cs",)), max_size=12).filter(
    lambda p: p == p.strip(WS))
content_lines = st.text(st.characters(blacklist_characters="\n\r", blacklist_categories=("Cs",)), max_size=12).filter(
    lambda line: not line.startswith("FILE: ") and line.strip(WS) != "END-FILE")
contents = st.lists(content_lines, max_size=5).map("\n".join).filter(lambda c: not c.endswith("\n"))


@settings(max_examples=300)
@given(st.dictionaries(paths, contents, min_size=1, max_size=5), st.booleans(), st.booleans(), st.sampled_from(["", "rust"]))
def test_rendered_maps_read_back(files, fenced, crlf, info):
    text = "".join(f"FILE: {p}\n{c}\nEND-FILE\n" for p, c in files.items())
    if fenced:
        text = f"```{info}\n{text}```"
    if crlf:
        text = text.replace("\n", "\r\n")
    assert coder.normalize_emission(text).as_whole_files() == files


# ---------------------------------------------------------------- scan and prompt


def make_tree(root, files):
    for rel, data in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data.encode() if isinstance(data, str) else data)


def path_key(rel):
    return [c.encode() for c in rel.split("/")]


ALLOWED = {"rs", "py", "js", "ts", "go", "md", "cpp", "hpp", "toml", "java", "c", "h"}


def model_scan(root, task):
    """The scan's rules over os.scandir, for trees without links."""
    found = []

    def walk(d, prefix):
        for entry in os.scandir(d):
            name = entry.name
            if name.startswith(".") or name in ("node_modules", "target"):
                continue
            if entry.is_dir():
                walk(entry.path, prefix + name + "/")
            elif entry.is_file():
                dot = name.rfind(".")
                if dot > 0 and name[dot + 1:] in ALLOWED:
                    found.append(prefix + name)

    walk(root, "")
    found.sort(key=path_key)

    def stem(n):
        dot = n.rfind(".")
        return n if dot <= 0 else n[:dot]

    def mentioned(p):
        name = p.rsplit("/", 1)[-1]
        return any(part and part in task for part in (p, name, stem(name)))

    picked = [p for p in found if mentioned(p)]
    return picked or found


def test_scan_order_and_skips(tmp_path):
    make_tree(tmp_path, {
        "a/b.rs": "", "a.rs": "", "src/a.rs": "", "src-old.rs": "", "README.MD": "", "Makefile": "", "notes.txt": "",
        ".env": "", "node_modules/x.js": "", "target/y.rs": "", "sub/target/z.rs": "", "target.rs": "",
        "sub/targets/w.rs": "", ".hidden/h.rs": "", "x.": "", "noext": "", "a.RS": "",
    })
    expected = ["a/b.rs", "a.rs", "src/a.rs", "src-old.rs", "sub/targets/w.rs", "target.rs"]
    assert coder.scan_workspace_for_files(tmp_path, "") == expected
    assert model_scan(tmp_path, "") == expected


def test_scan_selection(tmp_path):
    make_tree(tmp_path, {"main.rs": "", "lib.rs": ""})
    assert coder.scan_workspace_for_files(tmp_path, "fix main") == ["main.rs"]
    assert coder.scan_workspace_for_files(tmp_path, "Fix Main") == ["lib.rs", "main.rs"]
    make_tree(tmp_path, {"a.py": ""})
    assert coder.scan_workspace_for_files(tmp_path, "cat") == ["a.py"]


names = st.sampled_from(["a", "b", "src", "src-old", ".git", "target", "targets", "node_modules", "é", "A"])
files_ext = st.sampled_from(["rs", "py", "txt", "RS", "md", "h", ""])


@settings(max_examples=60)
@given(st.lists(st.tuples(st.lists(names, max_size=3), names, files_ext), max_size=12),
       st.sampled_from(["", "fix main", "a", "src-old.rs please", "b.rs", "Fix é"]))
def test_scan_matches_the_model(tmp_path_factory, entries, task):
    root = tmp_path_factory.mktemp("ws")
    for dirs, name, ext in entries:
        d = root.joinpath(*dirs) if dirs else root
        fname = name + ("." + ext if ext else "")
        if any((root.joinpath(*dirs[:i + 1])).is_file() for i in range(len(dirs))) or (d / fname).is_dir():
            continue
        d.mkdir(parents=True, exist_ok=True)
        (d / fname).write_text("x")
    assert coder.scan_workspace_for_files(root, task) == model_scan(root, task)


def block(rel, contents):
    return f"FILE: {rel}\n{contents}\nEND-FILE\n\n"


def test_prompt_user_message_and_budget(tmp_path):
    # each block is 18 bytes plus the path and the contents
    make_tree(tmp_path, {"a.rs": "a" * 10000, "b.rs": "b" * 10000, "c.rs": "c" * 11934, "d.rs": "d"})
    p = coder.build_prompt(tmp_path, "  fix\tit \n")  # mentions none of them
    assert p.included_files == ["a.rs", "b.rs", "c.rs"]
    context = block("a.rs", "a" * 10000) + block("b.rs", "b" * 10000) + block("c.rs", "c" * 11934)
    assert len(context) == 32000
    assert p.user == "Task:\nfix\tit\n\nFiles in the workspace (verbatim contents):\n" + context
    assert p.system == coder.WHOLE_FILE_SYSTEM_PROMPT
    assert repr(p) == f"CoderPrompt(system=514 chars, user={len(p.user)} chars, included=3)"
    (tmp_path / "c.rs").write_text("c" * 11935)
    (tmp_path / "d.rs").write_bytes(b"\xff")  # never opened: it comes after the file that stopped
    p = coder.build_prompt(os.fspath(tmp_path), "x")
    assert p.included_files == ["a.rs", "b.rs"]
    assert p.user.endswith(block("b.rs", "b" * 10000))
    got = p.included_files
    got.append("z")
    assert p.included_files == ["a.rs", "b.rs"]


def test_prompt_edges(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    p = coder.build_prompt(empty, "t")
    assert p.included_files == [] and p.user == "Task:\nt\n\nFiles in the workspace (verbatim contents):\n"
    big = tmp_path / "big"
    make_tree(big, {"a.rs": "x" * 32000, "b.rs": "y"})
    assert coder.build_prompt(big, "").included_files == []
    trailing = tmp_path / "trailing"
    make_tree(trailing, {"m.py": "print(1)\n"})
    assert coder.build_prompt(trailing, "").user.endswith("FILE: m.py\nprint(1)\n\nEND-FILE\n\n")

    class P:
        def __init__(self, p):
            self.p = p

        def __fspath__(self):
            return str(self.p)

    assert coder.build_prompt(P(trailing), "").user == coder.build_prompt(str(trailing), "").user
    with pytest.raises(TypeError):
        coder.build_prompt(os.fsencode(trailing), "")
    with pytest.raises(TypeError):
        coder.scan_workspace_for_files(trailing, None)


def test_workspace_errors(tmp_path):
    missing = tmp_path / "missing"
    for call in (coder.build_prompt, coder.scan_workspace_for_files):
        with pytest.raises(CoderError) as e:
            call(missing, "x")
        assert str(e.value) == f"workspace error: read_dir {missing}: {os_error(2)}"
        assert isinstance(e.value, Exception)
    make_tree(tmp_path / "ws", {"bad.rs": b"\xff\xfe", "ok.rs": "fine"})
    ws = tmp_path / "ws"
    assert coder.scan_workspace_for_files(ws, "bad") == ["bad.rs"]
    with pytest.raises(CoderError) as e:
        coder.build_prompt(ws, "bad")
    assert str(e.value) == f"workspace error: read {ws}/bad.rs: stream did not contain valid UTF-8"
    assert coder.build_prompt(ws, "ok").included_files == ["ok.rs"]
    plain = tmp_path / "file.rs"
    plain.write_text("")
    with pytest.raises(CoderError) as e:
        coder.scan_workspace_for_files(plain, "")
    assert str(e.value) == f"workspace error: read_dir {plain}: {os_error(20)}"


def test_names_that_are_not_utf8(tmp_path):
    # Each file is read through its names as they are on disk and shown with U+FFFD in place of
    # each invalid sequence; the order is that of the shown paths, equal ones in byte order of the
    # names on disk.
    files = {
        b"n\xffme.rs": "one", b"z.rs": "two", b"\xef\xbf\xbe.py": "three", b"\xff.py": "four",
        b"b\xff.rs": "five", b"b\xfe.rs": "six", b"d\xff/x.py": "seven", b"d\xff/\xc0.py": "eight",
        b"d\xc3\xa9/x.py": "nine", b".\xff/hidden.py": "hidden", b"\xff.txt": "not listed",
    }
    for raw, contents in files.items():
        path = os.path.join(os.fsencode(tmp_path), raw)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents.encode())
    shown = [("b\ufffd.rs", "six"), ("b\ufffd.rs", "five"), ("d\u00e9/x.py", "nine"), ("d\ufffd/x.py", "seven"),
             ("d\ufffd/\ufffd.py", "eight"), ("n\ufffdme.rs", "one"), ("z.rs", "two"), ("\ufffd.py", "four"),
             ("\ufffe.py", "three")]
    paths = [p for p, _ in shown]
    assert coder.scan_workspace_for_files(tmp_path, "") == paths
    p = coder.build_prompt(tmp_path, "")
    assert p.included_files == paths
    assert p.user == "Task:\n\n\nFiles in the workspace (verbatim contents):\n" + "".join(
        block(path, contents) for path, contents in shown)
    # the task is matched against the shown path
    p = coder.build_prompt(tmp_path, "n\ufffdme")
    assert p.included_files == ["d\ufffd/\ufffd.py", "n\ufffdme.rs", "\ufffd.py"]
    assert p.user.endswith(block("n\ufffdme.rs", "one") + block("\ufffd.py", "four"))


HUGE_PROBE = """
import os, resource, sys
from dorv_agent import _dorv_agent
coder = _dorv_agent.coder
# the interpreter as it stands, and 256 MiB more
with open("/proc/self/status") as f:
    held = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (held + (256 << 20), resource.RLIM_INFINITY))
for ws in sys.argv[1:]:
    try:
        p = coder.build_prompt(ws, "")
        print("ok", p.included_files, repr(p.user))
    except coder.CoderError as e:
        print("error", e)
"""


def build_under_a_memory_limit(*workspaces):
    run = subprocess.run([sys.executable, "-c", HUGE_PROBE, *map(str, workspaces)], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


def sparse(path, size, head=b""):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def test_a_file_larger_than_the_budget_is_read_no_further(tmp_path):
    # A file holding more than what remains of the budget is left out whatever it holds, having
    # been read one byte past that: a 3 GiB file leaves the prompt as a file one byte too long does.
    cases = [
        # name, the files before it, the file, its size, its first bytes
        ("first", {}, "big.py", 3 << 30, b""),
        ("after others", {"a.rs": "a" * 31000}, "big.py", 3 << 30, b""),
        ("any contents", {"a.rs": "a"}, "big.py", 3 << 30, b"\xff\xfe"),
        ("exactly one past", {"a.rs": "a" * 100}, "big.py", 32000 - len(block("a.rs", "a" * 100)) + 1, b"\xff"),
    ]
    workspaces, expected = [], []
    for name, before, big, size, head in cases:
        ws = tmp_path / name.replace(" ", "_")
        make_tree(ws, dict(before, **{"z.rs": b"\xff"}))  # after the stop: never opened
        sparse(ws / big, size, head)
        workspaces.append(ws)
        context = "".join(block(rel, contents) for rel, contents in before.items())
        user = "Task:\n\n\nFiles in the workspace (verbatim contents):\n" + context
        expected.append(f"ok {list(before)} {user!r}")
    assert build_under_a_memory_limit(*workspaces) == expected


@pytest.mark.skipif(os.geteuid() == 0 and shutil.which("setpriv") is None, reason="root needs setpriv")
def test_unreadable_files_still_fail_the_prompt(tmp_path):
    # Reading less of a file, or reading it through its name on disk, changes no failure: a file up
    # to the one that stops the budget that cannot be opened fails the call with its shown path.
    huge = tmp_path / "huge"
    make_tree(huge, {"a.rs": "a"})
    sparse(huge / "big.py", 3 << 30)
    (huge / "big.py").chmod(0)
    odd = tmp_path / "odd"
    odd.mkdir()
    raw = os.path.join(os.fsencode(odd), b"n\xffme.rs")
    with open(raw, "wb") as f:
        f.write(b"x")
    os.chmod(raw, 0)
    near = tmp_path / "near"  # read whole, as it fits what remains though its block does not
    make_tree(near, {"a.rs": "a" * 100})
    sparse(near / "big.py", 32000 - len(block("a.rs", "a" * 100)), b"\xff")
    argv = [sys.executable, "-c", HUGE_PROBE, str(huge), str(odd), str(near)]
    if os.geteuid() == 0:  # root opens every file unless it gives up the privilege to
        argv = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", *argv]
    run = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    denied = os_error(13)
    assert run.stdout.splitlines() == [
        f"error workspace error: read {huge}/big.py: {denied}",
        f"error workspace error: read {odd}/n\ufffdme.rs: {denied}",
        f"error workspace error: read {near}/big.py: stream did not contain valid UTF-8",
    ]


def test_links_loops_and_special_files(tmp_path):
    ws = tmp_path / "ws"
    outside = tmp_path / "outside"
    make_tree(outside, {"secret.py": "key"})
    make_tree(ws, {"real/x.py": "x", "main.rs": "m", "loop/a/f.rs": "f"})
    os.symlink(ws, ws / "root_link")
    os.symlink("../b", ws / "loop" / "a" / "to_b")
    os.makedirs(ws / "loop" / "b")
    os.symlink("../a", ws / "loop" / "b" / "to_a")
    os.symlink(outside, ws / "out")
    os.symlink(outside / "secret.py", ws / "leak.py")
    os.symlink("/", ws / "slash")
    os.symlink(ws / "nowhere", ws / "dangling.rs")
    os.symlink("main.rs", ws / "alias.rs")
    os.mkfifo(ws / "x.py")
    done = []
    t = threading.Thread(target=lambda: done.append(coder.scan_workspace_for_files(ws, "")), daemon=True)
    t.start()
    t.join(20)
    assert done, "the scan hung"
    # "loop/a" is entered first and lists f.rs; "loop/b" is reached through "to_b" and not again
    assert done[0] == ["alias.rs", "loop/a/f.rs", "main.rs", "real/x.py"]
    assert coder.build_prompt(ws, "").included_files == done[0]
    # a link to a directory inside is walked under its own path when met first
    ws2 = tmp_path / "ws2"
    make_tree(ws2, {"real/x.py": "x"})
    os.symlink("real", ws2 / "link")
    assert coder.scan_workspace_for_files(ws2, "") == ["link/x.py"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every directory")
def test_unreadable_directory(tmp_path):
    make_tree(tmp_path, {"a.rs": "", "locked/b.rs": ""})
    locked = tmp_path / "locked"
    locked.chmod(0)
    try:
        with pytest.raises(CoderError) as e:
            coder.scan_workspace_for_files(tmp_path, "")
        assert str(e.value) == f"workspace error: read_dir {locked}: {os_error(13)}"
    finally:
        locked.chmod(stat.S_IRWXU)


UNREADABLE_PROBE = """
import os, sys
from dorv_agent import _dorv_agent
coder = _dorv_agent.coder
ws = sys.argv[1]
for call, task in ((coder.scan_workspace_for_files, ""), (coder.build_prompt, "")):
    try:
        print("list", call(ws, task) if call is coder.scan_workspace_for_files else call(ws, task).included_files)
    except coder.CoderError as e:
        print("error", e)
open_ws = sys.argv[2]
print("list", coder.scan_workspace_for_files(open_ws, "secret"))
try:
    coder.build_prompt(open_ws, "secret")
except coder.CoderError as e:
    print("error", e)
"""


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root and setpriv")
def test_unreadable_entries_without_the_override_privilege(tmp_path):
    # Root reads every directory, so the probe runs without the two capabilities that allow it.
    make_tree(tmp_path / "ws", {"a.rs": "", "locked/b.rs": ""})
    locked = tmp_path / "ws" / "locked"
    locked.chmod(0)
    make_tree(tmp_path / "open", {"secret.rs": "s", "z.rs": "z"})
    (tmp_path / "open" / "secret.rs").chmod(0)
    os.symlink(tmp_path / "nowhere", tmp_path / "open" / "dangling.rs")
    os.mkfifo(tmp_path / "open" / "pipe.rs")
    run = subprocess.run(["setpriv", "--bounding-set=-dac_override,-dac_read_search", sys.executable, "-c",
                          UNREADABLE_PROBE, str(tmp_path / "ws"), str(tmp_path / "open")],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    denied = os_error(13)
    assert run.stdout.splitlines() == [
        f"error workspace error: read_dir {locked}: {denied}",
        f"error workspace error: read_dir {locked}: {denied}",
        "list ['secret.rs']",
        f"error workspace error: read {tmp_path / 'open' / 'secret.rs'}: {denied}",
    ]
