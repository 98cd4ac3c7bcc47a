"""Provider requests, replies and their adjudication: request recording and replay, the four
renderers, projection by content, and the reply lifecycle as the verifier enforces it."""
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
    with pytest.raises(ValueError, match="^frame integrity: unsupported provider renderer$"):
        s.record_rendered_request("{}", "ollama", "[]")
    head = s.head()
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
    # a new system message is a harness intervention of depth 1
    s.record_request('{"messages":[{"role":"system","content":"s"}]}', "json")
    h = node(tmp_path, s.head())
    h = node(tmp_path, fx.cid_text(h["parents"][0]))
    h = node(tmp_path, fx.cid_text(h["parents"][0]))
    event = node(tmp_path, fx.cid_text(h["payload"]["intervention"]["event"]))
    assert event["payload"]["origin"] == "harness" and event["payload"]["depth"] == 1
    assert event["payload"]["kind"] == "intervention"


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
    s.record_outcome(reply, "deliver", "")
    assert s.pending_replies() == []
    assert json.loads(s.restored_messages())[-1] == {"content": "the answer", "role": "assistant"}
    outcome = node(tmp_path, s.head())["payload"]["outcome"]
    assert outcome["control"] == "deliver"
    assert material(tmp_path, node(tmp_path, fx.cid_text(outcome["event"]))["payload"]["payload"]) == \
        b'{"content":"","role":"assistant"}'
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
