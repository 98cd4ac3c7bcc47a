"""Provider requests, replies and their adjudication: request recording and replay, the four
renderers, projection by content, and the reply lifecycle as the verifier enforces it."""
import gc
import json

import pytest

import fixtures_records as fx
from dorv_agent import _dorv_agent as m

Session = m.harness.Session

ABORTED = "frame storage: session aborted after a failed journal append; restore a verified checkpoint"


def node(store_dir, cid_text):
    return fx.decode((store_dir / (cid_text + ".cbor")).read_bytes())


def material(store_dir, cid):
    return (store_dir / fx.cid_text(cid)).read_bytes()


def op_event(payload: bytes, seq: int, parents=()):
    """An operator observation's node and identifier, computed independently."""
    raw = fx.raw_cid(payload)
    root = fx.dag_cid(fx.encode(fx.root_event("operator_prompt", raw, seq)))
    body = fx.event_body(root, "operator", "observation", raw, seq)
    event = fx.merkle_node(body, parents)
    return fx.dag_cid(fx.encode(event)), raw


def test_recorded_request_receipt_and_independent_identifiers(tmp_path):
    s = Session("{}", str(tmp_path))
    receipt = s.record_request('{"model":"m","input":"hi"}', "responses")
    assert receipt.startswith('{"bytes":"{\\"input\\":[{\\"content\\":\\"hi\\",\\"role\\":\\"user\\"}],'
                              '\\"model\\":\\"m\\"}","id":"')
    r = json.loads(receipt)
    assert list(r) == ["bytes", "id", "projection"]
    assert s.replay(r["id"]) == r["bytes"].encode()
    template = b'{"input":[],"model":"m"}'
    assert material(tmp_path, fx.raw_cid(template)) == template
    message = b'{"content":"hi","role":"user"}'
    event, source = op_event(message, 1)
    projection = fx.projection(fx.raw_cid(template), [fx.entry(event, source, "user", fx.span(0, len(message)))],
                               field="input")
    projection_id = fx.dag_cid(fx.encode(projection))
    assert fx.cid_text(projection_id) == r["projection"]
    request = fx.request_record(projection_id, fx.raw_cid(r["bytes"].encode()), "responses")
    assert fx.cid_text(fx.dag_cid(fx.encode(request))) == r["id"]
    # the journal: observation, projection, request
    head = node(tmp_path, s.head())
    assert head["payload"] == {"request": {"request": fx.dag_cid(fx.encode(request))}}
    before = node(tmp_path, fx.cid_text(head["parents"][0]))
    assert before["payload"] == {"projection": {"projection": projection_id}}
    # the same body again: the message is matched, one template and one commitment
    again = json.loads(s.record_request('{"input":"hi", "model":"m"}', "responses"))
    assert again["bytes"] == r["bytes"] and again["projection"] == r["projection"] and again["id"] == r["id"]
    assert len(list(tmp_path.glob(fx.cid_text(fx.raw_cid(template))))) == 1


