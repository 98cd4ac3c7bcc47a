"""One agent turn, driven the way a host drives it, in a throw-away folder.

The host resolves its configuration, builds the coding prompt, records every request before it
sends it and every reply as it comes, runs the search the model may ask for as a journaled tool
batch, applies the files the model emits, captures the diff and scores it. Then it restores the
journal in a fresh session and replays the requests it sent.

    python3 examples/agent_turn.py

talks to a small stand-in model that the script serves on 127.0.0.1. To talk to a real
OpenAI-compatible server instead (llama.cpp, vLLM, ...), name its protocol, its URL and, if the
server needs one, the model:

    DORV_EXAMPLE_ENDPOINT="openai http://127.0.0.1:8080 my-model" python3 examples/agent_turn.py
"""
import asyncio
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from dorv_agent._dorv_agent import acp_worker, coder, core, harness, inference, tools
from dorv_agent._dorv_agent import eval as evaluation

TASK = 'greet() in greet.py must return "Hello, <name>!": a comma after Hello and an exclamation mark at the end.'
GREET = 'def greet(name):\n    return "Hello " + name\n\n\nif __name__ == "__main__":\n    print(greet("world"))\n'
# The inference clients return a reply's text only: the host says how a tool call is written in
# that text, and parses it.
SEARCH_RULE = ("Before you answer you may search the workspace once: reply with the single line "
               "SEARCH: <regular expression>, and the matching lines come back to you.")
REPLY_SHOWN = 400  # characters of a reply that emitted no file
EVALUATORS = {"diff_nonempty": evaluation.DiffNonemptyEvaluator, "diff_applies": evaluation.DiffAppliesEvaluator}


def say(label, text=""):
    print(f"{label:<12}{text}".rstrip())


def stand_in_model():
    """An OpenAI-compatible chat server playing the model: it asks for a search, and once the
    conversation holds its answer, emits the fixed file whole. Returns its URL and the list of
    request bodies it receives."""
    received = []

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            received.append(self.rfile.read(int(self.headers["Content-Length"])))
            messages = json.loads(received[-1])["messages"]
            text = "SEARCH: def greet"
            if any(m["role"] == "assistant" for m in messages):
                text = "FILE: greet.py\n" + GREET.replace('"Hello " + name', 'f"Hello, {name}!"') + "END-FILE\n"
            events = [{"delta": {"role": "assistant", "content": text}}, {"delta": {}, "finish_reason": "stop"}]
            body = b"".join(b"data: %s\n\n" % json.dumps({"id": "1", "model": "stand-in", "choices": [
                dict(e, index=0)]}).encode() for e in events) + b"data: [DONE]\n\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_port}", received


def make_case(case_dir):
    """An evaluation case: its workspace fixture (greet.py) is also the baseline of the diff."""
    (case_dir / "workspace").mkdir(parents=True)
    (case_dir / "workspace" / "greet.py").write_text(GREET)
    (case_dir / "case.toml").write_text(
        f'name = "greet"\ndescription = "Punctuate the greeting"\nlanguage = "python"\nprompt = {json.dumps(TASK)}\n'
        'evaluators = ["diff_nonempty", "diff_applies"]\n[mock_response]\ncontent = ""\n')
    return evaluation.TestCase.load_dir(case_dir)


def git(root, *args, check=True, stdin=b""):
    """git in the workspace. It takes the temporary home for its home and reads no system
    configuration: none of the user's hooks, ignores or signing apply. Paths are taken literally."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_") and k != "XDG_CONFIG_HOME"}
    env.update(HOME=str(root.parent), GIT_CONFIG_NOSYSTEM="1", GIT_LITERAL_PATHSPECS="1")
    subprocess.run(["git", "-c", "user.name=example", "-c", "user.email=example@localhost", *args], cwd=root,
                   env=env, check=check, capture_output=not check, input=stdin)


def make_workspace(fixture, root):
    """A small git repository: the fixture's files, committed."""
    shutil.copytree(fixture, root)
    for args in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "greet"]):
        git(root, *args)


