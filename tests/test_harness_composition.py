"""Composition records in restored journals: semantic pins, catalogs and their pages, queued
proposals, proposal events and decisions, each re-derived by the verifier instead of trusted, and
the requests attributed to an accepted decision. Every journal is written with the independent
fixture writer (composition_journal.py over fixtures_records.py)."""
import json
import subprocess

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import composition_journal as cj
import fixtures_records as fx
from composition_journal import park, include
from dorv_agent import _dorv_agent as m

Session = m.harness.Session


def restore(directory, head):
    return Session.restore(str(directory), head, "local-session")


def unlocked(directory):
    locks = directory / "locks"
    return all(subprocess.run(["flock", "-n", str(lock), "true"]).returncode == 0
               for lock in (locks.iterdir() if locks.exists() else []))


def refused(directory, head):
    """The restore's error text; the run must be left unlocked."""
    with pytest.raises(ValueError) as e:
        restore(directory, head)
    assert unlocked(directory)
    return str(e.value)


def stored(directory, cid_text):
    return fx.decode((directory / (cid_text + ".cbor")).read_bytes())


# ---------------------------------------------------------------------------------------------
# The live run


def test_live_run_restores_and_attributes_requests(tmp_path):
    run = cj.live_run(tmp_path)
    j = run.journal
    s = restore(tmp_path, run.head)
    after_messages = j.messages_of(run.after)
    assert json.loads(s.restored_messages()) == after_messages
    assert s.replay(fx.cid_text(run.request)) == j.rendered(run.after)
    # the same view again: attributed to the decision
    receipt = json.loads(s.record_request(json.dumps({"messages": after_messages}), "json"))
    assert receipt["projection"] == fx.cid_text(run.after)
    record = stored(tmp_path, receipt["id"])
    assert record["composition"] == run.decision and record["projection"] == run.after
    assert s.replay(receipt["id"]) == receipt["bytes"].encode() == j.rendered(run.after)
    # other messages differ from the accepted composition
    for messages in (j.messages_of(j.last_projection)[:2], cj.MESSAGES, after_messages + [cj.U1]):
        with pytest.raises(ValueError) as e:
            s.record_request(json.dumps({"messages": list(messages)}), "json")
        assert str(e.value) == "invalid proposal: request differs from accepted composition"


def test_continued_catalog_keeps_the_context_revision(tmp_path):
    run = cj.live_run(tmp_path, continued=True)
    j = run.journal
    second = j.record(run.catalog)
    first = j.record(second["offered"])
    # a page and a queued proposal later, the second catalog names the first one's revision
    assert second["context_revision"] == first["context_revision"] is not None
    assert second["universe"] == first["universe"]
    s = restore(tmp_path, run.head)
    assert s.replay(fx.cid_text(run.request)) == j.rendered(run.after)


# ---------------------------------------------------------------------------------------------
# One mutation per reachable text


def field_mutation(name, change):
    def mutate(kind, record):
        if kind == name:
            record = dict(record)
            change(record)
        return record
    return mutate


def once(name, change):
    """Changes only the first record of that name."""
    done = []

    def mutate(kind, record):
        if kind == name and not done:
            done.append(1)
            record = dict(record)
            change(record)
        return record
    return mutate


def set_field(**values):
    return lambda record: record.update(values)


OTHER = fx.some_cid("another record")


def repin(j, first):
    j.pin("keep the goal", {"Objective": j.entries[0]["event"]})
    j.request(j.entries)


def refused_decision_between(j, first):
    p = j.propose(first, [])
    j.decide(p, fx.outcome_refused("NoProgress"))


def second_round(j):
    """After the accepted decision: a catalog offering the earlier universe around the accepted
    view, and one continuing it that adds back an occurrence the universe already holds."""
    u1, a1, a2, u2 = j.entries
    third = j.catalog()
    j.catalog(offered=third, before=j.view([u1, a2, u2, a1]), universe=j.record(third)["universe"])


def reordered_continuation(j, first):
    u1, a1, a2, u2 = j.entries
    j.catalog(offered=first, before=j.view([a1, u1, a2, u2]))


