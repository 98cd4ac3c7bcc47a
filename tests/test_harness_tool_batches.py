"""Tool batches: a reply's calls journaled as one batch, each call's start, return, sources and
delivery (or host resolution, or recovery notice), the checks that keep them in order, and the
journal that proves them, read back with dag-cbor and restored."""
import json
import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

import fixtures_records as fx
from dorv_agent import _dorv_agent as m

Session = m.harness.Session

ABORTED = "frame storage: session aborted after a failed journal append; restore a verified checkpoint"
OPEN = "frame integrity: tool batch is incomplete; record delivery or interrupt_tool_batch before continuation"
RESUMED = "resumed after the previous writer stopped"

CALLS = [
    {"function": {"arguments": {}, "name": "read"}, "id": "c1"},
    {"function": {"arguments": {"pattern": "x"}, "name": "grep"}, "id": "c2"},
    {"function": {"arguments": {"path": "a", "text": "é"}, "name": "edit"}, "id": "c3"},
]
USER = {"role": "user", "content": "go"}


def envelope(fmt, calls):
    """The assistant turn that asks for `calls`, in the provider's own style."""
    if fmt == "responses":
        return [{"type": "function_call", "call_id": c["id"], "name": c["function"]["name"],
                 "arguments": json.dumps(c["function"]["arguments"])} for c in calls]
    if fmt == "ollama":
        return [{"role": "assistant", "content": "", "tool_calls": [
            {"function": {"name": c["function"]["name"], "arguments": c["function"]["arguments"]}} for c in calls]}]
    return [{"role": "assistant", "content": None, "tool_calls": [
        {"id": c["id"], "type": "function",
         "function": {"name": c["function"]["name"], "arguments": json.dumps(c["function"]["arguments"])}}
        for c in calls]}]


def request(s, fmt, user=USER):
    if fmt == "ollama":
        return json.loads(s.record_request(json.dumps({"messages": [user]}), "ollama"))
    return json.loads(s.record_rendered_request('{"model":"m"}', fmt, json.dumps([user])))


def replied(fmt="openai", directory=None, user=USER):
    s = Session("{}", str(directory)) if directory else Session()
    r = request(s, fmt, user)
    return s, s.record_reply(r["id"], b"raw reply")


def batch(fmt="openai", directory=None, calls=None):
    """A session whose current reply's calls are journaled; (session, reply, invocations)."""
    calls = calls if calls is not None else (
        [dict(c, id="") for c in CALLS] if fmt == "ollama" else CALLS)
    s, reply = replied(fmt, directory)
    invocations = s.begin_tool_batch(reply, json.dumps(calls), json.dumps([USER] + envelope(fmt, calls)))
    return s, reply, invocations


def result(fmt, call_id, text):
    if fmt == "responses":
        return {"type": "function_call_output", "call_id": call_id, "output": text}
    if fmt == "ollama":
        return {"role": "tool", "content": text}
    return {"role": "tool", "tool_call_id": call_id, "content": text}


def node(directory, cid_text):
    return fx.decode((Path(directory) / (cid_text + ".cbor")).read_bytes())


def material(directory, cid):
    return (Path(directory) / fx.cid_text(cid)).read_bytes()


def view(s, invocation):
    return json.loads(s.tool_call(invocation))


def raises(call, text):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == text


# ---------------------------------------------------------------------------------------------
# The methods


def test_method_signatures_and_documentation():
    import inspect
    table = [
        ("begin_tool_batch", "(self, /, reply, calls_json, messages_json)",
         "Commit the assistant envelope and queued occurrences before execution."),
        ("start_tool_call", "(self, /, invocation)",
         "Verify writer authority and record execution intent before host effects."),
        ("record_tool_return", "(self, /, invocation, bytes, kind='observed', retained_sources_json='[]')",
         "Commit observed bytes immediately. Only an explicitly typed tool error\n"
         "uses `failed`; string contents never determine the recorded outcome."),
        ("record_tool_delivery", "(self, /, invocation, message_json)",
         "Record the provider envelope after committing the observed return."),
        ("record_tool_sources", "(self, /, invocation, sources_json)",
         "Attach retained external sources after the raw return is committed."),
        ("resolve_tool_call", "(self, /, invocation, message_json)",
         "Close a queued call using an explicitly host-authored substitute."),
        ("interrupt_tool_batch", "(self, /, reason)", "Close remaining protocol slots without replaying external work."),
        ("tool_call", "(self, /, invocation)", None),
    ]
    for name, signature, doc in table:
        method = getattr(Session, name)
        assert str(inspect.signature(method)) == signature
        assert method.__doc__ == doc


def test_access_rule():
    s, reply, inv = batch()

    class Sneaky(str):
        pass

    with pytest.raises(TypeError, match="^Session.start_tool_call\\(\\) missing 1 required positional argument: "
                                        "'invocation'$"):
        s.start_tool_call()
    with pytest.raises(TypeError, match="^argument 'reason': 'int' object is not an instance of 'str'$"):
        s.interrupt_tool_batch(5)
    assert s.tool_call(Sneaky(inv[0])) == s.tool_call(inv[0])


