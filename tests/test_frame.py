"""The `frame` submodule: identifiers, canonical bytes, units, roots and the Event class.

Identifiers and bytes are checked against independent peers (blake3, multiformats, dag-cbor,
cbor2); every fixed error text is compared in full.
"""

import inspect
import json
import re
import struct
import weakref

import cbor2
import dag_cbor
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from multiformats import CID

from dorv_agent._dorv_agent import frame
from fixtures_records import cid_set, cid_text, dag_cid, encode, event_body, merkle_node, raw_cid, root_event

Event = frame.Event
POS = r" at line \d+ column \d+"
NOT_CANONICAL = "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)"
DECODE = "failed to decode value from canonical dag-cbor: "
ROUND_TRIP = "typed round-trip mismatch: re-encoding the decoded value differs from the input"


def raw(data: bytes) -> str:
    return cid_text(raw_cid(data))


def dag(data: bytes) -> str:
    return cid_text(dag_cid(data))


def value_error(fn, *args, **kwargs) -> str:
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    return str(info.value)


def type_error(fn, *args, **kwargs) -> str:
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    return str(info.value)


ROOT_JSON = frame.root("operator_prompt", b"abc", 0)
ROOT = frame.root_id(ROOT_JSON)


# ------------------------------------------------------------------------------------ surface

FUNCTIONS = [
    ("root", "(kind, material, seq)", "Address an operator_prompt, user_action, or harness_event by its bytes."),
    ("root_id", "(root)", "Derive a structured root CID from a JSON root record."),
    ("elide", "(source, start, end, root_id)", "Seal an elision over the half-open byte range [start, end)."),
    ("unit_id", "(unit)", "Admit a JSON unit and return its derivation CID."),
    ("verify_unit", "(unit, source)", "Verify the admitted unit against source bytes and return the selected bytes."),
    ("unit_canonical", "(unit)", "Encode the admitted unit's wire form, including lifecycle, for transfer."),
    ("unit_identity_canonical", "(unit)", "The derivation bytes that define the unit CID, independent of lifecycle."),
    ("canonical_id", "(canonical)",
     "Validate canonical structured bytes and derive their CID through the shared codec."),
    ("unit_from_canonical", "(canonical)", "Decode canonical bytes, then cross the same unit admission boundary."),
]


def test_module_surface():
    assert frame.__all__ == ["Event"] + [name for name, _, _ in FUNCTIONS]
    assert frame.__name__ == "frame"
    for name, signature, doc in FUNCTIONS:
        fn = getattr(frame, name)
        assert fn.__name__ == name
        assert fn.__module__ == "frame"
        assert fn.__self__ is frame
        assert str(inspect.signature(fn)) == signature
        assert fn.__text_signature__ == signature
        assert fn.__doc__ == doc


def test_event_class_properties():
    assert Event.__module__ == "builtins"
    assert Event.__qualname__ == "Event"
    assert Event.__doc__ == "Structural admission does not grant host authority or verify payload bytes."
    assert str(inspect.signature(Event)) == "(body_json, parent_events=None)"
    methods = ["from_json", "from_canonical", "id", "to_json", "body", "depth", "parents", "canonical"]
    assert [m for m in vars(Event) if m in methods] == methods
    assert str(inspect.signature(Event.from_json)) == "(raw_json, parent_events=None)"
    assert str(inspect.signature(Event.from_canonical)) == "(canonical, parent_events=None)"
    for m in ["id", "to_json", "body", "depth", "parents", "canonical"]:
        assert getattr(Event, m).__text_signature__ == "($self)"
        assert getattr(Event, m).__doc__ is None
    with pytest.raises(TypeError):
        type("Sub", (Event,), {})
    e = Event(observation())
    with pytest.raises(TypeError):
        weakref.ref(e)
    with pytest.raises(AttributeError):
        e.extra = 1
    with pytest.raises(TypeError):
        Event.id(5)
    with pytest.raises(TypeError):
        e.id(1)


# ------------------------------------------------------------------------------------ vectors


def test_identifier_examples():
    assert frame.canonical_id(b"\xf6") == "bafyr4idbvg7rb4h75xd5y52ytlrkwtfibmagzadomy3oig3aiegnr4f3yq"
    assert frame.canonical_id(b"\xa0") == "bafyr4ia7stf7ge5tzyrsk6tskhva7sk2erkw5jqr4t4pi5pfjglrxlw3ai"
    root = json.loads(frame.root("user_action", b"", 1))
    assert root["content"] == "bafkr4ifpcne3t5pzugtkaqcn5i3nzskjtpfslsnnyejlpte2spfoihzsmi"
    assert json.loads(ROOT_JSON)["content"] == "bafkr4ideg6z2yocgkez77nr3outtvdnvjdcvqrs5phnqh7jvtrwnlpm5qu"


def test_root_example():
    assert ROOT_JSON == ('{"kind":"operator_prompt","content":'
                         '"bafkr4ideg6z2yocgkez77nr3outtvdnvjdcvqrs5phnqh7jvtrwnlpm5qu","seq":0}')
    assert ROOT == "bafyr4iem5ot2ng4jgg2vv57c4eiwuset7izk2yivq3c6lfihnpl2txfi2q"
    record = root_event("operator_prompt", raw_cid(b"abc"), 0)
    expected = bytes.fromhex("A3637365710064") + bytes.fromhex("6B696E64") + b"\x6foperator_prompt" + \
        bytes.fromhex("67636F6E74656E74D82A5825000155 1E20".replace(" ", "")) + \
        bytes.fromhex("6437B3AC38465133FFB63B75273A8DB548C558465D79DB03FD359C6CD5BD9D85")
    assert encode(record) == expected
    assert frame.canonical_id(expected) == ROOT
    # key order of the text does not matter; the array form reads too
    assert frame.root_id('{"seq":0,"content":"%s","kind":"operator_prompt"}' % raw(b"abc")) == ROOT
    assert frame.root_id('["operator_prompt","%s",0]' % raw(b"abc")) == ROOT
    seven = json.loads(frame.root("operator_prompt", b"abc", 7))
    assert list(seven) == ["kind", "content", "seq"] and seven["seq"] == 7


UNIT_ID = "bafyr4ifk7sjgubtscuvaczkeekeqzc7hm5mgxobo2xpscdefmhgi2dn6ym"


