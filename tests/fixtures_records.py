"""An independent writer of session records and journals, for tests.

Everything here is built from the PyPI packages dag-cbor, blake3 and multiformats alone; nothing
imports the native module. Records are plain Python values (dicts, lists, texts, integers and
CIDs) in the shape the store holds them; dag-cbor orders map keys canonically (shorter first,
then bytewise) and writes the shortest heads, so `encode(record)` gives the canonical bytes.

Tests use it three ways: to compare our encoders' bytes with an independent encoding, to build
valid journals in a store directory, and to build tampered or hand-made ones (write any bytes
under any name with `Store.put_bytes`).

Store layout (one directory):
  <cid text>.cbor   a structured record's canonical bytes
  <cid text>        a piece of raw material
  heads/<run text>  the head identifier's text and a line feed
  locks/            one lock file per run (created by the writer lock, not here)
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import Iterable, Mapping, Optional, Sequence

import blake3
import dag_cbor
from multiformats import CID, multihash

RAW = "raw"
DAG_CBOR = "dag-cbor"

# ---------------------------------------------------------------------------------------------
# Identifiers


def cid_of(data: bytes, codec: str = DAG_CBOR) -> CID:
    """Version 1, BLAKE3-256 multihash, the given codec."""
    digest = blake3.blake3(bytes(data)).digest()
    return CID("base32", 1, codec, multihash.wrap(digest, "blake3"))


def raw_cid(data: bytes) -> CID:
    return cid_of(data, RAW)


def dag_cid(data: bytes) -> CID:
    return cid_of(data, DAG_CBOR)


def some_cid(seed: str, codec: str = DAG_CBOR) -> CID:
    """A well-formed identifier for tests that only need a distinct one."""
    return cid_of(seed.encode(), codec)


def cid_text(cid: CID) -> str:
    return str(cid.encode("base32"))


def cid_order(cid: CID):
    """The system's identifier order: version, codec, multihash code, digest size, digest."""
    return (cid.version, cid.codec.code, cid.hashfun.code, len(cid.raw_digest), bytes(cid.raw_digest))


def cid_set(cids: Iterable[CID]) -> list:
    """An ordered identifier set as it is written: sorted, without repeats."""
    unique = {bytes(c): c for c in cids}
    return sorted(unique.values(), key=cid_order)


def encode(value) -> bytes:
    return dag_cbor.encode(value)


def decode(data: bytes):
    return dag_cbor.decode(data)


# ---------------------------------------------------------------------------------------------
# Frame records (as they are stored)


def span(start: int, end: int) -> dict:
    return {"start": start, "end": end}


def root_event(kind: str, content: CID, seq: int) -> dict:
    """kind: operator_prompt, user_action or harness_event."""
    return {"kind": kind, "content": content, "seq": seq}


def event_body(root: CID, origin: str, kind, payload: CID, seq: int, sources=(), depth: int = 0) -> dict:
    """kind: a word, or {"verdict": {"verdict": word}} / {"elision": {"unit": cid}}."""
    return {"root": root, "origin": origin, "kind": kind, "payload": payload, "seq": seq,
            "sources": cid_set(sources), "depth": depth}


def merkle_node(payload, parents=()) -> dict:
    return {"payload": payload, "parents": cid_set(parents)}


# ---------------------------------------------------------------------------------------------
# Projection, request and pin records


PIN_KINDS = ("Objective", "SelectedTarget", "ObservedFacts", "LatestOperator", "SystemConstraint",
             "LiveToolExchange")


def entry(event: CID, source: CID, role: str, span_: dict) -> dict:
    return {"event": event, "source": source, "role": role, "span": span_}


def projection(template: CID, entries: Sequence[dict] = (), schema: int = 1,
               renderer: str = "json-messages-v1", field: str = "messages") -> dict:
    return {"schema": schema, "renderer": renderer, "field": field, "template": template,
            "entries": list(entries)}


