"""The example host script runs one whole agent turn: against its own stand-in model (a search,
then a whole-file emission), and against a server whose model only talks. Neither run reads the
configuration of the home or the folders it was started from, and both leave nothing behind."""
import json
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
    and in a project folder above the temporary folders the example makes."""
    broken = "this is [not toml\n"
    for path in (tmp_path / "home" / ".dorv" / "config.toml", tmp_path / ".dorv" / "config.toml",
                 tmp_path / "elsewhere.toml"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(broken)
    (tmp_path / "tmp").mkdir()
    yield tmp_path, {"HOME": str(tmp_path / "home"), "DORV_CONFIG": str(tmp_path / "elsewhere.toml"),
                     "DORV_CONFIG_DIR": str(tmp_path / "home" / ".dorv"), "TMPDIR": str(tmp_path / "tmp")}
    assert all(p.read_text() == broken for p in tmp_path.rglob("*.toml"))
    assert list((tmp_path / "tmp").iterdir()) == []


def run_example(tmp_path, env):
    p = subprocess.run([sys.executable, str(SCRIPT)], cwd=tmp_path, env=child_env(env), capture_output=True,
                       text=True, timeout=60)
    assert (p.returncode, p.stderr) == (0, "")
    return p.stdout.splitlines()


def test_the_turn_with_the_stand_in_model(hostile_machine):
    tmp_path, env = hostile_machine
    lines = run_example(tmp_path, env)
    for expected in [
        "reply 1     \"SEARCH: def greet\"",
        "tool batch  search 'def greet': 1 line(s), returned and delivered",
        "emission    whole files ['greet.py'], applied",
        "verdict     answer, outcome deliver",
        "restored    transcript of 5 message(s), unchanged: True; pending replies: 0",
        "replayed    2 request(s), byte for byte as recorded before dispatch: True",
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
    server = ThreadingHTTPServer(("127.0.0.1", 0), TalkingModel)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        env["DORV_EXAMPLE_ENDPOINT"] = f"openai http://127.0.0.1:{server.server_port} talker-1"
        lines = run_example(tmp_path, env)
    finally:
        server.shutdown()
        server.server_close()
    for expected in ["reply 1     \"Sure, greet() says hello.\"", "            no search asked for",
                     "emission    no file emitted", "verdict     narration, outcome incomplete",
                     "replayed    1 request(s), byte for byte as recorded before dispatch: True", "diff        (none)"]:
        assert expected in lines
    assert [b["model"] for b in TalkingModel.bodies] == ["talker-1"]


def test_an_unknown_protocol_is_refused(tmp_path):
    env = {"HOME": str(tmp_path), "TMPDIR": str(tmp_path), "DORV_EXAMPLE_ENDPOINT": "ollama http://127.0.0.1:9"}
    p = subprocess.run([sys.executable, str(SCRIPT)], cwd=tmp_path, env=child_env(env), capture_output=True,
                       text=True, timeout=60)
    assert (p.returncode, p.stdout, p.stderr) == (
        1, "", "DORV_EXAMPLE_ENDPOINT: this example speaks the openai protocol, not 'ollama'\n")