def test_unit_example():
    unit = frame.elide(b"abc", 1, 3, ROOT)
    assert json.loads(unit) == {"op": "elide", "source": raw(b"abc"), "span": {"start": 1, "end": 3},
                                "elided": raw(b"bc"), "root": ROOT, "depth": 0, "life": "live"}
    assert unit == ('{"op":"elide","source":"%s","span":{"start":1,"end":3},"elided":"%s","root":"%s",'
                    '"depth":0,"life":"live"}' % (raw(b"abc"), raw(b"bc"), ROOT))
    assert frame.unit_id(unit) == UNIT_ID
    identity = frame.unit_identity_canonical(unit)
    # map of 5: "op" "elide", then "root" (the identifier above pins every byte)
    assert identity.startswith(bytes.fromhex("A5 62 6F 70 65 65 6C 69 64 65 64 72 6F 6F 74".replace(" ", "")))
    assert frame.canonical_id(identity) == UNIT_ID
    wire = frame.unit_canonical(unit)
    assert wire.startswith(bytes.fromhex(
        "A7 62 6F 70 65 65 6C 69 64 65 64 6C 69 66 65 64 6C 69 76 65 64 72 6F 6F 74".replace(" ", "")))
    withdrawn = unit.replace('"live"', '"withdrawn"')
    assert frame.unit_id(withdrawn) == UNIT_ID
    assert frame.unit_canonical(withdrawn) != wire
    assert frame.unit_from_canonical(wire) == unit
    assert frame.unit_from_canonical(frame.unit_canonical(withdrawn)) == withdrawn


def unit_dict(unit_json: str, derivation_only=False) -> dict:
    u = json.loads(unit_json)
    out = {"op": u["op"], "source": CID.decode(u["source"]), "span": u["span"], "elided": CID.decode(u["elided"]),
           "root": CID.decode(u["root"])}
    if not derivation_only:
        out["depth"] = u["depth"]
        out["life"] = u["life"]
    return out


def test_unit_bytes_equal_the_peer_encoding():
    unit = frame.elide(b"hello world", 2, 7, ROOT)
    assert frame.unit_canonical(unit) == dag_cbor.encode(unit_dict(unit))
    assert frame.unit_identity_canonical(unit) == dag_cbor.encode(unit_dict(unit, True))
    assert frame.unit_id(unit) == dag(dag_cbor.encode(unit_dict(unit, True)))


def test_span_bytes():
    # {start 3, end 9} inside the derivation map: "span" then A2, end 9, start 3
    unit = frame.elide(b"0123456789", 3, 9, ROOT)
    assert bytes.fromhex("647370616E A2 63656E64 09 657374617274 03".replace(" ", "")) in \
        frame.unit_identity_canonical(unit)
    big = {"op": "elide", "source": raw(b"x"), "span": {"start": 0, "end": 2 ** 32}, "elided": raw(b"y"),
           "root": ROOT, "depth": 0, "life": "live"}
    assert bytes.fromhex("A2 63656E64 1B0000000100000000 657374617274 00".replace(" ", "")) in \
        frame.unit_canonical(json.dumps(big))


# ------------------------------------------------------------------------------------ canonical_id


def nested(n: int) -> bytes:
    return b"\x81" * (n - 1) + b"\x80"


def test_canonical_id_refuses_every_non_canonical_form():
    m = cbor2.dumps
    cases = [
        (b"\x18\x05", NOT_CANONICAL),                              # longer head
        (b"\x19\x00\x05", NOT_CANONICAL),
        (b"\x78\x01a", NOT_CANONICAL),                             # text with a one-byte length
        (m({"bb": 1, "a": 2}), NOT_CANONICAL),                     # keys out of order
        (m({"aa": 1, "b": 2}), NOT_CANONICAL),
        (b"\xa2\x61a\x01\x61a\x02", DECODE + 'Msg("Duplicate map key")'),
        (b"\x9f" + m(1) + b"\xff", DECODE + "IndefiniteSize"),     # indefinite lengths
        (b"\xbf\x61a\x01\xff", DECODE + "IndefiniteSize"),
        (b"\x5f\x41a\xff", DECODE + "IndefiniteSize"),
        (b"\x9f\xff", DECODE + "IndefiniteSize"),
        (m(1.0, canonical=True), DECODE + "Unsupported { byte: 249 }"),  # half precision
        (m(100000.0, canonical=True), NOT_CANONICAL),             # single precision
        (m(1) + b"\x00", DECODE + "TrailingData"),
        (b"", DECODE + "Eof"),
        (b"\xc1\x00", DECODE + 'TypeMismatch { name: "CBOR tag", byte: 1 }'),
        (b"\xd8\x2a\x40", DECODE + 'Msg("Invalid CID")'),
        (b"\xd8\x2a\x61\x61", DECODE + "Unsupported { byte: 97 }"),
        (b"\xf7", DECODE + "Unsupported { byte: 247 }"),
        (bytes.fromhex("FB7FF8000000000000"),
         'failed to encode value as canonical dag-cbor: Msg("Float must be a finite number, not Infinity or NaN")'),
        (bytes.fromhex("A16161FB7FF8000000000000"),
         'failed to encode value as canonical dag-cbor: Msg("Struct value cannot be serialized.")'),
        (nested(129), DECODE + "DepthLimit"),
        (b"\x81" * 128 + b"\x00", DECODE + "DepthLimit"),
    ]
    for data, text in cases:
        assert value_error(frame.canonical_id, data) == text, data.hex()
    assert frame.canonical_id(m(5)) == dag(b"\x05")
    assert frame.canonical_id(m({"a": 2, "bb": 1})) == dag(m({"a": 2, "bb": 1}))
    assert frame.canonical_id(m(1.0)) == dag(m(1.0))
    assert frame.canonical_id(nested(128)) == dag(nested(128))
    assert frame.canonical_id(b"\x01") == dag(b"\x01")


def test_canonical_id_links():
    link = b"\xd8\x2a\x58\x25\x00" + bytes(raw_cid(b"abc"))
    assert frame.canonical_id(link) == dag(link)
    v0 = b"\xd8\x2a\x58\x23\x00\x12\x20" + bytes(32)
    assert frame.canonical_id(v0) == dag(v0)
    extra = b"\xd8\x2a\x58\x26\x00" + bytes(raw_cid(b"abc")) + b"\x00"
    assert value_error(frame.canonical_id, extra) == NOT_CANONICAL


dag_values = st.recursive(
    st.none() | st.booleans() | st.integers(min_value=-(2 ** 64), max_value=2 ** 64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False) | st.text(max_size=20) | st.binary(max_size=20),
    lambda children: st.lists(children, max_size=5) | st.dictionaries(st.text(max_size=8), children, max_size=5),
    max_leaves=25,
)


# Non-canonical encodings of valid values, written by cbor2: the plain encoder for everything it
# writes itself (shortest heads, 64-bit floats, map entries in insertion order), and its `default`
# hook for the one mutated item (a wider head, an indefinite length, a 16- or 32-bit float, map
# entries out of order or repeated).