def request_record(projection_: CID, commitment: CID, format_: str,
                   composition: Optional[CID] = None) -> dict:
    record = {"projection": projection_, "commitment": commitment, "format": format_}
    if composition is not None:
        record["composition"] = composition
    return record


def pins(objective: str, entries: Mapping[str, CID]) -> dict:
    return {"objective": objective, "entries": dict(entries)}


# ---------------------------------------------------------------------------------------------
# Journal records

JOURNAL_KINDS = (
    "composition_queued", "composition_page", "composition_catalog", "composition_proposed",
    "composition", "semantic_pins", "run", "observation", "tool_output", "tool_batch", "tool_call",
    "reply", "model_message", "verdict", "failure", "intervention", "request_intervention", "unit",
    "packet", "projection", "request", "resume", "transcript", "outcome", "retrieval",
)

CONFIG_DEFAULTS = {
    "authority": "local-session",
    "authority_context": None,
    "max_catalog_entries": 64,
    "max_fetched_bytes": 4194304,
    "max_dereferences": 32,
    "max_navigation_calls": 8,
    "max_retries": 2,
    "max_elapsed_ms": 30000,
    "max_history_nodes": 100000,
    "max_record_bytes": 67108864,
    "max_slice_bytes": 16384,
    "auxiliary": None,
    "hermetic": False,
    "admitted_inputs": [],
}


def session_config(**overrides) -> dict:
    """All 14 keys; admitted_inputs is written as a sorted set of texts."""
    config = dict(CONFIG_DEFAULTS)
    config.update(overrides)
    config["admitted_inputs"] = sorted(set(config["admitted_inputs"]), key=lambda s: s.encode())
    return config


def journal_record(kind: str, **fields) -> dict:
    assert kind in JOURNAL_KINDS, kind
    return {kind: fields}


def tool_slot_change(variant: str, **fields):
    """`started` is the bare word; `returned` leaves `execution` out when it is None."""
    if variant == "started":
        return "started"
    if variant == "returned" and fields.get("execution") is None:
        fields.pop("execution", None)
    return {variant: fields}


def occurrence_json(ordinal: int, call) -> bytes:
    """The material of an invocation event: {"ordinal":N,"call":...} in this key order."""
    return ('{"ordinal":%d,"call":%s}' % (ordinal, compact_json(call))).encode()


NOTICE_BODIES = {
    "queued": "The harness did not start this call.",
    "started": "The harness did not observe this call return. It may have had side effects; verify state "
               "before deciding whether to issue a new call.",
}


def recovery_notice(fmt: str, invocation: str, state: str, reason: str, call_id=None, returned: str = "",
                    retained=()) -> dict:
    """The synthetic tool result that closes an unanswered call, in the message shape of `fmt`."""
    if state in NOTICE_BODIES:
        body = NOTICE_BODIES[state]
    else:
        what = "a return" if state == "returned" else "a typed tool failure"
        body = (f"The harness observed {what} but did not finish its presentation. Retained return: {returned}. "
                f"Additional retained sources: {', '.join(retained)}. Use re_read for bounded access.")
    text = f"Harness notice for invocation {invocation}: {body} Reason: {reason}"
    if fmt == "ollama":
        return {"content": text, "role": "tool"}
    if fmt == "responses":
        return {"call_id": call_id, "output": text, "type": "function_call_output"}
    return {"content": text, "role": "tool", "tool_call_id": call_id}


def packet_payload(units: Sequence[CID]) -> dict:
    return {"units": list(units)}


# ---------------------------------------------------------------------------------------------
# Retrieval receipts


def retrieval_part(source: CID, span_: dict, event: CID) -> dict:
    return {"source": source, "span": span_, "event": event}


def retrieval_node(pointer: CID, span_: dict, total: int, payload: CID, parts: Sequence[dict]) -> dict:
    body = {"pointer": pointer, "span": span_, "total": total, "payload": payload, "parts": list(parts)}
    return merkle_node(body, [pointer] + [p["event"] for p in parts])


# ---------------------------------------------------------------------------------------------
# Composition records


