"""The host's own material: interventions, user and tool envelopes, retained tool output, the
declared transcript, and the adjudication and navigation exchanges. Expected nodes are computed
with the independent fixture writer and read back with dag-cbor."""
import json
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import fixtures_records as fx
from dorv_agent import _dorv_agent as m

Session = m.harness.Session

ABORTED = "frame storage: session aborted after a failed journal append; restore a verified checkpoint"


def node(store_dir, cid_text):
    return fx.decode((Path(store_dir) / (cid_text + ".cbor")).read_bytes())


def material(store_dir, cid):
    return (Path(store_dir) / fx.cid_text(cid)).read_bytes()


def head_record(s, store_dir):
    return node(store_dir, s.head())["payload"]


def expected_event(store_dir, s, payload: bytes, origin, kind, parents=(), sources=(), depth=0, under=None):
    """The identifier of the event the next record admits, computed independently: the root is
    the active root (read from the node of `under`, else of a parent) and seq the journal's
    length."""
    seq = len(fx.verify_journal(store_dir, s.head()))
    root = node(store_dir, under or parents[0])["payload"]["root"]
    body = fx.event_body(root, origin, kind, fx.raw_cid(payload), seq, [fx.CID.decode(x) for x in sources], depth)
    return fx.cid_text(fx.dag_cid(fx.encode(fx.merkle_node(body, [fx.CID.decode(p) for p in parents]))))


def operator_message(s, text="q"):
    """A session whose transcript holds one user message; returns that message's event."""
    s.record_messages(json.dumps([{"role": "user", "content": text}]))
    return s.last_message()


def adjudicated(s, body='{"messages":"hi"}'):
    r = json.loads(s.record_request(body, "json"))
    return r, s.record_reply(r["id"], b"reply bytes")


def test_intervention(tmp_path):
    s = Session("{}", str(tmp_path))
    parent = operator_message(s)
    want = expected_event(tmp_path, s, b"note \xc3\xa9", "harness", "intervention", [parent], depth=1)
    event = s.record_intervention("note é", parent)
    assert event == want
    assert head_record(s, tmp_path) == {"intervention": {"event": fx.CID.decode(event)}}
    # it is neither the last message nor part of the transcript
    assert s.last_message() == parent
    assert json.loads(s.restored_messages()) == [{"content": "q", "role": "user"}]
    # an intervention on an intervention would be derived twice: the frame rules refuse it
    with pytest.raises(ValueError, match="^frame integrity: "):
        s.record_intervention("x", fx.cid_text(fx.some_cid("absent")))
    assert s.ensure_writer() is None
    fx.verify_journal(tmp_path, s.head())


@pytest.mark.parametrize("message, error", [
    ({"role": "assistant", "content": "x"}, "frame integrity: host envelope must be a user or tool message"),
    ({"role": "system", "content": "x"}, "frame integrity: host envelope must be a user or tool message"),
    ({"type": "function_call", "name": "f"}, "frame integrity: host envelope must be a user or tool message"),
    ({"type": "function_call_output", "call_id": "c", "output": "o"}, None),
    ({"role": "tool", "tool_call_id": "c", "content": "t"}, None),
    ({"content": "no role"}, None),
    ("a bare string", None),
    ([1, {"b": 2.5}], None),
])
def test_host_envelope(tmp_path, message, error):
    s = Session("{}", str(tmp_path))
    parent = operator_message(s)
    head = s.head()
    if error:
        with pytest.raises(ValueError) as e:
            s.record_host_envelope(json.dumps(message), parent)
        assert str(e.value) == error
        assert s.head() == head and s.ensure_writer() is None
        return
    text = fx.compact_json(message).encode()
    want = expected_event(tmp_path, s, text, "harness", "intervention", [parent], depth=1)
    # members in any order and with blanks: the payload is the compact form
    event = s.record_host_envelope(json.dumps(message, indent=1)[::1], parent)
    assert event == want
    assert material(tmp_path, node(tmp_path, event)["payload"]["payload"]) == text
    assert head_record(s, tmp_path) == {"intervention": {"event": fx.CID.decode(event)}}
    assert s.last_message() == event
    assert json.loads(s.restored_messages()) == [{"content": "q", "role": "user"}]