class Written:
    def __init__(self, write):
        self.write = write


def cbor2_dumps(value) -> bytes:
    return cbor2.dumps(value, default=lambda enc, item: item.write(enc))


def dag_key(key: str):
    return len(key.encode()), key.encode()


def in_dag_order(value):
    """The value with every map's entries inserted in canonical order, so cbor2 writes them so."""
    if isinstance(value, dict):
        return {k: in_dag_order(value[k]) for k in sorted(value, key=dag_key)}
    if isinstance(value, list):
        return [in_dag_order(v) for v in value]
    return value


def head(major: int, arg: int, width: int) -> bytes:
    return bytes([major << 5 | {1: 24, 2: 25, 4: 26, 8: 27}[width]]) + arg.to_bytes(width, "big")


def wider_widths(arg: int):
    needed = 0 if arg < 24 else 1 if arg < 256 else 2 if arg < 65536 else 4 if arg < 2 ** 32 else 8
    return [w for w in (1, 2, 4, 8) if w > needed]


def narrows_exactly(fmt: str, x: float) -> bool:
    try:
        return struct.unpack(fmt, struct.pack(fmt, x))[0] == x
    except OverflowError:
        return False


def mutations(item, top: bool):
    """(name, replacement, expected text) for every way this item can be written non-canonically."""
    out = []
    if isinstance(item, bool) or item is None:
        pass
    elif isinstance(item, int):
        major, arg = (0, item) if item >= 0 else (1, -1 - item)
        for w in wider_widths(arg):
            out.append(("wider integer head", Written(lambda enc, w=w: enc.write(head(major, arg, w))),
                        NOT_CANONICAL))
    elif isinstance(item, float):
        if narrows_exactly(">e", item):
            out.append(("16-bit float", Written(lambda enc: enc.write(b"\xf9" + struct.pack(">e", item))),
                        DECODE + "Unsupported { byte: 249 }"))
        if narrows_exactly(">f", item):
            out.append(("32-bit float", Written(lambda enc: enc.write(b"\xfa" + struct.pack(">f", item))),
                        NOT_CANONICAL))
    elif isinstance(item, (str, bytes)):
        data, major = (item.encode(), 3) if isinstance(item, str) else (item, 2)
        for w in wider_widths(len(data)):
            out.append(("wider string head", Written(lambda enc, w=w: enc.write(head(major, len(data), w) + data)),
                        NOT_CANONICAL))
        chunk = cbor2.dumps(item)
        out.append(("indefinite string", Written(lambda enc: enc.write(bytes([major << 5 | 31]) + chunk + b"\xff")),
                    DECODE + "IndefiniteSize"))
    elif isinstance(item, list):
        def items(enc):
            for v in item:
                enc.encode(v)
        for w in wider_widths(len(item)):
            out.append(("wider array head", Written(lambda enc, w=w: (enc.write(head(4, len(item), w)), items(enc))),
                        NOT_CANONICAL))
        out.append(("indefinite array", Written(lambda enc: (enc.write(b"\x9f"), items(enc), enc.write(b"\xff"))),
                    DECODE + "IndefiniteSize"))
    elif isinstance(item, dict):
        def entries(enc, keys):
            for k in keys:
                enc.encode(k)
                enc.encode(item[k])
        keys = list(item)
        for w in wider_widths(len(keys)):
            out.append(("wider map head",
                        Written(lambda enc, w=w: (enc.write(head(5, len(keys), w)), entries(enc, keys))),
                        NOT_CANONICAL))
        out.append(("indefinite map", Written(lambda enc: (enc.write(b"\xbf"), entries(enc, keys), enc.write(b"\xff"))),
                    DECODE + "IndefiniteSize"))
        if len(keys) >= 2:
            out.append(("unsorted keys", dict(reversed(list(item.items()))), NOT_CANONICAL))
        if keys:
            twice = [keys[0]] + keys
            out.append(("duplicate key", Written(lambda enc: (enc.encode_length(5, len(twice)), entries(enc, twice))),
                        DECODE + 'Msg("Duplicate map key")'))
    if top:
        out.append(("trailing bytes", Written(lambda enc: (enc.encode(item), enc.write(b"\x00"))),
                    DECODE + "TrailingData"))
    return out


def replace_at(value, path, replacement):
    if not path:
        return replacement
    first, rest = path[0], path[1:]
    if isinstance(value, list):
        return [replace_at(v, rest, replacement) if i == first else v for i, v in enumerate(value)]
    return {k: replace_at(v, rest, replacement) if k == first else v for k, v in value.items()}


def paths(value, path=()):
    yield path, value
    if isinstance(value, list):
        for i, v in enumerate(value):
            yield from paths(v, path + (i,))
    elif isinstance(value, dict):
        for k, v in value.items():
            yield from paths(v, path + (k,))


@settings(max_examples=1500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(dag_values, st.data())
def test_canonical_id_refuses_non_canonical_encodings_built_with_cbor2(value, data):
    value = in_dag_order(value)
    canonical = cbor2_dumps(value)
    assert canonical == dag_cbor.encode(value)
    assert frame.canonical_id(canonical) == cid_text(dag_cid(canonical))
    choices = [(path, m) for path, item in paths(value) for m in mutations(item, not path)]
    path, (name, replacement, text) = data.draw(st.sampled_from(choices))
    mutated = cbor2_dumps(replace_at(value, path, replacement))
    assert mutated != canonical
    if name not in ("duplicate key", "trailing bytes"):
        assert cbor2.loads(mutated) == value, name  # the same value, written another way
    assert value_error(frame.canonical_id, mutated) == text, (name, mutated.hex())


@settings(max_examples=400, deadline=None)
@given(dag_values)
def test_canonical_id_matches_the_peers(value):
    data = dag_cbor.encode(value)
    assert frame.canonical_id(data) == cid_text(dag_cid(data))


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=4096))
def test_raw_identifiers_match_the_peers(data):
    assert json.loads(frame.root("harness_event", data, 0))["content"] == cid_text(raw_cid(data))


# The decoder's fault descriptions, as they follow the Decode prefix.
FAULT = (r'(Eof|IndefiniteSize|DepthLimit|TrailingData|Mismatch \{ expect_major: \d+, byte: \d+ \}'
         r'|TypeMismatch \{ name: "[^"]+", byte: \d+ \}|Unsupported \{ byte: \d+ \}|Msg\(".*"\)|InvalidUtf8.*)')
CODEC_TEXTS = [re.escape(DECODE) + FAULT, re.escape(NOT_CANONICAL), re.escape(ROUND_TRIP),
               re.escape('failed to encode value as canonical dag-cbor: Msg("') + r"[^\"]+" + re.escape('")')]
