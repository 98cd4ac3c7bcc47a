"""The example host script runs one whole agent turn: against its own stand-in model (a search,
then a whole-file emission), against a server whose model only talks or asks for what cannot be
done, and it ends with a one-line message when the server gives no reply. No run reads the
configuration (dorv's or git's) of the home or the folders it was started from, and none leaves
anything behind."""
import contextlib
import json
import resource
import socket
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from config_env import child_env

SCRIPT = Path(__file__).resolve().parent.parent / "examples" / "agent_turn.py"


@pytest.fixture
def hostile_machine(tmp_path):
    """Configuration the example must not read: a broken one in the outer home, in DORV_CONFIG
    and in a project folder above the temporary folders the example makes; a git configuration
    whose hook leaves a marker, and a git ignore list that leaves every Python file out."""
    broken = "this is [not toml\n"
    for path in (tmp_path / "home" / ".dorv" / "config.toml", tmp_path / ".dorv" / "config.toml",
                 tmp_path / "elsewhere.toml"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(broken)
    hook = tmp_path / "hooks" / "pre-commit"
    hook.parent.mkdir()
    hook.write_text(f"#!/bin/sh\ntouch {tmp_path / 'hook-ran'}\n")
    hook.chmod(0o755)
    (tmp_path / "home" / ".gitconfig").write_text(f"[core]\n\thooksPath = {hook.parent}\n")
    (tmp_path / "xdg" / "git").mkdir(parents=True)
    (tmp_path / "xdg" / "git" / "ignore").write_text("*.py\n")
    (tmp_path / "tmp").mkdir()
    yield tmp_path, {"HOME": str(tmp_path / "home"), "DORV_CONFIG": str(tmp_path / "elsewhere.toml"),
                     "DORV_CONFIG_DIR": str(tmp_path / "home" / ".dorv"), "TMPDIR": str(tmp_path / "tmp"),
                     "XDG_CONFIG_HOME": str(tmp_path / "xdg")}
    assert all(p.read_text() == broken for p in tmp_path.rglob("*.toml"))
    assert list((tmp_path / "tmp").iterdir()) == []
    assert not (tmp_path / "hook-ran").exists()


def run_example(tmp_path, env, returncode=0, stack=None):
    """Runs the example; `stack` caps its stack, and so the length of the command lines it can run
    (a quarter of the stack, at least 128 KiB)."""
    limit = (lambda: resource.setrlimit(resource.RLIMIT_STACK, (stack, stack))) if stack else None
    p = subprocess.run([sys.executable, str(SCRIPT)], cwd=tmp_path, env=child_env(env), capture_output=True,
                       text=True, timeout=60, preexec_fn=limit)
    assert p.returncode == returncode
    if returncode == 0:
        assert p.stderr == ""
        return p.stdout.splitlines()
    return p.stdout.splitlines(), p.stderr


@contextlib.contextmanager
def model_server(answer):
    """An OpenAI-compatible server on 127.0.0.1 whose handler is `answer(handler, request_number)`;
    yields its URL."""
    count = []

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            self.rfile.read(int(self.headers["Content-Length"]))
            count.append(1)
            answer(self, len(count))

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_port}"
    finally:
        server.shutdown()
        server.server_close()


def send(handler, status, body):
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def replying(*texts):
    """A model whose n-th reply is the n-th text (the last one repeated)."""
    def answer(handler, n):
        send(handler, 200, json.dumps({"id": "1", "model": "m", "choices": [{"index": 0, "message": {
            "role": "assistant", "content": texts[min(n, len(texts)) - 1]}}]}).encode())
    return answer


def dropping(handler, n):
    handler.connection.shutdown(socket.SHUT_RDWR)


@pytest.mark.parametrize("endpoint", [None, "", " \t "])
def test_the_turn_with_the_stand_in_model(hostile_machine, endpoint):
    tmp_path, env = hostile_machine
    if endpoint is not None:  # empty or blank reads as unset
        env["DORV_EXAMPLE_ENDPOINT"] = endpoint
    lines = run_example(tmp_path, env)
    for expected in [
        "reply 1     \"SEARCH: def greet\"",
        "tool batch  search 'def greet': 1 line(s), returned and delivered",
        "emission    whole files ['greet.py'], applied",
        "verdict     answer, outcome deliver",
        "restored    transcript of 5 message(s), unchanged: True; pending replies: 0",
        "replayed    2 request(s), byte for byte as recorded before dispatch: True",
        "            the stand-in model received exactly those bytes: True",
        "    -    return \"Hello \" + name",
        "    +    return f\"Hello, {name}!\"",
        "    | greet | diff_nonempty | ok   |  1.00 | captured 217 bytes of diff                   |",
        "    | greet | diff_applies  | ok   |  1.00 | git apply --check accepted the captured diff |",
    ]:
        assert expected in lines
    # restoring appended a resume record: a new head
    i = next(i for i, line in enumerate(lines) if line.startswith("head "))
    assert lines[i + 1].endswith(" after the resume record") and lines[i].split()[1] != lines[i + 1].split()[0]


