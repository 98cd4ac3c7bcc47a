"""The host's own material: interventions, user and tool envelopes, retained tool output, the
declared transcript, and the adjudication and navigation exchanges. Expected nodes are computed
with the independent fixture writer and read back with dag-cbor."""
import gc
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


# ---------------------------------------------------------------------------------------------
# Journals written by the independent fixture writer


def _hand_built(tmp, variant):
    """A run with a user message, an intervention, retained output and a transcript; `variant`
    spoils one record. Commits the journal and returns its head and the expected restore error
    (None when it restores)."""
    w = fx.SessionWriter(fx.Store(tmp))
    error = _write(w, variant)
    w.commit()
    return fx.cid_text(w.head), error


def _write(w, variant):
    user = w.message({"role": "user", "content": "q"})["event"]
    w.intervention(b"note", [user])
    if variant == "relabelled intervention":
        w.append("intervention", event=w.event(b"obs", "tool"))
        return "frame integrity: journal record relabels the event operation"
    w.tool_output(" ", b"\x00out")
    if variant in ("unnamed output", "model output"):
        w.tool_output("" if variant == "unnamed output" else "n", b"x",
                      origin="model" if variant == "model output" else "tool")
        return "frame integrity: tool output lacks its name, origin, or invocation parent"
    if variant in ("output beside the reply", "output on the reply"):
        req, _ = w.request([], {"messages": []}, b'{"messages":[]}')
        reply = w.event(b"r", "model")
        w.append("reply", event=reply, request=req)
        w.tool_output("n", b"y", parents=[reply] if variant == "output on the reply" else [user])
        if variant == "output beside the reply":
            return "frame integrity: tool output lacks its name, origin, or invocation parent"
    tool = w.message({"type": "function_call_output", "call_id": "c", "output": "o"})["event"]
    odd = w.message({"role": 7, "type": "reasoning"})["event"]
    entries = [user, user, tool, odd]
    error = None
    if variant == "absent event":
        entries.append(fx.some_cid("never admitted"))
        error = "frame integrity: transcript event is absent"
    elif variant in ("array", "numeric role", "capital type", "empty object"):
        message = {"array": [{"role": "user"}], "numeric role": {"role": 1, "content": "x"},
                   "capital type": {"type": "Message"}, "empty object": {}}[variant]
        entries.append(w.message(message)["event"])
        error = "frame integrity: transcript message has no admitted role or item type"
    elif variant == "not json":
        bad = w.event(b"{not json", "operator")
        w.append("observation", event=bad)
        entries.append(bad)
        error = lambda text: text.startswith("frame integrity: ") and " at line 1 column " in text  # noqa: E731
    elif variant == "empty transcript":
        entries = []
    w.transcript(entries)
    return error


HAND_BUILT = ["valid", "empty transcript", "output on the reply", "relabelled intervention", "unnamed output",
              "model output", "output beside the reply", "absent event", "array", "numeric role", "capital type",
              "empty object", "not json"]


@pytest.mark.parametrize("variant", HAND_BUILT)
def test_hand_built_journals(tmp_path, variant):
    head, expected = _hand_built(tmp_path, variant)
    if expected is None:
        s = Session.restore(str(tmp_path), head, "local-session")
        messages = json.loads(s.restored_messages())
        if variant == "empty transcript":
            assert messages == [] and s.last_message() is None
        else:
            assert messages == [{"content": "q", "role": "user"}] * 2 + [
                {"call_id": "c", "output": "o", "type": "function_call_output"}, {"role": 7, "type": "reasoning"}]
        return
    with pytest.raises(ValueError) as e:
        Session.restore(str(tmp_path), head, "local-session")
    if callable(expected):
        assert expected(str(e.value)), str(e.value)
    else:
        assert str(e.value) == expected


# ---------------------------------------------------------------------------------------------
# Restore, a writer that lost its run, generated inputs