def test_host_message(tmp_path):
    s = Session("{}", str(tmp_path))
    parent = operator_message(s)
    empty = s.record_host_message("", parent)
    assert material(tmp_path, node(tmp_path, empty)["payload"]["payload"]) == b'{"content":"","role":"user"}'
    quoted = s.record_host_message('say "hi"\n', parent)
    assert material(tmp_path, node(tmp_path, quoted)["payload"]["payload"]) == \
        b'{"content":"say \\"hi\\"\\n","role":"user"}'
    # the same message as an envelope has the same payload
    again = s.record_host_envelope('{ "role" : "user", "content" : "" }', parent)
    assert node(tmp_path, again)["payload"]["payload"] == node(tmp_path, empty)["payload"]["payload"]
    assert s.last_message() == again


def test_retained_tool_output(tmp_path):
    s = Session("{}", str(tmp_path))
    head = s.head()
    with pytest.raises(ValueError) as e:
        s.retain_tool_output("", b"x")
    assert str(e.value) == "frame integrity: tool output requires a name"
    assert s.head() == head and s.ensure_writer() is None
    prompt = operator_message(s)
    # before any reply: no parents
    want = expected_event(tmp_path, s, b"out", "tool", "observation", under=prompt)
    first = s.retain_tool_output(" ", b"out")
    assert first == want
    assert head_record(s, tmp_path) == {"tool_output": {"event": fx.CID.decode(first), "name": " "}}
    # after a reply: parented on it, and the reply stays pending
    _, reply = adjudicated(s)
    want = expected_event(tmp_path, s, b"\xff\x00", "tool", "observation", [reply])
    assert s.retain_tool_output("log", b"\xff\x00") == want
    assert s.pending_replies() == [reply]
    with pytest.raises(TypeError, match="argument 'bytes': 'str' object is not an instance of 'bytes'"):
        s.retain_tool_output("log", "text")


def test_record_messages_declares_the_transcript(tmp_path):
    s = Session("{}", str(tmp_path))
    messages = [{"role": "user", "content": "same"}, {"role": "user", "content": "same"},
                {"content": "c", "role": "assistant", "z": [1, 1.5, None]},
                {"type": "function_call_output", "call_id": "c", "output": "o"},
                {"role": 7, "type": "reasoning"}]
    s.record_messages(json.dumps(messages, indent=2))
    record = head_record(s, tmp_path)["transcript"]
    assert len(record["entries"]) == 5 and len(set(map(bytes, record["entries"]))) == 5
    for e, message in zip(record["entries"], messages):
        assert material(tmp_path, node(tmp_path, fx.cid_text(e))["payload"]["payload"]) == \
            fx.compact_json(message).encode()
    restored = s.restored_messages()
    assert restored == "[" + ",".join(fx.compact_json(x) for x in messages) + "]"
    assert s.last_message() == fx.cid_text(record["entries"][-1])
    # the same list again binds the same events; a shorter one replaces the transcript
    s.record_messages(json.dumps(messages))
    assert head_record(s, tmp_path)["transcript"] == record
    s.record_messages("[]")
    assert head_record(s, tmp_path) == {"transcript": {"entries": []}}
    assert s.restored_messages() == "[]" and s.last_message() is None


@pytest.mark.parametrize("messages", [
    [{"role": "user", "content": "ok"}, {}],
    [[{"role": "user"}]],
    ["text"],
    [None],
    [{"role": None, "content": "x"}],
    [{"type": "Message"}],
    [{"role": 1}],
])
def test_record_messages_refuses_what_no_transcript_admits(messages):
    s = Session()
    head = s.head()
    with pytest.raises(ValueError) as e:
        s.record_messages(json.dumps(messages))
    assert str(e.value) == "frame integrity: transcript message has no admitted role or item type"
    assert s.head() == head and s.ensure_writer() is None


