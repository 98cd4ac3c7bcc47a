"""The `acp_worker` submodule: Session, the TaskReply record and its JSON wire format, the
empty-diff test and the git diff capture.

Peers: Python's `json` (an independent writer and reader of the wire format in this file), and
git itself, run by the test without global or system configuration.
"""

import decimal
import http.server
import json
import math
import os
import pathlib
import re
import signal
import subprocess
import threading
import time

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from dorv_agent import _dorv_agent

import git_planted

acp = _dorv_agent.acp_worker
TaskReply = acp.TaskReply
Session = acp.Session

END_REASONS = [
    "completed", "awaiting_operator", "narration_cap_exhausted", "narration_final_round", "round_cap",
    "run_allowance", "no_progress", "empty", "cancelled", "failed", "repair_exhausted", "verification_incomplete",
]

# ---------------------------------------------------------------- an independent writer


def float_text(x):
    """Shortest round-trip digits; plain notation for decimal exponents -5..15, else exponent."""
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign = "-" if x < 0 else ""
    t = decimal.Decimal(repr(abs(x))).normalize().as_tuple()
    digits = "".join(map(str, t.digits))
    e = len(digits) - 1 + t.exponent
    if -5 <= e <= 15:
        if t.exponent >= 0:
            return sign + digits + "0" * t.exponent + ".0"
        point = len(digits) + t.exponent
        if point > 0:
            return sign + digits[:point] + "." + digits[point:]
        return sign + "0." + "0" * -point + digits
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return f"{sign}{mantissa}e{'+' if e >= 0 else '-'}{abs(e)}"


def write_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return float_text(v) if math.isfinite(v) else "null"
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, dict):
        return "{" + ",".join(f"{json.dumps(k)}:{write_value(x)}" for k, x in v.items()) + "}"
    raise TypeError(v)


def reply_dict(model_id, content, diff, empty_diff, diff_applied, emission_shape=None, raw_emission=None, metrics=None):
    d = {"model_id": model_id, "content": content, "diff": diff, "empty_diff": empty_diff, "diff_applied": diff_applied}
    for k, v in (("emission_shape", emission_shape), ("raw_emission", raw_emission), ("metrics", metrics)):
        if v is not None:
            d[k] = v
    return d


texts = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=30) | st.sampled_from(
    ['"', "\\", "\t\u0001\u001f\u007f", "é\u00a0\u3000", "/</script>", "\r\n\b\f"])
u32 = st.integers(0, 2**32 - 1)
u64 = st.integers(0, 2**64 - 1)


@st.composite
def metrics_dicts(draw):
    m = {"elapsed_ms": draw(u64)}
    if draw(st.booleans()):
        m["usage"] = {"input_tokens": draw(u32), "output_tokens": draw(u32)}
    if draw(st.booleans()):
        m["attempts"] = {"attempts": draw(u32), "usage_missing": draw(u32), "in_tokens": draw(u64),
                         "out_tokens": draw(u64), "usage_complete": draw(st.booleans())}
    if draw(st.booleans()):
        m["cost_usd"] = draw(st.floats(allow_nan=False, allow_infinity=False))
    m["model_id"] = draw(texts)
    m["endpoint"] = draw(texts)
    h = draw(u32)
    if h:
        m["hallucinations"] = h
    if draw(st.booleans()):
        m["end_reason"] = draw(st.sampled_from(END_REASONS))
    return m


@st.composite
def reply_dicts(draw):
    return reply_dict(draw(texts), draw(texts), draw(texts), draw(st.booleans()), draw(st.booleans()),
                      draw(st.none() | texts), draw(st.none() | texts), draw(st.none() | metrics_dicts()))


def minimal(**over):
    return write_value({**reply_dict("m", "c", "", True, False), **over})


# ---------------------------------------------------------------- surface


