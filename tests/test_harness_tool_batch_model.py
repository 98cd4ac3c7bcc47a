"""Tool batches under generated steps: a model of the slot rules predicts every step's result,
valid and invalid, across several batches; the run then restores to the same slots. Random
calls, messages, sources, kind words and delivered messages give a fixed error or a record,
never a crash, and a refusal before the commit leaves the slots and the head as they were."""
import gc
import json
import tempfile

from hypothesis import given, settings, strategies as st

import fixtures_records as fx
from dorv_agent import _dorv_agent as m
from test_harness_tool_batches import CALLS, USER, envelope, request, result

Session = m.harness.Session

ALREADY = "tool invocation already has a delivery"
REORDER = "tool delivery would reorder unresolved invocation slots"
RESUMED = "resumed after the previous writer stopped"


class Model:
    """The slots of the latest batch as the rules say they must be."""

    def __init__(self, s):
        self.s = s
        self.invocations = []
        self.states = []
        self.kinds = []
        self.delivered = []
        self.batches = 0

    def open(self):
        return not all(self.delivered)

    def order_error(self, i):
        if self.delivered[i]:
            return ALREADY
        if not all(self.delivered[:i]):
            return REORDER
        return None

    def expect(self, step):
        """The integrity message the step must fail with, or None."""
        op, i, arg = step
        if op == "begin":
            return "tool batch is incomplete; record delivery or interrupt_tool_batch before continuation" \
                if self.open() else None
        if op == "interrupt":
            return None
        state = self.states[i]
        if op == "start":
            return None if state == "queued" else "only a queued tool call can start"
        if op == "return":
            return None if state == "started" else "tool return requires a started invocation"
        if op == "deliver":
            if e := self.order_error(i):
                return e
            if state not in ("returned", "failed"):
                return "delivery requires an observed return"
            if not arg and self.kinds[i] == "host":
                return "cannot generate another presentation from already generated material"
            return None
        if op == "resolve":
            if e := self.order_error(i):
                return e
            return None if state == "queued" else "host resolution requires a queued invocation"
        raise AssertionError(op)

    def run(self, step):
        op, i, arg = step
        s = self.s
        inv = self.invocations[i] if self.invocations else None
        if op == "begin":
            user = {"role": "user", "content": f"turn {self.batches}"}
            if not self.open():
                r = request(s, "openai", user)
                reply = s.record_reply(r["id"], b"reply %d" % self.batches)
            else:
                reply = fx.cid_text(fx.some_cid("not current"))
            calls = CALLS[:arg]
            got = s.begin_tool_batch(reply, json.dumps(calls), json.dumps([user] + envelope("openai", calls)))
            self.invocations, self.states = got, ["queued"] * arg
            self.kinds, self.delivered = [None] * arg, [False] * arg
            self.batches += 1
        elif op == "start":
            s.start_tool_call(inv)
            self.states[i] = "started"
        elif op == "return":
            s.record_tool_return(inv, b"out %d" % i, arg)
            self.states[i] = "failed" if arg == "failed" else "returned"
            self.kinds[i] = arg
        elif op == "deliver":
            text = "out %d" % i + ("" if arg else "\n")
            s.record_tool_delivery(inv, json.dumps(result("openai", CALLS[i]["id"], text)))
            self.delivered[i] = True
        elif op == "resolve":
            s.resolve_tool_call(inv, json.dumps(result("openai", CALLS[i]["id"], "host")))
            self.states[i] = "host_resolved"
            self.delivered[i] = True
        elif op == "interrupt":
            s.interrupt_tool_batch("stop")
            for j, state in enumerate(self.states):
                if not self.delivered[j]:
                    self.states[j] = {"queued": "not_started", "started": "uncertain"}.get(state, state)
                    self.delivered[j] = True


STEPS = st.lists(st.one_of(
    st.tuples(st.just("begin"), st.just(0), st.integers(1, 3)),
    st.tuples(st.sampled_from(["start", "resolve"]), st.integers(0, 2), st.none()),
    st.tuples(st.just("return"), st.integers(0, 2), st.sampled_from(["observed", "failed", "host"])),
    st.tuples(st.just("deliver"), st.integers(0, 2), st.booleans()),
    st.tuples(st.just("interrupt"), st.just(0), st.none()),
), max_size=24)


