"""Composition journals written with the independent fixture writer: messages, requests, semantic
pins, catalogs and their pages, queued proposals, proposal events and decisions, each record
built the way a harness would have written it during a live run, so that restore accepts it.

Every structured record goes through `mutate(name, record)` before it is stored (names: "pins",
"catalog", "budget", "page", "queued", "actor", "submission", "decision", "unit", "request"), so a
test can change one field and keep the rest of the chain consistent. The expected cards, request
bytes and context revisions are computed here from their descriptions alone (Python's json for the
previews), never with the native module.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Callable, Optional

import fixtures_records as fx

U1 = {"role": "user", "content": "first question"}
A1 = {"role": "assistant", "content": "first answer"}
A2 = {"role": "assistant", "content": "a second thought"}
U2 = {"role": "user", "content": "second question"}
MESSAGES = (U1, A1, A2, U2)
TEMPLATE = {}  # the request body without its messages


def preview(message) -> str:
    """The first 96 characters of the message's compact JSON (keys sorted, raw UTF-8)."""
    return json.dumps(message, ensure_ascii=False, separators=(",", ":"), sort_keys=True)[:96]


def key(cid) -> bytes:
    return bytes(cid)


@dataclass
class Proposed:
    event: fx.CID
    submission: dict
    actor: fx.CID
    catalog: fx.CID


@dataclass
class Accepted:
    decision: fx.CID
    after: fx.CID
    catalog: fx.CID
    root: fx.CID
    context_revision: Optional[fx.CID]
    pin_revision: Optional[fx.CID]