def test_round_trip_through_restore(tmp_path):
    s = Session("{}", str(tmp_path))
    s.record_messages('[{"role":"system","content":"rules"},{"role":"user","content":"q"}]')
    prompt = s.last_message()
    s.record_intervention("note", prompt)
    s.retain_tool_output("early", b"\x00")
    _, reply = adjudicated(s)
    s.retain_tool_output("log", b"bytes")
    q = s.record_adjudication_request(reply, "judge")
    s.record_adjudication_reply(q, "fine")
    s.record_navigation_failure(q, "timeout")
    envelope = s.record_host_envelope('{"tool_call_id":"c","role":"tool","content":"t"}', prompt)
    assert s.last_message() == envelope
    s.record_messages('[{"role":"system","content":"rules"},{"role":"user","content":"q"},'
                      '{"content":"t","role":"tool","tool_call_id":"c"},{"role":"user","content":"more"}]')
    # the envelope's event is recognised by its content
    assert head_record(s, tmp_path)["transcript"]["entries"][2] == fx.CID.decode(envelope)
    messages, pending, head = s.restored_messages(), s.pending_replies(), s.head()
    del s
    gc.collect()
    fx.verify_journal(tmp_path, head)
    t = Session.restore(str(tmp_path), head, "local-session")
    assert t.restored_messages() == messages and t.pending_replies() == pending == [reply]
    last = fx.cid_text(node(tmp_path, head)["payload"]["transcript"]["entries"][-1])
    assert t.last_message() == last
    t.record_adjudication_reply(q, "after restore")
    t.record_verdict(reply, "answer")
    head = t.head()
    del t
    gc.collect()
    assert Session.restore(str(tmp_path), head, "local-session").restored_messages() == messages


def test_a_writer_that_lost_its_run(tmp_path):
    """A head file rewritten under the session: the next append fails with the conflict, and from
    then on every recording method refuses while the accessors still answer."""
    s = Session("{}", str(tmp_path))
    s.record_messages('[{"role":"user","content":"q"}]')
    prompt = s.last_message()
    _, reply = adjudicated(s)
    q = s.record_adjudication_request(reply, "judge")
    other = Session("{}", str(tmp_path))
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    head = s.head()
    with pytest.raises(ValueError) as e:
        s.record_intervention("t", prompt)
    assert str(e.value) == (f"run writer conflict: run {s.run_id()} expected head {head}, current head "
                            f"{other.run_id()}; resume the current locator or create a new run explicitly")
    Path(s.checkpoint_path()).write_text(head + "\n")
    calls = [
        lambda: s.record_intervention("t", prompt),
        lambda: s.record_host_message("t", prompt),
        lambda: s.record_host_envelope('"t"', prompt),
        lambda: s.retain_tool_output("n", b"b"),
        lambda: s.record_messages('[{"role":"user","content":"q"}]'),
        lambda: s.record_adjudication_request(reply, "p"),
        lambda: s.record_adjudication_reply(q, "r"),
        lambda: s.record_adjudication_failure(q, "e"),
        lambda: s.record_navigation_reply(q, "r"),
        lambda: s.record_navigation_failure(q, "e"),
        lambda: s.restored_messages(),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == ABORTED
    assert s.head() == head and s.run_id() != head and json.loads(s.config())["authority"] == "local-session"
    assert s.checkpoint_path() and s.pending_replies() == [reply] and s.last_message() is not None


TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=5)
SMALL_JSON = st.recursive(
    st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | TEXT
    | st.floats(allow_nan=False, allow_infinity=False),
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(TEXT, inner, max_size=3), max_leaves=6)
MESSAGE = st.one_of(
    SMALL_JSON,
    st.fixed_dictionaries({"role": st.one_of(st.sampled_from(["user", "assistant", "tool", "system", ""]), SMALL_JSON),
                           "content": SMALL_JSON}),
    st.fixed_dictionaries({"type": st.one_of(st.sampled_from(["message", "reasoning", "function_call",
                                                              "function_call_output", "other"]), SMALL_JSON)},
                          optional={"call_id": TEXT, "output": TEXT, "role": SMALL_JSON}),
)
TRANSCRIPT_REFUSAL = "frame integrity: transcript message has no admitted role or item type"


def _admissible(message):
    return isinstance(message, dict) and (isinstance(message.get("role"), str) or message.get("type") in (
        "message", "reasoning", "function_call", "function_call_output"))


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(lists=st.lists(st.lists(MESSAGE, max_size=4), min_size=1, max_size=3))
def test_message_lists_are_recorded_or_refused(lists):
    s = Session()
    current = "[]"
    for messages in lists:
        head = s.head()
        if not all(map(_admissible, messages)):
            with pytest.raises(ValueError) as e:
                s.record_messages(json.dumps(messages))
            assert str(e.value) == TRANSCRIPT_REFUSAL
            assert s.head() == head
            continue
        s.record_messages(json.dumps(messages))
        current = "[" + ",".join(fx.compact_json(x) for x in messages) + "]"
        assert s.restored_messages() == current
    assert s.ensure_writer() is None and s.restored_messages() == current