# ---------------------------------------------------------------------------------------------
# The batch and its envelope


def test_openai_batch_of_three(tmp_path):
    s, reply, invocations = batch("openai", tmp_path)
    assert len(invocations) == 3
    for i, inv in enumerate(invocations):
        text = s.tool_call(inv)
        assert json.loads(text) == {"id": inv, "reply": reply, "ordinal": i, "call": CALLS[i], "state": "queued",
                                    "execution": None, "returned": None, "retained_sources": [], "delivery": None}
        assert text.startswith(f'{{"id":"{inv}","reply":"{reply}","ordinal":{i},"call":')
        assert text.endswith(',"state":"queued","execution":null,"returned":null,"retained_sources":[],'
                             '"delivery":null}')
    # the invocation events, read with dag-cbor: harness interventions at depth 1 on the reply
    first = node(tmp_path, invocations[0])
    assert material(tmp_path, first["payload"]["payload"]) == \
        b'{"ordinal":0,"call":{"function":{"arguments":{},"name":"read"},"id":"c1"}}'
    assert material(tmp_path, node(tmp_path, invocations[2])["payload"]["payload"]) == \
        fx.occurrence_json(2, CALLS[2])
    reply_cid = fx.CID.decode(reply)
    assert first["parents"] == [reply_cid] and first["payload"]["sources"] == [reply_cid]
    assert (first["payload"]["origin"], first["payload"]["kind"], first["payload"]["depth"]) == \
        ("harness", "intervention", 1)
    record = node(tmp_path, s.head())["payload"]["tool_batch"]
    assert [fx.cid_text(c) for c in record["invocations"]] == invocations
    assert record["reply"] == reply_cid and len(record["entries"]) == 2
    assert s.pending_replies() == []
    assert json.loads(s.restored_messages()) == [USER] + envelope("openai", CALLS)
    head = s.head()
    raises(lambda: s.begin_tool_batch(reply, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS))), OPEN)
    assert s.head() == head


def envelope_cases():
    openai = [USER] + envelope("openai", CALLS)
    spaces = [dict(CALLS[0], function={"arguments": {}, "name": "   "})]
    typed = [dict(CALLS[0], type="function")]
    text_args = [{"function": {"arguments": "{}", "name": "read"}, "id": "c1"}]
    empty_id = [dict(CALLS[0], id="")] + CALLS[1:]
    responses_after = [USER] + envelope("responses", CALLS) + [result("responses", "c1", "x")]
    return [
        ("openai", spaces, openai, "tool function name is absent"),
        ("openai", typed, openai, "tool calls are not in the normalized admission shape"),
        ("openai", text_args, openai, "tool calls are not in the normalized admission shape"),
        ("openai", [], openai, "tool calls are not in the normalized admission shape"),
        ("openai", empty_id, [USER] + envelope("openai", empty_id), "tool correlation IDs must be nonempty and unique"),
        ("openai", [CALLS[0], CALLS[0]], [USER] + envelope("openai", [CALLS[0], CALLS[0]]),
         "tool correlation IDs must be nonempty and unique"),
        ("openai", [CALLS[1], CALLS[0], CALLS[2]], openai, "batch calls differ from the retained assistant envelope"),
        ("openai", CALLS[:2], openai, "batch calls differ from the retained assistant envelope"),
        ("openai", CALLS, [USER], "batch must end at its assistant tool calls"),
        ("openai", CALLS, [], "batch assistant envelope is absent"),
        ("openai", CALLS, [USER, {"role": "assistant", "content": "no calls"}], "batch assistant calls are absent"),
        ("openai", CALLS, [USER, {"role": "assistant", "tool_calls": [{"function": {"name": " "}}]}],
         "tool function name is absent"),
        ("responses", CALLS, responses_after, "batch calls differ from the retained assistant envelope"),
        ("none", CALLS, openai, "tool batch has no recorded provider format"),
    ]


@pytest.mark.parametrize("fmt, calls, messages, error", envelope_cases())
def test_envelope_refusals_append_nothing(fmt, calls, messages, error):
    if fmt == "none":
        s = Session()
        r = json.loads(s.record_request('{"messages":[]}', "composition-context-v1"))
        reply = s.record_reply(r["id"], b"raw")
    else:
        s, reply = replied(fmt)
    head = s.head()
    raises(lambda: s.begin_tool_batch(reply, json.dumps(calls), json.dumps(messages)), "frame integrity: " + error)
    assert s.head() == head and s.pending_replies() == [reply]


@pytest.mark.parametrize("fmt", ["ollama", "anthropic", "responses"])
def test_formats_accept_their_own_envelopes(fmt):
    s, reply, invocations = batch(fmt)
    assert [view(s, i)["state"] for i in invocations] == ["queued"] * 3