def mutations():
    """(name, live_run keyword arguments, expected text)."""
    integrity = "frame integrity: "
    cases = [
        ("empty objective", dict(mutate=field_mutation("pins", set_field(objective=""))),
         integrity + "invalid semantic pin snapshot"),
        ("pin names no event", dict(mutate=field_mutation("pins", set_field(entries={"Objective": OTHER}))),
         integrity + "pin event absent"),
        ("catalog context revision", dict(mutate=once("catalog", set_field(context_revision=None))),
         integrity + "invalid composition catalog"),
        ("page preview", dict(mutate=once("page", lambda r: r.update(
            cards=[dict(r["cards"][0], preview=r["cards"][0]["preview"] + "!")] + r["cards"][1:]))),
         integrity + "substituted catalog page"),
        ("page catalog", dict(mutate=once("page", set_field(catalog=OTHER))),
         "frame access denied: catalog outside session"),
        ("queued actor", dict(mutate=once("queued", set_field(actor=fx.actor("", "harness-a")))),
         "invalid proposal: invalid model composition proposal"),
        ("queued reason", dict(mutate=once("queued", lambda r: r.update(
            proposal=dict(r["proposal"], changes=[dict(r["proposal"]["changes"][0], reason=" \t ")])))),
         "invalid proposal: proposal requires offered occurrences and bounded reasons"),
        ("submitted actor", dict(mutate=field_mutation("actor", set_field(model=""))),
         integrity + "invalid composition proposal attribution"),
        ("decision proposal", dict(mutate=field_mutation("decision", set_field(proposal=OTHER))),
         integrity + "unadmitted composition proposal"),
        ("decision version", dict(mutate=field_mutation("decision", set_field(version=2))),
         integrity + "composition decision context mismatch"),
        ("budget", dict(mutate=field_mutation("budget", set_field(max_bytes=1))),
         integrity + "refusal mutated the view or misreported its cause"),
        ("decision after", dict(mutate=field_mutation("decision", set_field(after=None))),
         integrity + "accepted decision lacks its projection"),
        ("decision bytes", dict(mutate=field_mutation("decision", lambda r: r.update(bytes=r["bytes"] + 1))),
         integrity + "composition candidate or budget was substituted"),
        ("decision elisions", dict(mutate=field_mutation("decision", set_field(elisions=[]))),
         integrity + "composition elision closure differs"),
        ("elision occurrence", dict(mutate=field_mutation("decision", lambda r: r.update(
            elisions=[dict(r["elisions"][0], occurrence=OTHER)]))),
         integrity + "composition elision is not bound to its occurrence"),
        ("newer of two queued", {}, None),
        ("submitted changes", dict(mutate=field_mutation("submission", lambda r: r.update(
            proposal=dict(r["proposal"], changes=[dict(r["proposal"]["changes"][0], reason="another")])))),
         integrity + "queued proposal substituted"),
        ("queued expected head", dict(continued=True, mutate=once("queued", lambda r: r.update(
            proposal=dict(r["proposal"], expected_head=OTHER)))),
         integrity + "queued expected head substituted"),
        ("offered catalog", dict(continued=True, mutate=lambda kind, r: dict(r, offered=OTHER)
                                 if kind == "catalog" and "offered" in r else r),
         "frame access denied: offered catalog absent"),
        ("pins between catalogs", dict(continued=True, between=repin), "invalid proposal: catalog pins changed"),
        ("decision between catalogs", dict(continued=True, between=refused_decision_between),
         "invalid proposal: catalog head changed"),
        ("reordered base", dict(between=reordered_continuation),
         "invalid proposal: catalog view is not an append-only continuation"),
        ("repeated continuation", dict(after_steps=second_round), integrity + "continued occurrence repeated"),
    ]
    return cases


def newer_of_two(tmp):
    """Two queued proposals; the decision answers the newer one."""
    j = cj.Journal(tmp)
    u1, a1, a2, u2 = j.entries
    j.pin("keep the goal", {"Objective": u1["event"]})
    j.request(j.entries)
    c = j.catalog()
    j.page(c)
    j.queue(c, [park(a1)])
    newer = j.queue(c, [park(a2)])
    p = j.propose(c, [park(a2)], queued=newer)
    j.decide(p, "Accepted", after=[u1, a1, u2])
    return j.commit()


def envelope(tmp):
    j = cj.Journal(tmp)
    u1 = j.entries[0]
    j.pin("goal", {"Objective": u1["event"], "SelectedTarget": u1["event"]})
    return j.commit()


@pytest.mark.parametrize("name, kwargs, expected", mutations(), ids=[c[0] for c in mutations()])
def test_single_mutations(tmp_path, name, kwargs, expected):
    if name == "newer of two queued":
        head = newer_of_two(tmp_path)
        expected = "frame integrity: queued proposal absent or reordered"
    else:
        head = cj.live_run(tmp_path, **kwargs).head
    files = sorted(p.name for p in tmp_path.iterdir() if p.name != "locks")
    heads = {p.name: p.read_bytes() for p in (tmp_path / "heads").iterdir()}
    assert refused(tmp_path, head) == expected
    # restore wrote no record and no head
    assert sorted(p.name for p in tmp_path.iterdir() if p.name != "locks") == files
    assert {p.name: p.read_bytes() for p in (tmp_path / "heads").iterdir()} == heads


def test_pin_envelope_and_origin(tmp_path):
    assert refused(tmp_path, envelope(tmp_path)) == "frame integrity: semantic pin origin or envelope mismatch"


# ---------------------------------------------------------------------------------------------
# Decisions derived again


def decision_journal(tmp, changes, outcome, after=None, max_bytes=None, inverse=None, queue=False,
                     expected_head="head", overrides=None, config=None):
    """Messages, pins, a request, a catalog with a page, and one submission (unqueued unless told)
    decided with the given recorded outcome."""
    j = cj.Journal(tmp, config=config)
    u1 = j.entries[0]
    j.pin("keep the goal", {"Objective": u1["event"]})
    j.request(j.entries)
    c = j.catalog(max_bytes=max_bytes)
    j.page(c)
    q = j.queue(c, changes) if queue else None
    p = j.propose(c, changes, queued=q, inverse=inverse, expected_head=expected_head)
    j.decide(p, outcome, after=after, **(overrides or {}))
    return j.commit()