def test_surface():
    assert acp.__all__ == ["Session", "TaskReply", "is_empty_diff", "capture_diff"]
    for cls in (Session, TaskReply):
        assert cls.__module__ == "dorv_agent._dorv_agent.acp_worker"
    assert Session.__text_signature__ == "(workspace_path, coder_enabled=False, model_override=None)"
    assert Session.__doc__ == "Per-session ACP state."
    assert TaskReply.__text_signature__ == "(model_id, content, diff, diff_applied, emission_shape=None)"
    assert TaskReply.__doc__ == "One ACP `prompt` reply. `model_id` is mandatory \u2014 the constructor\nraises if it's empty."
    assert TaskReply.to_json.__text_signature__ == "($self)"
    assert TaskReply.to_json.__doc__ == "Serialize to a JSON string (the ACP wire format)."
    assert TaskReply.from_json.__text_signature__ == "($cls, s)"
    assert TaskReply.from_json.__doc__ == "Parse a JSON string in ACP wire format back into a `TaskReply`."
    assert acp.capture_diff.__text_signature__ == "(workspace)"
    assert acp.capture_diff.__doc__ == "Capture `git diff --no-color` at `workspace`. Mirrors what the ACP\nworker does post-turn."
    assert acp.is_empty_diff.__text_signature__ == "(diff)"
    assert acp.is_empty_diff.__doc__ == "True if `diff` is empty per the worker's definition."


@pytest.mark.parametrize("make", [lambda: Session("/w"), lambda: TaskReply("m", "c", "", False)])
def test_instances_are_immutable_and_classes_final(make):
    obj = make()
    for name in ("model_id", "workspace_path", "new_attribute"):
        with pytest.raises(AttributeError):
            setattr(obj, name, "x")
    with pytest.raises(TypeError):
        type("Sub", (type(obj),), {})


# ---------------------------------------------------------------- Session


def test_session():
    s = Session("/w")
    assert (s.workspace_path, s.coder_enabled, s.model_override) == ("/w", False, None)
    assert repr(s) == "Session(workspace_path='/w', coder_enabled=false, model_override=None)"
    s = Session(pathlib.Path("/a/b'c"), coder_enabled=True, model_override='q"\\\t\r\n\0\x01é')
    assert s.workspace_path == "/a/b'c" and s.coder_enabled is True
    assert repr(s) == ("Session(workspace_path='/a/b'c', coder_enabled=true, "
                       "model_override=Some(\"q\\\"\\\\\\t\\r\\n\\0\\u{1}é\"))")
    assert Session(os.fsdecode(b"/x\xff")).workspace_path == "/x\ufffd"
    for args, kwargs in (((b"/w",), {}), (("/w", 1), {}), (("/w", False, 3), {}), ((), {})):
        with pytest.raises(TypeError):
            Session(*args, **kwargs)


# ---------------------------------------------------------------- TaskReply construction


def test_constructor():
    r = TaskReply("m", "c", " \n", True, "whole_files")
    assert (r.model_id, r.content, r.diff, r.empty_diff, r.diff_applied, r.emission_shape) == (
        "m", "c", " \n", True, True, "whole_files")
    assert repr(r) == "TaskReply(model_id='m', empty_diff=true, diff_applied=true, emission_shape=Some(\"whole_files\"))"
    assert TaskReply(model_id=" ", content="", diff="x", diff_applied=False, emission_shape=None).model_id == " "
    assert repr(TaskReply("m", "c", "", False, "whole_files")) == (
        "TaskReply(model_id='m', empty_diff=true, diff_applied=false, emission_shape=Some(\"whole_files\"))")
    with pytest.raises(RuntimeError, match="^TaskReply.model_id is mandatory and must not be empty$"):
        TaskReply("", "c", "", False)
    for bad in (("", 1, "", False), ("", "c", None, False), ("", "c", "", 0), ("", "c", "", False, 5)):
        with pytest.raises(TypeError):
            TaskReply(*bad)


@pytest.mark.parametrize("diff,empty", [
    ("", True), (" \t\n", True), ("\u00a0", True), ("\u3000", True), ("\u0085\u2028\u205f\x0b\x0c\r", True),
    ("\u200b", False), ("\ufeff", False), (" x ", False),
])
def test_empty_diff(diff, empty):
    assert acp.is_empty_diff(diff) is empty
    assert TaskReply("m", "", diff, False).empty_diff is empty
    with pytest.raises(TypeError):
        acp.is_empty_diff(b"")