@dataclass
class Journal:
    directory: object
    config: Optional[dict] = None
    mutate: Callable = lambda name, record: record
    messages: tuple = MESSAGES
    max_bytes: int = 100_000
    entries: list = field(default_factory=list)

    def __post_init__(self):
        self.w = fx.SessionWriter(fx.Store(self.directory), self.config)
        self.store = self.w.store
        self.message_of = {}  # event -> message
        self.records = {}  # cid -> record, for the projections and catalogs written here
        self.context_revision = None
        self.pin_revision = None
        self.pins = None
        self.composition_head = None
        self.last_request = None
        self.last_projection = None
        self.accepted: Optional[Accepted] = None
        self.decisions = {}
        self.entries = [self.say(m) for m in self.messages]

    # -- plumbing ------------------------------------------------------------------------------

    def put(self, name, record):
        """Stores the (possibly mutated) record; later records are built from the original."""
        cid = self.store.put_record(self.mutate(name, record))
        self.records[key(cid)] = record
        return cid

    def append(self, kind, moves=True, **fields):
        head = self.w.append(kind, **fields)
        if moves:
            self.context_revision = head
        return head

    def say(self, message):
        e = self.w.message(message)
        self.context_revision = self.w.head
        self.message_of[key(e["event"])] = message
        return e

    def commit(self) -> str:
        self.w.commit()
        return fx.cid_text(self.w.head)

    @property
    def run(self):
        return self.w.journal.run

    def record(self, cid) -> dict:
        return self.records[key(cid)]

    def pins_id(self):
        """The snapshot in force, stored as a record of its own (catalogs and decisions name it)."""
        return None if self.pins is None else self.store.put_record(self.pins)

    def current_accepted(self) -> Optional[Accepted]:
        a = self.accepted
        if a and a.root == self.w.active_root and a.pin_revision == self.pin_revision and \
                a.context_revision == self.context_revision:
            return a
        return None

    def accepted_view(self):
        a = self.current_accepted()
        return a.after if a else self.last_projection

    # -- views and requests --------------------------------------------------------------------

    def view(self, entries) -> fx.CID:
        template = self.store.put_material(fx.compact_json(dict(TEMPLATE, messages=[])).encode())
        cid = self.store.put_record(fx.projection(template, entries))
        self.records[key(cid)] = fx.projection(template, entries)
        return cid

    def rendered(self, view) -> bytes:
        msgs = [self.message_of[key(e["event"])] for e in self.record(view)["entries"]]
        return fx.compact_json(dict(TEMPLATE, messages=msgs)).encode()

    def request(self, entries, composition=None):
        """A projection record and a request record, as request recording appends them."""
        view = self.view(entries)
        a = self.current_accepted()
        self.append("projection", moves=not (a and a.after == view), projection=view)
        record = fx.request_record(view, self.store.put_material(self.rendered(view)), "json", composition)
        req = self.put("request", record)
        self.append("request", moves=composition is None, request=req)
        if composition is None:
            self.accepted = None
        self.last_request, self.last_projection = req, view
        return req

    def pin(self, objective, entries):
        record = fx.pins(objective, entries)
        head = self.append("semantic_pins", pins=self.mutate("pins", record))
        self.pins, self.pin_revision, self.accepted = record, head, None
        return head

    # -- catalogs and pages --------------------------------------------------------------------

    def budget(self, max_bytes=None):
        return self.put("budget", fx.composition_budget(self.max_bytes if max_bytes is None else max_bytes))

    def continued_universe(self, offered, before):
        o = self.record(offered)
        base = o["before"]
        if o["expected_head"] != self.composition_head:
            base = self.decisions[key(self.composition_head)]["after"] or base
        base_n = len(self.record(base)["entries"])
        view = self.record(before)
        added = view["entries"][base_n:]
        universe = dict(view, entries=list(self.record(o["universe"])["entries"]) + list(added))
        cid = self.store.put_record(universe)
        self.records[key(cid)] = universe
        return cid

    def catalog(self, offered=None, before=None, max_bytes=None, universe=None, **overrides):
        before = before or self.accepted_view()
        a = self.current_accepted()
        if universe is not None:
            pass
        elif offered is not None:
            universe = self.continued_universe(offered, before)
        elif a:
            universe = self.record(a.catalog)["universe"]
        else:
            universe = before
        record = fx.catalog(self.run, self.w.active_root, self.last_request, before, universe,
                            self.budget(max_bytes), self.record(universe)["entries"], offered=offered,
                            expected_head=self.composition_head, context_revision=self.context_revision,
                            pin_revision=self.pin_revision, pins_=self.pins_id())
        record.update(overrides)
        cid = self.put("catalog", record)
        self.append("composition_catalog", moves=False, catalog=cid)
        return cid

    def stored(self, cid) -> dict:
        """A record as the store holds it (mutated or not)."""
        return fx.decode(self.store.record_path(cid).read_bytes())

    def dispatched(self) -> set:
        """The events that reached a model: every entry of the projection of each request that a
        `reply` record in the journal so far answers."""
        out = set()
        for node in self.w.journal.nodes:
            reply = self.stored(node)["payload"].get("reply")
            if reply is not None:
                projection = self.stored(self.stored(reply["request"])["projection"])
                out.update(key(e["event"]) for e in projection["entries"])
        return out

    def required(self, entries):
        """Protection of each universe message, the first that holds: pinned; the last tool
        message; a tool message that has not reached a model; the latest message of operator origin
        that carries no tool-call identifier; a system or developer message."""
        messages = [self.message_of[key(e["event"])] for e in entries]
        pinned = {key(c) for c in (self.pins or {}).get("entries", {}).values()}
        tools = [i for i, m in enumerate(messages) if tool_message(m)]
        last_tool = tools[-1] if tools else None
        dispatched = self.dispatched()
        operators = [i for i, e in enumerate(entries)
                     if self.w.stored_body(e["event"])["origin"] == "operator" and not call_ids(messages[i])]
        latest = operators[-1] if operators else None
        return [key(e["event"]) in pinned or i == last_tool or (i in tools and key(e["event"]) not in dispatched)
                or i == latest or e["role"] in ("system", "developer")
                for i, e in enumerate(entries)]

    def cards(self, catalog, offset=0, count=None):
        c = self.record(catalog)
        universe = self.record(c["universe"])["entries"]
        before = self.record(c["before"])["entries"]
        required = self.required(universe)
        end = len(universe) if count is None else min(len(universe), offset + count)
        out = []
        for i in range(offset, end):
            e = universe[i]
            out.append(fx.card(fx.cid_text(e["event"]), e not in before, required[i],
                               e["span"]["end"] - e["span"]["start"], preview(self.message_of[key(e["event"])])))
        return out, (end if end < len(universe) else None)

    def page(self, catalog, offset=0, count=None, **overrides):
        """The page the harness shows; `overrides` replace fields (a catalog not written here
        gets no cards)."""
        cards, next_offset, head = [], None, None
        if key(catalog) in self.records:
            cards, next_offset = self.cards(catalog, offset, count)
            head = self.record(catalog)["expected_head"]
        record = fx.page(catalog, offset, cards, next_offset, head)
        record.update(overrides)
        cid = self.put("page", record)
        self.append("composition_page", moves=False, page=cid)
        return cid

    # -- proposals and decisions ---------------------------------------------------------------

    def queue(self, catalog, changes, actor=("model-a", "harness-a"), expected_head=None, inverse=None):
        record = fx.queued(catalog, fx.actor(*actor), fx.proposal(changes, expected_head, inverse))
        cid = self.put("queued", record)
        self.append("composition_queued", moves=False, queued=cid)
        return cid

    def propose(self, catalog, changes, queued=None, actor=("model-a", "harness-a"), expected_head="head",
                inverse=None, parents=None):
        actor_id = self.put("actor", fx.actor(*actor))
        if expected_head == "head":
            expected_head = self.record(catalog)["expected_head"]
        sub = fx.submission(catalog, actor_id, fx.proposal(changes, expected_head, inverse), queued)
        if parents is None:
            parents = [e["event"] for e in self.record(self.record(catalog)["before"])["entries"]]
        event = self.w.event(fx.encode(self.mutate("submission", sub)), "model", parents=parents)
        self.append("composition_proposed", moves=False, event=event)
        return Proposed(event, sub, actor_id, catalog)

    def unit_for(self, e):
        data = (self.store.directory / fx.cid_text(e["source"])).read_bytes()
        root = self.w.stored_body(e["event"])["root"]
        sp = e["span"]
        return self.put("unit", fx.derivation(e["source"], sp, fx.raw_cid(data[sp["start"]:sp["end"]]), root))

    def decide(self, p: Proposed, outcome, after=None, elisions=None, **overrides):
        """`after`: the entries of the accepted view (stored here), or None for a refusal."""
        c = self.record(p.catalog)
        before = c["before"]
        after_id = None if after is None else self.view(after)
        if elisions is None:
            kept = {key(e["event"]) for e in (after or [])}
            dropped = [e for e in self.record(before)["entries"] if key(e["event"]) not in kept] if after else []
            elisions = [fx.elision(e["event"], self.unit_for(e)) for e in dropped]
        shown = after_id if after_id is not None else before
        record = fx.decision(self.run, self.w.active_root, p.catalog, p.event, p.actor, c["policy"], before, outcome,
                             len(self.rendered(shown)), elisions=elisions, queued_=p.submission.get("queued"),
                             expected_head=self.composition_head,
                             objective_ref=None if self.pins is None else self.pins["objective"],
                             context_revision=self.context_revision, pin_revision=self.pin_revision,
                             pins_=self.pins_id(), after=after_id)
        record.update(overrides)
        cid = self.put("decision", record)
        self.append("composition", moves=False, decision=cid)
        self.composition_head = cid
        self.decisions[key(cid)] = record
        if record["outcome"] == "Accepted" and record["after"] is not None:
            self.accepted = Accepted(cid, record["after"], p.catalog, self.w.active_root, self.context_revision,
                                     self.pin_revision)
        return cid

    def messages_of(self, view):
        return [self.message_of[key(e["event"])] for e in self.record(view)["entries"]]