def compact(value):
    """The system's compact JSON: sorted keys, no blanks, non-ASCII kept, lower-case escapes."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize("text", [
    "hi",
    'quote " and backslash \\ and slash /',
    "controls \x00\x01\x1f\x7f \b\t\n\f\r",
    "non-ASCII é ☃ 𝄞 \u2028",
])
def test_request_receipt_is_compact_json(tmp_path, text):
    s = Session("{}", str(tmp_path))
    receipt = s.record_request(json.dumps({"model": "m", "messages": text}), "openai")
    r = json.loads(receipt)
    assert receipt == compact(r)
    assert list(r) == ["bytes", "id", "projection"]
    assert json.loads(r["bytes"])["messages"] == [{"content": text, "role": "user"}]
    assert s.replay(r["id"]) == r["bytes"].encode()


RENDERED = [
    # (format, body, messages, expected request bytes or refusal text)
    ("openai", {"model": "m"},
     [{"role": "system", "content": "A", "name": "n"}, {"role": "system", "content": "B"},
      {"role": "user", "content": "u"}],
     '{"messages":[{"content":"A\\n\\nB","name":"n","role":"system"},{"content":"u","role":"user"}],"model":"m"}'),
    ("openai", {}, [{"role": "user", "content": "u"}, {"role": "system", "content": "late"}],
     "invalid proposal: invalid OpenAI chat message order: system messages must precede conversation history"),
    ("anthropic", {}, [{"role": "user", "content": "u"}, {"role": "system", "content": "late"}],
     "invalid proposal: invalid Anthropic message order: system messages must precede conversation history"),
    ("responses", {"model": "m"}, [{"role": "user", "content": "u"}, {"role": "system", "content": "late"}],
     '{"input":[{"content":"u","role":"user"}],"instructions":"late","model":"m"}'),
    ("anthropic", {"system": "old"},
     [{"role": "user", "content": "a"}, {"role": "tool", "tool_call_id": "c1", "content": "r"},
      {"role": "user", "content": "b"}],
     '{"messages":[{"content":[{"text":"a","type":"text"},{"content":"r","tool_use_id":"c1","type":"tool_result"},'
     '{"text":"b","type":"text"}],"role":"user"}]}'),
    ("anthropic", {}, [{"role": "user", "content": "q"}, {"role": "assistant", "content": "x  \n"}],
     '{"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"},'
     '{"content":[{"text":"x","type":"text"}],"role":"assistant"}]}'),
    ("anthropic", {"system": "old"},
     [{"role": "system", "content": ""}, {"role": "system", "content": ""}, {"role": "user", "content": "q"}],
     '{"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}]}'),
    ("anthropic", {}, [{"role": "user", "content": [{"type": "text", "text": "q"}]}],
     "frame integrity: Anthropic source rendering requires canonical text messages; use the native request path "
     "for structured content"),
    ("openai", {}, [{"role": "system", "content": [1]}, {"role": "system", "content": "b"}],
     "invalid proposal: invalid OpenAI chat system message: content must be text before coalescing"),
    ("anthropic", {}, [{"role": "system", "content": None}],
     "invalid proposal: invalid Anthropic system message: content must be text before coalescing"),
]


@pytest.mark.parametrize("fmt, body, messages, expected", RENDERED)
def test_rendered_requests(tmp_path, fmt, body, messages, expected):
    s = Session("{}", str(tmp_path))
    if not expected.startswith("{"):
        with pytest.raises(ValueError) as e:
            s.record_rendered_request(json.dumps(body), fmt, json.dumps(messages))
        assert str(e.value) == expected
        with pytest.raises(fx.RenderRefused, match=expected.split(": ", 1)[1]):
            fx.rendered_request(body, fmt, messages)
        # refused before its projection record: the session stays live, the messages' own
        # observations stay appended
        assert "projection" not in node(tmp_path, s.head())["payload"]
        s.ensure_writer()
        s.record_request('{"messages":[]}', fmt)
        return
    r = json.loads(s.record_rendered_request(json.dumps(body), fmt, json.dumps(messages)))
    assert r["bytes"] == expected == fx.rendered_request(body, fmt, messages)
    assert s.replay(r["id"]) == expected.encode()


def test_provider_formats():
    s = Session()
    head = s.head()
    with pytest.raises(ValueError, match="^frame integrity: unsupported provider renderer$"):
        s.record_rendered_request("{}", "ollama", '[{"role":"user","content":"u"}]')
    assert s.head() == head
    s.record_request('{"messages":[]}', "ollama")
    t = Session()
    t.record_rendered_request("{}", "openai", "[]")
    head = t.head()
    with pytest.raises(ValueError, match="^frame access denied: provider format changed within the session$"):
        t.record_rendered_request("{}", "anthropic", "[]")
    assert t.head() == head
    t.record_request('{"messages":[]}', "composition-context-v1")
    with pytest.raises(ValueError, match="^frame integrity: unsupported provider renderer$"):
        t.record_rendered_request("{}", "composition-context-v1", "[]")
    t.record_rendered_request("{}", "openai", "[]")  # openai is still in force
    with pytest.raises(ValueError, match="^frame access denied: provider format changed"):
        t.record_request('{"input":[]}', "responses")


@pytest.mark.parametrize("body, fmt, error", [
    ("[]", "openai", "frame integrity: request must be an object"),
    ('{"messages":null}', "openai", "frame integrity: request has no message input"),
    ('{"messages":[]}', "responses", "frame integrity: request has no message input"),
    ('{"input":7}', "responses", "frame integrity: request has no message input"),
    ("{} x", "openai", "trailing characters at line 1 column 4"),
])
def test_request_body_refusals(body, fmt, error):
    s = Session()
    head = s.head()
    with pytest.raises(ValueError) as e:
        s.record_request(body, fmt)
    assert str(e.value) == error
    assert s.head() == head


@pytest.mark.parametrize("messages, error", [
    ("{}", "invalid type: map, expected a sequence at line 1 column 0"),
    ("", "EOF while parsing a value at line 1 column 0"),
    ("[1,]", "trailing comma at line 1 column 4"),
    ("[1] x", "trailing characters at line 1 column 5"),
    ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
])
def test_messages_argument_refusals(messages, error):
    s = Session()
    with pytest.raises(ValueError) as e:
        s.record_rendered_request("{}", "openai", messages)
    assert str(e.value) == error
    s.record_rendered_request("{}", "openai", "[" * 127 + "]" * 127)


def test_projection_by_content(tmp_path):
    s = Session("{}", str(tmp_path))
    first = '[{"role":"user","content":"a","x":[1,2]},{"role":"user","content":"a","x":[1,2]}]'
    s.record_request('{"messages":%s}' % first, "json")
    nodes = []
    h = s.head()
    for _ in range(4):
        n = node(tmp_path, h)
        nodes.append(n)
        h = fx.cid_text(n["parents"][0])
    # request, projection, second observation, first observation
    second, first_obs = nodes[2]["payload"]["observation"]["event"], nodes[3]["payload"]["observation"]["event"]
    ev2 = node(tmp_path, fx.cid_text(second))
    assert ev2["parents"] == [first_obs]
    head = s.head()
    # members reordered, other whitespace: two new nodes (projection, request) naming the same events
    s.record_request('{ "messages" : [ {"x":[1, 2],"content":"a","role":"user"} ,\n'
                     '{"content":"a", "x":[1,2], "role":"user"}]}', "json")
    projection = node(tmp_path, s.head())
    assert fx.cid_text(node(tmp_path, fx.cid_text(projection["parents"][0]))["parents"][0]) == head
    # both projections name the same two events, in the same order
    named = [node(tmp_path, fx.cid_text(record["payload"]["projection"]["projection"]))
             for record in (nodes[1], node(tmp_path, fx.cid_text(projection["parents"][0])))]
    assert [[e["event"] for e in p["entries"]] for p in named] == [[first_obs, second]] * 2
    # a new system message is a harness intervention of depth 1
    s.record_request('{"messages":[{"role":"system","content":"s"}]}', "json")
    h = node(tmp_path, s.head())
    h = node(tmp_path, fx.cid_text(h["parents"][0]))
    h = node(tmp_path, fx.cid_text(h["parents"][0]))
    event = node(tmp_path, fx.cid_text(h["payload"]["intervention"]["event"]))
    assert event["payload"]["origin"] == "harness" and event["payload"]["depth"] == 1
    assert event["payload"]["kind"] == "intervention"


def test_projection_keeps_the_events_before_a_refused_message(tmp_path):
    s = Session('{"max_record_bytes":2000}', str(tmp_path))
    messages = [{"role": "user", "content": "a"}, {"role": "user", "content": "b"}, {"role": "user", "content": "x" * 3000}]
    with pytest.raises(ValueError, match="^harness budget exhausted: record bytes exceed limit 2000$"):
        s.record_request(json.dumps({"messages": messages}), "json")
    # the first two messages stay admitted and journaled, the session stays live
    second = node(tmp_path, s.head())
    first = node(tmp_path, fx.cid_text(second["parents"][0]))
    assert "observation" in second["payload"] and "observation" in first["payload"]
    assert s.last_message() is None  # the working sequence keeps its previous value
    messages[2]["content"] = "c"
    r = json.loads(s.record_request(json.dumps({"messages": messages}), "json"))
    assert s.replay(r["id"]) == r["bytes"].encode()


def adjudicated(s, body='{"messages":"hi"}'):
    r = json.loads(s.record_request(body, "json"))
    return r, s.record_reply(r["id"], b"reply bytes")


def test_reply_lifecycle(tmp_path):
    s = Session("{}", str(tmp_path))
    r, reply = adjudicated(s)
    assert s.pending_replies() == [reply]
    text_event = s.record_model_message(reply, "the answer")
    assert s.pending_replies() == [reply]
    assert s.last_message() == text_event
    s.record_verdict(reply, "answer")
    assert s.pending_replies() == []
    s.record_outcome(reply, "deliver", "")
    assert s.pending_replies() == []
    assert json.loads(s.restored_messages())[-1] == {"content": "the answer", "role": "assistant"}
    outcome = node(tmp_path, s.head())["payload"]["outcome"]
    assert outcome["control"] == "deliver"
    assert material(tmp_path, node(tmp_path, fx.cid_text(outcome["event"]))["payload"]["payload"]) == \
        b'{"content":"","role":"assistant"}'
    # a new assistant message is a model observation parented on the current reply as well
    s.record_request('{"messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"new"}]}', "json")
    h = node(tmp_path, s.head())
    for _ in range(2):
        h = node(tmp_path, fx.cid_text(h["parents"][0]))
    event = node(tmp_path, fx.cid_text(h["payload"]["observation"]["event"]))
    assert event["payload"]["origin"] == "model"
    assert fx.CID.decode(reply) in event["parents"] and len(event["parents"]) == 2
    # a reply to a request without entries has no parents
    empty = json.loads(s.record_request('{"messages":[]}', "json"))
    bare = s.record_reply(empty["id"], b"")
    assert node(tmp_path, bare)["parents"] == []


def test_refusals_up_front_leave_the_session_live():
    s = Session()
    r, reply = adjudicated(s)
    s.record_model_message(reply, "t")
    cases = [
        (lambda: s.record_model_message(reply, "again"), "frame integrity: model text requires an unadjudicated reply"),
        (lambda: s.record_outcome(reply, "Deliver", ""),
         "frame integrity: unknown variant `Deliver`, expected one of `continue`, `tool_dispatch`, `await_operator`, "
         "`deliver`, `incomplete`, `cancelled`, `failed`"),
        (lambda: s.record_outcome(fx.cid_text(fx.some_cid("unknown")), "tool_dispatch", ""),
         "frame integrity: tool dispatch requires normalized call records"),
        (lambda: s.record_verdict("x", "Answer"),
         "unknown variant `Answer`, expected one of `answer`, `narration`, `question`"),
        (lambda: s.replay(reply), "frame access denied: request is outside this session"),
        (lambda: s.record_reply(reply, b""), "frame access denied: reply has no admitted request"),
        (lambda: s.record_outcome(r["id"], "continue", ""), "frame integrity: outcome observation is absent"),
    ]
    s.record_verdict(reply, "question")
    cases += [
        (lambda: s.record_verdict(reply, "answer"), "frame integrity: verdict requires an unadjudicated observation"),
        (lambda: s.record_failure(reply, "e"), "frame integrity: failure requires an unadjudicated observation"),
    ]
    _, other = adjudicated(s, '{"messages":"again"}')
    s.record_failure(other, "broken")
    cases.append((lambda: s.record_verdict(other, "answer"),
                  "frame integrity: verdict requires an unadjudicated observation"))
    head = s.head()
    for call, text in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == text
        assert s.head() == head
    s.ensure_writer()
    with pytest.raises(TypeError, match="argument 'bytes': 'bytearray' object is not an instance of 'bytes'"):
        s.record_reply(r["id"], bytearray(b""))


@pytest.mark.parametrize("steps, error", [
    ([("verdict", "narration"), ("outcome", "deliver")], "delivery requires an admitted answer verdict"),
    ([("verdict", "answer"), ("outcome", "await_operator")], "awaiting operator requires a question verdict"),
    ([("verdict", "answer"), ("outcome", "deliver"), ("outcome", "failed")],
     "reply already has a terminal control outcome"),
    ([("outcome", "deliver")], "delivery requires an admitted answer verdict"),
    ([("outcome", "failed"), ("outcome", "continue")], "reply already has a terminal control outcome"),
    ([("outcome", "continue"), ("outcome", "failed")], None),
    ([("failure", "x"), ("outcome", "await_operator")], "awaiting operator requires a question verdict"),
])
def test_verifier_refusals_abort(steps, error):
    s = Session()
    _, reply = adjudicated(s)
    *before, last = steps
    for kind, word in before:
        {"verdict": lambda: s.record_verdict(reply, word), "outcome": lambda: s.record_outcome(reply, word, ""),
         "failure": lambda: s.record_failure(reply, word)}[kind]()
    kind, word = last
    head = s.head()
    if error is None:
        s.record_outcome(reply, word, "")
        assert s.head() != head
        return
    with pytest.raises(ValueError, match=f"^frame integrity: {error}$"):
        s.record_outcome(reply, word, "")
    assert s.head() == head
    with pytest.raises(ValueError, match=f"^{ABORTED}$"):
        s.ensure_writer()
    with pytest.raises(ValueError, match=f"^{ABORTED}$"):
        s.restored_messages()


def test_round_trip_through_restore(tmp_path):
    s = Session("{}", str(tmp_path))
    r = json.loads(s.record_rendered_request(
        '{"model":"m"}', "openai",
        '[{"role":"system","content":"rules"},{"role":"user","content":"q"},{"role":"tool","content":"t",'
        '"tool_call_id":"c"}]'))
    reply = s.record_reply(r["id"], b"raw")
    s.record_model_message(reply, "a")
    s.record_verdict(reply, "answer")
    s.record_outcome(reply, "deliver", "a")
    r2 = json.loads(s.record_rendered_request(
        '{"model":"m"}', "openai", '[{"role":"user","content":"q"},{"content":"a","role":"assistant"}]'))
    reply2 = s.record_reply(r2["id"], b"raw2")
    s.record_failure(reply2, "bad")
    r3 = json.loads(s.record_rendered_request('{}', "openai", '[{"role":"user","content":"q3"}]'))
    pending = s.record_reply(r3["id"], b"raw3")
    state = (s.pending_replies(), s.restored_messages(), s.replay(r["id"]), s.replay(r2["id"]), s.replay(r3["id"]))
    assert state[0] == [pending]
    head = s.head()
    s.start_turn()
    last = s.last_message()
    assert last is not None
    del s
    t = Session.restore(str(tmp_path), head, "local-session")
    assert (t.pending_replies(), t.restored_messages(), t.replay(r["id"]), t.replay(r2["id"]),
            t.replay(r3["id"])) == state
    with pytest.raises(ValueError, match="provider format changed"):
        t.record_request('{"messages":[]}', "anthropic")
    t.start_turn()
    assert t.last_message() == last


def hand_built(tmp, variant):
    """A journal written by the fixture writer: one user message, its request, a reply, and per
    variant one tampered record. Returns the expected restore result (None: restores)."""
    w = fx.SessionWriter(fx.Store(tmp))
    message = {"role": "user", "content": "hi"}
    e = w.message(message)
    body = {"messages": [message]}
    data = fx.compact_json(body).encode()
    if variant == "unrecorded projection":
        w.request([e], {}, data, record_projection=False)
        w.commit()
        return "frame integrity: request names an unrecorded projection"
    if variant == "unadmitted event":
        stray = w.event(b'{"content":"x","role":"user"}', "operator")
        w.request([dict(e, event=stray)], {}, data)
        w.commit()
        return "frame integrity: projection names unadmitted event"
    if variant == "substituted material":
        other = w.store.put_material(b'{"content":"ho","role":"user"}')
        forged = dict(e, source=other)
        w.request([forged], {}, data)
        w.commit()
        return "frame integrity: projection substituted an event's material"
    req, _ = w.request([e], {}, data)
    reply_parents = [] if variant == "reply omits an event" else [e["event"]]
    reply = w.event(b"raw", "model", parents=reply_parents)
    w.append("reply", event=reply, request=req)
    if variant == "reply omits an event":
        w.commit()
        return "frame integrity: reply omits dispatched antecedents"
    payload = {"Assistant role": b'{"content":"x","role":"Assistant"}', "null content":
               b'{"content":null,"role":"assistant"}', "valid": b'{"content":"x","role":"assistant"}'}[variant]
    text = w.event(payload, "model", parents=[reply])
    w.append("model_message", event=text, reply=reply)
    w.commit()
    return None if variant == "valid" else "frame integrity: model message lacks its observed reply or assistant text"


@pytest.mark.parametrize("variant", ["valid", "Assistant role", "null content", "reply omits an event",
                                     "unrecorded projection", "unadmitted event",
                                     "substituted material"])
def test_hand_built_journals(tmp_path, variant):
    import subprocess
    expected = hand_built(tmp_path, variant)
    head = next((tmp_path / "heads").iterdir()).read_text().strip()
    if expected is None:
        s = Session.restore(str(tmp_path), head, "local-session")
        assert len(s.pending_replies()) == 1
        assert json.loads(s.restored_messages()) == [{"content": "x", "role": "assistant"}]
        return
    with pytest.raises(ValueError) as e:
        Session.restore(str(tmp_path), head, "local-session")
    assert str(e.value) == expected
    for lock in (tmp_path / "locks").iterdir():
        assert subprocess.run(["flock", "-n", str(lock), "true"]).returncode == 0


# ---------------------------------------------------------------------------------------------
# Generated inputs

from hypothesis import given, settings, strategies as st  # noqa: E402

TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=6)


def _json_containers(inner):
    return st.lists(inner, max_size=3) | st.dictionaries(TEXT, inner, max_size=3)


SMALL_JSON = st.recursive(
    st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | TEXT
    | st.floats(allow_nan=False, allow_infinity=False), _json_containers, max_leaves=6)
ROLE = st.sampled_from(["system", "user", "assistant", "tool", "developer", 5, None])


@st.composite
def provider_message(draw):
    kind = draw(st.integers(0, 9))
    if kind == 0:
        return draw(SMALL_JSON)
    message = {}
    role = draw(ROLE)
    if role is not None:
        message["role"] = role
    message["content"] = draw(st.one_of(TEXT, st.none(), st.lists(
        st.fixed_dictionaries({"type": st.sampled_from(["text", "tool_result", "tool_use"]), "text": TEXT}),
        max_size=2))) if kind == 1 else draw(TEXT)
    if draw(st.booleans()):
        message["tool_call_id"] = draw(TEXT)
    if role == "assistant" and draw(st.booleans()):
        message["tool_calls"] = draw(st.lists(st.fixed_dictionaries({
            "id": TEXT, "type": st.just("function"),
            "function": st.fixed_dictionaries({"name": TEXT, "arguments": st.one_of(
                TEXT, st.just('{"a": [1, 2.5]}'), st.just("5"), st.none())})}), max_size=2))
    if kind == 2:
        message["type"] = draw(st.sampled_from(["function_call_output", "reasoning", "message"]))
    return message


@settings(max_examples=60)
@given(fmt=st.sampled_from(["openai", "anthropic", "responses"]), messages=st.lists(provider_message(), max_size=6),
       body=st.dictionaries(st.sampled_from(["model", "system", "instructions", "temperature"]), SMALL_JSON,
                            max_size=3))
def test_renderers_agree_with_an_independent_implementation(fmt, messages, body):
    s = Session()
    try:
        expected = fx.rendered_request(body, fmt, messages)
    except fx.RenderRefused as refusal:
        with pytest.raises(ValueError) as e:
            s.record_rendered_request(json.dumps(body), fmt, json.dumps(messages))
        assert str(e.value).split(": ", 1)[1] == str(refusal)
        s.ensure_writer()
        return
    receipt = json.loads(s.record_rendered_request(json.dumps(body), fmt, json.dumps(messages)))
    assert receipt["bytes"] == expected
    assert s.replay(receipt["id"]) == expected.encode()


REPLY_OPS = st.lists(st.tuples(
    st.sampled_from(["request", "reply", "model_message", "verdict", "failure", "outcome"]),
    st.integers(0, 3),
    st.sampled_from(["answer", "narration", "question", "Answer", "", "continue", "tool_dispatch", "await_operator",
                     "deliver", "incomplete", "cancelled", "failed", "Deliver", "openai", "anthropic", "json"])),
    max_size=14)
OUTCOMES = ["continue", "tool_dispatch", "await_operator", "deliver", "incomplete", "cancelled", "failed"]


class ReplyModel:
    """Which calls succeed, which are refused up front and which the verifier refuses."""

    def __init__(self):
        self.aborted = False
        self.format = None
        self.requests, self.replies, self.pending, self.with_text = [], [], set(), set()
        self.verdicts, self.outcomes, self.messages = {}, {}, []

    def step(self, s, op, index, word):
        """Runs one call; returns ("ok" | "refused" | "aborted", result)."""
        pick = lambda items: items[index % len(items)] if items else fx.cid_text(fx.some_cid("none"))  # noqa: E731
        if op == "request":
            fmt = word if word in ("openai", "anthropic", "json") else "json"
            if self.format is not None and fmt != self.format:
                return self.expect_refusal(lambda: s.record_request('{"messages":"m"}', fmt),
                                           "frame access denied: provider format changed within the session")
            return self.expect_append(lambda: json.loads(s.record_request(
                '{"messages":"m%d"}' % len(self.requests), fmt)), lambda r: (
                self.requests.append(r), setattr(self, "format", fmt)))
        if op == "reply":
            request = pick(self.requests)
            if not self.requests:
                return self.expect_refusal(lambda: s.record_reply(request, b"x"),
                                           "frame access denied: reply has no admitted request")
            return self.expect_append(lambda: s.record_reply(request["id"], b"r%d" % len(self.replies)),
                                      lambda reply: (self.replies.append(reply), self.pending.add(reply)))
        reply = pick(self.replies)
        if op == "model_message":
            if reply not in self.pending or reply in self.with_text:
                return self.expect_refusal(lambda: s.record_model_message(reply, word),
                                           "frame integrity: model text requires an unadjudicated reply")
            return self.expect_append(lambda: s.record_model_message(reply, word),
                                      lambda _: (self.with_text.add(reply), self.messages.append(word)))
        if op == "verdict":
            if word not in ("answer", "narration", "question"):
                return self.expect_refusal(lambda: s.record_verdict(reply, word), (
                    f"unknown variant `{word}`, expected one of `answer`, `narration`, `question`"))
            if reply not in self.pending:
                return self.expect_refusal(lambda: s.record_verdict(reply, word),
                                           "frame integrity: verdict requires an unadjudicated observation")
            return self.expect_append(lambda: s.record_verdict(reply, word),
                                      lambda _: (self.pending.discard(reply), self.verdicts.update({reply: word})))
        if op == "failure":
            if reply not in self.pending:
                return self.expect_refusal(lambda: s.record_failure(reply, word),
                                           "frame integrity: failure requires an unadjudicated observation")
            return self.expect_append(lambda: s.record_failure(reply, word), lambda _: self.pending.discard(reply))
        # outcome
        call = lambda: s.record_outcome(reply, word, "d")  # noqa: E731
        if word not in OUTCOMES:
            return self.expect_refusal(call, "frame integrity: unknown variant `%s`, expected one of %s" % (
                word, ", ".join(f"`{w}`" for w in OUTCOMES)))
        if word == "tool_dispatch":
            return self.expect_refusal(call, "frame integrity: tool dispatch requires normalized call records")
        if reply not in self.replies:
            return self.expect_refusal(call, "frame integrity: outcome observation is absent")
        earlier = self.outcomes.get(reply)
        verifier_error = None
        if earlier is not None and not (earlier == "continue" and word in ("incomplete", "cancelled", "failed")):
            verifier_error = "reply already has a terminal control outcome"
        elif word == "await_operator" and self.verdicts.get(reply) != "question":
            verifier_error = "awaiting operator requires a question verdict"
        elif word == "deliver" and self.verdicts.get(reply) != "answer":
            verifier_error = "delivery requires an admitted answer verdict"
        return self.expect_append(call, lambda _: (self.pending.discard(reply), self.outcomes.update({reply: word})),
                                  verifier_error)

    def expect_refusal(self, call, text):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == text
        return "refused"

    def expect_append(self, call, apply, verifier_error=None):
        if self.aborted:
            with pytest.raises(ValueError) as e:
                call()
            assert str(e.value) == ABORTED
            return "refused"
        if verifier_error is not None:
            with pytest.raises(ValueError) as e:
                call()
            assert str(e.value) == "frame integrity: " + verifier_error
            self.aborted = True
            return "aborted"
        apply(call())
        return "ok"


@settings(max_examples=40)
@given(ops=REPLY_OPS)
def test_reply_operations_follow_the_model_and_restore(ops):
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        s = Session("{}", d)
        model = ReplyModel()
        for op, index, word in ops:
            head = s.head()
            outcome = model.step(s, op, index, word)
            if outcome != "ok":
                assert s.head() == head
        assert set(s.pending_replies()) == model.pending
        if not model.aborted:
            assert [m["content"] for m in json.loads(s.restored_messages())] == model.messages
        head = s.head()
        del s
        gc.collect()  # tracebacks of caught refusals hold frames that reach the session
        t = Session.restore(d, head, "local-session")
        assert set(t.pending_replies()) == model.pending
        assert [m["content"] for m in json.loads(t.restored_messages())] == model.messages
        for r in model.requests:
            assert t.replay(r["id"]) == r["bytes"].encode()


def nested(depth):
    return "[" * depth + "]" * depth


@settings(max_examples=60)
@given(text=st.one_of(
    st.just(nested(127)), st.just(nested(128)), st.just('{"messages":%s}' % nested(126)),
    st.just('{"messages":[%s]}' % nested(127)), st.just('{"messages":"\\ud800"}'),
    st.just('{"messages":[18446744073709551616, -9223372036854775809]}'),
    st.builds(json.dumps, SMALL_JSON), st.text(max_size=12)),
    fmt=st.one_of(st.sampled_from(["openai", "anthropic", "responses", "json"]), st.text(max_size=4)),
    word=st.text(max_size=8), reply_bytes=st.binary(max_size=16))
def test_bad_input_gives_fixed_errors(text, fmt, word, reply_bytes):
    s = Session()
    head = s.head()
    calls = [lambda: s.record_request(text, fmt), lambda: s.record_rendered_request("{}", fmt, text),
             lambda: s.record_rendered_request(text, "openai", "[]"), lambda: s.record_verdict(head, word),
             lambda: s.record_outcome(head, word, text), lambda: s.record_reply(head, reply_bytes)]
    for index, call in enumerate(calls):
        before = s.head()
        try:
            call()
        except ValueError as e:
            message = str(e)
            assert message, message
            assert not message.startswith("frame storage: session aborted"), message
            # a malformed argument or an adjudication of an unknown reply is refused before any append
            if " at line " in message or index >= 3:
                assert s.head() == before, message
    s.ensure_writer()
    r = json.loads(s.record_request('{"messages":[]}', "composition-context-v1"))
    s.record_reply(r["id"], reply_bytes)


BIG = '{"j":-9223372036854775808,"k":18446744073709551615,"m":-9223372036854775809,"n":18446744073709551616}'
BAD_ARGUMENTS = [
    # (call on a fresh session, expected request bytes or refusal text)
    (lambda s: s.record_rendered_request('{"model":%s}' % nested(126), "openai", "[]"),
     '{"messages":[],"model":%s}' % nested(126)),
    (lambda s: s.record_rendered_request('{"model":%s}' % nested(127), "openai", "[]"),
     "recursion limit exceeded at line 1 column 136"),
    (lambda s: s.record_request('{"messages":[%s]}' % nested(126), "json"),
     "recursion limit exceeded at line 1 column 139"),
    (lambda s: s.record_rendered_request("{}", "openai", "[%s]" % nested(127)),
     "recursion limit exceeded at line 1 column 128"),
    # integers past 64 bits are read as doubles and written in their shortest form
    (lambda s: s.record_rendered_request(BIG, "openai", "[]"),
     '{"j":-9223372036854775808,"k":18446744073709551615,"m":-9.223372036854776e+18,"messages":[],'
     '"n":1.8446744073709552e+19}'),
    (lambda s: s.record_rendered_request("{}", "openai", '[{"role":"user","content":"a","n":18446744073709551616}]'),
     '{"messages":[{"content":"a","n":1.8446744073709552e+19,"role":"user"}]}'),
    (lambda s: s.record_request('{"messages":"\\ud800"}', "json"), "unexpected end of hex escape at line 1 column 20"),
    (lambda s: s.record_request('{"messages":"\\udc00"}', "json"),
     "lone leading surrogate in hex escape at line 1 column 19"),
    (lambda s: s.record_rendered_request("{}", "openai", '[{"role":"user","content":"\\ud800\\n"}]'),
     "unexpected end of hex escape at line 1 column 35"),
    (lambda s: s.record_request('{"messages":"\\ud83d\\ude00"}', "json"), '{"messages":[{"content":"\U0001F600",'
                                                                          '"role":"user"}]}'),
    (lambda s: s.record_request("7", "json"), "frame integrity: request must be an object"),
    (lambda s: s.record_rendered_request('"x"', "openai", "[]"), "frame integrity: request must be an object"),
]


@pytest.mark.parametrize("case", range(len(BAD_ARGUMENTS)))
def test_bad_json_arguments(tmp_path, case):
    call, expected = BAD_ARGUMENTS[case]
    s = Session("{}", str(tmp_path))
    head = s.head()
    if expected.startswith("{"):
        r = json.loads(call(s))
        assert r["bytes"] == expected and s.replay(r["id"]) == expected.encode()
        assert json.loads(r["bytes"]) == json.loads(expected)
        return
    with pytest.raises(ValueError) as e:
        call(s)
    assert str(e.value) == expected
    assert s.head() == head
    s.ensure_writer()
    s.record_request('{"messages":[]}', "openai")


@pytest.mark.parametrize("call", [
    lambda s, r, reply: s.record_request('{"messages":"\ud800"}', "json"),
    lambda s, r, reply: s.record_rendered_request("{}", "\udc00", "[]"),
    lambda s, r, reply: s.record_rendered_request("{}", "openai", '[{"content":"\ud800"}]'),
    lambda s, r, reply: s.record_model_message(reply, "\ud800"),
    lambda s, r, reply: s.record_verdict(reply, "answer\udfff"),
    lambda s, r, reply: s.record_failure(reply, "\ud800"),
    lambda s, r, reply: s.record_outcome(reply, "deliver", "\ud800"),
    lambda s, r, reply: s.replay(r["id"] + "\ud800"),
])
def test_lone_surrogates_in_arguments(call):
    """A str holding a lone surrogate raises CPython's UnicodeEncodeError before anything is read."""
    s = Session()
    r, reply = adjudicated(s)
    head = s.head()
    with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        call(s, r, reply)
    assert s.head() == head
    s.record_verdict(reply, "answer")
    s.record_outcome(reply, "deliver", "")