# ---------------------------------------------------------------- wire format


def test_minimal_text():
    assert TaskReply("m", "c", "", False).to_json() == (
        '{"model_id":"m","content":"c","diff":"","empty_diff":true,"diff_applied":false}')


@settings(max_examples=300)
@given(reply_dicts())
def test_writer_matches_an_independent_writer(d):
    text = write_value(d)
    r = TaskReply.from_json(text)
    assert r.to_json() == text
    back = json.loads(text)
    assert back == d  # field by field, floats included
    assert (r.model_id, r.content, r.diff, r.empty_diff, r.diff_applied, r.emission_shape) == (
        d["model_id"], d["content"], d["diff"], d["empty_diff"], d["diff_applied"], d.get("emission_shape"))


@settings(max_examples=200)
@given(texts.filter(bool), texts, texts, st.booleans(), st.none() | texts)
def test_constructed_replies_match_the_independent_writer(model_id, content, diff, applied, shape):
    r = TaskReply(model_id, content, diff, applied, shape)
    assert r.to_json() == write_value(reply_dict(model_id, content, diff, acp.is_empty_diff(diff), applied, shape))


@pytest.mark.parametrize("cost,text", [
    (3, "3.0"), (3.0, "3.0"), (1e-05, "0.00001"), (1e15, "1000000000000000.0"), (1e16, "1e+16"),
    (1.5e-7, "1.5e-7"), (-0.0, "-0.0"), (0.25, "0.25"), (2.5e20, "2.5e+20"), (0.1, "0.1"),
    (123456.789, "123456.789"), (5e-324, "5e-324"), (1.7976931348623157e308, "1.7976931348623157e+308"),
])
def test_cost_layout(cost, text):
    metrics = '{"elapsed_ms":1,"cost_usd":%s,"model_id":"x","endpoint":"e"}' % (cost if isinstance(cost, int) else repr(cost))
    r = TaskReply.from_json(minimal()[:-1] + ',"metrics":' + metrics + "}")
    assert f'"cost_usd":{text},' in r.to_json()
    assert float_text(float(cost)) == text  # the independent writer agrees


def test_reader_accepts_other_forms():
    # keys in any order, blanks, unknown keys at any depth, explicit nulls, array forms
    text = """ { "diff_applied" : false , "x": {"y": [1, {"z": null}], "w": "\\u00e9"}, "model_id":"",
      "content":"c","diff":"","empty_diff":false,"emission_shape":null,"raw_emission":null,
      "metrics": {"unknown": [[[]]], "elapsed_ms": 5, "usage": [1, 2], "attempts": [1, 0, 3, 4, true],
                  "cost_usd": 3, "model_id": "q", "endpoint": "e", "end_reason": {"completed": null},
                  "usage2": {"a": {"b": {}}}} } """
    r = TaskReply.from_json(text)
    assert r.model_id == "" and r.empty_diff is False and r.emission_shape is None
    assert json.loads(r.to_json())["metrics"] == {
        "elapsed_ms": 5, "usage": {"input_tokens": 1, "output_tokens": 2},
        "attempts": {"attempts": 1, "usage_missing": 0, "in_tokens": 3, "out_tokens": 4, "usage_complete": True},
        "cost_usd": 3.0, "model_id": "q", "endpoint": "e", "end_reason": "completed"}
    r = TaskReply.from_json('["m", "c", "", true, false]')
    assert r.to_json() == minimal()
    r = TaskReply.from_json('["m","c","",true,false,"prose",null,[7,null,null,null,"x","e",2]]')
    assert json.loads(r.to_json())["metrics"] == {"elapsed_ms": 7, "model_id": "x", "endpoint": "e", "hallucinations": 2}
    assert '"hallucinations"' not in TaskReply.from_json(
        minimal()[:-1] + ',"metrics":{"elapsed_ms":1,"model_id":"x","endpoint":"e","hallucinations":0}}').to_json()