def rendered_view(entries):
    msgs = [json.loads(fx.compact_json(m)) for m in entries]
    return fx.compact_json({"messages": msgs}).encode()


U1, A1, A2, U2 = cj.MESSAGES


def outcomes():
    """(name, changes(entries), expected: cause text or the indexes of the accepted view's entries,
    extra keyword arguments)."""
    r = lambda n: "x" * n
    long_ok = "é" * 2048  # 4096 bytes
    boundary = len(rendered_view([U1, A2, U2]))
    return [
        ("no changes", lambda e: [], "NoProgress", {}),
        ("include one in view", lambda e: [include(e[1]), park(e[2])], "NoProgress", {}),
        ("occurrence not offered", lambda e: [park(e[1]), park(not_offered(e))], "InvalidChange", {}),
        ("one occurrence twice", lambda e: [park(e[1]), include(e[1])], "InvalidChange", {}),
        ("reason of spaces", lambda e: [park(e[1], "   ")], "InvalidChange", {}),
        ("reason of 4097 bytes", lambda e: [park(e[1], r(4097))], "InvalidChange", {}),
        ("reason of 4096 bytes", lambda e: [park(e[1], long_ok)], [0, 2, 3], {}),
        # the count is refused before any change is looked at: each of these would be NoProgress
        ("64 changes", lambda e: [include(e[1])] * 64, "NoProgress", {}),
        ("65 changes", lambda e: [include(e[1])] * 65, "InvalidChange", {}),
        ("summarise", lambda e: [fx.change(e[1]["event"], "Summarise", "shorter")], "Unsupported", {}),
        ("stale summarise", lambda e: [fx.change(e[1]["event"], "Summarise", "shorter")], "Stale",
         dict(expected_head=OTHER)),
        ("stale park", lambda e: [park(e[1])], "Stale", dict(expected_head=OTHER)),
        ("inverse naming no decision", lambda e: [], "InvalidChange", dict(inverse=OTHER)),
        ("park the latest operator message", lambda e: [park(e[3])], "RequiredInput", {}),
        ("park the pinned objective", lambda e: [park(e[0])], "RequiredInput", {}),
        ("exactly the budget", lambda e: [park(e[1])], [0, 2, 3], dict(max_bytes=boundary)),
        ("one byte over the budget", lambda e: [park(e[1])], "Capacity", dict(max_bytes=boundary - 1)),
        ("park two", lambda e: [park(e[1]), park(e[2])], [0, 3], {}),
    ]


def not_offered(entries):
    return dict(entries[1], event=fx.some_cid("not offered"))


@pytest.mark.parametrize("name, changes, expected, extra", outcomes(), ids=[o[0] for o in outcomes()])
def test_decisions_are_derived_again(tmp_path, name, changes, expected, extra):
    probe = cj.Journal(tmp_path / "probe")
    entries = probe.entries  # identifiers of the messages, the same in every journal of this shape
    ch = changes(entries)
    accepted = isinstance(expected, list)
    right = ("Accepted", [entries[i] for i in expected]) if accepted else (fx.outcome_refused(expected), None)
    d = tmp_path / "right"
    assert restore(d, decision_journal(d, ch, right[0], right[1], **extra)).run_id()
    # any other recorded outcome is refused
    if accepted:
        wrong = [(fx.outcome_refused("NoProgress"), None, "frame integrity: accepted decision lacks its projection"),
                 (fx.outcome_refused("Capacity"), right[1],
                  "frame integrity: composition candidate or budget was substituted")]
        if len(expected) > 1:
            wrong.append(("Accepted", right[1][:-1], "frame integrity: composition candidate or budget was substituted"))
    else:
        other = "Capacity" if expected != "Capacity" else "Stale"
        wrong = [(fx.outcome_refused(other), None, "frame integrity: refusal mutated the view or misreported its cause"),
                 ("Accepted", None, "frame integrity: refusal mutated the view or misreported its cause")]
    for i, (outcome, after, text) in enumerate(wrong):
        d = tmp_path / f"wrong{i}"
        assert refused(d, decision_journal(d, ch, outcome, after, **extra)) == text


@pytest.mark.parametrize("again, text", [
    ("same proposal", "frame integrity: composition decision context mismatch"),
    ("same queued proposal", "frame integrity: queued proposal absent or reordered")])
def test_a_decision_consumes_its_proposal_whatever_the_outcome(tmp_path, again, text):
    j = cj.Journal(tmp_path)
    u1, a1, a2, u2 = j.entries
    j.pin("keep the goal", {"Objective": u1["event"]})
    j.request(j.entries)
    c = j.catalog()
    j.page(c)
    q = j.queue(c, [park(u2)])
    p = j.propose(c, [park(u2)], queued=q)
    j.decide(p, fx.outcome_refused("RequiredInput"))
    s = restore(tmp_path, j.commit())
    assert json.loads(s.restored_messages()) == []  # a refusal leaves the transcript as it was
    del s
    if again == "same queued proposal":
        p = j.propose(c, [park(u2)], queued=q, expected_head=None)
    j.decide(p, fx.outcome_refused("RequiredInput"))
    assert refused(tmp_path, j.commit()) == text