def test_ollama_accepts_empty_and_repeated_ids():
    calls = [dict(CALLS[0], id=""), dict(CALLS[1], id="")]
    s, reply, invocations = batch("ollama", calls=calls)
    assert [view(s, i)["call"]["id"] for i in invocations] == ["", ""]


def test_responses_ignores_items_between_the_user_and_the_calls():
    s, reply = replied("responses")
    items = [USER, {"type": "reasoning", "summary": []}, {"role": "assistant", "content": "thinking"}] + \
        envelope("responses", CALLS[:1])
    assert len(s.begin_tool_batch(reply, json.dumps(CALLS[:1]), json.dumps(items))) == 1


def test_batch_requires_the_current_pending_reply():
    s, reply = replied()
    r = request(s, "openai", {"role": "user", "content": "again"})
    newer = s.record_reply(r["id"], b"second")
    head = s.head()
    text = "frame integrity: tool batch requires the current unadjudicated reply"
    raises(lambda: s.begin_tool_batch(reply, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS))), text)
    s.record_verdict(newer, "answer")
    raises(lambda: s.begin_tool_batch(newer, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS))), text)
    assert s.head() != head  # only the verdict


# ---------------------------------------------------------------------------------------------
# The lifecycle of one call


def lifecycle_cases():
    def start_twice(s, inv, reply):
        s.start_tool_call(inv[0])
        return lambda: s.start_tool_call(inv[0]), "only a queued tool call can start"

    def return_before_start(s, inv, reply):
        return lambda: s.record_tool_return(inv[0], b"out"), "tool return requires a started invocation"

    def out_of_order(s, inv, reply):
        s.start_tool_call(inv[1])
        s.record_tool_return(inv[1], b"out")
        return (lambda: s.record_tool_delivery(inv[1], json.dumps(result("openai", "c2", "out"))),
                "tool delivery would reorder unresolved invocation slots")

    def resolve_started(s, inv, reply):
        s.start_tool_call(inv[0])
        return (lambda: s.resolve_tool_call(inv[0], json.dumps(result("openai", "c1", "x"))),
                "host resolution requires a queued invocation")

    def sources_on_queued(s, inv, reply):
        return lambda: s.record_tool_sources(inv[0], "[]"), "source attachment requires an undelivered external return"

    def host_presented_otherwise(s, inv, reply):
        s.start_tool_call(inv[0])
        s.record_tool_return(inv[0], b"host text", "host")
        return (lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "other"))),
                "cannot generate another presentation from already generated material")

    def deliver_started(s, inv, reply):
        s.start_tool_call(inv[0])
        return (lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "x"))),
                "delivery requires an observed return")

    def wrong_slot(s, inv, reply):
        s.start_tool_call(inv[0])
        s.record_tool_return(inv[0], b"out")
        return (lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c2", "out"))),
                "tool delivery does not match its original provider slot")

    def extra_key(s, inv, reply):
        return (lambda: s.resolve_tool_call(inv[0], json.dumps(dict(result("openai", "c1", "x"), name="read"))),
                "tool delivery does not match its original provider slot")

    def delivered_twice(s, inv, reply):
        s.resolve_tool_call(inv[0], json.dumps(result("openai", "c1", "x")))
        return (lambda: s.resolve_tool_call(inv[0], json.dumps(result("openai", "c1", "x"))),
                "tool invocation already has a delivery")

    def sources_after_delivery(s, inv, reply):
        s.start_tool_call(inv[0])
        s.record_tool_return(inv[0], b"out")
        s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out")))
        return lambda: s.record_tool_sources(inv[0], "[]"), "source attachment requires an undelivered external return"

    def sources_on_host_return(s, inv, reply):
        s.start_tool_call(inv[0])
        s.record_tool_return(inv[0], b"h", "host")
        return lambda: s.record_tool_sources(inv[0], "[]"), "source attachment requires an undelivered external return"

    def unadmitted_source(s, inv, reply):
        s.start_tool_call(inv[0])
        stray = fx.cid_text(fx.some_cid("stray"))
        return (lambda: s.record_tool_return(inv[0], b"out", "observed", json.dumps([stray])),
                "retained tool source is not admitted")

    def foreign_source(s, inv, reply):
        s.start_tool_call(inv[0])
        return (lambda: s.record_tool_return(inv[0], b"out", "observed", json.dumps([inv[1]])),
                "retained source is not an external output from this batch")

    def repeated_source(s, inv, reply):
        s.start_tool_call(inv[0])
        return (lambda: s.record_tool_return(inv[0], b"out", "observed", json.dumps([inv[1], inv[1]])),
                "duplicate retained tool source")

    def retrieval_of_read(s, inv, reply):
        s.start_tool_call(inv[0])
        return lambda: s.record_tool_return(inv[0], b"page", "retrieval"), "retrieval return requires the re_read invocation"

    def unknown_invocation(s, inv, reply):
        return lambda: s.start_tool_call(reply), "tool invocation is not admitted"

    return [start_twice, return_before_start, out_of_order, resolve_started, sources_on_queued,
            host_presented_otherwise, deliver_started, wrong_slot, extra_key, delivered_twice,
            sources_after_delivery, sources_on_host_return, unadmitted_source, foreign_source, repeated_source,
            retrieval_of_read, unknown_invocation]


