"""Session record codecs against an independent encoding (PyPI dag-cbor, blake3, multiformats).

Every sample record is built twice: natively (through the test hooks) and here with
tests/fixtures_records.py. The bytes must be equal, decode with dag-cbor to the expected map and
re-encode with dag-cbor to the same bytes; our typed reader must read the independent bytes back
to the sample value.
"""

import struct

import cbor2
import pytest

pytest.importorskip("_dorv_testhooks")
import _dorv_testhooks as hooks  # noqa: E402
from hypothesis import example, given, settings, strategies as st  # noqa: E402

import fixtures_records as fx  # noqa: E402
from fixtures_records import some_cid as C, span  # noqa: E402

HEAD = C("head")


def R(seed):
    return fx.some_cid(seed, fx.RAW)


def node(kind, **fields):
    return fx.merkle_node(fx.journal_record(kind, **fields), [HEAD])


def full_config():
    return fx.session_config(
        authority="operator",
        authority_context={"b": 1, "a": [-3, 1.5, None, True, "x"]},
        max_catalog_entries=0, max_fetched_bytes=2**32, max_dereferences=23, max_navigation_calls=24,
        max_retries=255, max_elapsed_ms=65536, max_history_nodes=7, max_record_bytes=2**64 - 1,
        max_slice_bytes=16384, auxiliary={"nested": {"k": [1, 2]}, "": False}, hermetic=True,
        admitted_inputs=["b.txt", "a.txt", "Z"])


def full_pins():
    return fx.pins("keep tests green", {kind: C(f"p{i}") for i, kind in enumerate(fx.PIN_KINDS)})


def messages_entry(event, role, start, end):
    return fx.entry(C(event), R("messages"), role, span(start, end))


def invocation_change(variant, **fields):
    return node("tool_call", invocation=C("invocation"), change=fx.tool_slot_change(variant, **fields))


PROPOSAL = fx.proposal([fx.change(C("occ"), "Park", "too long")])
CARD = fx.card("x", False, True, 12, "{}")