def test_a_decided_queued_proposal_may_be_queued_again(tmp_path):
    """Queuing is refused only while the same proposal waits. Queued again after its decision, it
    can only repeat changes already made, against a catalog continuing its own: it is refused."""
    def requeue(j):
        u1, a1, a2, u2 = j.entries
        first = j.decisions[cj.key(j.composition_head)]["catalog"]
        q = j.queue(first, [park(a1)])
        c = j.catalog(offered=first)
        p = j.propose(c, [park(a1)], queued=q)
        j.decide(p, fx.outcome_refused("NoProgress"))

    run = cj.live_run(tmp_path, after_steps=requeue)
    first_queued = run.journal.record(run.decision)["queued"]
    assert run.journal.decisions[cj.key(run.journal.composition_head)]["queued"] == first_queued
    s = restore(tmp_path, run.head)
    assert json.loads(s.restored_messages()) == run.journal.messages_of(run.after)


def test_inverse_decisions(tmp_path):
    def journal(d, second_changes, outcome, after, inverse_of="accepted"):
        j = cj.Journal(d)
        u1, a1, a2, u2 = j.entries
        j.pin("keep the goal", {"Objective": u1["event"]})
        j.request(j.entries)
        c = j.catalog()
        j.page(c)
        p = j.propose(c, [park(a1)] if inverse_of == "accepted" else [])
        first = j.decide(p, "Accepted" if inverse_of == "accepted" else fx.outcome_refused("NoProgress"),
                         after=[u1, a2, u2] if inverse_of == "accepted" else None)
        c2 = j.catalog()
        p2 = j.propose(c2, second_changes(j.entries), inverse=first)
        j.decide(p2, outcome, after=None if after is None else [j.entries[i] for i in after])
        return j.commit()

    # the inverse restores the view in force before the decision it undoes
    assert restore(tmp_path / "a", journal(tmp_path / "a", lambda e: [], "Accepted", [0, 1, 2, 3])).run_id()
    for name, changes, inverse_of in [("with changes", lambda e: [include(e[1])], "accepted"),
                                      ("of a refusal", lambda e: [], "refused")]:
        d = tmp_path / name.replace(" ", "_")
        assert restore(d, journal(d, changes, fx.outcome_refused("Stale"), None, inverse_of)).run_id()


# ---------------------------------------------------------------------------------------------
# Elisions


def test_elisions(tmp_path):
    def journal(d, changes, outcome, after, elisions_of):
        j = cj.Journal(d)
        u1, a1, a2, u2 = j.entries
        j.pin("keep the goal", {"Objective": u1["event"]})
        j.request(j.entries)
        c = j.catalog()
        j.page(c)
        p = j.propose(c, changes(j.entries))
        units = [fx.elision(e["event"], j.unit_for(e)) for e in (a1, a2)]
        j.decide(p, outcome, after=[j.entries[i] for i in after], elisions=elisions_of(units))
        return j.commit()

    park_two = lambda e: [park(e[1]), park(e[2])]
    ok = tmp_path / "ok"
    assert restore(ok, journal(ok, park_two, "Accepted", [0, 3], lambda u: u)).run_id()
    cases = [
        ("one", park_two, "Accepted", [0, 3], lambda u: u[:1],
         "frame integrity: composition elision closure differs"),
        ("swapped", park_two, "Accepted", [0, 3], lambda u: [u[1], u[0]],
         "frame integrity: composition elision is not bound to its occurrence"),
        ("refused with a view", lambda e: [park(e[3])], fx.outcome_refused("RequiredInput"), [0, 1, 2],
         lambda u: [], "frame integrity: refusal mutated the view or misreported its cause"),
    ]
    for name, changes, outcome, after, elisions_of, text in cases:
        d = tmp_path / name.replace(" ", "_")
        assert refused(d, journal(d, changes, outcome, after, elisions_of)) == text


# ---------------------------------------------------------------------------------------------
# Pages


def page_journal(tmp, messages, pages, config=None):
    j = cj.Journal(tmp, messages=tuple(messages), config=config)
    j.request(j.entries)
    c = j.catalog()
    for make in pages:
        make(j, c)
    return j.commit()


PAGE_MESSAGES = (
    {"role": "system", "content": "rules"},
    {"content": "q\t\"\\", "role": "user"},
    {"role": "assistant", "content": "x\u007f"},
    {"role": "user", "content": "ünïcödé " * 30, "n": 12345678901234},
)


def test_page_previews(tmp_path):
    d = tmp_path / "ok"
    head = page_journal(d, PAGE_MESSAGES, [lambda j, c: j.page(c, 0, 2), lambda j, c: j.page(c, 2, 5)])
    assert restore(d, head).run_id()
    text = cj.preview(PAGE_MESSAGES[-1])
    assert len(text) == 96 and len(text.encode()) > 96
    # one changed or missing character is refused
    for i, change in enumerate([lambda p: p[:-1] + "?", lambda p: p[:-1], lambda p: p + "é"]):
        def tamper(j, c, change=change):
            cards, _ = j.cards(c, 2, 5)
            cards[-1] = dict(cards[-1], preview=change(cards[-1]["preview"]))
            j.page(c, 2, 5, cards=cards)
        d = tmp_path / f"bad{i}"
        assert refused(d, page_journal(d, PAGE_MESSAGES, [tamper])) == "frame integrity: substituted catalog page"