@pytest.mark.parametrize("case", lifecycle_cases(), ids=lambda c: c.__name__)
def test_lifecycle_refusals_leave_the_head(case):
    s, reply, invocations = batch()
    call, message = case(s, invocations, reply)
    head = s.head()
    views = [s.tool_call(i) for i in invocations]
    raises(call, "frame integrity: " + message)
    assert s.head() == head and [s.tool_call(i) for i in invocations] == views
    s.ensure_writer()


def test_delivery_terms(tmp_path):
    """Verbatim bytes give a tool observation at depth 0; anything else a harness intervention at
    depth 1 sourced on the return."""
    s, reply, inv = batch("openai", tmp_path)
    events = []
    for i, text in enumerate(["out 0", "out 1"]):
        s.start_tool_call(inv[i])
        ret = s.record_tool_return(inv[i], text.encode(), "failed" if i else "observed")
        suffix = "\n" if i else ""
        s.record_tool_delivery(inv[i], json.dumps(result("openai", CALLS[i]["id"], text + suffix)))
        v = view(s, inv[i])
        assert (v["state"], v["returned"]) == (["returned", "failed"][i], ret)
        events.append((ret, v["delivery"]))
    inv_cids = [fx.CID.decode(i) for i in inv]
    (ret0, d0), (ret1, d1) = events
    n0, n1 = node(tmp_path, d0), node(tmp_path, d1)
    assert (n0["payload"]["origin"], n0["payload"]["kind"], n0["payload"]["depth"], n0["payload"]["sources"]) == \
        ("tool", "observation", 0, [])
    assert n0["parents"] == fx.cid_set([inv_cids[0], fx.CID.decode(ret0)])
    assert (n1["payload"]["origin"], n1["payload"]["kind"], n1["payload"]["depth"], n1["payload"]["sources"]) == \
        ("harness", "intervention", 1, [fx.CID.decode(ret1)])
    assert material(tmp_path, n1["payload"]["payload"]) == b'{"content":"out 1\\n","role":"tool","tool_call_id":"c2"}'
    r0 = node(tmp_path, ret0)
    assert (r0["payload"]["origin"], r0["payload"]["kind"], r0["payload"]["depth"]) == ("tool", "observation", 0)
    assert material(tmp_path, r0["payload"]["payload"]) == b"out 0"
    # a host return delivered verbatim: a harness intervention without sources
    s.start_tool_call(inv[2])
    ret2 = s.record_tool_return(inv[2], b"host text", "host")
    r2 = node(tmp_path, ret2)
    assert (r2["payload"]["origin"], r2["payload"]["kind"], r2["payload"]["depth"], r2["parents"]) == \
        ("harness", "intervention", 1, [inv_cids[2]])
    s.record_tool_delivery(inv[2], json.dumps(result("openai", "c3", "host text")))
    n2 = node(tmp_path, view(s, inv[2])["delivery"])
    assert (n2["payload"]["origin"], n2["payload"]["kind"], n2["payload"]["sources"]) == ("harness", "intervention", [])
    record = node(tmp_path, s.head())["payload"]["tool_call"]
    assert record == {"invocation": inv_cids[2], "change": {"delivered": {"event": fx.CID.decode(view(s, inv[2])["delivery"])}}}
    assert json.loads(s.restored_messages())[-3:] == [
        result("openai", "c1", "out 0"), result("openai", "c2", "out 1\n"), result("openai", "c3", "host text")]


def test_retained_sources(tmp_path):
    s, reply, inv = batch("openai", tmp_path)
    s.start_tool_call(inv[0])
    ret = s.record_tool_return(inv[0], b"out")
    head = s.head()
    assert s.record_tool_sources(inv[0], "[]") is None and s.head() == head
    v = view(s, inv[0])
    assert v["retained_sources"] == []
    record = node(tmp_path, s.head())["payload"]["tool_call"]["change"]["returned"]
    assert record == {"event": fx.CID.decode(ret), "sources": [], "kind": "observed"}