SAMPLES = {
    "journal.composition_queued": node("composition_queued", queued=C("queued")),
    "journal.composition_page": node("composition_page", page=C("page")),
    "journal.composition_catalog": node("composition_catalog", catalog=C("catalog")),
    "journal.composition_proposed": node("composition_proposed", event=C("event")),
    "journal.composition": node("composition", decision=C("decision")),
    "journal.semantic_pins": node("semantic_pins", pins=full_pins()),
    "journal.run": fx.merkle_node(fx.journal_record("run", schema=2, config=full_config(), root=C("root"))),
    "journal.run_defaults": fx.merkle_node(fx.journal_record("run", schema=2, config=fx.session_config(),
                                                             root=C("root"))),
    "journal.observation": node("observation", event=C("event")),
    "journal.tool_output": node("tool_output", event=C("event"), name="shell"),
    "journal.tool_batch": node("tool_batch", reply=C("reply"), invocations=[C("i1"), C("i2")], entries=[]),
    "journal.tool_call.started": invocation_change("started"),
    "journal.tool_call.returned": invocation_change("returned", event=C("ret"), sources=[C("s2"), C("s1")],
                                                    kind="failed", execution=None),
    "journal.tool_call.returned_execution": invocation_change("returned", event=C("ret"), sources=[],
                                                              kind="observed", execution="timed_out"),
    "journal.tool_call.sources": invocation_change("sources", sources=[C("s1")]),
    "journal.tool_call.delivered": invocation_change("delivered", event=C("delivery")),
    "journal.tool_call.resolved": invocation_change("resolved", event=C("substitute")),
    "journal.tool_call.closed": invocation_change("closed", event=C("notice"),
                                                  reason="resumed after the previous writer stopped"),
    "journal.reply": node("reply", event=C("event"), request=C("request")),
    "journal.model_message": node("model_message", event=C("event"), reply=C("reply")),
    "journal.verdict": node("verdict", event=C("event"), reply=C("reply"), verdict="narration"),
    "journal.failure": node("failure", event=C("event"), reply=C("reply")),
    "journal.intervention": node("intervention", event=C("event")),
    "journal.request_intervention": node("request_intervention", request=C("request"), event=C("event")),
    "journal.unit": node("unit", unit=C("unit")),
    "journal.packet": node("packet", packet=C("packet"), events=[C("e1"), C("e1")]),
    "journal.projection": node("projection", projection=C("projection")),
    "journal.request": node("request", request=C("request")),
    "journal.resume": node("resume", starting=C("starting"), authority="local-session"),
    "journal.transcript": node("transcript", entries=[C("e2"), C("e1")]),
    "journal.outcome": node("outcome", event=C("event"), reply=C("reply"), control="tool_dispatch"),
    "journal.retrieval": node("retrieval", receipt=C("receipt")),
    "projection": fx.projection(R("template"), [messages_entry("e1", "user", 0, 17),
                                                messages_entry("e2", "assistant", 17, 2**32)],
                                renderer="openai-messages-v1", field="messages"),
    "projection.empty": fx.projection(R("template"), [], renderer="json-messages-v1", field="input"),
    "request_record": fx.request_record(C("projection"), R("request bytes"), "openai"),
    "request_record.composition": fx.request_record(C("projection"), R("request bytes"), "responses",
                                                    composition=C("decision")),
    "pins": full_pins(),
    "pins.empty": fx.pins("", {}),
    "retrieval": fx.retrieval_node(C("pointer"), span(3, 9), 2**32, R("slice"),
                                   [fx.retrieval_part(C("source"), span(3, 9), C("retrieval event"))]),
    "catalog": fx.catalog(C("run"), C("root"), C("request"), C("before"), C("universe"), C("policy"),
                          [messages_entry("e1", "user", 0, 17)], context_revision=C("ctx"), pins_=C("pins")),
    "catalog.offered": fx.catalog(C("run"), C("root"), C("request"), C("before"), C("universe"), C("policy"),
                                  [messages_entry("e1", "user", 0, 17)], offered=C("previous"),
                                  expected_head=C("head"), context_revision=C("ctx"), pins_=C("pins")),
    "card": CARD,
    "page": fx.page(C("catalog"), 0, [CARD], next_offset=1),
    "page.last": fx.page(C("catalog"), 2**32, [fx.card("bafy", True, False, 0, '["é"]')],
                         expected_head=C("head")),
    "actor": fx.actor("m", "h"),
    "composition_budget": fx.composition_budget(65536),
    "queued": fx.queued(C("catalog"), fx.actor("m", "h"), PROPOSAL),
    "submission": fx.submission(C("catalog"), C("actor"), fx.proposal([], expected_head=C("head"),
                                                                      inverse=C("inverse"))),
    "submission.queued": fx.submission(C("catalog"), C("actor"), PROPOSAL, queued_=C("queued")),
    "decision.accepted": fx.decision(C("run"), C("root"), C("catalog"), C("proposal"), C("actor"), C("policy"),
                                     C("before"), fx.outcome_accepted(), 2**64 - 1,
                                     elisions=[fx.elision(C("occ"), C("unit"))], queued_=C("queued"),
                                     expected_head=C("head"), objective_ref="ship it", context_revision=C("ctx"),
                                     pin_revision=C("pinrev"), pins_=C("pins"), after=C("after")),
    "decision.refused": fx.decision(C("run"), C("root"), C("catalog"), C("proposal"), C("actor"), C("policy"),
                                    C("before"), fx.outcome_refused("Capacity"), 0),
}


def test_every_native_sample_has_an_independent_twin():
    assert sorted(hooks.records_sample_names()) == sorted(SAMPLES)