@settings(max_examples=25, deadline=None, database=None)
@given(steps=STEPS)
def test_generated_lifecycles_follow_the_rules_and_restore(steps):
    with tempfile.TemporaryDirectory() as d:
        s = Session("{}", d)
        model = Model(s)
        everyone = []
        for step in [("begin", 0, 3)] + steps:
            op, i, _ = step
            if op not in ("begin", "interrupt") and i >= len(model.invocations):
                continue
            expected = model.expect(step)
            head = s.head()
            views = [s.tool_call(x) for x in model.invocations]
            if expected is None:
                model.run(step)
                if op == "begin":
                    everyone += model.invocations
            else:
                try:
                    model.run(step)
                except ValueError as e:
                    assert str(e) == "frame integrity: " + expected
                else:
                    raise AssertionError(f"{step} passed; expected {expected}")
                assert s.head() == head and [s.tool_call(x) for x in model.invocations] == views
            assert [json.loads(s.tool_call(x))["state"] for x in model.invocations] == model.states
            assert [json.loads(s.tool_call(x))["delivery"] is not None for x in model.invocations] == model.delivered
        views = {x: json.loads(s.tool_call(x)) for x in everyone}
        messages = json.loads(s.restored_messages())
        was_open = model.open()
        head = s.head()
        del s, model
        gc.collect()
        t = Session.restore(d, head, "local-session")
        for x, v in views.items():
            w = json.loads(t.tool_call(x))
            if v["delivery"] is None:
                assert w["state"] == {"queued": "not_started", "started": "uncertain"}.get(v["state"], v["state"])
                assert w["delivery"] is not None
                w = dict(w, state=v["state"], delivery=None)
            assert w == v
        restored = json.loads(t.restored_messages())
        assert restored[:len(messages)] == messages
        assert was_open == (len(restored) > len(messages))
        assert all(RESUMED in (n.get("content") or "") for n in restored[len(messages):])


JSON = st.recursive(st.none() | st.booleans() | st.integers(-3, 3) | st.text(max_size=4),
                    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(st.text(max_size=4), inner, max_size=3),
                    max_leaves=8)
CALL_LIKE = st.one_of(JSON, st.builds(
    lambda name, args, cid, extra: dict({"function": {"name": name, "arguments": args}, "id": cid}, **extra),
    st.sampled_from(["read", " ", ""]), st.one_of(st.just({}), st.just("{}"), JSON), st.sampled_from(["c1", "", 7]),
    st.dictionaries(st.sampled_from(["type", "call_id"]), JSON, max_size=1)))
TEXT = st.text(max_size=12)


@settings(max_examples=60, deadline=None, database=None)
@given(calls=st.one_of(st.lists(CALL_LIKE, max_size=3), JSON.map(lambda v: [v]), st.just(CALLS)),
       messages=st.one_of(st.lists(JSON, max_size=3), st.just([USER] + envelope("openai", CALLS))),
       kind=st.one_of(st.sampled_from(["observed", "failed", "retrieval", "host"]), TEXT),
       sources=st.one_of(st.just("[]"), TEXT, st.lists(st.sampled_from(["x", "bafy"]), max_size=2).map(json.dumps)),
       data=st.binary(max_size=6), message=st.one_of(JSON.map(json.dumps), TEXT))
def test_bad_input_is_refused_or_recorded(calls, messages, kind, sources, data, message):
    s = Session()
    r = request(s, "openai")
    reply = s.record_reply(r["id"], b"raw")

    def attempt(call):
        head = s.head()
        views = [s.tool_call(x) for x in invocations or []]
        try:
            return call()
        except ValueError as e:
            text = str(e)
            assert text and "\n" not in text
            if not text.startswith("frame storage") and not text.startswith("run writer"):
                assert s.head() == head
                assert [s.tool_call(x) for x in invocations or []] == views
            return None

    invocations = None
    invocations = attempt(lambda: s.begin_tool_batch(reply, json.dumps(calls), json.dumps(messages)))
    if not invocations:
        invocations = s.begin_tool_batch(reply, json.dumps(CALLS), json.dumps([USER] + envelope("openai", CALLS)))
    s.start_tool_call(invocations[0])
    attempt(lambda: s.record_tool_return(invocations[0], data, kind, sources))
    attempt(lambda: s.record_tool_sources(invocations[0], sources))
    attempt(lambda: s.record_tool_delivery(invocations[0], message))
    attempt(lambda: s.resolve_tool_call(invocations[1], message))
    s.ensure_writer()
    s.interrupt_tool_batch("end")