UNIT_TEXTS = [r"decoded unit declares `(Concise|Generate)` \(verification class `(Ground|GroundAttest)`\), which v0 does "
              r"not admit: its check has no implementation, so the unit would be unverifiable evidence",
              r"decoded unit declares depth \d+, but `Elide` over source material implies depth 0\. .+",
              r"decoded unit's span \[\d+, \d+\) covers no bytes and so addresses nothing"]
VERIFY_TEXTS = [r"source mismatch \(declared \w+, recomputed \w+\) over \d+ supplied bytes: this is not the material "
                r"the unit was derived from",
                r"span \[\d+, \d+\) does not lie within a source of \d+ bytes: the address does not resolve, so there "
                r"is nothing to re-derive",
                r"re-derivation mismatch over source\[\d+\.\.\d+\] \(declared \w+, recomputed \w+\)"]
EVENT_TEXTS = [r"invalid event: (derivation sources must also be causal parents|observations must be external and "
               r"have no derivation sources|generated interventions and verdicts must have harness origin|a verdict "
               r"must name exactly one model reply observation as its parent|retrieval and elision must preserve "
               r"source origin|operation requires exactly one derivation source)",
               r"event reference is absent or unauthorized: \w+",
               r"event declares depth \d+, but its derivation implies \d+",
               r"event generation depth \d+ exceeds the bound of one"]
JSON_TEXT = r".+ at line \d+ column \d+"


def fixed_text(fn, *args, texts):
    """Calls fn; a failure must be a ValueError whose whole text has one of the given forms."""
    try:
        return fn(*args)
    except ValueError as e:
        assert any(re.fullmatch(t, str(e), re.S) for t in texts), (fn.__name__, args, str(e))
        return None


@settings(max_examples=2000, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.binary(max_size=64))
def test_random_bytes_give_a_fixed_value_error(data):
    got = fixed_text(frame.canonical_id, data, texts=CODEC_TEXTS)
    if got is not None:
        assert got == dag(data) and dag_cbor.encode(dag_cbor.decode(data)) == data
    unit = fixed_text(frame.unit_from_canonical, data, texts=CODEC_TEXTS + UNIT_TEXTS)
    if unit is not None:
        assert frame.unit_canonical(unit) == data


# ------------------------------------------------------------------------------------ units


def test_elide_and_verify():
    source = bytes(range(10))
    unit = frame.elide(source, 2, 5, ROOT)
    u = json.loads(unit)
    assert u["depth"] == 0 and u["life"] == "live" and u["elided"] == raw(bytes([2, 3, 4]))
    assert frame.verify_unit(unit, source) == bytes([2, 3, 4])
    changed = bytes([0, 1, 2, 3, 4, 5, 6, 7, 8, 99])
    assert value_error(frame.verify_unit, unit, changed) == (
        "source mismatch (declared %s, recomputed %s) over 10 supplied bytes: this is not the material the "
        "unit was derived from" % (raw(source), raw(changed)))
    assert frame.elide(source, 0, 10, ROOT)
    assert frame.verify_unit(frame.elide(source, 0, 10, ROOT), source) == source


@pytest.mark.parametrize("start,end,text", [
    (5, 5, "span [5, 5) covers no bytes: a unit that addresses nothing cannot be re-derived"),
    (6, 5, "span [6, 5) covers no bytes: a unit that addresses nothing cannot be re-derived"),
    (7, 20, "span [7, 20) does not lie within a source of 10 bytes"),
    (0, 11, "span [0, 11) does not lie within a source of 10 bytes"),
])
def test_elide_span_errors(start, end, text):
    assert value_error(frame.elide, bytes(10), start, end, ROOT) == text


def test_elide_root_id_errors():
    assert value_error(frame.elide, b"abc", 0, 1, raw(b"x")) == \
        "CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55"
    assert value_error(frame.elide, b"abc", 0, 1, "x") == "invalid CID: Input too short"
    assert value_error(frame.elide, b"abc", 0, 1, "xyz") == "invalid CID: Failed to parse multihash"
    # the root id is checked before the span
    assert value_error(frame.elide, b"abc", 5, 5, "xyz") == "invalid CID: Failed to parse multihash"


def unit_json(**overrides) -> str:
    u = {"op": "elide", "source": raw(b"abc"), "span": {"start": 1, "end": 3}, "elided": raw(b"bc"),
         "root": ROOT, "depth": 0, "life": "live"}
    u.update(overrides)
    return json.dumps(u)


DEPTH_TEXT = "decoded unit declares depth 1, but `Elide` over source material implies depth 0."
ADMISSION = [
    (dict(op="concise"), "decoded unit declares `Concise` (verification class `Ground`), which v0 does not admit: "
                         "its check has no implementation, so the unit would be unverifiable evidence"),
    (dict(op="generate", depth=3, span={"start": 2, "end": 2}),
     "decoded unit declares `Generate` (verification class `GroundAttest`), which v0 does not admit: its check has "
     "no implementation, so the unit would be unverifiable evidence"),
    (dict(depth=1), DEPTH_TEXT),
    (dict(span={"start": 4, "end": 4}), "decoded unit's span [4, 4) covers no bytes and so addresses nothing"),
    (dict(span={"start": 5, "end": 4}), "decoded unit's span [5, 4) covers no bytes and so addresses nothing"),
]


@pytest.mark.parametrize("overrides,text", ADMISSION)
def test_unit_admission(overrides, text):
    unit = unit_json(**overrides)
    for fn in (frame.unit_id, frame.unit_canonical, frame.unit_identity_canonical):
        got = value_error(fn, unit)
        assert got == text if text != DEPTH_TEXT else got.startswith(text + " ")
    got = value_error(frame.verify_unit, unit, b"abc")
    assert got == text if text != DEPTH_TEXT else got.startswith(text + " ")
    # the same unit in its canonical form crosses the same boundary
    d = json.loads(unit)
    wire = dag_cbor.encode({**d, "source": CID.decode(d["source"]), "elided": CID.decode(d["elided"]),
                            "root": CID.decode(d["root"])})
    got = value_error(frame.unit_from_canonical, wire)
    assert got == text if text != DEPTH_TEXT else got.startswith(text + " ")