def catalog(run: CID, root: CID, request: CID, before: CID, universe: CID, policy: CID,
            entries: Sequence[dict] = (), offered: Optional[CID] = None, expected_head=None,
            context_revision=None, pin_revision=None, pins_=None) -> dict:
    record = {"run": run, "root": root, "request": request, "expected_head": expected_head,
              "before": before, "universe": universe, "policy": policy,
              "context_revision": context_revision, "pin_revision": pin_revision, "pins": pins_,
              "entries": list(entries)}
    if offered is not None:
        record["offered"] = offered
    return record


def card(cid: str, parked: bool, required: bool, bytes_: int, preview: str) -> dict:
    return {"cid": cid, "parked": parked, "required": required, "bytes": bytes_, "preview": preview}


def page(catalog_: CID, offset: int, cards: Sequence[dict], next_offset=None, expected_head=None) -> dict:
    return {"catalog": catalog_, "expected_head": expected_head, "offset": offset,
            "next_offset": next_offset, "cards": list(cards)}


def actor(model: str, harness: str) -> dict:
    return {"model": model, "harness": harness}


def composition_budget(max_bytes: int) -> dict:
    return {"max_bytes": max_bytes}


def change(occurrence: CID, action: str, reason: str) -> dict:
    return {"occurrence": occurrence, "action": action, "reason": reason}


def proposal(changes: Sequence[dict] = (), expected_head=None, inverse=None) -> dict:
    return {"expected_head": expected_head, "changes": list(changes), "inverse": inverse}


def queued(catalog_: CID, actor_: dict, proposal_: dict) -> dict:
    return {"catalog": catalog_, "actor": actor_, "proposal": proposal_}


def submission(catalog_: CID, actor_: CID, proposal_: dict, queued_: Optional[CID] = None) -> dict:
    record = {"catalog": catalog_, "actor": actor_, "proposal": proposal_}
    if queued_ is not None:
        record["queued"] = queued_
    return record


def derivation(source: CID, span_: dict, elided: CID, root: CID, op: str = "elide") -> dict:
    """A unit record: `source` and `elided` are raw identifiers (the whole material and the
    selected bytes), `root` the root event of the material's tree."""
    return {"op": op, "source": source, "span": span_, "elided": elided, "root": root}


def elision(occurrence: CID, unit: CID) -> dict:
    return {"occurrence": occurrence, "unit": unit}


def outcome_accepted() -> str:
    return "Accepted"


def outcome_refused(cause: str) -> dict:
    return {"Refused": cause}


def decision(run: CID, root: CID, catalog_: CID, proposal_event: CID, actor_: CID, policy: CID,
             before: CID, outcome, bytes_: int, version: int = 1, elisions: Sequence[dict] = (),
             queued_: Optional[CID] = None, expected_head=None, objective_ref=None,
             context_revision=None, pin_revision=None, pins_=None, after=None) -> dict:
    record = {"version": version, "run": run, "root": root, "expected_head": expected_head,
              "catalog": catalog_, "proposal": proposal_event, "actor": actor_,
              "objective_ref": objective_ref, "context_revision": context_revision,
              "pin_revision": pin_revision, "pins": pins_, "policy": policy, "before": before,
              "after": after, "outcome": outcome, "elisions": list(elisions), "bytes": bytes_}
    if queued_ is not None:
        record["queued"] = queued_
    return record


# ---------------------------------------------------------------------------------------------
# A store directory and a journal writer over it


class Store:
    """Writes records and material into a store directory, in the layout the harness reads."""

    def __init__(self, directory):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)

    def put_material(self, data: bytes) -> CID:
        cid = raw_cid(data)
        self._write(self.directory / cid_text(cid), data)
        return cid

    def put_record(self, record) -> CID:
        data = encode(record)
        cid = dag_cid(data)
        self._write(self.directory / (cid_text(cid) + ".cbor"), data)
        return cid

    def put_bytes(self, name: str, data: bytes) -> Path:
        """Any bytes under any file name: for tampered and hand-made stores."""
        path = self.directory / name
        self._write(path, data)
        return path

    def record_path(self, cid: CID) -> Path:
        return self.directory / (cid_text(cid) + ".cbor")

    def write_head(self, run: CID, head: CID) -> Path:
        heads = self.directory / "heads"
        heads.mkdir(exist_ok=True)
        path = heads / cid_text(run)
        path.write_text(cid_text(head) + "\n")
        return path

    @staticmethod
    def _write(path: Path, data: bytes) -> None:
        path.write_bytes(data)
        os.chmod(path, 0o600)