@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_sample_bytes_match_the_independent_encoding(name):
    expected = SAMPLES[name]
    ours = hooks.records_sample(name)
    theirs = fx.encode(expected)
    assert ours == theirs
    # dag-cbor reads our bytes back to the expected map and writes the same bytes again.
    assert fx.decode(ours) == expected
    assert fx.encode(fx.decode(ours)) == ours
    # Our typed reader takes the independent bytes, reads them to the sample value, and writes
    # them back unchanged.
    assert hooks.records_reads_back(name, theirs)
    assert hooks.records_reread(name, theirs) == theirs
    if name.startswith("journal."):
        assert hooks.journal_decode(theirs) == theirs


def test_absent_values_are_null_except_the_left_out_keys():
    assert "composition" not in fx.decode(hooks.records_sample("request_record"))
    assert "offered" not in fx.decode(hooks.records_sample("catalog"))
    assert "queued" not in fx.decode(hooks.records_sample("submission"))
    refused = fx.decode(hooks.records_sample("decision.refused"))
    assert "queued" not in refused and len(refused) == 17
    assert refused["after"] is None and refused["objective_ref"] is None and refused["pins"] is None
    assert fx.decode(hooks.records_sample("page.last"))["next_offset"] is None
    returned = fx.decode(hooks.records_sample("journal.tool_call.returned"))["payload"]["tool_call"]["change"]
    assert list(returned["returned"]) == ["kind", "event", "sources"]
    config = fx.decode(hooks.records_sample("journal.run_defaults"))["payload"]["run"]["config"]
    assert len(config) == 14 and config["authority_context"] is None and config["admitted_inputs"] == []


def test_key_order_in_the_bytes():
    def keys(name, *path):
        value = fx.decode(hooks.records_sample(name))
        for p in path:
            value = value[p]
        return list(value)

    assert keys("journal.run") == ["parents", "payload"]
    assert keys("journal.run", "payload", "run") == ["root", "config", "schema"]
    assert keys("journal.run", "payload", "run", "config") == [
        "hermetic", "authority", "auxiliary", "max_retries", "max_elapsed_ms", "admitted_inputs",
        "max_slice_bytes", "max_dereferences", "max_record_bytes", "authority_context", "max_fetched_bytes",
        "max_history_nodes", "max_catalog_entries", "max_navigation_calls"]
    assert keys("journal.tool_batch", "payload", "tool_batch") == ["reply", "entries", "invocations"]
    assert keys("pins", "entries") == ["Objective", "ObservedFacts", "LatestOperator", "SelectedTarget",
                                       "LiveToolExchange", "SystemConstraint"]
    assert keys("projection") == ["field", "schema", "entries", "renderer", "template"]
    assert keys("retrieval", "payload") == ["span", "parts", "total", "payload", "pointer"]
    assert keys("catalog.offered") == ["run", "pins", "root", "before", "policy", "entries", "offered", "request",
                                       "universe", "pin_revision", "expected_head", "context_revision"]
    assert keys("decision.accepted") == [
        "run", "pins", "root", "actor", "after", "bytes", "before", "policy", "queued", "catalog", "outcome",
        "version", "elisions", "proposal", "pin_revision", "expected_head", "objective_ref", "context_revision"]


def test_fixture_store_layout(tmp_path):
    store = fx.Store(tmp_path)
    writer = fx.JournalWriter(store)
    root = store.put_record(fx.root_event("operator_prompt", store.put_material(b"prompt"), 0))
    run = writer.open_run(root)
    head = writer.append(fx.journal_record("observation", event=C("event")))
    head_file = writer.commit()
    assert head_file == tmp_path / "heads" / fx.cid_text(run)
    assert head_file.read_text() == fx.cid_text(head) + "\n"
    stored = store.record_path(head).read_bytes()
    assert fx.dag_cid(stored) == head
    assert hooks.journal_decode(stored) == stored
    assert fx.decode(stored)["parents"] == [run]
    assert (tmp_path / fx.cid_text(fx.raw_cid(b"prompt"))).read_bytes() == b"prompt"


RAW_IN_RECORD_FIELD = 'Msg("CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55")'