TOOL_EXCHANGE = (
    {"role": "user", "content": "run the tests"},
    {"role": "assistant", "content": None, "tool_calls": [
        {"id": "call_1", "type": "function", "function": {"name": "run", "arguments": "{}"}},
        {"id": "call_2", "type": "function", "function": {"name": "lint", "arguments": "{}"}}]},
    {"role": "tool", "tool_call_id": "call_1", "content": "3 passed"},
    {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "call_2", "content": "clean"}]},
    {"role": "assistant", "content": "all green"},
)
LATER = ({"type": "function_call_output", "call_id": "call_3", "output": "done"},
         {"role": "user", "content": "thanks"})


def tool_journal(directory, reply, later):
    """The exchange requested, a reply to that request when `reply`, the `later` messages, a
    request of them all and its catalog."""
    j = cj.Journal(directory, messages=TOOL_EXCHANGE)
    j.request(j.entries)
    if reply:
        event = j.w.event(b"raw", "model", parents=[e["event"] for e in j.entries])
        j.append("reply", moves=False, event=event, request=j.last_request)
    j.request(j.entries + [j.say(m) for m in later])
    return j, j.catalog()


def test_pages_over_a_tool_exchange(tmp_path):
    # A tool result is required while no reply has carried it to a model, and the last one always;
    # a user message carrying a tool result is not the latest operator message.
    cases = [
        ("not yet dispatched", False, (), [True, False, True, True, False]),
        ("dispatched", True, LATER, [False, False, False, False, False, True, True]),
    ]
    for name, reply, later, required in cases:
        d = tmp_path / name.replace(" ", "_")
        j, c = tool_journal(d, reply, later)
        assert [card["required"] for card in j.cards(c)[0]] == required, name
        j.page(c, 0, 3)
        j.page(c, 3)
        assert restore(d, j.commit()).run_id(), name
        # the restore checks each card: one flipped is refused
        for i in range(len(required)):
            bad = tmp_path / f"{d.name}_flipped_{i}"
            k, c = tool_journal(bad, reply, later)
            cards = k.cards(c)[0]
            cards[i] = dict(cards[i], required=not cards[i]["required"])
            k.page(c, 0, None, cards=cards)
            assert refused(bad, k.commit()) == "frame integrity: substituted catalog page", (name, i)


def test_page_bounds(tmp_path):
    messages = cj.MESSAGES
    cases = [
        ("offset outside", lambda j, c: j.page(c, 4, 1, cards=[]), "invalid proposal: catalog offset outside inventory"),
        ("offset 2**64-1", lambda j, c: j.page(c, 2**64 - 1, 1, cards=[j.cards(c, 0, 1)[0][0]]),
         "invalid proposal: catalog offset outside inventory"),
        ("no cards", lambda j, c: j.page(c, 0, 1, cards=[]), "invalid proposal: catalog offset outside inventory"),
        ("too many cards", lambda j, c: j.page(OTHER, 0, None, cards=[j.cards(c)[0][0]] * 5),
         "frame integrity: substituted catalog page"),
        ("next offset", lambda j, c: j.page(c, 0, 2, next_offset=3), "frame integrity: substituted catalog page"),
        ("parked", lambda j, c: j.page(c, 0, 1, cards=[dict(j.cards(c, 0, 1)[0][0], parked=True)]),
         "frame integrity: substituted catalog page"),
        ("bytes", lambda j, c: j.page(c, 0, 1, cards=[dict(j.cards(c, 0, 1)[0][0], bytes=1)]),
         "frame integrity: substituted catalog page"),
        ("required", lambda j, c: j.page(c, 3, 1, cards=[dict(j.cards(c, 3, 1)[0][0], required=False)]),
         "frame integrity: substituted catalog page"),
    ]
    for name, make, text in cases:
        d = tmp_path / name.replace(" ", "_").replace("*", "")
        config = fx.session_config(max_catalog_entries=4) if name == "too many cards" else None
        assert refused(d, page_journal(d, messages, [make], config)) == text, name


# ---------------------------------------------------------------------------------------------
# Semantic pins


def pins_journal(tmp, objective="keep the goal", entries_of=None, extra=None):
    j = cj.Journal(tmp)
    if extra:
        extra(j)
    entries = entries_of(j) if entries_of else {"Objective": j.entries[0]["event"]}
    j.pin(objective, entries)
    j.request(j.entries)
    return j


def harness_message(j, message):
    """A harness intervention carrying one message."""
    data = fx.compact_json(message).encode()
    event = j.w.event(data, "harness", "intervention", depth=1)
    j.append("intervention", event=event)
    j.message_of[cj.key(event)] = message
    return event