class TalkingModel(BaseHTTPRequestHandler):
    """A model that neither searches nor emits a file; it remembers the requests it got."""
    bodies = []

    def do_POST(self):
        TalkingModel.bodies.append(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
        body = json.dumps({"id": "1", "model": "talker", "choices": [
            {"index": 0, "message": {"role": "assistant", "content": "Sure, greet() says hello."}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_the_turn_with_a_model_that_only_talks(hostile_machine):
    tmp_path, env = hostile_machine
    TalkingModel.bodies.clear()
    server = ThreadingHTTPServer(("127.0.0.1", 0), TalkingModel)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai http://127.0.0.1:{server.server_port} talker-1"
        lines = run_example(tmp_path, env)
    finally:
        server.shutdown()
        server.server_close()
    for expected in ["reply 1     \"Sure, greet() says hello.\"", "            no search asked for",
                     "emission    no file emitted", "    Sure, greet() says hello.", "verdict     narration, outcome incomplete",
                     "replayed    1 request(s), byte for byte as recorded before dispatch: True", "diff        (none)"]:
        assert expected in lines
    assert [b["model"] for b in TalkingModel.bodies] == ["talker-1"]


def test_an_unknown_protocol_is_refused(tmp_path):
    env = {"HOME": str(tmp_path), "TMPDIR": str(tmp_path), "DORV_EXAMPLE_ENDPOINT": "ollama http://127.0.0.1:9"}
    p = subprocess.run([sys.executable, str(SCRIPT)], cwd=tmp_path, env=child_env(env), capture_output=True,
                       text=True, timeout=60)
    assert (p.returncode, p.stdout, p.stderr) == (
        1, "", "DORV_EXAMPLE_ENDPOINT: this example speaks the openai protocol, not 'ollama'\n")


@pytest.mark.parametrize("replies, expected", [
    (["SEARCH: ([unclosed", "Done."], ["tool batch  search '([unclosed': failed, invalid regex: missing ]: [unclosed, "
                                      "returned and delivered", "emission    no file emitted"]),
    (["FILE: ../escape.py\nx = 1\nEND-FILE\n"], [
        "emission    not applied: refusing to write '../escape.py': path escapes the workspace (absolute or `..` component)"]),
    (["FILE: .git/hooks/pre-commit\n#!/bin/sh\nEND-FILE\n"], [
        "emission    not applied: refusing to write '.git/hooks/pre-commit': path enters a `.git` directory"]),
    (["FILE: .dorv/config.toml\ndefault_tier_order = [\"REVIEW\"]\nEND-FILE\n"], [
        "emission    not applied: refusing to write '.dorv/config.toml': path enters a `.dorv` directory"]),
])
def test_a_model_writing_what_cannot_be_done(hostile_machine, replies, expected):
    tmp_path, env = hostile_machine
    with model_server(replying(*replies)) as url:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai {url}"
        lines = run_example(tmp_path, env)
    emission = [line for line in lines if line.startswith("emission")]
    assert emission == expected[-1:] and all(line in lines for line in expected)
    assert "verdict     narration, outcome incomplete" in lines and "diff        (none)" in lines
    assert not (tmp_path / "escape.py").exists()


def test_a_long_reply_without_a_file_is_shown_in_part(hostile_machine):
    tmp_path, env = hostile_machine
    reply = "I would change greet.py like this:\n" + "word " * 200
    with model_server(replying(reply)) as url:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai {url}"
        lines = run_example(tmp_path, env)
    i = lines.index("emission    no file emitted")
    assert lines[i + 1:i + 3] == ["    I would change greet.py like this:", "    " + (reply[35:400] + " ...")]
    assert lines[i + 3] == "verdict     narration, outcome incomplete"


def test_a_new_file_the_model_emits_is_in_the_captured_diff(hostile_machine):
    tmp_path, env = hostile_machine
    with model_server(replying("FILE: farewell.py\ndef farewell(name):\n    return 'Bye, ' + name\nEND-FILE\n")) as url:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai {url}"
        lines = run_example(tmp_path, env)
    assert "emission    whole files ['farewell.py'], applied" in lines
    i = lines.index("diff")
    assert lines[i + 1:i + 5] == ["    diff --git a/farewell.py b/farewell.py", "    new file mode 100644",
                                  lines[i + 3], "    --- /dev/null"]
    assert "    +    return 'Bye, ' + name" in lines
    assert any(line.startswith("    | greet | diff_applies  | ok ") for line in lines)


def test_more_new_files_than_one_command_line_holds_are_all_in_the_diff(hostile_machine):
    tmp_path, env = hostile_machine
    names = [f"f{k:04d}" + "x" * 236 for k in range(1200)]  # 290 KB of names, over the 256 KiB a line may hold
    with model_server(replying("".join(f"FILE: {n}\nx = {k}\nEND-FILE\n" for k, n in enumerate(names)))) as url:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai {url}"
        lines = run_example(tmp_path, env, stack=1 << 20)
    assert [line[len("    diff --git a/"):].split(" ")[0] for line in lines if line.startswith("    diff --git ")] == names
    assert any(line.startswith("    | greet | diff_applies  | ok ") for line in lines)


@pytest.mark.parametrize("answer, error", [
    (lambda handler, n: send(handler, 500, b"overloaded"), "complete: vLLM returned 500 Internal Server Error: overloaded"),
    (dropping, "complete: vLLM request failed: error sending request for url ({url}/v1/chat/completions): "
               "Empty reply from server"),
    (lambda handler, n: send(handler, 200, b"no reply"), "complete: OpenAI stream ended before [DONE]"),
])
def test_a_server_giving_no_reply_ends_the_example_with_a_message(hostile_machine, answer, error):
    tmp_path, env = hostile_machine
    with model_server(answer) as url:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai {url}"
        lines, stderr = run_example(tmp_path, env, returncode=1)
    assert lines[-1].startswith("request 1   recorded (") and lines[-1].endswith(" bytes), sent")
    assert stderr == f"the model at {url} gave no reply: {error.format(url=url)}\n"