def test_admitted_units():
    far = unit_json(span={"start": 4, "end": 5}, life="withdrawn")
    assert json.loads(frame.unit_from_canonical(frame.unit_canonical(far)))["life"] == "withdrawn"
    assert value_error(frame.verify_unit, far, b"abc") == (
        "span [4, 5) does not lie within a source of 3 bytes: the address does not resolve, so there is nothing "
        "to re-derive")
    wrong = unit_json(elided=raw(b"zz"))
    assert value_error(frame.verify_unit, wrong, b"abc") == (
        "re-derivation mismatch over source[1..3] (declared %s, recomputed %s)" % (raw(b"zz"), raw(b"bc")))
    for life in ("live", "superseded", "withdrawn"):
        u = unit_json(life=life)
        assert frame.unit_id(u) == UNIT_ID
        assert frame.unit_from_canonical(frame.unit_canonical(u)) == u.replace(" ", "")


def test_unit_json_reader_errors():
    base = json.loads(unit_json())
    cases = [
        (json.dumps({**base, "note": 1}),
         "unknown field `note`, expected one of `op`, `source`, `span`, `elided`, `root`, `depth`, `life`"),
        ('{"op":"elide","op":"elide"}', "duplicate field `op`"),
        (json.dumps({k: v for k, v in base.items() if k != "life"}), "missing field `life`"),
        (json.dumps(list(base.values())[:6]), "invalid length 6, expected struct RawUnit with 7 elements"),
        (json.dumps(list(base.values()) + [1]), "trailing characters"),
        (json.dumps({**base, "span": {"start": 1, "end": 3, "x": 0}}), "unknown field `x`, expected `start` or `end`"),
        (json.dumps({**base, "span": [3]}), "invalid length 1, expected struct Span with 2 elements"),
        (json.dumps({**base, "op": "Elide"}), "unknown variant `Elide`, expected one of `concise`, `elide`, `generate`"),
        (json.dumps({**base, "life": "dead"}),
         "unknown variant `dead`, expected one of `live`, `superseded`, `withdrawn`"),
        (json.dumps({**base, "depth": 2 ** 32}), "invalid value: integer `4294967296`, expected u32"),
        (json.dumps({**base, "root": raw(b"r")}),
         "CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55"),
        (json.dumps({**base, "source": ROOT}),
         "CID is not the content-addressable profile: expected raw codec 0x55, got 0x71"),
        ("", "EOF while parsing a value"),
        ("5", "invalid type: integer `5`, expected struct RawUnit"),
        ("[", "EOF while parsing a list"),
    ]
    for text, message in cases:
        got = value_error(frame.unit_id, text)
        assert re.fullmatch(re.escape(message) + POS, got), (text, got)
    assert frame.unit_id(json.dumps(list(base.values()))) == UNIT_ID
    assert frame.unit_id(json.dumps({**base, "span": [1, 3]})) == UNIT_ID
    assert frame.unit_id(unit_json() + "\n\t ") == UNIT_ID
    assert value_error(frame.unit_id, "") == "EOF while parsing a value at line 1 column 0"


def test_unit_from_canonical_errors():
    unit = unit_json()
    identity = frame.unit_identity_canonical(unit)
    assert value_error(frame.unit_from_canonical, identity) == DECODE + 'Msg("missing field `depth`")'
    d = unit_dict(unit)
    d["root"] = raw_cid(b"r")
    assert value_error(frame.unit_from_canonical, dag_cbor.encode(d)) == DECODE + \
        'Msg("CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55")'
    d = unit_dict(unit)
    d["note"] = 1
    assert value_error(frame.unit_from_canonical, dag_cbor.encode(d)) == DECODE + \
        'Msg("unknown field `note`, expected one of `op`, `source`, `span`, `elided`, `root`, `depth`, `life`")'
    assert value_error(frame.unit_from_canonical, frame.unit_canonical(unit) + b"\x00") == DECODE + "TrailingData"


def test_root_errors():
    assert value_error(frame.root, "Operator_prompt", b"", 0) == \
        "unknown variant `Operator_prompt`, expected one of `operator_prompt`, `user_action`, `harness_event`"
    got = value_error(frame.root_id, '{"kind":"system","content":"%s","seq":0}' % raw(b""))
    assert re.fullmatch(re.escape(
        "unknown variant `system`, expected one of `operator_prompt`, `user_action`, `harness_event`") + POS, got)
    got = value_error(frame.root_id, '["operator_prompt"]')
    assert re.fullmatch(re.escape("invalid length 1, expected struct RootEvent with 3 elements") + POS, got)


# ------------------------------------------------------------------------------------ events


def body(origin="operator", kind="observation", sources=(), depth=0, seq=0, payload=b"p", root=None) -> str:
    return json.dumps({"root": root or ROOT, "origin": origin, "kind": kind, "payload": raw(payload), "seq": seq,
                       "sources": list(sources), "depth": depth})


def observation(origin="model", **kw) -> str:
    return body(origin=origin, **kw)


def peer_id(event) -> str:
    """The event id built from the event's JSON with dag-cbor and blake3."""
    node = json.loads(event.to_json())
    b = node["payload"]
    kind = b["kind"]
    if isinstance(kind, dict) and "elision" in kind:
        kind = {"elision": {"unit": CID.decode(kind["elision"]["unit"])}}
    record = merkle_node(event_body(CID.decode(b["root"]), b["origin"], kind, CID.decode(b["payload"]), b["seq"],
                                    [CID.decode(s) for s in b["sources"]], b["depth"]),
                         [CID.decode(p) for p in node["parents"]])
    data = encode(record)
    assert data == event.canonical()
    return cid_text(dag_cid(data))


def test_event_example():
    e = Event(body(origin="operator", payload=b"abc", root=ROOT))
    assert e.canonical().startswith(bytes.fromhex(
        "A2 67 70 61 72 65 6E 74 73 80 67 70 61 79 6C 6F 61 64 A7 63 73 65 71 00 64 6B 69 6E 64 6B 6F 62 73 65 72"
        " 76 61 74 69 6F 6E".replace(" ", "")))
    assert e.id() == "bafyr4iasm52ucrbthi5tlwi75mov7r3x6xgixwc6g5ofyfroqtsifag3ae"
    assert e.parents() == [] and e.depth() == 0
    assert e.body() == ('{"root":"%s","origin":"operator","kind":"observation","payload":"%s","seq":0,"sources":[],'
                        '"depth":0}' % (ROOT, raw(b"abc")))
    assert e.to_json() == '{"payload":%s,"parents":[]}' % e.body()