def tool_message(message) -> bool:
    """A message of role "tool", or one whose content array holds a "tool_result" object."""
    if fx.message_role(message) == "tool":
        return True
    content = message.get("content") if isinstance(message, dict) else None
    return isinstance(content, list) and any(isinstance(c, dict) and c.get("type") == "tool_result" for c in content)


def call_ids(message) -> set:
    """The tool-call identifiers a message carries: "tool_call_id", "call_id", the "id" of each
    "tool_calls" element, and the "id" of each "tool_use" block or "tool_use_id" of any other block
    of a "content" array."""
    if not isinstance(message, dict):
        return set()
    found = [message.get("tool_call_id"), message.get("call_id")]
    calls, content = message.get("tool_calls"), message.get("content")
    found += [c.get("id") for c in calls if isinstance(c, dict)] if isinstance(calls, list) else []
    found += [c.get("id") if c.get("type") == "tool_use" else c.get("tool_use_id")
              for c in content if isinstance(c, dict)] if isinstance(content, list) else []
    return {f for f in found if isinstance(f, str)}


def park(entry, reason="not needed now"):
    return fx.change(entry["event"], "Park", reason)


def include(entry, reason="needed again"):
    return fx.change(entry["event"], "Include", reason)


@dataclass
class LiveRun:
    journal: Journal
    head: str
    catalog: fx.CID
    decision: fx.CID
    request: fx.CID
    after: fx.CID


def live_run(directory, mutate=lambda n, r: r, continued=False, config=None, between=None, after_steps=None):
    """The journal of a live run: four messages, pins on the first, a request, a catalog with one
    page, a queued proposal parking the first answer, its proposal event, the accepted decision
    and a request attributed to it. `continued` offers a second catalog continuing the first
    before the proposal (which is then made against it); `between(j, first_catalog)` runs before
    that; `after_steps(j)` runs at the end."""
    j = Journal(directory, config=config, mutate=mutate)
    u1, a1, a2, u2 = j.entries
    j.pin("keep the goal", {"Objective": u1["event"]})
    j.request([u1, a1, a2, u2])
    first = j.catalog()
    j.page(first)
    queued = j.queue(first, [park(a1)])
    catalog = first
    if between:
        between(j, first)
    if continued:
        catalog = j.catalog(offered=first)
    p = j.propose(catalog, [park(a1)], queued=queued)
    decision = j.decide(p, "Accepted", after=[u1, a2, u2])
    after = j.record(decision)["after"]
    request = j.request([u1, a2, u2], composition=decision)
    if after_steps:
        after_steps(j)
    return LiveRun(j, j.commit(), catalog, decision, request, after)