@settings(max_examples=40, deadline=None)
@given(text=st.text(max_size=12) | st.builds(json.dumps, SMALL_JSON), message=SMALL_JSON)
def test_any_argument_text_gives_a_record_or_a_fixed_error(text, message):
    s = Session()
    s.record_messages('[{"role":"user","content":"q"}]')
    prompt = s.last_message()
    head = s.head()
    for call in (lambda: s.record_messages(text), lambda: s.record_host_envelope(text, prompt)):
        try:
            call()
        except ValueError as e:
            assert " at line " in str(e) or str(e) in (
                TRANSCRIPT_REFUSAL, "frame integrity: host envelope must be a user or tool message")
            assert s.head() == head
        head = s.head()
    role = fx.message_role(message)
    try:
        event = s.record_host_envelope(json.dumps(message), prompt)
    except ValueError as e:
        assert role not in ("user", "tool")
        assert str(e) == "frame integrity: host envelope must be a user or tool message"
    else:
        assert role in ("user", "tool") and s.last_message() == event
    assert s.ensure_writer() is None


def test_navigation_reply_derives_from_the_evidence_offered(tmp_path):
    s = Session("{}", str(tmp_path))
    s.record_messages('[{"role":"user","content":"a"},{"role":"user","content":"b"}]')
    a, b = (fx.cid_text(e) for e in head_record(s, tmp_path)["transcript"]["entries"])
    request = s.record_navigation_request(json.dumps({"candidates": [{"cid": b}, {"cid": a}]}), "which?")
    # the active root is the latest user message's
    want = expected_event(tmp_path, s, b'["a"]', "harness", "intervention", [a, b, request], [a, b], 1, under=b)
    s.record_navigation_reply(request, '["a"]')
    assert fx.cid_text(head_record(s, tmp_path)["intervention"]["event"]) == want
    # a request without evidence: the answer hangs on the request alone and derives from nothing
    bare = s.record_navigation_request('{"candidates":[]}', "anything?")
    want = expected_event(tmp_path, s, b'{"failure":"no model"}', "harness", "intervention", [bare], [], 1,
                          under=b)
    s.record_navigation_failure(bare, "no model")
    assert fx.cid_text(head_record(s, tmp_path)["intervention"]["event"]) == want


OPEN = "frame integrity: tool batch is incomplete; record delivery or interrupt_tool_batch before continuation"


def test_host_records_beside_an_open_tool_batch(tmp_path):
    s = Session("{}", str(tmp_path))
    r = json.loads(s.record_rendered_request('{"model":"m"}', "openai", '[{"role":"user","content":"go"}]'))
    reply = s.record_reply(r["id"], b"raw")
    call = {"function": {"arguments": {}, "name": "read"}, "id": "c1"}
    assistant = {"role": "assistant", "content": None, "tool_calls": [
        {"id": "c1", "type": "function", "function": {"name": "read", "arguments": "{}"}}]}
    [invocation] = s.begin_tool_batch(reply, json.dumps([call]), json.dumps([{"role": "user", "content": "go"},
                                                                             assistant]))
    head = s.head()
    # the batch is refused first, before the role is looked at
    for call_ in (lambda: s.record_host_envelope('{"role":"assistant","content":"x"}', reply),
                  lambda: s.record_host_message("x", reply),
                  lambda: s.record_messages('[{"role":"user","content":"go"}]'),
                  lambda: s.record_messages('[1]')):
        with pytest.raises(ValueError) as e:
            call_()
        assert str(e.value) == OPEN
        assert s.head() == head
    # interventions, retained output and exchanges do not wait for the batch
    s.record_intervention("while open", invocation)
    s.retain_tool_output("side", b"x")
    assert s.ensure_writer() is None
    # a transcript record appended by hand on top of the open batch is refused on restore
    head = s.head()
    del s
    gc.collect()
    store = fx.Store(tmp_path)
    writer = fx.JournalWriter(store)
    tip = writer.append(fx.journal_record("transcript", entries=[]), parents=[fx.CID.decode(head)])
    run = next((tmp_path / "heads").iterdir()).name
    store.write_head(fx.CID.decode(run), tip)
    with pytest.raises(ValueError) as e:
        Session.restore(str(tmp_path), fx.cid_text(tip), "local-session")
    assert str(e.value) == OPEN