REFUSALS = [
    # (sample, mutation of the independent record, text after the decode prefix)
    ("projection", lambda r: r | {"extra": 1},
     'Msg("unknown field `extra`, expected one of `schema`, `renderer`, `field`, `template`, `entries`")'),
    ("actor", lambda r: {"model": "m"}, 'Msg("missing field `harness`")'),
    ("projection", lambda r: r | {"template": C("template")},
     'Msg("CID is not the content-addressable profile: expected raw codec 0x55, got 0x71")'),
    ("request_record", lambda r: r | {"projection": R("projection")},
     'Msg("CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55")'),
    # The bare word reads the following key as its cause.
    ("decision.refused", lambda r: r | {"outcome": "Refused"},
     'Msg("unknown variant `version`, expected one of `Stale`, `InvalidChange`, `RequiredInput`, `Capacity`, '
     '`NoProgress`, `Unsupported`")'),
    ("decision.refused", lambda r: r | {"outcome": "accepted"},
     'Msg("unknown variant `accepted`, expected `Accepted` or `Refused`")'),
    ("queued", lambda r: r | {"actor": {"model": "m", "harness": "h", "version": 1}},
     'Msg("unknown field `version`, expected `model` or `harness`")'),
    ("projection", lambda r: {k: v for k, v in r.items() if k not in ("field", "template")},
     'Msg("missing field `field`")'),
    ("projection", lambda r: r | {"schema": 2**32}, "Mismatch { expect_major: 0, byte: 27 }"),
    ("retrieval", lambda r: r | {"payload": {k: v for k, v in r["payload"].items() if k not in ("total", "parts")}},
     'Msg("missing field `total`")'),
    ("retrieval", lambda r: r | {"payload": r["payload"] | {"extra": 0}},
     'Msg("unknown field `extra`, expected one of `pointer`, `span`, `total`, `payload`, `parts`")'),
    ("retrieval", lambda r: r | {"payload": r["payload"] | {"payload": C("slice")}},
     'Msg("CID is not the content-addressable profile: expected raw codec 0x55, got 0x71")'),
    ("page", lambda r: r | {"size": 1},
     'Msg("unknown field `size`, expected one of `catalog`, `expected_head`, `offset`, `next_offset`, `cards`")'),
    ("catalog", lambda r: r | {"universe": R("universe")},
     'Msg("CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55")'),
    ("pins", lambda r: r | {"entries": {"Goal": C("g")}},
     'Msg("unknown variant `Goal`, expected one of `Objective`, `SelectedTarget`, `ObservedFacts`, '
     '`LatestOperator`, `SystemConstraint`, `LiveToolExchange`")'),
    ("queued", lambda r: r | {"proposal": PROPOSAL | {"changes": [fx.change(C("occ"), "Summarize", "z")]}},
     'Msg("unknown variant `Summarize`, expected one of `Include`, `Park`, `Summarise`")'),
    ("projection", lambda r: r | {"entries": [fx.entry(R("e1"), R("messages"), "user", span(0, 1))]}, RAW_IN_RECORD_FIELD),
    ("projection", lambda r: r | {"renderer": {}}, "Mismatch { expect_major: 3, byte: 160 }"),
    ("retrieval", lambda r: r | {"payload": r["payload"] | {"parts": [fx.retrieval_part(R("source"), span(3, 9), C("ev"))]}},
     RAW_IN_RECORD_FIELD),
    ("retrieval", lambda r: r | {"parents": [R("pointer")]}, RAW_IN_RECORD_FIELD),
    ("queued", lambda r: r | {"catalog": R("catalog")}, RAW_IN_RECORD_FIELD),
    ("queued", lambda r: r | {"proposal": PROPOSAL | {"changes": [fx.change(C("occ"), "Park", "z") | {"why": "x"}]}},
     'Msg("unknown field `why`, expected one of `occurrence`, `action`, `reason`")'),
    ("queued", lambda r: r | {"proposal": {k: v for k, v in PROPOSAL.items() if k != "changes"}},
     'Msg("missing field `changes`")'),
    ("decision.accepted", lambda r: r | {"pins": R("pins")}, RAW_IN_RECORD_FIELD),
    ("decision.accepted", lambda r: r | {"queued": R("queued")}, RAW_IN_RECORD_FIELD),
    ("decision.accepted", lambda r: r | {"elisions": [fx.elision(C("occ"), R("unit"))]}, RAW_IN_RECORD_FIELD),
    ("decision.refused", lambda r: r | {"version": 2**32}, "Mismatch { expect_major: 0, byte: 27 }"),
    ("decision.refused", lambda r: r | {"elisions": [fx.elision(C("occ"), C("unit")) | {"why": "x"}]},
     'Msg("unknown field `why`, expected `occurrence` or `unit`")'),
    ("decision.refused", lambda r: r | {"outcome": {"Refused": "Busy"}},
     'Msg("unknown variant `Busy`, expected one of `Stale`, `InvalidChange`, `RequiredInput`, `Capacity`, '
     '`NoProgress`, `Unsupported`")'),
    ("catalog", lambda r: r | {"entries": [fx.entry(C("e1"), R("messages"), "user", span(0, 17)) | {"extra": 1}]},
     'Msg("unknown field `extra`, expected one of `event`, `source`, `role`, `span`")'),
    ("pins", lambda r: r | {"entries": {"Objective": R("objective")}}, RAW_IN_RECORD_FIELD),
    ("submission", lambda r: r | {"actor": R("actor")}, RAW_IN_RECORD_FIELD),
]