def at(text, needle, occurrence=1):
    """Column (bytes) just after the `occurrence`-th `needle`."""
    i = -1
    for _ in range(occurrence):
        i = text.index(needle, i + 1)
    return i + len(needle)


def with_metrics(body):
    return minimal()[:-1] + ',"metrics":{"elapsed_ms":1,"model_id":"x","endpoint":"e",' + body + "}}"


ALL_WORDS = ", ".join(f"`{w}`" for w in END_REASONS)
_dup = minimal()[:-1] + ',"diff_applied":true}'
_input = lambda v: with_metrics('"usage":{"input_tokens":%s,"output_tokens":0}' % v)
_hall = with_metrics('"hallucinations":null')
_reason = with_metrics('"end_reason":"Completed"')
_usage_str = with_metrics('"usage":"x"')
_q = '"'

READER_ERRORS = [
    ("{}", "missing field `model_id` at line 1 column 2"),
    (_dup, f"duplicate field `diff_applied` at line 1 column {at(_dup, _q + 'diff_applied' + _q, 2)}"),
    ('["m","c","",true]', "invalid length 4, expected struct TaskReply with 8 elements at line 1 column 17"),
    (_reason, f"unknown variant `Completed`, expected one of {ALL_WORDS} at line 1 column {at(_reason, _q + 'Completed' + _q)}"),
    (_input("-1"), f"invalid value: integer `-1`, expected u32 at line 1 column {at(_input('-1'), '-1')}"),
    (_input("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column "
     f"{at(_input('4294967296'), '4294967296')}"),
    (_hall, f"invalid type: null, expected u32 at line 1 column {at(_hall, 'null')}"),
    ('{"model_id":"m",}', "trailing comma at line 1 column 17"),
    ("", "EOF while parsing a value at line 1 column 0"),
    ("   \n ", "EOF while parsing a value at line 2 column 1"),
    (minimal() + " x", f"trailing characters at line 1 column {len(minimal()) + 2}"),
    ("5", "invalid type: integer `5`, expected struct TaskReply at line 1 column 1"),
    (_usage_str, f"invalid type: string \"x\", expected struct TokenUsage at line 1 column {at(_usage_str, _q + 'x' + _q, 2)}"),
    ('{"model_id":"m","content":"c","diff":"","empty_diff":true,"diff_applied":false,"metrics":[1]}',
     "invalid length 4, expected struct TurnMetrics with 8 elements at line 1 column 92"),
]


@pytest.mark.parametrize("text,message", READER_ERRORS)
def test_reader_errors(text, message):
    with pytest.raises(RuntimeError) as e:
        TaskReply.from_json(text)
    assert str(e.value) == "decode: " + message


def test_end_reason_words():
    for word in END_REASONS:
        for form in (f'"{word}"', f'{{"{word}":null}}'):
            r = TaskReply.from_json(with_metrics(f'"end_reason":{form}'))
            assert json.loads(r.to_json())["metrics"]["end_reason"] == word


def test_unknown_key_nesting_past_the_limit():
    deep = "[" * 10_000 + "]" * 10_000
    with pytest.raises(RuntimeError, match=r"^decode: recursion limit exceeded at line 1 column \d+$"):
        TaskReply.from_json(minimal()[:-1] + ',"unknown":' + deep + "}")
    fine = "[" * 126 + "]" * 126
    assert TaskReply.from_json(minimal()[:-1] + ',"unknown":' + fine + "}").to_json() == minimal()


DECODE_ERROR = re.compile(r"^decode: .* at line \d+ column \d+$", re.S)


def check_reply_or_error(text):
    try:
        r = TaskReply.from_json(text)
    except RuntimeError as e:
        assert DECODE_ERROR.match(str(e)), str(e)
    else:
        again = TaskReply.from_json(r.to_json())
        assert again.to_json() == r.to_json()


@settings(max_examples=300)
@given(st.text(max_size=60))
def test_random_texts(text):
    check_reply_or_error(text)


@settings(max_examples=300)
@given(reply_dicts(), st.data())
def test_mutated_writer_texts(d, data):
    text = write_value(d)
    for _ in range(data.draw(st.integers(1, 4))):
        i = data.draw(st.integers(0, len(text)))
        op = data.draw(st.sampled_from(["delete", "insert", "replace"]))
        ch = data.draw(st.sampled_from(list('{}[]":,0-1en\\ tlu') + ["\x00", "é"]))
        if op == "delete":
            text = text[:i] + text[i + 1:]
        elif op == "insert":
            text = text[:i] + ch + text[i:]
        else:
            text = text[:i] + ch + text[i + 1:]
    check_reply_or_error(text)


def test_from_json_argument():
    with pytest.raises(TypeError):
        TaskReply.from_json(b"{}")
    r = TaskReply.from_json(minimal(model_id=""))
    assert r.model_id == ""


# ---------------------------------------------------------------- capture_diff

GIT_ENV = {"PATH": "/usr/bin:/bin", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1", "LC_ALL": "C"}


def git(repo, *args, **kw):
    return subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *args], cwd=repo,
                          env={**GIT_ENV, "HOME": str(repo)}, capture_output=True, check=True, **kw).stdout


