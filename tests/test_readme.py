"""The README's reference for hosts: its configuration and case files load as it says, and the
import it names works while the one it warns against fails."""
import builtins
import contextlib
import json
import os
import re
import subprocess
from pathlib import Path

import pytest

from config_env import RESOLVE, run

README = (Path(__file__).resolve().parent.parent / "README.md").read_text()


def blocks():
    """The indented code blocks of the host's reference, in order."""
    section = README[README.index("## A host's reference"):README.index("## Benchmarks")]
    return ["".join(line[4:] + "\n" for line in block.splitlines())
            for block in re.findall(r"(?:^    .*\n)+", section, re.M)]


def test_the_backend_table_resolves(tmp_path):
    (config, _) = blocks()
    home = tmp_path / "home"
    home.mkdir()
    (home / "mine.toml").write_text(config)
    p = run(RESOLVE, home, {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")})
    assert json.loads(p.stdout)["backends"][0] == ["local", "http://127.0.0.1:8080", "my-model", ["FAST"]]


def test_the_case_loads_and_its_pattern_matches_the_diff(tmp_path):
    from dorv_agent._dorv_agent import acp_worker
    from dorv_agent._dorv_agent import eval as evaluation
    (_, case_toml) = blocks()
    (tmp_path / "case" / "workspace").mkdir(parents=True)
    (tmp_path / "case" / "case.toml").write_text(case_toml)
    case = evaluation.TestCase.load_dir(tmp_path / "case")
    assert (case.name, case.evaluators) == ("greet", ["diff_nonempty", "diff_applies", "pattern_match"])
    diff = '-    return "Hello " + name\n+    return f"Hello, {name}!"\n'
    reply = acp_worker.TaskReply("m", "", diff, True, "whole_files")
    context = evaluation.EvalContext(case, tmp_path, tmp_path, reply)
    assert evaluation.PatternMatchEvaluator().evaluate(context).passed


def test_the_imports(tmp_path):
    p = run("from dorv_agent._dorv_agent import harness, inference, core, tools, coder, acp_worker, eval, data, mcp, "
            "frame", tmp_path, {})
    assert p.returncode == 0, p.stderr
    with pytest.raises(ImportError):
        exec("from dorv_agent import harness", {})


# The section's text with its line breaks as spaces.
SECTION = " ".join(README[README.index("## A host's reference"):README.index("## Benchmarks")].split())
BACKEND = '[[backends]]\nname = "{}"\nendpoint = "http://127.0.0.1:9"\nkind = "openai"\nmodel = "m"\ntiers = ["FAST"]\n'


def names(cwd, env):
    p = run(RESOLVE, cwd, env)
    out = json.loads(p.stdout)
    return out["error"] if "error" in out else [b[0] for b in out["backends"]]


def test_the_project_walk_stops_at_the_home_only_from_beneath_it(tmp_path):
    home, outside = tmp_path / "home", tmp_path / "elsewhere"
    (home / "work").mkdir(parents=True)
    outside.mkdir()
    (tmp_path / ".dorv").mkdir()
    (tmp_path / ".dorv" / "config.toml").write_text("this is [not toml\n")
    (home / "mine.toml").write_text(BACKEND.format("base"))
    env = {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")}
    assert names(outside, env).startswith("config error: TOML parse error")
    assert names(home / "work", env) == ["base"]
    assert "from a working directory outside the home it goes on up to `/`" in SECTION


def test_a_project_adds_backends_through_its_drop_ins_only(tmp_path):
    home = tmp_path / "home"
    project = home / "work" / ".dorv"
    (project / "backends").mkdir(parents=True)
    (home / "mine.toml").write_text(BACKEND.format("base"))
    (project / "config.toml").write_text(BACKEND.format("layer"))
    (project / "backends" / "drop.toml").write_text(BACKEND.format("drop").split("\n", 2)[2])
    assert names(home / "work", {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")}) == ["base", "drop"]
    assert "cannot set `backends`" in SECTION and "a project's backend drop-ins do add backends" in SECTION


def test_resolve_reads_no_backend_selector(tmp_path):
    (tmp_path / "two.toml").write_text(BACKEND.format("a") + BACKEND.format("b"))
    env = {"HOME": str(tmp_path), "DORV_CONFIG": str(tmp_path / "two.toml")}
    assert [names(tmp_path, {**env, **extra}) for extra in ({}, {"DORV_PROVIDER": "b"}, {"DORV_PROVIDER": "c"})] == [
        ["a", "b"]] * 3
    assert "DORV_PROVIDER" not in SECTION


def test_what_the_tools_confine(tmp_path):
    from dorv_agent._dorv_agent import tools
    root, outside = tmp_path / "root", tmp_path / "outside"
    root.mkdir()
    outside.mkdir()
    (outside / "secret.txt").write_text("needle\n")
    (root / "link").symlink_to(outside)
    assert [h.path for h in tools.search("needle", str(root))] == [f"{root}/link/secret.txt"]
    with pytest.raises(tools.ToolsError):
        tools.apply_whole_files(root, {"link/x.txt": "x\n"})
    (outside / "b.txt").write_text("one\n")
    tools.edit(str(outside / "any-name"), "--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-one\n+two\n")
    assert (outside / "b.txt").read_text() == "two\n"
    for name in (".dorv/config.toml", "sub/.git/config", "dir/", "dir/."):
        with pytest.raises(tools.ToolsError):
            tools.apply_whole_files(root, {name: "x\n"})
        with pytest.raises(tools.ToolsError):
            tools.edit(str(root / "any-name"), f"--- /dev/null\n+++ b/{name}\n@@ -0,0 +1 @@\n+x\n")
    assert sorted(p.name for p in root.iterdir()) == ["link"]
    assert "follows the symbolic links in it" in SECTION and "before it passes one to `read` or `edit`" in SECTION
    # edit's own path, the folder a `.git` file names, a final link
    (root / ".dorv").mkdir()
    (root / "store").mkdir()
    (root / ".git").write_text("gitdir: store\n")
    (root / "inner.md").write_text("one\n")
    (root / "notes.md").symlink_to("inner.md")
    add = "--- a/{0}\n+++ b/{0}\n@@ -0,0 +1 @@\n+x\n".format
    for call, args in ((tools.edit, (str(root / ".dorv" / "config.toml"), add("config.toml"))),
                       (tools.apply_whole_files, (root, {"store/config": "x\n"})),
                       (tools.apply_patch, (add("notes.md"), root))):
        with pytest.raises(tools.ToolsError):
            call(*args)
    assert [list((root / d).iterdir()) for d in (".dorv", "store")] == [[], []]
    assert (root / "notes.md").is_symlink() and (root / "inner.md").read_text() == "one\n"
    assert "`edit`'s own path" in SECTION and "a `.git` file at the root names" in SECTION
    assert "through a final symbolic link" in SECTION


# ---------------------------------------------------------------- what surprises a host

def quoted(after):
    """The first double-quoted text of the section after `after`."""
    return re.search(r'"([^"]*)"', SECTION[SECTION.index(after):]).group(1)


def load_case(tmp_path, patterns):
    from dorv_agent._dorv_agent import eval as evaluation
    (tmp_path / "case" / "workspace").mkdir(parents=True)
    (tmp_path / "case" / "case.toml").write_text(
        'name = "c"\ndescription = "d"\nlanguage = "python"\nprompt = "p"\nevaluators = ["pattern_match"]\n'
        f"expected_patterns = {json.dumps(patterns)}\n[mock_response]\ncontent = \"\"\n")
    return evaluation.TestCase.load_dir(tmp_path / "case")


def test_pattern_match_passes_on_any_pattern_and_scores_the_fraction(tmp_path):
    from dorv_agent._dorv_agent import acp_worker
    from dorv_agent._dorv_agent import eval as evaluation
    case = load_case(tmp_path, ["def greet", r"Hello, \{name\}!"])

    def result(diff):
        reply = acp_worker.TaskReply("m", "", diff, True, "whole_files")
        r = evaluation.PatternMatchEvaluator().evaluate(evaluation.EvalContext(case, tmp_path, tmp_path, reply))
        return r.passed, r.score

    deleted = '-def greet(name):\n-    return "Hello " + name\n'  # a removed line matches too
    assert result(deleted) == (True, 0.5)
    assert result('+def greet(name):\n+    return f"Hello, {name}!"\n') == (True, 1.0)
    assert result("+pass\n") == (False, 0.0)
    assert "passes when any one pattern matches" in SECTION and "removed lines included" in SECTION
    assert "a case that needs all its patterns checks `score == 1.0`" in SECTION


def test_pattern_match_searches_the_whole_diff_text(tmp_path):
    from dorv_agent._dorv_agent import acp_worker
    from dorv_agent._dorv_agent import eval as evaluation

    runs = iter(range(100))

    def result(patterns, diff):
        where = tmp_path / str(next(runs))  # a case folder of its own
        case = load_case(where, patterns)
        reply = acp_worker.TaskReply("m", "", diff, True, "whole_files")
        r = evaluation.PatternMatchEvaluator().evaluate(evaluation.EvalContext(case, where, where, reply))
        return r.passed, r.score

    diff = ' import os\n+def greet(name):\n+    return name\n'
    assert result(["(?m)^def greet"], diff) == (False, 0.0)  # the line keeps its mark
    assert result(["^\\+def greet"], diff) == (False, 0.0)  # `^` is the start of the diff
    assert result(["(?m)^\\+def greet"], diff) == (True, 1.0)
    assert result(["^ import os"], diff) == (True, 1.0)  # a context line is searched too
    assert result(["return name$"], diff) == (False, 0.0)
    assert result(["(?m)return name$"], diff) == (True, 1.0)
    assert result([], diff) == (True, 1.0)
    assert result([], "") == (True, 1.0)
    assert "whose lines keep their `+`, `-` or space mark: `^` and `$` match only at the text's ends unless " \
           "the pattern begins `(?m)`" in SECTION
    assert "A case without patterns passes it." in SECTION


BODY = json.dumps({"model": "m"})
MESSAGES = json.dumps([{"role": "user", "content": "hi"}])
CALL = {"id": "call-1", "function": {"name": "search", "arguments": {"pattern": "x"}}}
ASSISTANT = {"role": "assistant", "content": "x", "tool_calls": [
    {"id": "call-1", "type": "function", "function": {"name": "search", "arguments": '{"pattern": "x"}'}}]}


def a_reply(session):
    receipt = json.loads(session.record_rendered_request(BODY, "openai", MESSAGES))
    return session.record_reply(receipt["id"], b"x")


def live(session):
    """Whether the session still records."""
    try:
        session.record_rendered_request(BODY, "openai", MESSAGES)
    except ValueError as e:
        assert str(e) == quoted("every later call that records fails with")
        return False
    return True


def completed_tool_batch(session, reply):
    (invocation,) = session.begin_tool_batch(reply, json.dumps([CALL]), json.dumps(json.loads(MESSAGES) + [ASSISTANT]))
    session.start_tool_call(invocation)
    session.record_tool_return(invocation, b"out")
    session.record_tool_delivery(invocation, json.dumps({"role": "tool", "tool_call_id": "call-1", "content": "out"}))


def test_the_session_configuration_and_its_authority(tmp_path):
    from dorv_agent._dorv_agent import harness
    config = json.loads(harness.Session().config())
    assert len(config) == 14 and config["authority"] == "local-session"
    assert "shows all fourteen" in SECTION and 'The default `authority` is `"local-session"`' in SECTION
    assert json.loads(harness.Session('{"authority": "local-session"}').config()) == config
    with pytest.raises(ValueError, match="unknown field `bogus`"):
        harness.Session('{"bogus": 1}')
    with pytest.raises(TypeError):
        harness.Session({"authority": "local-session"})
    session = harness.Session('{"authority": "mine"}', str(tmp_path / "run"))
    head = session.head()
    del session
    with pytest.raises(ValueError) as refused:
        harness.Session.restore(str(tmp_path / "run"), head, "local-session")
    assert str(refused.value) == quoted("any other fails with")
    assert json.loads(harness.Session.restore(str(tmp_path / "run"), head, "mine").config())["authority"] == "mine"


def test_the_outcome_words_a_host_records():
    from dorv_agent._dorv_agent import harness
    sentence = SECTION[SECTION.index("`record_outcome` takes exactly one of"):]
    words = re.findall(r"`(\w+)`", sentence[:sentence.index(".")])[1:]
    assert words == ["continue", "await_operator", "deliver", "incomplete", "cancelled", "failed"]
    verdicts = {"await_operator": "question", "deliver": "answer"}
    for word in words:
        session = harness.Session()
        reply = a_reply(session)
        if word in verdicts:
            session.record_verdict(reply, verdicts[word])
        session.record_outcome(reply, word, "")
        assert live(session)
    for word in ("tool_dispatch", "Deliver"):  # refused before the append: the session stays live
        session = harness.Session()
        reply = a_reply(session)
        with pytest.raises(ValueError):
            session.record_outcome(reply, word, "")
        assert live(session)
    # tool_dispatch is the tool batch's: failed may follow it, await_operator once it is complete.
    for later, accepted in (("failed", True), ("await_operator", True), ("deliver", False)):
        session = harness.Session()
        reply = a_reply(session)
        completed_tool_batch(session, reply)
        if accepted:
            session.record_outcome(reply, later, "")
        else:
            with pytest.raises(ValueError, match="terminal control outcome"):
                session.record_outcome(reply, later, "")
        assert live(session) == accepted
    session = harness.Session()
    reply = a_reply(session)
    session.record_outcome(reply, "continue", "")
    session.record_outcome(reply, "failed", "")
    assert live(session)


def test_a_refused_record_aborts_the_session_and_restore_goes_on(tmp_path):
    from dorv_agent._dorv_agent import harness
    session = harness.Session(json.dumps({"authority": "local-session"}), str(tmp_path / "run"))
    reply = a_reply(session)
    session.record_model_message(reply, "x")
    head = session.head()
    with pytest.raises(ValueError, match="delivery requires an admitted answer verdict"):
        session.record_outcome(reply, "deliver", "done")
    assert not live(session)
    with pytest.raises(ValueError) as aborted:
        session.record_verdict(reply, "answer")
    assert str(aborted.value) == quoted("every later call that records fails with")
    assert session.head() == head  # the last durable head
    with pytest.raises(ValueError, match="already has a writer"):
        harness.Session.restore(str(tmp_path / "run"), head, "local-session")
    del session
    restored = harness.Session.restore(str(tmp_path / "run"), head, "local-session")
    restored.record_verdict(reply, "answer")
    restored.record_outcome(reply, "deliver", "done")
    assert "drop the `Session` (`del session`: it holds the run's writer lock), then `Session.restore(directory, " \
           "head, authority)`" in SECTION


def test_what_a_host_records_when_complete_fails():
    import asyncio
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    from dorv_agent._dorv_agent import harness, inference

    class Refusing(BaseHTTPRequestHandler):
        def do_POST(self):
            self.rfile.read(int(self.headers["Content-Length"]))
            self.send_response(400)
            self.send_header("Content-Length", "3")
            self.end_headers()
            self.wfile.write(b"bad")

        def log_message(self, *args):
            pass

    async def complete(url):
        return await inference.LocalVllmBackend(url, "m").complete(inference.ChatRequest().user("hi"))

    with ThreadingHTTPServer(("127.0.0.1", 0), Refusing) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with pytest.raises(RuntimeError, match="^complete: "):
                asyncio.run(complete(f"http://127.0.0.1:{server.server_port}"))
        finally:
            server.shutdown()
    session = harness.Session()
    earlier = a_reply(session)
    session.record_outcome(earlier, "continue", "")
    receipt = json.loads(session.record_rendered_request(BODY, "openai", MESSAGES))
    with pytest.raises(ValueError):
        session.record_failure(receipt["id"], "complete: failed")
    with pytest.raises(ValueError):
        session.record_outcome(receipt["id"], "failed", "")
    assert session.pending_replies() == []
    session.record_outcome(earlier, "failed", "")
    assert json.loads(session.record_rendered_request(BODY, "openai", MESSAGES))["id"] == receipt["id"]  # a retry
    assert '`record_outcome(earlier_reply, "failed", "")` records that the turn failed' in SECTION


def test_each_submodule_raises_what_the_section_names(tmp_path):
    from dorv_agent._dorv_agent import acp_worker, coder, core, data, frame, harness, inference, mcp, tools
    from dorv_agent._dorv_agent import eval as evaluation
    (tmp_path / "bad.toml").write_text("not [toml\n")
    for (name, call) in [
            ("ValueError", lambda: frame.root_id("nope")),
            ("ValueError", lambda: harness.Session("{")),
            ("core.DorvError", lambda: core.Config.load(str(tmp_path / "bad.toml"))),
            ("tools.ToolsError", lambda: tools.read(str(tmp_path / "missing"))),
            ("coder.CoderError", lambda: coder.build_prompt(tmp_path / "missing", "task")),
            ("data.DataError", lambda: data.query(str(tmp_path / "db.sqlite"), "select * from nothing")),
            ("RuntimeError", lambda: evaluation.TestCase.load_dir(tmp_path / "missing")),
            ("RuntimeError", lambda: evaluation.TestCase.load_all(tmp_path / "missing")),
            ("RuntimeError", lambda: acp_worker.TaskReply("", "", "", True, "whole_files")),
            ("TypeError", lambda: tools.read(1))]:
        with pytest.raises(Exception) as e:
            call()
        expected = {"core.DorvError": core.DorvError, "tools.ToolsError": tools.ToolsError,
                    "coder.CoderError": coder.CoderError, "data.DataError": data.DataError}.get(name)
        assert type(e.value) is (expected or getattr(builtins, name)), name
        assert f"`{name}`" in SECTION
    assert inference.DorvError is core.DorvError
    assert [f"{c.__module__}.{c.__qualname__}" for c in (core.DorvError, tools.ToolsError, coder.CoderError,
                                                         data.DataError)] == [
        "_dorv_agent.PyDorvError", "_dorv_agent.PyToolsError", "_dorv_agent.PyCoderError", "_dorv_agent.PyDataError"]
    assert "`_dorv_agent.PyDorvError`, `PyToolsError`, `PyCoderError` and `PyDataError`" in SECTION
    assert acp_worker.capture_diff(tmp_path / "missing") == ""
    server = mcp.McpServer()

    def handler(params):
        raise KeyError(params)

    server.register("fails", handler)
    with pytest.raises(KeyError):
        server.handle("fails", "{}")
    case = load_case(tmp_path, ["("])
    reply = acp_worker.TaskReply("m", "", "+x\n", True, "whole_files")
    assert not evaluation.PatternMatchEvaluator().evaluate(evaluation.EvalContext(case, tmp_path, tmp_path, reply)).passed


def test_an_emitted_file_comes_without_its_final_line_feed():
    from dorv_agent._dorv_agent import coder

    def files(text):
        return coder.normalize_emission(text).as_whole_files()

    assert files("FILE: a.py\nx = 1\nEND-FILE\n") == {"a.py": "x = 1"}
    assert files("FILE: a.py\nx = 1\n\n\nEND-FILE\n") == {"a.py": "x = 1"}  # the blank lines at the end go too
    assert files("FILE: a.py\n\nx = 1\n\ny = 2\nEND-FILE\n") == {"a.py": "\nx = 1\n\ny = 2"}
    assert files("FILE: a.py\r\nx = 1\r\ny = 2\r\n\r\nEND-FILE\r\n") == {"a.py": "x = 1\ny = 2"}
    assert files("FILE: a.py\nx = 1\ry = 2\nEND-FILE\n") == {"a.py": "x = 1\ry = 2"}
    assert ('comes without its final line feed, and without the blank lines before it; its lines end in "\\n" '
            "alone (a carriage return before a line feed is dropped)") in SECTION


def test_a_missing_named_file_is_passed_over_and_no_file_gives_the_built_in_backend(tmp_path):
    from dorv_agent._dorv_agent import core
    if os.path.exists("/etc/dorv/config.toml"):
        pytest.skip("this machine has a machine-wide configuration")
    p = run(RESOLVE, tmp_path, {"HOME": str(tmp_path), "DORV_CONFIG": str(tmp_path / "missing.toml")})
    assert p.returncode == 0 and p.stderr == b""
    assert json.loads(p.stdout)["backends"] == [
        ["ollama", "http://127.0.0.1:11434", "llama3.1:8b", ["FAST", "STANDARD", "COMPLEX", "REVIEW"]]]
    (tmp_path / "dorv.toml").write_text('default_tier_order = ["REVIEW"]\n')  # the next candidate is read
    p = run(RESOLVE, tmp_path, {"HOME": str(tmp_path), "DORV_CONFIG": str(tmp_path / "missing.toml")})
    assert json.loads(p.stdout)["tiers"] == ["REVIEW"] and p.stderr == b""
    assert "`ollama` at `http://127.0.0.1:11434` (or `$OLLAMA_HOST`), model `llama3.1:8b`" in SECTION
    assert "A `$DORV_CONFIG` that names no file is passed over without a notice" in SECTION
    (tmp_path / "mine.toml").write_text(BACKEND.format("local"))
    (backend,) = core.Config.load(str(tmp_path / "mine.toml")).backends
    assert not hasattr(backend, "kind") and not hasattr(core.BackendConfig, "kind")
    assert "`core.BackendConfig` exposes `name`, `endpoint`, `model` and `tiers` but not `kind`" in SECTION


def git(cwd, *args, env=None):
    subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@localhost", *args], cwd=cwd, check=True,
                   capture_output=True, env=env)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to hand a repository to another user")
def test_capture_diff_gives_nothing_for_a_repository_git_refuses(tmp_path, monkeypatch, capfd):
    from dorv_agent._dorv_agent import acp_worker
    repo, home = tmp_path / "repo", tmp_path / "home"
    repo.mkdir()
    home.mkdir()
    env = {"PATH": os.environ["PATH"], "HOME": str(home), "GIT_CONFIG_NOSYSTEM": "1"}
    git(repo, "init", "-q", env=env)
    (repo / "f").write_text("a\n")
    git(repo, "add", "f", env=env)
    git(repo, "commit", "-qm", "f", env=env)
    (repo / "f").write_text("b\n")
    monkeypatch.setenv("HOME", str(home))
    assert acp_worker.capture_diff(repo).startswith("diff --git a/f b/f\n")
    for path in [repo, *repo.rglob("*")]:
        os.lchown(path, 54321, 54321)
    # The user's own configuration trusts every repository: git itself then shows the diff.
    git(repo, "config", "--global", "--add", "safe.directory", "*", env=env)
    assert subprocess.run(["git", "diff"], cwd=repo, env=env, capture_output=True, check=True).stdout
    capfd.readouterr()
    assert acp_worker.capture_diff(repo) == ""
    assert capfd.readouterr() == ("", "")
    assert 'gives "" (raising nothing and printing nothing)' in SECTION
    assert "git runs without the user's global configuration" in SECTION


def test_every_awaitable_inference_method_is_named_as_one():
    from dorv_agent._dorv_agent import inference
    sentence = README[README.index("`complete`, `list_models`"):]
    named = set(re.findall(r"`(\w+)`", sentence[:sentence.index("return awaitables")]))
    classes = (inference.LocalVllmBackend, inference.LocalOllamaBackend, inference.BackendRegistry)
    documented = {name for cls in classes for name in dir(cls)
                  if "awaitable" in (getattr(cls, name).__doc__ or "").lower()}
    assert documented <= named - {"BackendRegistry"}
    assert {name for name in dir(inference.BackendRegistry) if not name.startswith("_")} <= named


# ---------------------------------------------------------------- at the edges

# The section's text with its line breaks as spaces.
EDGES = " ".join(README[README.index("## At the edges"):README.index("## A host's reference")].split())


def test_whole_file_writes_stop_at_the_first_refused_path(tmp_path):
    from dorv_agent._dorv_agent import tools
    root = tmp_path / "root"
    root.mkdir()
    assert tools.apply_whole_files(root, {"b.txt": "b\n", "a.txt": "a\n"}) == ["b.txt", "a.txt"]  # in order
    with pytest.raises(tools.ToolsError):
        tools.apply_whole_files(root, {"first.txt": "1\n", "../outside.txt": "x\n", "last.txt": "3\n"})
    assert sorted(p.name for p in root.iterdir()) == ["a.txt", "b.txt", "first.txt"]
    assert not (tmp_path / "outside.txt").exists()
    assert ("writes the files in the dictionary's order and stops at the first path it refuses (raising "
            "`tools.ToolsError`); the files written before it stay written") in EDGES


DROP_IN = BACKEND.split("\n", 1)[1]  # one backend's keys, at the top level
COMPLETION = json.dumps({"id": "1", "model": "m", "choices": [
    {"index": 0, "message": {"role": "assistant", "content": "ok"}}]}).encode()


def respond(handler, status, body=COMPLETION):
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def cut_stream(handler):
    """Headers and a first piece of the body, then the connection is cut."""
    import socket
    handler.send_response(200)
    handler.send_header("Content-Type", "text/event-stream")
    handler.send_header("Content-Length", "1000")
    handler.end_headers()
    handler.wfile.write(b"data: {")
    handler.wfile.flush()
    handler.connection.shutdown(socket.SHUT_RDWR)


@contextlib.contextmanager
def model_server(answer, port=0):
    """An OpenAI-compatible server on 127.0.0.1 whose handler is `answer(handler)`; yields its URL
    and the list of requests it received (each one a reply it generated)."""
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    received = []

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            received.append(self.rfile.read(int(self.headers["Content-Length"])))
            answer(self)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_port}", received
    finally:
        server.shutdown()
        server.server_close()


def complete(url):
    from dorv_agent._dorv_agent import inference
    return inference.LocalVllmBackend(url, "m").complete(inference.ChatRequest().user("hi"))


def outcome(url):
    import asyncio

    async def main():
        return await complete(url)
    try:
        return asyncio.run(main()).content
    except RuntimeError as e:
        return str(e)


@pytest.mark.parametrize("answer, sends, text", [
    (lambda h: respond(h, 500, b"busy"), 5, "complete: vLLM returned 500 Internal Server Error: busy"),
    (lambda h: respond(h, 503, b"busy"), 5, "complete: vLLM returned 503 Service Unavailable: busy"),
    (lambda h: respond(h, 408, b"slow"), 5, "complete: vLLM returned 408 Request Timeout: slow"),
    (lambda h: respond(h, 429, b"later"), 5, "complete: vLLM returned 429 Too Many Requests: later"),
    (cut_stream, 5, "complete: vLLM request failed reading response: "),
    (lambda h: respond(h, 400, b"bad"), 1, "complete: vLLM returned 400 Bad Request: bad"),
    (lambda h: respond(h, 200), 1, "ok"),
])
def test_a_request_is_sent_again_with_the_default_count(monkeypatch, answer, sends, text):
    monkeypatch.setenv("DORV_HTTP_BACKOFF_BASE_MS", "1")  # the count stays the default one
    monkeypatch.setenv("DORV_HTTP_BACKOFF_MAX_MS", "2")
    with model_server(answer) as (url, received):
        got = outcome(url)
    assert len(received) == sends, got  # the server generated the reply every time
    assert got.startswith(text), got
    assert ("A request is sent again after a cut stream, a refused connection or a 5xx status (and a 408 or "
            "429): up to 5 sends in all with the defaults, and a real server generates the reply each time") in EDGES


def test_a_refused_connection_is_tried_again(monkeypatch):
    import asyncio
    import socket
    import time
    monkeypatch.setenv("DORV_HTTP_BACKOFF_BASE_MS", "1000")
    monkeypatch.setenv("DORV_HTTP_JITTER", "off")
    with socket.socket() as s:  # a port nothing listens on, for now
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]

    async def main():
        start = time.monotonic()
        call = complete(f"http://127.0.0.1:{port}")  # refused at once
        await asyncio.sleep(0.3)
        with model_server(lambda h: respond(h, 200), port) as (_, received):
            reply = await call
        return reply.content, len(received), time.monotonic() - start

    content, sends, took = asyncio.run(main())
    assert (content, sends) == ("ok", 1) and took >= 1.0  # the second send, after the first wait


def test_the_retry_settings_are_read_when_a_backend_is_made(monkeypatch):
    import asyncio
    import time
    from dorv_agent._dorv_agent import inference
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "2")
    monkeypatch.setenv("DORV_HTTP_BACKOFF_BASE_MS", "200")
    monkeypatch.setenv("DORV_HTTP_BACKOFF_MAX_MS", "300")
    monkeypatch.setenv("DORV_HTTP_JITTER", "off")
    async def main(backend):
        return await asyncio.wait_for(backend.complete(inference.ChatRequest().user("hi")), 30)

    with model_server(lambda h: respond(h, 500, b"busy")) as (url, received):
        backend = inference.LocalVllmBackend(url, "m")
        monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")  # too late for that backend
        start = time.monotonic()
        with pytest.raises(RuntimeError):
            asyncio.run(main(backend))
        took = time.monotonic() - start
        assert len(received) == 3 and 0.5 <= took < 10  # waits of 200 ms and then 300 ms (the cap), no jitter
        assert outcome(url).startswith("complete: ") and len(received) == 4  # a backend made now: no retry
    for name in ("DORV_HTTP_MAX_RETRIES` (default 4)", "DORV_HTTP_BACKOFF_BASE_MS` (500)",
                 "DORV_HTTP_BACKOFF_MAX_MS` (8000)", "DORV_HTTP_JITTER` (`off` turns it off)",
                 "a backend reads them when it is made"):
        assert name in EDGES


@contextlib.contextmanager
def silent_server():
    """A listener on 127.0.0.1 that accepts connections and never answers; yields its URL and the
    list of connections accepted."""
    import socket
    import threading
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    accepted = []

    def accept():
        while True:
            try:
                accepted.append(listener.accept()[0])
            except OSError:
                return

    threading.Thread(target=accept, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{listener.getsockname()[1]}", accepted
    finally:
        listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        listener.close()
        for c in accepted:
            c.close()


def test_waiting_for_headers_has_a_window_per_send_and_the_host_sets_its_deadline(monkeypatch):
    import asyncio
    hooks = pytest.importorskip("_dorv_testhooks")
    with silent_server() as (url, accepted):
        async def main():
            return await asyncio.wait_for(complete(url), 1.5)

        with pytest.raises(asyncio.TimeoutError):  # the window is long: the host's own deadline ends the wait
            asyncio.run(main())
        assert len(accepted) == 1
    # With the window shortened, each send waits its own window, and a send that saw no headers
    # is sent again.
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "1")
    monkeypatch.setenv("DORV_HTTP_BACKOFF_BASE_MS", "1")
    hooks.inference_set_idle_window_ms(300)
    try:
        with silent_server() as (url, accepted):
            assert outcome(url) == "complete: local inference request failed: deadline elapsed"
            assert len(accepted) == 2
    finally:
        hooks.inference_set_idle_window_ms(0)
    assert ("Waiting for the response's headers has a 120 s window per send, so a host sets its own deadline "
            "with `asyncio.wait_for`") in EDGES


TASK = [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Fix greet()."}]
ANSWER = {"role": "assistant", "content": "done"}


def one_request(session, messages):
    receipt = json.loads(session.record_rendered_request(BODY, "openai", json.dumps(messages)))
    reply = session.record_reply(receipt["id"], b"done")
    session.record_model_message(reply, "done")
    return reply


def transcript(session):
    return json.loads(session.restored_messages())


def test_the_transcript_holds_what_the_host_records_as_it():
    from dorv_agent._dorv_agent import harness
    session = harness.Session()
    one_request(session, TASK)
    assert transcript(session) == [ANSWER]  # without record_messages: the model's reply only
    session = harness.Session()
    session.record_messages(json.dumps(TASK))
    json.loads(session.record_rendered_request(BODY, "openai", json.dumps(TASK + [ANSWER])))
    assert transcript(session) == TASK  # a recorded request adds nothing
    one_request(session, TASK)
    assert transcript(session) == TASK + [ANSWER]
    session.record_messages(json.dumps([TASK[1]]))
    assert transcript(session) == [TASK[1]]  # replaced, not appended to
    # A tool batch gives its messages; the tool results and model messages recorded since follow.
    session = harness.Session()
    session.record_messages(json.dumps(TASK))
    completed_tool_batch(session, a_reply(session))
    tool = {"role": "tool", "tool_call_id": "call-1", "content": "out"}
    assert transcript(session) == json.loads(MESSAGES) + [ASSISTANT, tool]
    one_request(session, json.loads(MESSAGES) + [ASSISTANT, tool])
    assert transcript(session) == json.loads(MESSAGES) + [ASSISTANT, tool, ANSWER]
    assert ("`restored_messages()` holds the messages that the last `record_messages` or `begin_tool_batch` gave, "
            "then the tool results and model messages recorded since; a recorded request adds nothing to it. "
            "`record_messages(messages_json)` replaces the transcript, it does not append: without it, a restored "
            "one-request turn holds only the model's reply.") in EDGES


def test_the_example_records_the_task_so_its_restored_transcript_holds_it(tmp_path):
    import sys
    from config_env import child_env
    example = Path(__file__).resolve().parent.parent / "examples" / "agent_turn.py"
    emission = "FILE: greet.py\ndef greet(name):\n    return f\"Hello, {name}!\"\nEND-FILE\n"
    body = json.dumps({"id": "1", "model": "m", "choices": [
        {"index": 0, "message": {"role": "assistant", "content": emission}}]}).encode()
    with model_server(lambda h: respond(h, 200, body)) as (url, received):
        p = subprocess.run([sys.executable, str(example)], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                           env=child_env({"HOME": str(tmp_path), "TMPDIR": str(tmp_path),
                                          "DORV_EXAMPLE_ENDPOINT": f"openai {url} m"}))
    assert p.returncode == 0, p.stderr
    assert len(received) == 1  # a one-request turn
    # The system message and the task, then the model's reply.
    assert "restored    transcript of 3 message(s), unchanged: True; pending replies: 0" in p.stdout.splitlines()
    assert "The example records the user's task before its first request, so its restored transcript holds the " \
           "task too." in EDGES


CRASHING = """
import json, os, sys
from dorv_agent._dorv_agent import harness
session = harness.Session('{"authority": "local-session"}', sys.argv[1])
receipt = json.loads(session.record_rendered_request(sys.argv[2], "openai", sys.argv[3]))
print(json.dumps({"checkpoint": session.checkpoint_path(), "head": session.head(), "request": receipt["id"],
                  "bytes": receipt["bytes"]}), flush=True)
os._exit(9)  # the request went out; the host dies before the reply
"""


def test_after_a_crash_the_head_is_in_the_checkpoint_file(tmp_path):
    from dorv_agent._dorv_agent import harness
    p = run(CRASHING, tmp_path, {}, args=[str(tmp_path / "run"), BODY, MESSAGES])
    assert p.returncode == 9, p.stderr
    crashed = json.loads(p.stdout)
    head = Path(crashed["checkpoint"]).read_text()
    assert head == crashed["head"] + "\n"
    restored = harness.Session.restore(str(tmp_path / "run"), head.strip(), "local-session")
    assert restored.replay(crashed["request"]) == crashed["bytes"].encode()  # the request is in the journal ...
    assert restored.pending_replies() == [] and transcript(restored) == []  # ... and nothing marks it unanswered
    assert ("After a crash** the run's head is in the file that `checkpoint_path()` names (the head and a line feed): "
            "restore from it. After a restore nothing marks a request whose reply never came") in EDGES


def test_the_awaitables_are_started_futures_not_coroutines():
    import asyncio
    from dorv_agent._dorv_agent import inference

    async def main(url, received):
        call = complete(url)
        assert isinstance(call, asyncio.Future) and not asyncio.iscoroutine(call)
        with pytest.raises(TypeError):
            asyncio.create_task(call)
        for _ in range(500):  # the request goes out before anything awaits it
            if received:
                break
            await asyncio.sleep(0.01)
        assert len(received) == 1
        assert asyncio.ensure_future(call) is call
        names = inference.BackendRegistry().names()
        with pytest.raises(TypeError):
            asyncio.create_task(names)
        return (await call).content, await names

    with model_server(lambda h: respond(h, 200)) as (url, received):
        assert asyncio.run(main(url, received)) == ("ok", [])
    assert ("return an asyncio `Future` whose call has already started, not a coroutine: `asyncio.create_task(...)` "
            "on it raises `TypeError`; await it, or use `asyncio.ensure_future`") in EDGES


def test_unknown_keys_are_ignored_and_a_drop_in_is_named_by_its_stem(tmp_path):
    home = tmp_path / "home"
    (home / ".dorv" / "backends").mkdir(parents=True)
    (home / "mine.toml").write_text('default_tier_ordr = ["REVIEW"]\n[nonsense]\nx = 1\n'
                                    + BACKEND.format("local").replace('model = "m"', 'modle = "typo"\nmodel = "m"'))
    (home / ".dorv" / "backends" / "stem.toml").write_text(DROP_IN.format("other"))
    (home / ".dorv" / "backends" / "table.toml").write_text(BACKEND.format("table"))
    p = run(RESOLVE, home, {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")})
    assert p.returncode == 0 and p.stderr == b""  # silent
    out = json.loads(p.stdout)
    assert out["tiers"] == ["FAST", "STANDARD", "COMPLEX", "REVIEW"]  # the misspelt key changed nothing
    assert [b[:3] for b in out["backends"]] == [["local", "http://127.0.0.1:9", "m"], ["stem", "http://127.0.0.1:9", "m"]]
    assert ("Unknown keys are ignored, so a typo is silent. A drop-in holds one backend's keys at its top level (a "
            "`[[backends]]` table in it is such an unknown key), and its backend is named by the file's stem (a `name` "
            "in it is ignored).") in EDGES


def test_a_dorv_toml_in_the_working_directory_takes_the_configuration_folders_place(tmp_path):
    home = tmp_path / "home"
    work = home / "work"
    work.mkdir(parents=True)
    (home / ".dorv").mkdir()
    (home / ".dorv" / "config.toml").write_text(BACKEND.format("mine"))
    (work / "dorv.toml").write_text('default_tier_order = ["REVIEW"]\n' + BACKEND.format("model-made"))
    env = {"HOME": str(home)}
    p = run(RESOLVE, work, env)
    assert p.returncode == 0, p.stderr
    out = json.loads(p.stdout)
    assert (out["tiers"], [b[:2] for b in out["backends"]]) == (["REVIEW"], [["ollama", "http://127.0.0.1:11434"]])
    (home / ".dorv" / "backends").mkdir()
    (home / ".dorv" / "backends" / "drop.toml").write_text(DROP_IN.format("drop"))
    assert names(work, env) == ["drop"]  # the folder's drop-ins still count
    assert names(work, {**env, "DORV_CONFIG": str(home / ".dorv" / "config.toml")}) == ["mine", "drop"]
    assert ("a `dorv.toml` that the model writes there becomes the base file in place of the configuration folder's "
            "own: untrusted, its operator-owned sections stripped, so the backends of the folder's `config.toml` are "
            "lost and the built-in default stands in for them (unless a drop-in adds one). Name the file in "
            "`DORV_CONFIG`") in EDGES