@pytest.mark.parametrize("name,mutate", [
    ("projection", lambda r: r | {"schema": 2**32 - 1}),
    ("queued", lambda r: r | {"actor": fx.actor("", "h")}),
    ("composition_budget", lambda r: {"max_bytes": 0}),
    ("card", lambda r: r | {"cid": "not an identifier", "preview": "p" * 97}),
    ("page", lambda r: r | {"cards": []}),
])
def test_values_the_verifier_judges_still_read_back(name, mutate):
    data = fx.encode(mutate(SAMPLES[name]))
    assert hooks.records_reread(name, data) == data


@pytest.mark.parametrize("name,mutate,fault", REFUSALS)
def test_typed_reader_refuses(name, mutate, fault):
    data = fx.encode(mutate(SAMPLES[name]))
    with pytest.raises(ValueError) as e:
        hooks.records_reread(name, data)
    assert str(e.value) == "failed to decode value from canonical dag-cbor: " + fault


@pytest.mark.parametrize("name,mutate", [
    ("request_record", lambda r: r | {"composition": None}),
    ("catalog", lambda r: r | {"offered": None}),
    ("submission", lambda r: r | {"queued": None}),
    ("page", lambda r: {k: v for k, v in r.items() if k != "next_offset"}),
    ("decision.refused", lambda r: {k: v for k, v in r.items() if k != "after"}),
    ("retrieval", lambda r: r | {"note": 1}),
])
def test_forms_the_writer_never_produces_fail_the_round_trip(name, mutate):
    with pytest.raises(ValueError, match="^typed round-trip mismatch: re-encoding the decoded value differs "
                                         "from the input$"):
        hooks.records_reread(name, fx.encode(mutate(SAMPLES[name])))


def test_non_canonical_bytes_are_refused_before_the_typed_read():
    data = bytearray(hooks.records_sample("composition_budget"))
    # max_bytes 65536 in the eight-byte form instead of the four-byte one.
    wide = data[:-5] + bytes([0x1B, 0, 0, 0, 0, 0, 1, 0, 0])
    with pytest.raises(ValueError, match="not canonical dag-cbor"):
        hooks.records_reread("composition_budget", bytes(wide))