def test_event_kinds_json_and_bytes():
    obs = Event(observation())
    verdict = Event(body(origin="harness", kind={"verdict": {"verdict": "question"}}, sources=[obs.id()], depth=1),
                    [obs])
    assert '"kind":{"verdict":{"verdict":"question"}}' in verdict.body()
    assert bytes.fromhex("A1 67 76 65 72 64 69 63 74 A1 67 76 65 72 64 69 63 74 68".replace(" ", "")) + b"question" \
        in verdict.canonical()
    elision = Event(body(origin="model", kind={"elision": {"unit": UNIT_ID}}, sources=[obs.id()]), [obs])
    assert '"kind":{"elision":{"unit":"%s"}}' % UNIT_ID in elision.body()
    for e in (obs, verdict, elision):
        assert e.id() == peer_id(e)
        assert Event.from_json(e.to_json(), [obs]).id() == e.id()
        assert Event.from_canonical(e.canonical(), [obs]).id() == e.id()


VERDICT = {"verdict": {"verdict": "answer"}}


def admission_cases():
    model_obs = Event(observation("model"))
    tool_obs = Event(observation("tool", seq=1))
    inter = Event(body(origin="harness", kind="intervention", depth=1))
    other = Event(observation("operator", seq=2))
    m, t, i = model_obs.id(), tool_obs.id(), inter.id()
    invalid = "invalid event: "
    return [
        # (body json, parent events, expected error or None)
        (observation("operator"), [], None),
        (observation("operator", depth=1), [], "event declares depth 1, but its derivation implies 0"),
        (observation("harness"), [], invalid + "observations must be external and have no derivation sources"),
        (observation("tool"), [model_obs, other], None),
        (observation("tool", sources=[m]), [model_obs], invalid + "observations must be external and have no "
                                                                 "derivation sources"),
        (observation("tool", sources=[m]), [], invalid + "derivation sources must also be causal parents"),
        (body(origin="harness", kind="intervention", depth=1), [], None),
        (body(origin="harness", kind="intervention", depth=0), [], "event declares depth 0, but its derivation "
                                                                  "implies 1"),
        (body(origin="model", kind="intervention", depth=1), [], invalid + "generated interventions and verdicts "
                                                                         "must have harness origin"),
        (body(origin="harness", kind="intervention", sources=[i], depth=1), [inter],
         "event generation depth 2 exceeds the bound of one"),
        (body(origin="harness", kind="intervention", sources=[i], depth=2), [inter],
         "event generation depth 2 exceeds the bound of one"),
        (body(origin="harness", kind=VERDICT, sources=[m], depth=1), [model_obs], None),
        (body(origin="harness", kind={"verdict": {"verdict": "narration"}}, sources=[m], depth=1), [model_obs], None),
        (body(origin="harness", kind=VERDICT, sources=[t], depth=1), [tool_obs],
         invalid + "a verdict must name exactly one model reply observation as its parent"),
        (body(origin="harness", kind=VERDICT, sources=[i], depth=1), [inter],
         invalid + "a verdict must name exactly one model reply observation as its parent"),
        (body(origin="harness", kind=VERDICT, sources=[m], depth=1), [model_obs, other],
         invalid + "a verdict must name exactly one model reply observation as its parent"),
        (body(origin="harness", kind=VERDICT, depth=1), [model_obs],
         invalid + "operation requires exactly one derivation source"),
        (body(origin="model", kind=VERDICT, depth=1), [model_obs],
         invalid + "generated interventions and verdicts must have harness origin"),
        (body(origin="model", kind="retrieval", sources=[m]), [model_obs], None),
        (body(origin="tool", kind="retrieval", sources=[t]), [tool_obs], None),
        (body(origin="harness", kind="retrieval", sources=[m]), [model_obs],
         invalid + "retrieval and elision must preserve source origin"),
        (body(origin="harness", kind="retrieval", sources=[m, t]), [model_obs, tool_obs],
         invalid + "operation requires exactly one derivation source"),
        (body(origin="model", kind={"elision": {"unit": UNIT_ID}}, sources=[m, t]), [model_obs, tool_obs],
         invalid + "operation requires exactly one derivation source"),
        (body(origin="harness", kind={"elision": {"unit": UNIT_ID}}, sources=[i], depth=1), [inter], None),
        (body(origin="harness", kind={"elision": {"unit": UNIT_ID}}, sources=[i], depth=0), [inter],
         "event declares depth 0, but its derivation implies 1"),
    ]


def test_event_admission_rules():
    for text, parents, error in admission_cases():
        if error is None:
            e = Event(text, parents)
            assert e.parents() == sorted({p.id() for p in parents}, key=lambda c: cid_order_key(c))
            assert e.id() == peer_id(e)
            assert Event.from_canonical(e.canonical(), parents).id() == e.id()
            assert Event.from_json(e.to_json(), parents).id() == e.id()
        else:
            assert value_error(Event, text, parents) == error, text


def cid_order_key(text):
    c = CID.decode(text)
    return (c.version, c.codec.code, c.hashfun.code, len(c.raw_digest), bytes(c.raw_digest))


def test_unknown_parents_are_named_in_identifier_order():
    a, b = Event(observation(seq=10)), Event(observation(seq=11))
    first, second = sorted([a.id(), b.id()], key=cid_order_key)
    node = json.dumps({"payload": json.loads(observation("tool")), "parents": [second, first]})
    assert value_error(Event.from_json, node) == "event reference is absent or unauthorized: " + first
    assert value_error(Event.from_json, node, [a if a.id() == second else b]) == \
        "event reference is absent or unauthorized: " + first
    assert Event.from_json(node, [a, b, Event(observation(seq=12))]).parents() == [first, second]


def test_parents_are_a_set():
    a, b = Event(observation(seq=1)), Event(observation(seq=2))
    e = Event(observation("tool"), (b, a, b))
    assert e.parents() == sorted([a.id(), b.id()], key=cid_order_key)
    node = json.dumps({"payload": json.loads(observation("tool")), "parents": [b.id(), a.id(), b.id()]})
    assert Event.from_json(node, [a, b]).id() == e.id()
    # from_json ignores given events that are not declared parents
    verdict = body(origin="harness", kind=VERDICT, sources=[a.id()], depth=1)
    assert value_error(Event, verdict, [a, b]) == \
        "invalid event: a verdict must name exactly one model reply observation as its parent"
    v = Event.from_json(json.dumps({"payload": json.loads(verdict), "parents": [a.id()]}), [a, b])
    assert v.parents() == [a.id()]


def test_sources_are_a_set():
    a, b = Event(observation(seq=1)), Event(observation(seq=2))
    ids = sorted([a.id(), b.id()], key=cid_order_key)
    e = Event(body(origin="harness", kind="intervention", sources=[ids[1], ids[0], ids[1]], depth=1), [a, b])
    assert json.loads(e.body())["sources"] == ids