def test_record_tool_return_argument_order():
    s, reply, inv = batch()
    s.start_tool_call(inv[0])
    head = s.head()
    cases = [
        (dict(kind="Observed", retained_sources_json="["), "EOF while parsing a list at line 1 column 1"),
        (dict(kind="nonsense", retained_sources_json='{"a":1}'),
         "invalid type: map, expected a sequence at line 1 column 0"),
        (dict(kind="Observed"), "tool return kind must be observed, failed, retrieval, or host"),
        (dict(kind=" host"), "tool return kind must be observed, failed, retrieval, or host"),
        (dict(kind="retrieval", retained_sources_json=json.dumps([inv[1]])),
         "retained sources apply only to observed or failed returns"),
        (dict(kind="host", bytes=b"\xff"), "invalid utf-8 sequence of 1 bytes from index 0"),
        (dict(kind="retrieval", bytes=b"ab\xe2\x82"), "incomplete utf-8 byte sequence from index 2"),
        (dict(retained_sources_json='["x"]'), None),
    ]
    for args, text in cases:
        args = dict(args)
        data = args.pop("bytes", b"out")
        for invocation in ("not an identifier", inv[0]):
            with pytest.raises(ValueError) as e:
                s.record_tool_return(invocation, data, **args)
            if text is None:
                assert str(e.value).startswith("invalid CID") or "CID" in str(e.value)
                break
            assert str(e.value) == text
    assert s.head() == head
    # observed with the same bytes reaches the kernel; a raw-material identifier is refused first
    raw = fx.cid_text(fx.raw_cid(b"x"))
    with pytest.raises(ValueError, match="^CID is not the content-addressable profile: "):
        s.record_tool_return(raw, b"\xff")
    with pytest.raises(TypeError, match="argument 'bytes'"):
        s.record_tool_return(inv[0], bytearray(b"x"))
    with pytest.raises(TypeError, match="argument 'kind'"):
        s.record_tool_return(inv[0], b"x", None)
    assert s.head() == head
    ret = s.record_tool_return(inv[0], b"\xff")
    assert view(s, inv[0])["returned"] == ret


def test_sources_argument_errors():
    s, reply, inv = batch()
    cases = [
        ("", "EOF while parsing a value at line 1 column 0"),
        ("[1]", "invalid type: integer `1`, expected a string at line 1 column 2"),
        ('["bad"]', None),
        ("[] x", "trailing characters at line 1 column 4"),
    ]
    for text, error in cases:
        with pytest.raises(ValueError) as e:
            s.record_tool_sources(inv[0], text)
        if error is None:
            assert str(e.value).startswith("invalid CID: ") and str(e.value).endswith(" at line 1 column 6")
        else:
            assert str(e.value) == error


# ---------------------------------------------------------------------------------------------
# Interruption and recovery notices


@pytest.mark.parametrize("fmt", ["openai", "ollama", "responses", "anthropic"])
def test_interrupt_closes_every_open_slot(tmp_path, fmt):
    s, reply, inv = batch(fmt, tmp_path)
    s.start_tool_call(inv[1])
    s.start_tool_call(inv[2])
    ret = s.record_tool_return(inv[2], b"out")
    before = json.loads(s.restored_messages())
    messages = json.loads(s.interrupt_tool_batch("r"))
    assert messages == json.loads(s.restored_messages())
    assert messages[:-3] == before
    views = [view(s, i) for i in inv]
    assert [v["state"] for v in views] == ["not_started", "uncertain", "returned"]
    assert all(v["delivery"] for v in views)
    ids = [c["id"] for c in CALLS] if fmt != "ollama" else [""] * 3
    expected = [
        fx.recovery_notice(fmt, inv[0], "queued", "r", ids[0]),
        fx.recovery_notice(fmt, inv[1], "started", "r", ids[1]),
        fx.recovery_notice(fmt, inv[2], "returned", "r", ids[2], returned=ret),
    ]
    assert messages[-3:] == expected
    text_key = "output" if fmt == "responses" else "content"
    assert messages[-3][text_key] == f"Harness notice for invocation {inv[0]}: The harness did not start this call. Reason: r"
    assert messages[-1][text_key].endswith(". Additional retained sources: . Use re_read for bounded access. Reason: r")
    assert set(messages[-1]) == {"ollama": {"content", "role"}, "responses": {"call_id", "output", "type"}}.get(
        fmt, {"content", "role", "tool_call_id"})
    # closure events: interventions at depth 1 on the invocation (and the return, which is their source)
    closed = node(tmp_path, views[2]["delivery"])
    assert closed["parents"] == fx.cid_set([fx.CID.decode(inv[2]), fx.CID.decode(ret)])
    assert closed["payload"]["sources"] == [fx.CID.decode(ret)]
    assert (closed["payload"]["origin"], closed["payload"]["kind"], closed["payload"]["depth"]) == \
        ("harness", "intervention", 1)
    change = node(tmp_path, s.head())["payload"]["tool_call"]["change"]
    assert change == {"closed": {"event": fx.CID.decode(views[2]["delivery"]), "reason": "r"}}
    head = s.head()
    assert s.interrupt_tool_batch("again") == s.restored_messages()
    assert s.head() == head


def test_await_operator_after_a_complete_batch():
    s, reply, inv = batch()
    s.resolve_tool_call(inv[0], json.dumps(result("openai", "c1", "x")))
    s.interrupt_tool_batch("done")
    s.record_outcome(reply, "await_operator", "")
    assert s.pending_replies() == []
    # while a batch is open the verifier refuses the outcome, which aborts the session
    t, reply2, _ = batch()
    head = t.head()
    raises(lambda: t.record_outcome(reply2, "await_operator", ""),
           "frame integrity: reply already has a terminal control outcome")
    assert t.head() == head
    raises(lambda: t.ensure_writer(), ABORTED)