def test_pin_snapshots(tmp_path):
    facts = {}

    def observed(role):
        def make(j):
            facts["event"] = harness_message(j, {"role": role, "content": "the build is green"})
        return make

    cases = [
        ("objective of 4096 bytes", dict(objective="é" * 2048), None),
        ("observed facts as system", dict(extra=observed("system"), entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "ObservedFacts": facts["event"]}), None),
        ("selected target", dict(extra=observed("user"), entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "SelectedTarget": facts["event"]}), None),
        ("objective of 4097 bytes", dict(objective="x" * 4097), "frame integrity: invalid semantic pin snapshot"),
        ("empty objective", dict(objective=""), "frame integrity: invalid semantic pin snapshot"),
        ("no objective entry", dict(entries_of=lambda j: {"SelectedTarget": j.entries[0]["event"]}),
         "frame integrity: invalid semantic pin snapshot"),
        ("one event under two kinds", dict(entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "ObservedFacts": j.entries[0]["event"]}),
         "frame integrity: semantic pin origin or envelope mismatch"),
        ("observed facts as assistant", dict(extra=observed("assistant"), entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "ObservedFacts": facts["event"]}),
         "frame integrity: semantic pin origin or envelope mismatch"),
        ("selected target from the operator", dict(entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "SelectedTarget": j.entries[3]["event"]}),
         "frame integrity: semantic pin origin or envelope mismatch"),
        ("latest operator kind", dict(entries_of=lambda j: {
            "Objective": j.entries[0]["event"], "LatestOperator": j.entries[3]["event"]}),
         "frame integrity: semantic pin origin or envelope mismatch"),
        ("assistant objective", dict(entries_of=lambda j: {"Objective": j.entries[1]["event"]}),
         "frame integrity: semantic pin origin or envelope mismatch"),
    ]
    for name, kwargs, text in cases:
        d = tmp_path / name.replace(" ", "_")
        head = pins_journal(d, **kwargs).commit()
        if text is None:
            assert restore(d, head).run_id(), name
        else:
            assert refused(d, head) == text, name


def test_pins_after_restore(tmp_path):
    j = pins_journal(tmp_path)
    s = restore(tmp_path, j.commit())
    # every request must show the pinned event
    receipt = json.loads(s.record_request(json.dumps({"messages": [cj.U1, cj.U2]}), "json"))
    assert "composition" not in stored(tmp_path, receipt["id"])
    with pytest.raises(ValueError) as e:
        s.record_request(json.dumps({"messages": [cj.A1, cj.U2]}), "json")
    assert str(e.value) == "invalid proposal: context omits a current semantic pin (possibly a stale revision)"


def test_a_refused_request_leaves_the_working_messages(tmp_path):
    """A request refused before its projection is journaled must not change which events later
    messages are matched to: the journal's last request is matched to the same events again."""
    j = pins_journal(tmp_path)
    s = restore(tmp_path, j.commit())
    head = s.head()
    omitted = "invalid proposal: context omits a current semantic pin (possibly a stale revision)"
    with pytest.raises(ValueError) as e:
        s.record_request(json.dumps({"messages": [cj.A1, cj.U2]}), "json")
    assert str(e.value) == omitted
    assert s.head() == head  # nothing appended
    # a new message is admitted and journaled before the refusal; that stays
    with pytest.raises(ValueError) as e:
        s.record_request(json.dumps({"messages": [cj.A2, {"role": "user", "content": "new"}]}), "json")
    assert str(e.value) == omitted
    assert s.head() != head
    receipt = json.loads(s.record_request(json.dumps({"messages": list(cj.MESSAGES)}), "json"))
    assert receipt["projection"] == fx.cid_text(j.last_projection)


def test_a_catalog_shows_the_pins(tmp_path):
    """A recorded request is not checked against the pins; a catalog built on its view is."""
    j = cj.Journal(tmp_path)
    u1, a1, a2, u2 = j.entries
    j.pin("keep the goal", {"Objective": u1["event"]})
    j.request([a1, a2, u2])
    j.catalog()
    assert refused(tmp_path, j.commit()) == \
        "invalid proposal: context omits a current semantic pin (possibly a stale revision)"


def test_pins_drop_the_accepted_view(tmp_path):
    def repin(j):
        j.pin("a new goal", {"Objective": j.entries[3]["event"]})

    run = cj.live_run(tmp_path, after_steps=repin)
    s = restore(tmp_path, run.head)
    messages = run.journal.messages_of(run.after)
    receipt = json.loads(s.record_request(json.dumps({"messages": messages}), "json"))
    assert receipt["projection"] == fx.cid_text(run.after)
    assert "composition" not in stored(tmp_path, receipt["id"])
    # the old view is no longer in force: other messages are recorded too
    s.record_request(json.dumps({"messages": [cj.U2]}), "json")


# ---------------------------------------------------------------------------------------------
# Replay


def test_replay_needs_every_record_of_the_composition(tmp_path):
    for name in ("catalog", "unit"):
        d = tmp_path / name
        run = cj.live_run(d)
        s = restore(d, run.head)
        committed = run.journal.rendered(run.after)
        assert s.replay(fx.cid_text(run.request)) == committed
        decision = run.journal.record(run.decision)
        victim = decision["catalog"] if name == "catalog" else decision["elisions"][0]["unit"]
        run.journal.store.record_path(victim).unlink()
        with pytest.raises(ValueError) as e:
            s.replay(fx.cid_text(run.request))
        assert str(e.value) == f"frame storage: node not found: {fx.cid_text(victim)}"