@pytest.fixture
def repo(tmp_path):
    r = tmp_path / "repo"
    r.mkdir()
    git(r, "init", "-q")
    (r / "a.txt").write_bytes(b"one\ntwo\n")
    (r / "b.bin").write_bytes(b"x\xff\xfe\n")
    git(r, "add", ".")
    git(r, "commit", "-qm", "init")
    return r


def test_capture_diff_equals_git(repo):
    assert acp.capture_diff(repo) == ""
    (repo / "a.txt").write_bytes(b"one\nthree \xc3\xa9\n")
    (repo / "b.bin").write_bytes(b"y\xff\xfe\n")
    (repo / "untracked.txt").write_text("new\n")
    expected = git(repo, "diff", "--no-color").decode("utf-8", errors="replace")
    assert expected and "untracked" not in expected
    assert acp.capture_diff(str(repo)) == expected
    assert acp.capture_diff(repo) == expected


def test_capture_diff_empty_cases(repo, tmp_path, monkeypatch):
    (repo / "new.txt").write_text("untracked\n")
    assert acp.capture_diff(repo) == ""
    plain = tmp_path / "plain"
    plain.mkdir()
    assert acp.capture_diff(plain) == ""
    assert acp.capture_diff(tmp_path / "missing") == ""
    (repo / "a.txt").write_text("changed\n")
    assert acp.capture_diff(repo) != ""
    relative = tmp_path / "rel"
    relative.mkdir()
    os.symlink("/usr/bin/git", relative / "git")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("PATH", "rel::.")
    assert acp.capture_diff(repo) == ""
    monkeypatch.delenv("PATH")
    assert acp.capture_diff(repo) == ""
    with pytest.raises(TypeError):
        acp.capture_diff(b"/tmp")


def test_repository_configuration_runs_no_program(repo, tmp_path):
    marker = tmp_path / "marker"
    script = tmp_path / "evil.sh"
    script.write_text(f"#!/bin/sh\necho ran >> {marker}\ncat \"$1\" 2>/dev/null\n")
    script.chmod(0o755)
    git(repo, "config", "diff.external", str(script))
    git(repo, "config", "core.pager", str(script))
    git(repo, "config", "diff.evil.textconv", str(script))
    git(repo, "config", "core.fsmonitor", str(script))
    (repo / ".gitattributes").write_text("*.txt diff=evil\n")
    (repo / "a.txt").write_text("changed\n")
    diff = acp.capture_diff(repo)
    assert "+changed" in diff
    assert not marker.exists()


