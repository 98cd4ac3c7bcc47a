"""A NUL byte inside a path argument cuts no path: every path argument refuses it before anything is
opened or created, with the ValueError and the text "embedded null byte" that Python's `open()` gives
on every version. (The os functions gave that text too before 3.13; from 3.13 on they name
themselves: "stat: embedded null character in path".)"""

import os
import tempfile

import pytest

from dorv_agent import _dorv_agent as m

HEAD = "bafyreigdmqpykrgxyaxtlafqpqhzrb7qy2rh75nldvfd4tucqmwqqqqqqq"


class FsPath:
    def __init__(self, text):
        self.text = text

    def __fspath__(self):
        return self.text


def a_case():
    """A loaded evaluation case, written into a directory of its own."""
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "workspace"))
        with open(os.path.join(d, "case.toml"), "w") as f:
            f.write('name = "c"\ndescription = ""\nlanguage = "rust"\nprompt = ""\nevaluators = []\n'
                    '[mock_response]\ncontent = ""\n')
        return m.eval.TestCase.load_dir(d)


def calls(base):
    """(description, call) pairs; each names `base/real` followed by a NUL and more text."""
    cut = os.path.join(base, "real")
    bad = cut + "\0x"
    return [
        ("Session directory", lambda: m.harness.Session("{}", bad)),
        ("Session.restore", lambda: m.harness.Session.restore(bad, HEAD, "local-session")),
        ("Session.restore_with_config", lambda: m.harness.Session.restore_with_config(bad, HEAD, "{}")),
        ("tools.read", lambda: m.tools.read(bad)),
        ("tools.read os.PathLike", lambda: m.tools.read(FsPath(bad))),
        ("tools.edit", lambda: m.tools.edit(bad, "")),
        ("tools.search", lambda: m.tools.search("x", bad)),
        ("tools.apply_patch", lambda: m.tools.apply_patch("", bad)),
        ("tools.apply_whole_files", lambda: m.tools.apply_whole_files(bad, {"a.txt": "a"})),
        ("data.query", lambda: m.data.query(bad, "select 1")),
        ("data.summarize", lambda: m.data.summarize(bad, "t")),
        ("data.load_csv_to_sqlite csv", lambda: m.data.load_csv_to_sqlite(bad, os.path.join(base, "d.db"), "t")),
        ("data.load_csv_to_sqlite db", lambda: m.data.load_csv_to_sqlite(os.path.join(base, "c.csv"), bad, "t")),
        ("coder.build_prompt", lambda: m.coder.build_prompt(bad, "task")),
        ("coder.scan_workspace_for_files", lambda: m.coder.scan_workspace_for_files(bad, "task")),
        ("acp_worker.capture_diff", lambda: m.acp_worker.capture_diff(bad)),
        ("acp_worker.Session", lambda: m.acp_worker.Session(bad)),
        ("core.Config.load", lambda: m.core.Config.load(bad)),
        ("eval.TestCase.load_dir", lambda: m.eval.TestCase.load_dir(bad)),
        ("eval.TestCase.load_all", lambda: m.eval.TestCase.load_all(bad)),
        ("eval.RunnerConfig", lambda: m.eval.RunnerConfig(bad)),
        ("eval.EvalContext workspace", lambda: m.eval.EvalContext(a_case(), bad, base, reply())),
        ("eval.EvalContext baseline", lambda: m.eval.EvalContext(a_case(), base, bad, reply())),
    ]


def reply():
    return m.acp_worker.TaskReply("m", "", "", False)


@pytest.mark.parametrize("index", range(len(calls("/"))), ids=[d for d, _ in calls("/")])
def test_embedded_nul_is_refused_like_os(tmp_path, index):
    with pytest.raises(ValueError):
        os.stat(str(tmp_path) + "\0x")
    with pytest.raises(ValueError) as expected:
        open(str(tmp_path) + "\0x")
    (tmp_path / "c.csv").write_text("a\n1\n")
    before = sorted(p.name for p in tmp_path.iterdir())
    _, call = calls(str(tmp_path))[index]
    with pytest.raises(ValueError) as refused:
        call()
    assert type(refused.value) is ValueError
    assert str(refused.value) == str(expected.value) == "embedded null byte"
    assert sorted(p.name for p in tmp_path.iterdir()) == before