def test_event_json_forms():
    e = Event(observation())
    node = json.loads(e.to_json())
    node["extra"] = {"anything": [1, 2]}
    assert Event.from_json(json.dumps(node)).id() == e.id()
    assert Event.from_json(json.dumps([node["payload"], []])).id() == e.id()
    b = json.loads(e.body())
    assert Event(json.dumps(list(b.values()))).id() == e.id()
    assert Event(e.body() + "\n").id() == e.id()
    cases = [
        (json.dumps({**b, "extra": 1}), "unknown field `extra`, expected one of `root`, `origin`, `kind`, `payload`, "
                                        "`seq`, `sources`, `depth`"),
        (json.dumps({k: v for k, v in b.items() if k != "depth"}), "missing field `depth`"),
        (json.dumps({k: v for k, v in b.items() if k not in ("root", "seq")}), "missing field `root`"),
        (json.dumps({**b, "root": raw(b"x")}),
         "CID is not the content-addressable profile: expected dag-cbor codec 0x71, got 0x55"),
        (json.dumps({**b, "payload": ROOT}),
         "CID is not the content-addressable profile: expected raw codec 0x55, got 0x71"),
        (json.dumps({**b, "depth": 2 ** 32}), "invalid value: integer `4294967296`, expected u32"),
        (json.dumps({**b, "seq": -1}), "invalid value: integer `-1`, expected u64"),
        (json.dumps({**b, "seq": 1.0}), "invalid type: floating point `1.0`, expected u64"),
        (json.dumps({**b, "origin": "Operator"}),
         "unknown variant `Operator`, expected one of `operator`, `model`, `tool`, `historical`, `harness`"),
        (json.dumps({**b, "kind": "verdict"}), "invalid type: unit variant, expected struct variant"),
        (json.dumps({**b, "kind": {"verdict": {"verdict": "maybe"}}}),
         "unknown variant `maybe`, expected one of `answer`, `narration`, `question`"),
        (json.dumps({**b, "kind": {"observation": 1}}), "invalid type: integer `1`, expected unit"),
        (json.dumps({**b, "kind": {}}), "expected value"),
        (json.dumps({**b, "kind": {"retrieval": None, "x": None}}), "expected value"),
        (json.dumps({**b, "sources": {}}), "invalid type: map, expected a sequence"),
        (json.dumps({**b, "sources": None}), "invalid type: null, expected a sequence"),
        (e.body() + " x", "trailing characters"),
        (e.body() + e.body(), "trailing characters"),
        ("", "EOF while parsing a value"),
    ]
    for text, message in cases:
        got = value_error(Event, text)
        assert re.fullmatch(re.escape(message) + POS, got), (text, got)
    assert Event(json.dumps({**b, "kind": {"observation": None}})).id() == e.id()
    r = Event(json.dumps({**b, "kind": {"retrieval": None}, "origin": "model", "sources": [e.id()]}), [e])
    assert json.loads(r.body())["kind"] == "retrieval"
    r2 = Event(json.dumps({**b, "kind": {"verdict": ["answer"]}, "origin": "harness", "sources": [e.id()],
                           "depth": 1}), [e])
    assert json.loads(r2.body())["kind"] == VERDICT
    node_cases = [
        ('{"payload":%s,"payload":%s,"parents":[]}' % (e.body(), e.body()), "duplicate field `payload`"),
        ('{"payload":%s}' % e.body(), "missing field `parents`"),
        ('{"parents":[]}', "missing field `payload`"),
        ("[%s]" % e.body(), "invalid length 1, expected struct MerkleNode with 2 elements"),
        ("[%s,[],1]" % e.body(), "trailing characters"),
        ('"x"', 'invalid type: string "x", expected struct MerkleNode'),
        ('{"x":%s1%s}' % ("[" * 127, "]" * 127), "recursion limit exceeded"),
    ]
    for text, message in node_cases:
        got = value_error(Event.from_json, text)
        assert re.fullmatch(re.escape(message) + POS, got), (text, got)
    # the outermost object and 126 arrays inside it: 127 levels are read
    deep = json.loads(e.to_json())
    text = json.dumps(deep)[:-1] + ',"x":%s1%s}' % ("[" * 126, "]" * 126)
    assert Event.from_json(text).id() == e.id()


def test_event_from_canonical_errors():
    e = Event(observation())
    data = e.canonical()
    assert value_error(Event.from_canonical, data + b"\x00") == DECODE + "TrailingData"
    node = dag_cbor.decode(data)
    node["zz"] = 1
    assert value_error(Event.from_canonical, dag_cbor.encode(node)) == ROUND_TRIP
    node = dag_cbor.decode(data)
    node["payload"]["payload"] = dag_cid(b"x")
    assert value_error(Event.from_canonical, dag_cbor.encode(node)) == DECODE + \
        'Msg("CID is not the content-addressable profile: expected raw codec 0x55, got 0x71")'
    node = dag_cbor.decode(data)
    del node["parents"]
    assert value_error(Event.from_canonical, dag_cbor.encode(node)) == DECODE + 'Msg("missing field `parents`")'
    node = dag_cbor.decode(data)
    node["payload"]["note"] = 1
    assert value_error(Event.from_canonical, dag_cbor.encode(node)) == DECODE + \
        'Msg("unknown field `note`, expected one of `root`, `origin`, `kind`, `payload`, `seq`, `sources`, `depth`")'
    node = dag_cbor.decode(data)
    node["payload"]["kind"] = {"verdict": {"verdict": "maybe"}}
    assert value_error(Event.from_canonical, dag_cbor.encode(node)) == DECODE + \
        'Msg("unknown variant `maybe`, expected one of `answer`, `narration`, `question`")'
    assert value_error(Event.from_canonical, cbor2.dumps({"bb": 1, "a": 2})) == NOT_CANONICAL


# ------------------------------------------------------------------------------------ arguments