def test_open_batch_blocks_continuation():
    s, reply, inv = batch()
    head = s.head()
    raises(lambda: s.record_rendered_request("{}", "openai", json.dumps([USER])), OPEN)
    raises(lambda: s.record_request('{"messages":[]}', "openai"), OPEN)
    assert s.head() == head
    s.interrupt_tool_batch("stop")
    s.record_rendered_request("{}", "openai", json.dumps([USER]))


# ---------------------------------------------------------------------------------------------
# Aborts


def test_head_rewritten_mid_batch_aborts(tmp_path):
    s, reply, inv = batch("openai", tmp_path)
    s.start_tool_call(inv[0])
    other = Session("{}", str(tmp_path))
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    head = s.head()
    raises(lambda: s.record_tool_return(inv[0], b"out"),
           f"run writer conflict: run {s.run_id()} expected head {head}, current head {other.run_id()}; "
           "resume the current locator or create a new run explicitly")
    Path(s.checkpoint_path()).write_text(head + "\n")
    r = json.loads(other.record_rendered_request("{}", "openai", "[]"))
    calls = [
        lambda: s.start_tool_call(inv[1]),
        lambda: s.record_tool_return(inv[0], b"out"),
        lambda: s.record_tool_sources(inv[0], "[]"),
        lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out"))),
        lambda: s.resolve_tool_call(inv[1], json.dumps(result("openai", "c2", "x"))),
        lambda: s.interrupt_tool_batch("r"),
        lambda: s.tool_call(inv[0]),
        lambda: s.begin_tool_batch(reply, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS))),
        lambda: s.record_rendered_request("{}", "openai", "[]"),
        lambda: s.record_request('{"messages":[]}', "openai"),
        lambda: s.record_outcome(reply, "continue", ""),
        lambda: s.restored_messages(),
        lambda: s.ensure_writer(),
    ]
    calls += [
        lambda: s.project("[]", 1000),
        lambda: s.catalog("[]", 1000),
        lambda: s.project_selection("[]", [], 1000),
        lambda: s.retain_tool_output("n", b"x"),
        lambda: s.record_messages("[]"),
    ]
    for call in calls:
        raises(call, ABORTED)
    assert s.head() == head and s.run_id() and s.config() and s.checkpoint_path()
    assert s.pending_replies() == [] and s.last_message() is not None
    del r


def conflicting(s, directory):
    """Points the run's head file at another run; returns the Conflict text and a function that
    puts the head back."""
    other = Session("{}", str(directory))
    head = s.head()
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    text = (f"run writer conflict: run {s.run_id()} expected head {head}, current head {other.run_id()}; "
            "resume the current locator or create a new run explicitly")
    return text, lambda: Path(s.checkpoint_path()).write_text(head + "\n")


def test_refusals_before_the_commit_prologue_do_not_abort(tmp_path):
    """Under a conflicting head file every refusal that precedes the writer check still gives its
    own text, appends nothing and leaves the session usable."""
    s, reply, inv = batch("openai", tmp_path)
    s.start_tool_call(inv[0])
    _, put_back = conflicting(s, tmp_path)
    head, views = s.head(), [s.tool_call(i) for i in inv]
    cases = [
        (lambda: s.start_tool_call(inv[0]), "only a queued tool call can start"),
        (lambda: s.record_tool_return(inv[1], b"x"), "tool return requires a started invocation"),
        (lambda: s.record_tool_return(inv[0], b"x", "observed", f'["{inv[1]}"]'),
         "retained source is not an external output from this batch"),
        (lambda: s.record_tool_sources(inv[0], "[]"), "source attachment requires an undelivered external return"),
        (lambda: s.record_tool_delivery(inv[1], json.dumps(result("openai", "c2", "x"))),
         "tool delivery would reorder unresolved invocation slots"),
        (lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "x"))),
         "delivery requires an observed return"),
        (lambda: s.resolve_tool_call(inv[0], json.dumps(result("openai", "c1", "x"))),
         "host resolution requires a queued invocation"),
        (lambda: s.begin_tool_batch(reply, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS))),
         OPEN[len("frame integrity: "):]),
    ]
    for call, text in cases:
        raises(call, "frame integrity: " + text)
        assert s.head() == head and [s.tool_call(i) for i in inv] == views
    put_back()
    s.record_tool_return(inv[0], b"out")
    s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out")))
    assert view(s, inv[0])["delivery"] is not None


def _returned(tmp_path):
    s, reply, inv = batch("openai", tmp_path)
    s.start_tool_call(inv[0])
    s.record_tool_return(inv[0], b"out")
    return s, inv