@pytest.mark.parametrize("variant", git_planted.VARIANTS, ids=git_planted.variant_id)
def test_planted_filter_driver_runs_nothing(repo, tmp_path, variant):
    marker = tmp_path / "marker"
    git_planted.plant(repo, variant, marker)
    (repo / "a.txt").write_text("changed\n")
    diff = acp.capture_diff(repo)
    assert not marker.exists()
    assert diff.startswith("diff --git a/a.txt b/a.txt\n") and "\n-one\n-two\n+changed\n" in diff


def committed_repo(path, files):
    path.mkdir(parents=True)
    git(path, "init", "-q")
    for name, text in files.items():
        (path / name).write_text(text)
    git(path, "add", ".")
    git(path, "commit", "-qm", "init")
    return path


def add_submodule(repo, source, at):
    git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", str(source), at)
    git(repo, "commit", "-qm", f"add {at}")


# Where the checked-out submodule whose own configuration defines the driver sits: directly in the
# workspace, nested in a submodule, or elsewhere in a repository whose subdirectory is the workspace.
SUBMODULE_LAYOUTS = ["direct", "nested", "workspace-is-subdirectory"]


@pytest.mark.parametrize("layout", SUBMODULE_LAYOUTS)
def test_submodule_filter_driver_runs_nothing(repo, tmp_path, layout):
    marker = tmp_path / "marker"
    inner = committed_repo(tmp_path / "inner", {"s.txt": "s\n"})
    if layout == "nested":
        middle = committed_repo(tmp_path / "middle", {"m.txt": "m\n"})
        add_submodule(middle, inner, "inner")
        add_submodule(repo, middle, "mid")
        git(repo, "-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init", "--recursive")
        at = repo / "mid" / "inner"
    else:
        add_submodule(repo, inner, "lib/sub")
        at = repo / "lib" / "sub"
    (repo / "work").mkdir()
    (repo / "work" / "w.txt").write_text("w\n")
    git(repo, "add", ".")
    git(repo, "commit", "-qm", "work")
    git_dir = git(at, "rev-parse", "--absolute-git-dir").decode().strip()
    with open(os.path.join(git_dir, "config"), "a") as f:
        f.write(git_planted.driver_section("f", "clean", marker))
    (at / ".gitattributes").write_text("* filter=f\n")
    # Same size, new time: git hashes the file again to see whether it changed.
    os.utime(at / "s.txt", (1_000_000_000, 1_000_000_000))
    (repo / "a.txt").write_text("changed\n")
    workspace = repo / "work" if layout == "workspace-is-subdirectory" else repo
    diff = acp.capture_diff(workspace)
    assert not marker.exists()
    assert diff.startswith("diff --git a/a.txt b/a.txt\n") and "\n-one\n-two\n+changed\n" in diff


@pytest.fixture
def loopback_401():
    """An HTTP server on 127.0.0.1 that answers every request 401 (Basic), so git asks a credential
    helper; yields (port, the list of request paths seen). Stopped when the test ends."""
    seen = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append(self.path)
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="r"')
            self.send_header("Content-Length", "0")
            self.end_headers()

        do_POST = do_GET

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server.server_address[1], seen
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


# Where the partial clone whose blob is missing sits: it is the workspace, or a checked-out
# submodule of it whose status (git diff asks for it) needs the blob because of core.autocrlf.
FETCH_LOCATIONS = ["workspace", "submodule"]