# ---------------------------------------------------------------------------------------------
# Request interventions


def test_request_interventions(tmp_path):
    def journal(d, variant):
        j = cj.Journal(d)
        req = j.request(j.entries)
        parents = [e["event"] for e in j.entries]
        sources = [j.entries[0]["event"]] if variant == "one source" else []
        if variant == "unrecorded request":
            req = fx.some_cid("no request")
        if variant == "missing parent":
            parents = parents[:-1]
        event = j.w.event(b'{"content":"stop","role":"system"}', "harness", "intervention", parents=parents,
                          sources=sources, depth=1)
        j.append("request_intervention", request=req, event=event)
        return j.commit()

    ok = tmp_path / "ok"
    assert restore(ok, journal(ok, "valid")).run_id()
    for variant, text in [
            ("one source", "frame integrity: request intervention has invalid provenance or antecedents"),
            ("missing parent", "frame integrity: request intervention has invalid provenance or antecedents"),
            ("unrecorded request", "frame access denied: intervention has no admitted request")]:
        d = tmp_path / variant.replace(" ", "_")
        assert refused(d, journal(d, variant)) == text


# ---------------------------------------------------------------------------------------------
# Round trip


def observe(s, requests):
    return [(r, s.replay(r)) for r in requests], s.restored_messages()


def test_round_trip(tmp_path):
    run = cj.live_run(tmp_path, continued=True)
    s = restore(tmp_path, run.head)
    messages = run.journal.messages_of(run.after)
    r = json.loads(s.record_request(json.dumps({"messages": messages}), "json"))["id"]
    reply = s.record_reply(r, b"a reply")
    requests = [fx.cid_text(run.request), r]
    state = observe(s, requests)
    head = s.head()
    del s
    t = restore(tmp_path, head)
    assert observe(t, requests) == state
    assert stored(tmp_path, r)["composition"] == run.decision
    assert t.pending_replies() == [reply]


@pytest.mark.parametrize("repin", [False, True])
def test_pins_move_the_context_revision(tmp_path, repin):
    j = cj.Journal(tmp_path)
    j.pin("keep the goal", {"Objective": j.entries[0]["event"]})
    j.request(j.entries)
    c = j.catalog()
    j.page(c)
    j.queue(c, [park(j.entries[1])])
    if repin:
        j.pin("keep the goal", {"Objective": j.entries[0]["event"]})
    # the same catalog offered again: still current after composition records, stale after pins
    j.append("composition_catalog", moves=False, catalog=c)
    head = j.commit()
    if repin:
        assert refused(tmp_path, head) == "frame integrity: invalid composition catalog"
    else:
        assert restore(tmp_path, head).run_id()


# ---------------------------------------------------------------------------------------------
# Generated journals

FIELDS = {
    "catalog": ["offered", "run", "root", "request", "expected_head", "before", "universe", "policy",
                "context_revision", "pin_revision", "pins", "entries"],
    "page": ["catalog", "expected_head", "offset", "next_offset", "cards"],
    "queued": ["catalog", "actor", "proposal"],
    "submission": ["queued", "catalog", "actor", "proposal"],
    "decision": ["queued", "version", "run", "root", "expected_head", "catalog", "proposal", "actor",
                 "objective_ref", "context_revision", "pin_revision", "pins", "policy", "before", "after",
                 "outcome", "elisions", "bytes"],
    "pins": ["objective", "entries"],
    "budget": ["max_bytes"],
    "actor": ["model", "harness"],
}

PREFIXES = ("frame storage: ", "frame integrity: ", "invalid proposal: ", "frame access denied: ")

VALUES = st.sampled_from([None, 0, 1, 2**64 - 1, "", "x" * 4097, "Accepted", {"Refused": "Stale"}, [],
                          "first", "other", "drop"])


@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(name=st.sampled_from(sorted(FIELDS)), data=st.data(), value=VALUES, continued=st.booleans())
def test_single_field_mutations(tmp_path_factory, name, data, value, continued):
    field = data.draw(st.sampled_from(FIELDS[name]))
    d = tmp_path_factory.mktemp("mutated")
    seen = {}

    def mutate(kind, record):
        if kind != name or seen.get("done"):
            return record
        seen["done"] = True
        record = dict(record)
        if value == "drop":
            record.pop(field, None)
        elif value == "first":
            record[field] = fx.some_cid("first")
        elif value == "other":
            record[field] = fx.some_cid(field)
        else:
            record[field] = value
        return record

    head = cj.live_run(d, mutate=mutate, continued=continued).head
    texts = []
    for _ in range(2):
        try:
            s = restore(d, head)
        except ValueError as e:
            texts.append(str(e))
        else:
            texts.append(None)
            head = s.head()
            del s
        assert unlocked(d)
    # a refusal is one fixed text of a harness error; a restored journal restores again
    assert texts[0] == texts[1]
    assert texts[0] is None or texts[0].startswith(PREFIXES)