def test_adjudication_and_navigation_exchanges(tmp_path):
    s = Session("{}", str(tmp_path))
    _, reply = adjudicated(s)
    want = expected_event(tmp_path, s, b"judge this", "harness", "intervention", [reply], [reply], 1)
    q = s.record_adjudication_request(reply, "judge this")
    assert q == want
    assert head_record(s, tmp_path) == {"intervention": {"event": fx.CID.decode(q)}}
    assert s.pending_replies() == [reply]
    want = expected_event(tmp_path, s, b"fine", "harness", "intervention", [reply, q], [reply], 1)
    assert s.record_adjudication_reply(q, "fine") is None
    event = head_record(s, tmp_path)["intervention"]["event"]
    assert fx.cid_text(event) == want
    assert node(tmp_path, want)["parents"] == fx.cid_set([fx.CID.decode(reply), fx.CID.decode(q)])
    assert node(tmp_path, want)["payload"]["sources"] == [fx.CID.decode(reply)]
    # failures: the error as the one member of a compact object
    for error, text in [('a"b', b'{"failure":"a\\"b"}'), ("", b'{"failure":""}'), ("\x01é", b'{"failure":"\\u0001\xc3\xa9"}')]:
        want = expected_event(tmp_path, s, text, "harness", "intervention", [reply, q], [reply], 1)
        assert s.record_navigation_failure(q, error) is None
        assert fx.cid_text(head_record(s, tmp_path)["intervention"]["event"]) == want
    s.record_adjudication_failure(q, "late")
    s.record_navigation_reply(q, "again")
    assert s.pending_replies() == [reply]
    head = s.head()
    refusals = [
        (lambda: s.record_adjudication_reply(fx.cid_text(fx.some_cid("nothing")), "x"),
         "frame integrity: navigation reply has no recorded request"),
        (lambda: s.record_navigation_failure(reply, "x"), "frame integrity: navigation reply has no recorded request"),
        (lambda: s.record_adjudication_request(q, "x"), "frame integrity: adjudication requires an unadjudicated reply"),
        (lambda: s.record_adjudication_reply("not an identifier", "x"), None),
    ]
    s.record_verdict(reply, "answer")
    head = s.head()
    refusals.append((lambda: s.record_adjudication_request(reply, "x"),
                     "frame integrity: adjudication requires an unadjudicated reply"))
    for call, text in refusals:
        with pytest.raises(ValueError) as e:
            call()
        if text:
            assert str(e.value) == text
        assert s.head() == head
    # an intervention answers like a request: here a host intervention parented on the reply
    note = s.record_intervention("note", reply)
    s.record_navigation_reply(note, "r")
    assert node(tmp_path, fx.cid_text(head_record(s, tmp_path)["intervention"]["event"]))["parents"] == \
        [fx.CID.decode(note)]


def test_methods_on_an_aborted_session(tmp_path):
    s = Session("{}", str(tmp_path))
    parent = operator_message(s)
    _, reply = adjudicated(s)
    q = s.record_adjudication_request(reply, "judge")
    other = Session("{}", str(tmp_path))
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    with pytest.raises(ValueError, match="^run writer conflict: "):
        s.ensure_writer()
    Path(s.checkpoint_path()).write_text(s.head() + "\n")
    head, last = s.head(), s.last_message()
    calls = [
        lambda: s.record_intervention("t", parent),
        lambda: s.record_host_message("t", parent),
        lambda: s.record_host_envelope('{"role":"tool","content":"x"}', parent),
        lambda: s.retain_tool_output("n", b"b"),
        lambda: s.record_messages('[{"role":"user","content":"q"}]'),
        lambda: s.record_adjudication_request(reply, "p"),
        lambda: s.record_adjudication_reply(q, "r"),
        lambda: s.record_adjudication_failure(q, "e"),
        lambda: s.record_navigation_reply(q, "r"),
        lambda: s.record_navigation_failure(q, "e"),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == ABORTED
    assert s.head() == head and s.last_message() == last and s.pending_replies() == [reply]