def test_keys_in_declaration_order_or_repeated_fail_the_canonical_check():
    # A submission written by a generic CBOR encoder that keeps the declaration order.
    sub = SAMPLES["submission.queued"]

    def link(cid):
        return cbor2.CBORTag(42, b"\x00" + bytes(cid))

    changes = [{"occurrence": link(c["occurrence"]), "action": c["action"], "reason": c["reason"]}
               for c in sub["proposal"]["changes"]]
    declared = cbor2.dumps({"queued": link(sub["queued"]), "catalog": link(sub["catalog"]), "actor": link(sub["actor"]),
                            "proposal": {"expected_head": None, "changes": changes, "inverse": None}})
    with pytest.raises(Exception):
        fx.decode(declared)
    with pytest.raises(ValueError, match=r"^bytes are valid CBOR but not canonical dag-cbor \(re-encoding differs "
                                         r"from the input\)$"):
        hooks.records_reread("submission.queued", declared)
    # A projection naming its renderer twice: refused before the typed reader could name the field.
    proj = SAMPLES["projection"]
    keys = ["field", "schema", "entries", "renderer", "renderer", "template"]
    twice = bytes([0xA0 + len(keys)]) + b"".join(fx.encode({k: proj[k]})[1:] for k in keys)
    with pytest.raises(Exception):
        fx.decode(twice)
    with pytest.raises(ValueError) as e:
        hooks.records_reread("projection", twice)
    assert "duplicate field" not in str(e.value)


@settings(max_examples=3000, deadline=None)
@given(st.binary(max_size=200))
def test_random_bytes_give_one_fault_and_never_crash(data):
    try:
        out = hooks.journal_decode(data)
    except ValueError as e:
        assert str(e).startswith("failed to decode value from canonical dag-cbor: ")
    else:
        assert isinstance(out, bytes)


@settings(max_examples=3000, deadline=None)
@given(st.sampled_from(sorted(n for n in SAMPLES if n.startswith("journal."))), st.data())
def test_mutated_nodes_give_one_fault_and_never_crash(name, data):
    raw = bytearray(fx.encode(SAMPLES[name]))
    for _ in range(data.draw(st.integers(1, 4))):
        op = data.draw(st.sampled_from(["flip", "cut", "insert"]))
        pos = data.draw(st.integers(0, len(raw) - 1))
        if op == "flip":
            raw[pos] = data.draw(st.integers(0, 255))
        elif op == "cut":
            del raw[pos:]
            if not raw:
                break
        else:
            raw.insert(pos, data.draw(st.integers(0, 255)))
    try:
        hooks.journal_decode(bytes(raw))
    except ValueError as e:
        assert str(e).startswith("failed to decode value from canonical dag-cbor: ")


JSON_VALUES = st.recursive(
    st.none() | st.booleans() | st.integers(-(2**63), 2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False) | st.text(max_size=8),
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=6), inner, max_size=4),
    max_leaves=20)


@settings(max_examples=400, deadline=None)
@given(JSON_VALUES, JSON_VALUES, st.lists(st.text(max_size=5), max_size=5))
def test_run_nodes_with_any_json_values_read_back_byte_for_byte(auxiliary, context, inputs):
    config = fx.session_config(auxiliary=auxiliary, authority_context=context, admitted_inputs=inputs)
    data = fx.encode(fx.merkle_node(fx.journal_record("run", schema=2, config=config, root=C("root"))))
    assert hooks.journal_decode(data) == data


@settings(max_examples=1000, deadline=None)
@given(st.binary(min_size=8, max_size=8) | st.floats().map(lambda f: struct.pack(">d", f)))
@example(bytes.fromhex("7ff8000000000000"))
@example(bytes.fromhex("fff0000000000000"))
@example(bytes.fromhex("8000000000000000"))
def test_any_float_bits_in_a_run_config_decode_again_or_give_one_fault(bits):
    placeholder = fx.encode("float goes here")
    config = fx.session_config(auxiliary="float goes here")
    data = fx.encode(fx.merkle_node(fx.journal_record("run", schema=2, config=config, root=C("root"))))
    data = data.replace(placeholder, b"\xfb" + bits)
    try:
        out = hooks.journal_decode(data)
    except ValueError as e:
        assert str(e) == 'failed to decode value from canonical dag-cbor: Msg("JSON number is not finite")'
    else:
        assert out == data