@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(ops=st.lists(st.sampled_from(["view", "reply", "other", "start"]), max_size=6))
def test_requests_and_replies_after_restore(tmp_path_factory, ops):
    d = tmp_path_factory.mktemp("live")
    run = cj.live_run(d)
    s = restore(d, run.head)
    view = run.journal.messages_of(run.after)
    requests = [fx.cid_text(run.request)]
    attributed = {}
    for op in ops:
        if op == "view":
            r = json.loads(s.record_request(json.dumps({"messages": view}), "json"))["id"]
            requests.append(r)
        elif op == "reply" and len(requests) > 1:
            s.record_reply(requests[-1], b"reply")
        elif op == "other":
            with pytest.raises(ValueError):
                s.record_request(json.dumps({"messages": [cj.U2]}), "json")
        elif op == "start":
            s.start_turn()
    for r in requests:
        attributed[r] = stored(d, r).get("composition")
    state = (observe(s, requests), s.pending_replies())
    head = s.head()
    del s
    t = restore(d, head)
    assert (observe(t, requests), t.pending_replies()) == state
    assert all(c == run.decision for c in attributed.values())


# ---------------------------------------------------------------------------------------------
# Hostile records


def hostile():
    """(name, live_run keyword arguments, expected text or None for any fixed text)."""
    huge = 2**64 - 1
    return [
        ("page offset 2**64-1", dict(mutate=once("page", set_field(offset=huge))),
         "invalid proposal: catalog offset outside inventory"),
        ("page next offset 2**64-1", dict(mutate=once("page", set_field(next_offset=huge))),
         "frame integrity: substituted catalog page"),
        ("card bytes 2**64-1", dict(mutate=once("page", lambda r: r.update(
            cards=[dict(r["cards"][0], bytes=huge)] + r["cards"][1:]))), "frame integrity: substituted catalog page"),
        ("decision bytes 2**64-1", dict(mutate=field_mutation("decision", set_field(bytes=huge))),
         "frame integrity: composition candidate or budget was substituted"),
        ("budget 0", dict(mutate=field_mutation("budget", set_field(max_bytes=0))),
         "frame integrity: invalid composition catalog"),
        ("budget 2**64-1", dict(mutate=field_mutation("budget", set_field(max_bytes=huge))), None),
        ("empty harness name", dict(mutate=field_mutation("actor", set_field(harness=""))),
         "frame integrity: invalid composition proposal attribution"),
        ("4097-byte model name", dict(mutate=once("queued", set_field(actor=fx.actor("m" * 4097, "h")))),
         "invalid proposal: invalid model composition proposal"),
        ("4097-byte objective reference", dict(mutate=field_mutation("decision", set_field(objective_ref="o" * 4097))),
         "frame integrity: composition decision context mismatch"),
        ("empty reason", dict(mutate=once("queued", lambda r: r.update(
            proposal=dict(r["proposal"], changes=[dict(r["proposal"]["changes"][0], reason="")])))),
         "invalid proposal: proposal requires offered occurrences and bounded reasons"),
        ("offered not yet offered", dict(continued=True, mutate=lambda kind, r: dict(r, offered=fx.some_cid("later"))
                                         if kind == "catalog" and "offered" in r else r),
         "frame access denied: offered catalog absent"),
        ("decision names another decision's proposal", dict(after_steps=decide_again),
         "frame integrity: composition decision context mismatch"),
    ]


def decide_again(j):
    """A second decision on the proposal already decided."""
    last = j.decisions[cj.key(j.composition_head)]
    p = cj.Proposed(last["proposal"], fx.decode((j.store.directory / fx.cid_text(
        j.w.stored_body(last["proposal"])["payload"])).read_bytes()), last["actor"], last["catalog"])
    j.decide(p, fx.outcome_refused("Stale"))


@pytest.mark.parametrize("name, kwargs, text", hostile(), ids=[h[0] for h in hostile()])
def test_hostile_records(tmp_path, name, kwargs, text):
    head = cj.live_run(tmp_path, **kwargs).head
    files = sorted(p.name for p in tmp_path.iterdir() if p.name != "locks")
    heads = {p.name: p.read_bytes() for p in (tmp_path / "heads").iterdir()}
    if text is None and name.startswith("budget"):
        assert restore(tmp_path, head).run_id()
        return
    got = refused(tmp_path, head)
    if text is not None:
        assert got == text
    else:
        assert got == refused(tmp_path, head)
    assert sorted(p.name for p in tmp_path.iterdir() if p.name != "locks") == files
    assert {p.name: p.read_bytes() for p in (tmp_path / "heads").iterdir()} == heads


def test_missing_record_files(tmp_path):
    for name in ("page", "queued", "catalog", "decision", "unit", "budget", "actor"):
        d = tmp_path / name
        victims = []

        def mutate(kind, record, name=name):
            if kind == name:
                victims.append(fx.dag_cid(fx.encode(record)))
            return record

        head = cj.live_run(d, mutate=mutate).head
        (d / (fx.cid_text(victims[0]) + ".cbor")).unlink()
        assert refused(d, head) == f"frame storage: node not found: {fx.cid_text(victims[0])}", name