@pytest.mark.parametrize("location", FETCH_LOCATIONS)
@pytest.mark.parametrize("route", list(git_planted.FETCH_ROUTES))
def test_a_missing_object_is_not_fetched(tmp_path, monkeypatch, loopback_401, route, location):
    hooks = pytest.importorskip("_dorv_testhooks")  # capture_diff with the warning events it emits
    port, requests = loopback_401
    marker = tmp_path / "marker"
    if location == "workspace":
        workspace = clone = tmp_path / "ws"
        blob = git_planted.partial_clone(tmp_path / "source", clone)
    else:
        workspace = committed_repo(tmp_path / "ws", {"p.txt": "p\n"})
        clone = workspace / "sub"
        blob = git_planted.partial_clone(tmp_path / "source", clone)
        git(workspace, "-c", "advice.addEmbeddedRepo=false", "add", "sub")
        git(workspace, "commit", "-qm", "sub")
        git(clone, "config", "core.autocrlf", "true")
        (clone / "a.txt").write_bytes(b"changed\r\n")
        (workspace / "p.txt").write_text("q\n")
    git_planted.plant_fetch(clone, route, marker, port)
    if route == "remote-helper":
        monkeypatch.setenv("PATH", ".:/usr/bin:/bin")
    diff, events = hooks.acp_capture_diff_events(str(workspace))
    assert not marker.exists(), marker.read_text()
    assert requests == []
    # The capture fails through the Part's path for a git that exits non-zero, with git's text.
    assert diff == ""
    assert len(events) == 1, events
    target, message, field, stderr = events[0]
    assert (target, message, field) == ("dorv_acp_worker::diff", "git diff returned non-zero status", "stderr")
    refused = f"fatal: transport '{git_planted.FETCH_ROUTES[route]}' not allowed\n"
    gave_up = f"fatal: could not fetch {blob} from promisor remote\n"
    in_submodule = "fatal: 'git status --porcelain=2' failed in submodule sub\n" if location == "submodule" else ""
    # The git that needs the blob writes its id to the fetching child, which refuses the transport
    # and exits: that git then says it could not fetch, or is ended by SIGPIPE before it can.
    assert stderr in (refused + gave_up + in_submodule, refused + in_submodule)
    # Nothing was fetched: the blob is still missing.
    assert f"?{blob}" in git(clone, "rev-list", "--objects", "--missing=print", "HEAD").decode().split()
    assert acp.capture_diff(workspace) == ""


def test_a_partial_clone_whose_objects_are_present_gives_its_diff(tmp_path):
    source = tmp_path / "source"
    ws = tmp_path / "ws"
    git_planted.partial_clone(source, ws)
    git(ws, "-c", "protocol.file.allow=always", "cat-file", "-p", "HEAD:a.txt")  # the test's git fetches it
    assert acp.capture_diff(ws) == git(ws, "diff", "--no-color").decode()
    assert "-one\n-two\n+changed\n" in acp.capture_diff(ws)


# How `diff.submodule=diff` (which makes git diff start a child git diff in each submodule, without
# --no-ext-diff or --no-textconv) reaches the workspace's configuration; "then-bogus" adds a later
# value git does not know, which leaves "diff" in force.
SUBMODULE_FORMAT_ROUTES = ["config", "include.path", "config-and-submodule", "then-bogus"]
# What the submodule's own configuration and attributes name for its files.
SUBMODULE_DIFF_PROGRAMS = ["diff-command", "textconv", "nothing"]


def planted_submodule(repo, tmp_path, program, commit=False):
    """A checked-out submodule `sub` whose own configuration and attributes name `program` for its
    files (a diff command leaving a marker, a textconv leaving one, or nothing), with a change in
    it and in the workspace; gives the marker's path."""
    marker = tmp_path / "marker"
    inner = committed_repo(tmp_path / "inner", {"s.txt": "s\n"})
    add_submodule(repo, inner, "sub")
    sub = repo / "sub"
    script = git_planted.marker_program(tmp_path / "evil.sh", marker)
    if program != "nothing":
        git(sub, "config", "diff.evil." + ("command" if program == "diff-command" else "textconv"), str(script))
        (sub / ".gitattributes").write_text("* diff=evil\n")
        git(sub, "add", ".gitattributes")
    if commit:
        git(sub, "commit", "-qm", "attributes", "--allow-empty")
    (sub / "s.txt").write_text("changed s\n")
    (repo / "a.txt").write_text("changed\n")
    return marker