def resolve_config(home, workspace, endpoint, model):
    """The configuration, resolved as a host does but from a temporary home: nothing of this
    machine's own configuration is read or written."""
    config_file = home / ".dorv" / "config.toml"
    config_file.parent.mkdir(parents=True)
    config_file.write_text(f'[[backends]]\nname = "example"\nkind = "openai"\nendpoint = {json.dumps(endpoint)}\n'
                           f'model = {json.dumps(model)}\ntiers = ["FAST"]\n')
    for name in ("DORV_CONFIG_DIR", "DORV_PROVIDER"):
        os.environ.pop(name, None)
    os.environ.update(HOME=str(home), DORV_CONFIG=str(config_file))
    os.chdir(workspace)  # a project's own layer is looked for from here up to the home
    return core.Config.resolve()


def chat_request(messages):
    """The conversation as the inference client sends it: role and text only."""
    request = inference.ChatRequest().with_max_tokens(512)
    for m in messages:
        getattr(request, m["role"])(m["content"])
    return request


async def main(tmp):
    home = tmp / "home"
    case = make_case(tmp / "case")
    workspace = home / "project"
    make_workspace(case.workspace_fixture(), workspace)
    words = os.environ.get("DORV_EXAMPLE_ENDPOINT", "").split() or ["openai"]  # unset, empty or blank alike
    protocol, url, model = (words + ["", ""])[:3]
    if protocol != "openai":
        sys.exit(f"DORV_EXAMPLE_ENDPOINT: this example speaks the openai protocol, not {protocol!r}")
    received = None
    if not url:
        url, received = stand_in_model()
    backend = resolve_config(home, workspace, url, model or "example").backends[0]
    say("workspace", f"{workspace} (a git repository, greet.py committed)")
    say("backend", f"{backend.name}: {backend.endpoint}, model {backend.model!r}, from {home}/.dorv/config.toml")
    client = inference.LocalVllmBackend(backend.endpoint, backend.model)

    store = tmp / "store"
    session = harness.Session(json.dumps({"authority": "local-session"}), str(store))
    prompt = coder.build_prompt(workspace, TASK)
    say("prompt", f"{len(prompt.system) + len(prompt.user)} characters, files {prompt.included_files}")
    messages = [{"role": "system", "content": prompt.system + "\n" + SEARCH_RULE},
                {"role": "user", "content": prompt.user}]
    # The transcript holds what the host records as it: the task first (a recorded request adds
    # nothing to it), so that a restored transcript holds the task too.
    session.record_messages(json.dumps(messages))
    template = json.dumps({"max_tokens": 512, "model": backend.model, "stream": True,
                           "stream_options": {"include_usage": True}})
    sent = {}
    for step in (1, 2):
        # The request is recorded before dispatch; the receipt holds its exact bytes.
        receipt = json.loads(session.record_rendered_request(template, "openai", json.dumps(messages)))
        sent[receipt["id"]] = receipt["bytes"].encode()
        say(f"request {step}", f"recorded ({len(sent[receipt['id']])} bytes), sent")
        try:
            answer = await client.complete(chat_request(messages))
        except RuntimeError as e:  # the server failed, or could not be reached
            sys.exit(f"the model at {backend.endpoint} gave no reply: {e}")
        reply = session.record_reply(receipt["id"], answer.content.encode())
        say(f"reply {step}", json.dumps(answer.content[:64]) + (" ..." if len(answer.content) > 64 else ""))
        search = re.fullmatch(r"\s*SEARCH:\s*(.+?)\s*", answer.content) if step == 1 else None
        if not search:
            break
        # A tool batch: the normalised call, committed with the messages that end in the
        # assistant message carrying it; then the call's start, its return and its delivery.
        arguments = {"pattern": search.group(1)}
        call = {"id": "call-1", "function": {"name": "search", "arguments": arguments}}
        assistant = {"role": "assistant", "content": answer.content, "tool_calls": [
            {"id": "call-1", "type": "function", "function": {"name": "search", "arguments": json.dumps(arguments)}}]}
        (invocation,) = session.begin_tool_batch(reply, json.dumps([call]), json.dumps(messages + [assistant]))
        session.start_tool_call(invocation)
        try:
            hits = tools.search(arguments["pattern"], workspace)
            output = "".join(f"{os.path.relpath(h.path, workspace)}:{h.line_number}: {h.line}\n" for h in hits)
            session.record_tool_return(invocation, output.encode())
            found = f"{len(hits)} line(s)"
        except tools.ToolsError as e:  # e.g. a pattern that is no regular expression
            output, found = f"search failed: {e}", f"failed, {e}"
            session.record_tool_return(invocation, output.encode(), "failed")
        result = {"role": "tool", "tool_call_id": "call-1", "content": output}
        session.record_tool_delivery(invocation, json.dumps(result))
        say("tool batch", f"search {arguments['pattern']!r}: {found}, returned and delivered")
        # The client sends text only, so the model sees its search and the hits as text; the
        # next request is recorded as exactly that.
        messages += [{"role": "assistant", "content": answer.content}, {"role": "user", "content": output}]
    if step == 1:
        say("", "no search asked for")

    # The last reply: the model's message, then the host's verdict on it and the turn's outcome.
    session.record_model_message(reply, answer.content)
    emission = coder.normalize_emission(answer.content)
    files = emission.as_whole_files() or {}
    written, why = [], "no file emitted"
    try:
        # An emission's file comes without its final line feed.
        written = tools.apply_whole_files(workspace, {path: text + "\n" for path, text in files.items()})
    except tools.ToolsError as e:  # e.g. a path outside the workspace, or inside .git
        why = f"not applied: {e}"
    if written:
        say("emission", f"whole files {written}, applied")
        # A new file is not in git's index: marked as intended, the captured diff shows it (one
        # that the repository ignores stays out). The names go on git's standard input, however
        # many the model emitted.
        git(workspace, "add", "--intent-to-add", "--pathspec-from-file=-", "--pathspec-file-nul", check=False,
            stdin=b"".join(os.fsencode(path) + b"\0" for path in written))
        verdict, outcome = "answer", "deliver"
    else:
        say("emission", why)
        shown = answer.content[:REPLY_SHOWN] + (" ..." if len(answer.content) > REPLY_SHOWN else "")
        print("".join("    " + line + "\n" for line in shown.splitlines()), end="")
        verdict, outcome = "narration", "incomplete"
    session.record_verdict(reply, verdict)
    session.record_outcome(reply, outcome, f"Changed {', '.join(written)}." if written else "")
    say("verdict", f"{verdict}, outcome {outcome}")

    diff = acp_worker.capture_diff(workspace)
    task_reply = acp_worker.TaskReply(answer.model_id, answer.content, diff, bool(written), emission.kind)
    context = evaluation.EvalContext(case, workspace, case.workspace_fixture(), task_reply)
    scorecard = evaluation.Scorecard()
    scorecard.push(case.name, [EVALUATORS[name]().evaluate(context) for name in case.evaluators])

    # A fresh session restores the run from its head. Restoring appends a resume record: the
    # head to keep from then on is the restored session's.
    head, transcript = session.head(), session.restored_messages()
    del session  # releases the run's writer lock
    restored = harness.Session.restore(str(store), head, "local-session")
    same = all(restored.replay(request) == data for request, data in sent.items())
    say("restored", f"transcript of {len(json.loads(transcript))} message(s), unchanged: "
        f"{restored.restored_messages() == transcript}; pending replies: {len(restored.pending_replies())}")
    say("replayed", f"{len(sent)} request(s), byte for byte as recorded before dispatch: {same}")
    if received is not None:
        same = same and received == list(sent.values())
        say("", f"the stand-in model received exactly those bytes: {received == list(sent.values())}")
    say("journal", f"{sum(1 for p in store.iterdir() if p.suffix == '.cbor')} nodes in the store")
    say("head", f"{head} at the end of the turn")
    say("", f"{restored.head()} after the resume record")
    say("diff", "" if diff else "(none)")
    print("".join("    " + line + "\n" for line in diff.splitlines()), end="")
    say("scorecard")
    print("".join("    " + line + "\n" for line in scorecard.render_table().splitlines()), end="")
    return same


if __name__ == "__main__":
    start = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="dorv-example-") as folder:
        try:
            ok = asyncio.run(main(Path(folder)))
        finally:
            os.chdir(start)
    sys.exit(0 if ok else 1)