@pytest.mark.parametrize("operation", ["begin", "deliver", "resolve", "interrupt"])
def test_a_failed_writer_check_aborts(tmp_path, operation):
    """The writer check of the commit prologue runs before the reply check of a new batch and
    after the slot checks of the other operations; its failure aborts the session."""
    if operation == "begin":
        s, reply = replied("openai", tmp_path)
        stranger = s.head()  # an identifier that is not the current reply
        call = lambda: s.begin_tool_batch(stranger, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS)))
        slot = None
    else:
        s, inv = _returned(tmp_path)
        slot = inv[1] if operation == "resolve" else inv[0]
        if operation == "resolve":
            s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out")))
        call = {
            "deliver": lambda: s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out"))),
            "resolve": lambda: s.resolve_tool_call(inv[1], json.dumps(result("openai", "c2", "host"))),
            "interrupt": lambda: s.interrupt_tool_batch("r"),
        }[operation]
    conflict, put_back = conflicting(s, tmp_path)
    head = s.head()
    raises(call, conflict)
    put_back()
    assert s.head() == head
    raises(call, ABORTED)
    raises(lambda: s.ensure_writer(), ABORTED)
    if slot:
        raises(lambda: s.tool_call(slot), ABORTED)


# ---------------------------------------------------------------------------------------------
# Restore


CHILD = r"""
import json, os, signal, sys
sys.path.insert(0, sys.argv[2])
from dorv_agent import _dorv_agent as m
from test_harness_tool_batches import batch
s, reply, inv = batch("openai", sys.argv[1])
s.start_tool_call(inv[0])
s.record_tool_return(inv[0], b"out")
s.record_tool_delivery(inv[0], json.dumps({"role": "tool", "tool_call_id": "c1", "content": "out"}))
s.start_tool_call(inv[1])
print(json.dumps({"head": s.head(), "inv": inv, "messages": json.loads(s.restored_messages())}), flush=True)
os.kill(os.getpid(), signal.SIGKILL)
"""