def test_argument_matching():
    cases = [
        (lambda: frame.root("operator_prompt", b""), "root() missing 1 required positional argument: 'seq'"),
        (lambda: frame.elide(b""),
         "elide() missing 3 required positional arguments: 'start', 'end', and 'root_id'"),
        (lambda: frame.unit_id("a", "b"), "unit_id() takes 1 positional arguments but 2 were given"),
        (lambda: Event("a", None, 3), "Event.__new__() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: frame.root_id(ROOT_JSON, x=1), "root_id() got an unexpected keyword argument 'x'"),
        (lambda: frame.root_id(ROOT_JSON, root=ROOT_JSON), "root_id() got multiple values for argument 'root'"),
        (lambda: frame.unit_id(5), "argument 'unit': 'int' object is not an instance of 'str'"),
        (lambda: frame.canonical_id(bytearray(b"\xf6")),
         "argument 'canonical': 'bytearray' object is not an instance of 'bytes'"),
        (lambda: frame.canonical_id(memoryview(b"\xf6")),
         "argument 'canonical': 'memoryview' object is not an instance of 'bytes'"),
        (lambda: frame.root("operator_prompt", b"", 1.0),
         "argument 'seq': 'float' object cannot be interpreted as an integer"),
        (lambda: Event(observation(), "abc"), "argument 'parent_events': Can't extract `str` to `Vec`"),
        (lambda: Event(observation(), {}), "argument 'parent_events': 'dict' object is not an instance of 'Sequence'"),
        (lambda: Event(observation(), [1]), "argument 'parent_events': 'int' object is not an instance of 'Event'"),
        (lambda: Event.from_json(None), "argument 'raw_json': 'None' is not an instance of 'str'"),
        (lambda: Event.from_canonical("x"), "argument 'canonical': 'str' object is not an instance of 'bytes'"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message
    for bad in (-1, 2 ** 64):
        with pytest.raises(OverflowError) as info:
            frame.root("operator_prompt", b"", bad)
        assert not str(info.value).startswith("argument")
    assert json.loads(frame.root("operator_prompt", b"", True))["seq"] == 1
    assert json.loads(frame.root(kind="user_action", material=b"", seq=2 ** 64 - 1))["seq"] == 2 ** 64 - 1

    class Bytes(bytes):
        pass

    assert frame.canonical_id(Bytes(b"\xf6")) == frame.canonical_id(b"\xf6")
    for empty in (None, (), []):
        assert Event(observation(), empty).parents() == []
    assert Event(body_json=observation(), parent_events=None).depth() == 0


@settings(max_examples=1500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.text(max_size=80))
def test_random_text_gives_a_value_error(text):
    random_json_arguments(text)
    fixed_text(frame.elide, b"abc", 0, 1, text,
               texts=[r"invalid CID: .+", r"CID is not the content-addressable profile: expected .+"])


def random_json_arguments(text):
    """Every JSON argument of the submodule given one text: each call succeeds or fails with a
    ValueError of a fixed form (a JSON reader error with its position, or an admission text)."""
    fixed_text(frame.root_id, text, texts=[JSON_TEXT])
    for fn in (frame.unit_id, frame.unit_canonical, frame.unit_identity_canonical):
        fixed_text(fn, text, texts=[JSON_TEXT] + UNIT_TEXTS)
    fixed_text(frame.verify_unit, text, b"", texts=[JSON_TEXT] + UNIT_TEXTS + VERIFY_TEXTS)
    for fn in (Event, Event.from_json):
        fixed_text(fn, text, texts=[JSON_TEXT] + EVENT_TEXTS)


json_like = st.recursive(
    st.none() | st.booleans() | st.integers(-2 ** 70, 2 ** 70) | st.text(max_size=8) | st.sampled_from(
        [ROOT, raw(b"abc"), "elide", "live", "observation", "operator"]),
    lambda c: st.lists(c, max_size=8) | st.dictionaries(
        st.sampled_from(["op", "source", "span", "elided", "root", "depth", "life", "start", "end", "kind",
                         "payload", "parents", "origin", "seq", "sources", "verdict", "unit", "x"]), c, max_size=8),
    max_leaves=30)


@settings(max_examples=1500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(json_like)
def test_random_json_shapes_give_a_value_error(value):
    random_json_arguments(json.dumps(value))


@settings(max_examples=300, deadline=None)
@given(st.binary(min_size=1, max_size=300), st.data(), st.sampled_from(["live", "superseded", "withdrawn"]),
       st.integers(0, 2 ** 64 - 1))
def test_generated_units_match_the_peers(source, data, life, seq):
    start = data.draw(st.integers(0, len(source) - 1))
    end = data.draw(st.integers(start + 1, len(source)))
    root = frame.root_id(frame.root("user_action", source[:3], seq))
    assert root == dag(dag_cbor.encode(root_event("user_action", raw_cid(source[:3]), seq)))
    unit = frame.elide(source, start, end, root).replace('"live"', '"%s"' % life)
    peer = unit_dict(unit)
    assert frame.unit_canonical(unit) == dag_cbor.encode(peer)
    assert frame.unit_identity_canonical(unit) == dag_cbor.encode(unit_dict(unit, True))
    assert frame.unit_id(unit) == dag(dag_cbor.encode(unit_dict(unit, True)))
    assert frame.unit_id(unit) == frame.canonical_id(frame.unit_identity_canonical(unit))
    assert frame.unit_from_canonical(frame.unit_canonical(unit)) == unit
    assert frame.verify_unit(unit, source) == source[start:end]


@settings(max_examples=200, deadline=None)
@given(st.sampled_from(["operator", "model", "tool", "historical"]), st.integers(0, 2 ** 64 - 1), st.binary(),
       st.lists(st.integers(0, 1000), max_size=4))
def test_generated_events_match_the_peers(origin, seq, payload, parent_seqs):
    parents = [Event(observation("tool", seq=s)) for s in parent_seqs]
    e = Event(body(origin=origin, seq=seq, payload=payload), parents)
    assert e.id() == peer_id(e)
    assert Event.from_canonical(e.canonical(), parents).id() == e.id()
    assert Event.from_json(e.to_json(), parents).id() == e.id()
    assert frame.canonical_id(e.canonical()) == e.id()


@settings(max_examples=200, deadline=None)
@given(st.sampled_from(["intervention", "verdict", "retrieval", "elision"]),
       st.sampled_from(["answer", "narration", "question"]), st.binary(max_size=8), st.binary(),
       st.integers(0, 2 ** 64 - 1), st.integers(0, 2 ** 64 - 1))
def test_generated_derived_events_match_the_peers(kind, verdict, unit_seed, payload, seq, source_seq):
    source = Event(observation("model", seq=source_seq))
    root = dag(unit_seed + b"root")
    if kind == "intervention":
        text = body(origin="harness", kind=kind, sources=[source.id()], depth=1, seq=seq, payload=payload, root=root)
    elif kind == "verdict":
        text = body(origin="harness", kind={"verdict": {"verdict": verdict}}, sources=[source.id()], depth=1, seq=seq,
                    payload=payload, root=root)
    elif kind == "retrieval":
        text = body(origin="model", kind=kind, sources=[source.id()], seq=seq, payload=payload, root=root)
    else:
        text = body(origin="model", kind={"elision": {"unit": dag(unit_seed)}}, sources=[source.id()], seq=seq,
                    payload=payload, root=root)
    e = Event(text, [source])
    assert e.id() == peer_id(e)
    assert Event.from_canonical(e.canonical(), [source]).id() == e.id()
    assert Event.from_json(e.to_json(), [source]).id() == e.id()
    assert frame.canonical_id(e.canonical()) == e.id()