class JournalWriter:
    """Appends journal nodes: the run node has no parents, every later node the previous head."""

    def __init__(self, store: Store):
        self.store = store
        self.run: Optional[CID] = None
        self.head: Optional[CID] = None
        self.nodes: list = []

    def open_run(self, root: CID, config: Optional[dict] = None, schema: int = 2) -> CID:
        record = journal_record("run", schema=schema, config=config or session_config(), root=root)
        self.run = self.head = self.store.put_record(merkle_node(record))
        self.nodes = [self.run]
        return self.run

    def append(self, record: dict, parents: Optional[Sequence[CID]] = None) -> CID:
        if parents is None:
            parents = [self.head]
        self.head = self.store.put_record(merkle_node(record, parents))
        self.nodes.append(self.head)
        return self.head

    def commit(self) -> Path:
        return self.store.write_head(self.run, self.head)


# ---------------------------------------------------------------------------------------------
# Compact JSON and the provider message renderers, written from their descriptions alone


def _json_string(text: str) -> str:
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch in "\b\t\n\f\r":
            out.append({"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}[ch])
        elif code < 0x20:
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def _json_float(value: float) -> str:
    """Shortest round-trip digits; plain when the first digit's exponent is in [-5, 15]."""
    digits, exponent = repr(float(value)).lower().lstrip("-"), 0
    if "e" in digits:
        digits, exp = digits.split("e")
        exponent = int(exp)
    whole, _, frac = digits.partition(".")
    mantissa = (whole + frac).lstrip("0") or "0"
    point = len(whole.lstrip("0")) if whole.strip("0") else -(len(frac) - len(frac.lstrip("0")))
    mantissa = mantissa.rstrip("0") or "0"
    first = point - 1 + exponent  # exponent of the first significant digit
    sign = "-" if value < 0 or (value == 0 and repr(value).startswith("-")) else ""
    if mantissa == "0":
        return sign + "0.0"
    if -5 <= first <= 15:
        if first >= 0:
            int_part = mantissa[: first + 1].ljust(first + 1, "0")
            frac_part = mantissa[first + 1:] or "0"
        else:
            int_part, frac_part = "0", "0" * (-first - 1) + mantissa
        return f"{sign}{int_part}.{frac_part}"
    rest = mantissa[1:]
    return f"{sign}{mantissa[0]}{'.' + rest if rest else ''}e{'+' if first > 0 else '-'}{abs(first)}"


def compact_json(value) -> str:
    """The system's compact JSON: keys in bytewise order, its string escapes and float layout."""
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _json_float(value)
    if isinstance(value, str):
        return _json_string(value)
    if isinstance(value, list):
        return "[" + ",".join(compact_json(v) for v in value) + "]"
    items = sorted(value.items(), key=lambda kv: kv[0].encode())
    return "{" + ",".join(_json_string(k) + ":" + compact_json(v) for k, v in items) + "}"


class RenderRefused(Exception):
    """A renderer's refusal, carrying its text."""


def _member(message, key):
    return message.get(key) if isinstance(message, dict) else None


def _system_run(messages, order_error):
    run = 0
    while run < len(messages) and _member(messages[run], "role") == "system":
        run += 1
    if any(_member(m, "role") == "system" for m in messages[run:]):
        raise RenderRefused(order_error)
    return run


def _joined_system(messages, content_error):
    texts = []
    for m in messages:
        content = _member(m, "content")
        if not isinstance(content, str):
            raise RenderRefused(content_error)
        texts.append(content)
    return "\n\n".join(texts)


def render_openai(messages):
    run = _system_run(messages, "invalid OpenAI chat message order: system messages must precede conversation "
                                "history")
    if run < 2:
        return list(messages)
    joined = _joined_system(messages[:run], "invalid OpenAI chat system message: content must be text before "
                                            "coalescing")
    first = dict(messages[0])
    first["content"] = joined
    return [first] + list(messages[run:])


def _tool_use(call):
    spec = _member(call, "function") if isinstance(_member(call, "function"), dict) else call
    name = _member(spec, "name")
    args = _member(spec, "arguments")
    if args is None:
        args = _member(spec, "input")
    value = {}
    if isinstance(args, str):
        import json
        try:
            value = json.loads(args)
        except ValueError:
            value = {}
    elif isinstance(args, dict):
        value = args
    call_id = _member(call, "id")
    return {"type": "tool_use", "id": call_id if isinstance(call_id, str) else "",
            "name": name if isinstance(name, str) else "", "input": value}


def _append_turn(role, blocks, out):
    if not blocks:
        return
    if out and out[-1].get("role") == role and isinstance(out[-1].get("content"), list):
        out[-1]["content"].extend(blocks)
    else:
        out.append({"role": role, "content": list(blocks)})


WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009" \
              "\u200a\u2028\u2029\u202f\u205f\u3000"


def render_anthropic(messages):
    """(system text or None, messages)."""
    run = _system_run(messages, "invalid Anthropic message order: system messages must precede conversation history")
    system = None
    if run:
        joined = _joined_system(messages[:run], "invalid Anthropic system message: content must be text before "
                                                "coalescing")
        # every content empty: only separators, which count as no system text
        system = joined if any(_member(m, "content") for m in messages[:run]) else None
    out = []
    for m in messages[run:]:
        role, content = _member(m, "role"), _member(m, "content")
        if role == "tool":
            call = _member(m, "tool_call_id")
            _append_turn("user", [{"type": "tool_result", "tool_use_id": call if isinstance(call, str) else "",
                                   "content": content if isinstance(content, str) else ""}], out)
        elif role == "assistant":
            blocks = [{"type": "text", "text": content}] if isinstance(content, str) and content else []
            calls = _member(m, "tool_calls")
            if isinstance(calls, list):
                blocks += [_tool_use(c) for c in calls]
            _append_turn("assistant", blocks, out)
        elif isinstance(content, str) and content:
            _append_turn("user", [{"type": "text", "text": content}], out)
    if out and out[-1].get("role") == "assistant" and out[-1]["content"]:
        last = out[-1]["content"][-1]
        if isinstance(last, dict) and last.get("type") == "text" and isinstance(last.get("text"), str):
            last["text"] = last["text"].rstrip(WHITE_SPACE)
    return system, out


def render_responses(messages):
    """(instructions or None, input items)."""
    instructions, items = [], []
    for m in messages:
        if isinstance(m, dict) and "type" in m:
            items.append(m)
            continue
        role = _member(m, "role")
        role = role if isinstance(role, str) else "user"
        content = _member(m, "content")
        text = content if isinstance(content, str) else ""
        if role in ("system", "developer"):
            instructions.append(text)
        else:
            items.append({"role": role, "content": text})
    return ("\n\n".join(instructions) if instructions else None), items


def rendered_request(body: dict, format_: str, messages) -> str:
    """The request bytes of a rendered request, as text (raises RenderRefused)."""
    body = dict(body)
    if format_ == "openai":
        body["messages"] = render_openai(messages)
    elif format_ == "anthropic":
        if any(isinstance(m, dict) and "content" in m and not isinstance(m["content"], (str, type(None)))
               for m in messages):
            raise RenderRefused("Anthropic source rendering requires canonical text messages; use the native "
                                "request path for structured content")
        system, body["messages"] = render_anthropic(messages)
        body.pop("system", None)
        if system is not None:
            body["system"] = system
    elif format_ == "responses":
        instructions, body["input"] = render_responses(messages)
        body.pop("instructions", None)
        if instructions is not None:
            body["instructions"] = instructions
    else:
        raise ValueError(format_)
    return compact_json(body)


def message_role(message) -> str:
    if isinstance(message, dict):
        if isinstance(message.get("role"), str):
            return message["role"]
        kind = message.get("type")
        if isinstance(kind, str):
            return {"function_call": "assistant", "reasoning": "assistant", "function_call_output": "tool"}.get(
                kind, "user")
    return "user"


# ---------------------------------------------------------------------------------------------
# A session's journal written record by record, with events at their journal positions


class SessionWriter:
    """Writes a run and its records as the harness would: every event carries the journal
    position of the record that names it, operator observations get their own root, and every
    other event names the active root."""

    def __init__(self, store: Store, config: Optional[dict] = None):
        import json
        self.store = store
        self.journal = JournalWriter(store)
        config = config or session_config()
        content = json.dumps({"configuration": config, "invocation_nonce": list(range(32))}).encode()
        self.active_root = store.put_record(root_event("harness_event", store.put_material(content), 0))
        self.journal.open_run(self.active_root, config)

    @property
    def seq(self) -> int:
        return len(self.journal.nodes)

    def event(self, payload: bytes, origin: str, kind="observation", parents=(), sources=(), depth=0) -> CID:
        raw = self.store.put_material(payload)
        root = self.active_root
        if origin == "operator" and kind == "observation":
            root = self.store.put_record(root_event("operator_prompt", raw, self.seq))
        node = merkle_node(event_body(root, origin, kind, raw, self.seq, sources, depth), parents)
        if origin == "operator" and kind == "observation":
            self.active_root = root
        return self.store.put_record(node)

    def append(self, kind: str, **fields) -> CID:
        return self.journal.append(journal_record(kind, **fields))

    def message(self, message, parents=()) -> dict:
        """A new operator, model, tool or harness event for one message, and its entry."""
        data = compact_json(message).encode()
        role = message_role(message)
        origin, kind, depth, record = {
            "tool": ("tool", "observation", 0, "observation"),
            "system": ("harness", "intervention", 1, "intervention"),
            "developer": ("harness", "intervention", 1, "intervention"),
            "assistant": ("model", "observation", 0, "observation"),
        }.get(role, ("operator", "observation", 0, "observation"))
        event = self.event(data, origin, kind, parents, depth=depth)
        self.append(record, event=event)
        return entry(event, raw_cid(data), role, span(0, len(data)))

    def intervention(self, payload: bytes, parents=(), sources=(), depth=1) -> CID:
        """A harness intervention journaled by an `intervention` record."""
        event = self.event(payload, "harness", "intervention", parents, sources, depth)
        self.append("intervention", event=event)
        return event

    def tool_output(self, name: str, payload: bytes, parents=(), origin="tool") -> CID:
        """Retained tool output: a tool observation journaled with its name."""
        event = self.event(payload, origin, "observation", parents)
        self.append("tool_output", event=event, name=name)
        return event

    def transcript(self, events: Sequence[CID]) -> CID:
        return self.append("transcript", entries=list(events))

    def request(self, entries, body: dict, request_bytes: bytes, format_="json", field="messages",
                renderer="json-messages-v1", record_projection=True):
        """Stores template, projection, commitment and request record; appends projection (unless
        told not to) and request. Returns (request id, projection id)."""
        template = self.store.put_material(compact_json(dict(body, **{field: []})).encode())
        proj = self.store.put_record(projection(template, entries, renderer=renderer, field=field))
        if record_projection:
            self.append("projection", projection=proj)
        req = self.store.put_record(request_record(proj, self.store.put_material(request_bytes), format_))
        self.append("request", request=req)
        return req, proj

    def commit(self) -> Path:
        return self.journal.commit()

    @property
    def head(self) -> CID:
        return self.journal.head

    def stored_body(self, event: CID) -> dict:
        """The stored body of an event written here."""
        return decode(self.store.record_path(event).read_bytes())["payload"]

    # Tool batches: a reply's calls as invocation events, then one tool_call record per step.

    def tool_batch(self, reply: CID, calls, entries, ordinals=None, invocations=None) -> list:
        """Invocation events (harness interventions at depth 1, parented on and sourced from the
        reply, each carrying its occurrence) and the tool_batch record. `ordinals` overrides the
        occurrences' ordinals; `invocations` replaces the listed identifiers."""
        ordinals = list(range(len(calls))) if ordinals is None else ordinals
        made = [self.event(occurrence_json(o, c), "harness", "intervention", [reply], [reply], 1)
                for o, c in zip(ordinals, calls)]
        listed = made if invocations is None else invocations(made)
        self.append("tool_batch", reply=reply, invocations=listed, entries=[e["event"] for e in entries])
        return made

    def tool_started(self, invocation: CID) -> CID:
        return self.append("tool_call", invocation=invocation, change=tool_slot_change("started"))

    def tool_returned(self, invocation: CID, data: bytes, kind="observed", origin="tool", sources=(),
                      execution=None) -> CID:
        event_kind, depth = ("observation", 0) if origin == "tool" else ("intervention", 1)
        event = self.event(data, origin, event_kind, [invocation, *sources], (), depth)
        self.append("tool_call", invocation=invocation, change=tool_slot_change(
            "returned", event=event, sources=list(sources), kind=kind, execution=execution))
        return event

    def tool_completed(self, invocation: CID, variant: str, message, origin="harness", parents=(), sources=(),
                       depth=1, reason=None) -> CID:
        """A delivered, resolved or closed change with its event."""
        kind = "observation" if origin == "tool" else "intervention"
        event = self.event(compact_json(message).encode(), origin, kind, parents, sources, depth)
        fields = {"event": event} if reason is None else {"event": event, "reason": reason}
        self.append("tool_call", invocation=invocation, change=tool_slot_change(variant, **fields))
        return event



# ---------------------------------------------------------------------------------------------
# Checking a store


def _load_verified(directory: Path, cid: CID) -> bytes:
    """The bytes stored under `cid`, which must hash to it (and, for records, be canonical)."""
    name = cid_text(cid) + (".cbor" if cid.codec.name == DAG_CBOR else "")
    data = (Path(directory) / name).read_bytes()
    assert cid_of(data, cid.codec.name) == cid, f"{name} does not hash to its name"
    if cid.codec.name == DAG_CBOR:
        assert encode(decode(data)) == data, f"{name} is not canonical"
    return data


def verify_journal(directory, head_text: str) -> list:
    """Proves the journal that `head_text` names in a store directory, with the packages above
    alone: walking from the head to the run node, every node has exactly one parent (the run node
    none), and every identifier reachable from the head, records and material alike, names a file
    whose bytes hash to it (records also canonical). Returns the journal's identifiers, the head
    first; raises AssertionError at the first fault."""
    directory = Path(directory)
    seen = set()

    def reach(value):
        if isinstance(value, CID):
            if bytes(value) in seen:
                return
            seen.add(bytes(value))
            data = _load_verified(directory, value)
            if value.codec.name == DAG_CBOR:
                reach(decode(data))
        elif isinstance(value, dict):
            for v in value.values():
                reach(v)
        elif isinstance(value, list):
            for v in value:
                reach(v)

    chain = []
    current = CID.decode(head_text.strip())
    while True:
        node = decode(_load_verified(directory, current))
        chain.append(current)
        assert set(node) == {"payload", "parents"}, f"{cid_text(current)} is not a journal node"
        reach(node["payload"])
        if "run" in node["payload"]:
            assert node["parents"] == [], "the run node has parents"
            return chain
        assert len(node["parents"]) == 1, f"{cid_text(current)} has {len(node['parents'])} parents"
        current = node["parents"][0]
        assert len(chain) <= 1_000_000, "the journal does not end"