def test_restore_after_sigkill_closes_the_open_batch(tmp_path):
    tests = str(Path(__file__).parent)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests, os.environ.get("PYTHONPATH", "")]))
    child = subprocess.run([sys.executable, "-c", CHILD, str(tmp_path), tests], capture_output=True, env=env,
                           timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr.decode()
    state = json.loads(child.stdout)
    head, inv = state["head"], state["inv"]
    s = Session.restore(str(tmp_path), head, "local-session")
    chain = fx.verify_journal(tmp_path, s.head())
    newest = [node(tmp_path, fx.cid_text(c))["payload"] for c in chain[:3]]
    assert [list(p) for p in newest] == [["tool_call"], ["tool_call"], ["resume"]]
    assert newest[2]["resume"]["starting"] == fx.CID.decode(head)
    for record, invocation in zip(reversed(newest[:2]), inv[1:]):
        assert record["tool_call"]["invocation"] == fx.CID.decode(invocation)
        assert record["tool_call"]["change"]["closed"]["reason"] == RESUMED
    assert [view(s, i)["state"] for i in inv] == ["returned", "uncertain", "not_started"]
    messages = json.loads(s.restored_messages())
    assert messages[:-2] == state["messages"]
    assert messages[-1]["content"] == \
        f"Harness notice for invocation {inv[2]}: The harness did not start this call. Reason: {RESUMED}"
    # the restored session goes on: its batch is complete
    s.record_rendered_request("{}", "openai", json.dumps([USER]))


def round_trip_run(directory):
    s, reply, inv = batch("openai", directory)
    s.start_tool_call(inv[0])
    s.record_tool_return(inv[0], b"out", "failed")
    output = s.retain_tool_output("read", b"the whole output")
    s.record_tool_sources(inv[0], json.dumps([output]))
    s.record_tool_delivery(inv[0], json.dumps(result("openai", "c1", "out")))
    s.resolve_tool_call(inv[1], json.dumps(result("openai", "c2", "substitute")))
    s.start_tool_call(inv[2])
    s.interrupt_tool_batch("enough")
    s.record_outcome(reply, "await_operator", "waiting")
    s.record_intervention("a note from the harness", reply)
    s.record_messages(json.dumps(json.loads(s.restored_messages()) + [{"role": "user", "content": "declared"}]))
    # a second batch under a new request
    r = request(s, "openai", {"role": "user", "content": "more"})
    reply2 = s.record_reply(r["id"], b"second reply")
    messages = json.loads(s.restored_messages()) + [{"role": "user", "content": "more"}] + \
        envelope("openai", CALLS[:1])
    inv2 = s.begin_tool_batch(reply2, json.dumps(CALLS[:1]), json.dumps(messages))
    s.start_tool_call(inv2[0])
    s.record_tool_return(inv2[0], b"host words", "host")
    s.record_tool_delivery(inv2[0], json.dumps(result("openai", "c1", "host words")))
    return s, inv + inv2


def test_round_trip_through_restore(tmp_path):
    s, invocations = round_trip_run(tmp_path)
    state = ([s.tool_call(i) for i in invocations], s.restored_messages(), s.pending_replies())
    head = s.head()
    del s
    t = Session.restore(str(tmp_path), head, "local-session")
    assert ([t.tool_call(i) for i in invocations], t.restored_messages(), t.pending_replies()) == state
    kinds = [list(node(tmp_path, fx.cid_text(c))["payload"])[0] for c in fx.verify_journal(tmp_path, t.head())]
    assert kinds[0] == "resume" and kinds.count("tool_batch") == 2
    assert {"intervention", "tool_output", "transcript", "outcome"} <= set(kinds)
    changes = {list(node(tmp_path, fx.cid_text(c))["payload"]["tool_call"]["change"])[0]
               if isinstance(node(tmp_path, fx.cid_text(c))["payload"]["tool_call"]["change"], dict) else "started"
               for c in fx.verify_journal(tmp_path, t.head()) if "tool_call" in node(tmp_path, fx.cid_text(c))["payload"]}
    assert changes == {"started", "returned", "sources", "delivered", "resolved", "closed"}
    assert json.loads(t.tool_call(invocations[0]))["retained_sources"] != []


# ---------------------------------------------------------------------------------------------
# Journals written by the independent fixture writer


def written(tmp, variant):
    """One user message, an "openai" request, a reply, a batch of two calls, and per variant one
    departure. Returns the expected restore error (None: restores)."""
    w = fx.SessionWriter(fx.Store(tmp))
    user = w.message(USER)
    data = fx.compact_json({"messages": [USER]}).encode()
    req, _ = w.request([user], {}, data, format_="openai")
    reply = w.event(b"raw reply", "model", parents=[user["event"]])
    w.append("reply", event=reply, request=req)
    calls = CALLS[:2]
    assistant = w.message(envelope("openai", calls)[0], parents=[user["event"], reply])
    ordinals = [0, 0] if variant == "second ordinal 0" else None
    inv = w.tool_batch(reply, calls, [user, assistant], ordinals=ordinals)
    if variant == "second ordinal 0":
        w.commit()
        return "frame integrity: tool invocation identity, occurrence, or reply provenance differs"
    if variant == "second batch for the reply":
        for i in inv:
            w.tool_completed(i, "resolved", result("openai", CALLS[inv.index(i)]["id"], "x"), parents=[i])
        w.tool_batch(reply, calls, [user, assistant])
        w.commit()
        return "frame integrity: tool batch lacks its current pending reply or calls"
    w.tool_started(inv[0])
    if variant == "return of the wrong origin":
        w.tool_returned(inv[0], b"out", kind="host", origin="tool")
        w.commit()
        return "frame integrity: tool return provenance differs from its admitted producer"
    ret = w.tool_returned(inv[0], b"out")
    # a retained tool output of this reply, attached to the return
    output = w.event(b"full output", "tool", parents=[reply])
    w.append("tool_output", event=output, name="read")
    w.append("tool_call", invocation=inv[0], change=fx.tool_slot_change("sources", sources=[output]))
    w.tool_completed(inv[0], "delivered", result("openai", "c1", "out"), origin="tool", parents=[inv[0], ret],
                     depth=0)
    reason = "stopped"
    notice = fx.recovery_notice("openai", fx.cid_text(inv[1]), "queued",
                                "other reason" if variant == "notice with another reason" else reason, "c2")
    w.tool_completed(inv[1], "closed", notice, parents=[inv[1]], reason=reason)
    w.commit()
    if variant == "notice with another reason":
        return "frame integrity: recovery notice differs from recorded tool state"
    return None


@pytest.mark.parametrize("variant", ["valid", "notice with another reason", "return of the wrong origin",
                                     "second batch for the reply", "second ordinal 0"])
def test_journals_written_independently(tmp_path, variant):
    expected = written(tmp_path, variant)
    head = next((tmp_path / "heads").iterdir()).read_text().strip()
    if expected is None:
        s = Session.restore(str(tmp_path), head, "local-session")
        messages = json.loads(s.restored_messages())
        assert messages[-2] == result("openai", "c1", "out")
        payloads = [node(tmp_path, fx.cid_text(c))["payload"] for c in fx.verify_journal(tmp_path, head)]
        inv = [fx.cid_text(c) for c in next(p["tool_batch"] for p in payloads if "tool_batch" in p)["invocations"]]
        output = next(p["tool_output"]["event"] for p in payloads if "tool_output" in p)
        views = [json.loads(s.tool_call(i)) for i in inv]
        assert [v["state"] for v in views] == ["returned", "not_started"]
        assert views[0]["retained_sources"] == [fx.cid_text(output)]
        assert messages[-1]["content"].endswith("The harness did not start this call. Reason: stopped")
        assert s.head() != head and json.loads(s.interrupt_tool_batch("x")) == messages
        return
    with pytest.raises(ValueError) as e:
        Session.restore(str(tmp_path), head, "local-session")
    assert str(e.value) == expected