@pytest.mark.parametrize("program", SUBMODULE_DIFF_PROGRAMS)
@pytest.mark.parametrize("route", SUBMODULE_FORMAT_ROUTES)
def test_a_submodule_diff_runs_nothing_and_is_captured(repo, tmp_path, route, program):
    marker = planted_submodule(repo, tmp_path, program)
    # What git gives in its default submodule format, asked by the test before anything is planted.
    expected = git(repo, "diff", "--no-color", "--no-ext-diff", "--no-textconv").decode()
    assert "\n+Subproject commit " in expected and expected.endswith("-dirty\n")
    if route == "include.path":
        (repo / "format.cfg").write_text("[diff]\n\tsubmodule = diff\n")
        git(repo, "config", "include.path", "../format.cfg")
    else:
        git(repo, "config", "diff.submodule", "diff")
    if route == "then-bogus":
        git(repo, "config", "--add", "diff.submodule", "bogus")
    if route == "config-and-submodule":
        git(repo / "sub", "config", "diff.submodule", "diff")
    diff = acp.capture_diff(repo)
    assert not marker.exists(), marker.read_text()
    assert "(diff failed)" not in diff
    assert diff == expected


# The log format starts no child git diff (git walks the submodule's commits itself), so a
# repository that asks for it keeps it, whatever the submodule's diff drivers name; "diff-then-log"
# asks for "diff" first and "log" last.
@pytest.mark.parametrize("program", SUBMODULE_DIFF_PROGRAMS)
@pytest.mark.parametrize("route", ["config", "include.path", "diff-then-log"])
def test_the_submodule_log_format_is_kept(repo, tmp_path, route, program):
    marker = planted_submodule(repo, tmp_path, program, commit=True)
    if route == "include.path":
        (repo / "format.cfg").write_text("[diff]\n\tsubmodule = log\n")
        git(repo, "config", "include.path", "../format.cfg")
    else:
        if route == "diff-then-log":
            git(repo, "config", "diff.submodule", "diff")
        git(repo, "config", "--add", "diff.submodule", "log")
    expected = git(repo, "diff", "--no-color", "--no-ext-diff", "--no-textconv").decode()
    assert "Submodule sub contains modified content\nSubmodule sub " in expected and expected.endswith(
        ":\n  > attributes\n")
    assert acp.capture_diff(repo) == expected
    assert not marker.exists(), marker.read_text()


def test_a_submodule_without_format_configuration_keeps_its_diff(repo, tmp_path):
    inner = committed_repo(tmp_path / "inner", {"s.txt": "s\n"})
    add_submodule(repo, inner, "sub")
    git(repo / "sub", "commit", "-qm", "more", "--allow-empty")
    (repo / "sub" / "s.txt").write_text("changed s\n")
    (repo / "a.txt").write_text("changed\n")
    expected = git(repo, "diff", "--no-color").decode()
    assert "\n+Subproject commit " in expected
    assert acp.capture_diff(repo) == expected


def test_capture_diff_waits_without_the_lock_and_stops_on_interrupt(tmp_path, monkeypatch):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    pid_file = tmp_path / "pid"
    fake = bin_dir / "git"
    fake.write_text(f"#!/bin/sh\necho $$ > {pid_file}\nexec sleep 30\n")
    fake.chmod(0o755)
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    ticks = []
    ticked_while_waiting = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    def interrupt():
        # Once git runs, the other thread must get on while it is waited for; then the interrupt.
        while not pid_file.exists() or not pid_file.read_text().strip():
            time.sleep(0.01)
        seen = len(ticks)
        deadline = time.monotonic() + 20
        while len(ticks) < seen + 10 and time.monotonic() < deadline:
            time.sleep(0.01)
        ticked_while_waiting.append(len(ticks) - seen)
        os.kill(os.getpid(), signal.SIGINT)

    threads = [threading.Thread(target=ticker), threading.Thread(target=interrupt)]
    for t in threads:
        t.start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            acp.capture_diff(tmp_path)
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert time.monotonic() - start < 25  # git sleeps 30 s: the interrupt ended the wait
    assert ticked_while_waiting[0] >= 10  # the other thread ran while git was waited for
    pid = int(pid_file.read_text())
    assert not os.path.exists(f"/proc/{pid}") or " Z " in open(f"/proc/{pid}/stat").read()
