"""Content identifiers and canonical DAG-CBOR against independent peers: identifiers built with
the PyPI blake3 and multiformats packages, canonical bytes encoded by the PyPI dag-cbor package,
non-canonical encodings built with cbor2."""

import json
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")
blake3 = pytest.importorskip("blake3")
dag_cbor = pytest.importorskip("dag_cbor")
cbor2 = pytest.importorskip("cbor2")
multiformats = pytest.importorskip("multiformats")
from multiformats import CID, multibase, multihash  # noqa: E402

DECODE = "failed to decode value from canonical dag-cbor: "
ENCODE = "failed to encode value as canonical dag-cbor: "
NOT_CANONICAL = "bytes are valid CBOR but not canonical dag-cbor (re-encoding differs from the input)"
PROFILE = "CID is not the content-addressable profile: "


def peer_cid(codec, data):
    return CID("base32", 1, codec, multihash.wrap(blake3.blake3(data).digest(), "blake3"))


# Bases the peer can encode (it has no base256emoji encoder; identity and proquint are not
# identifier texts).
PEER_BASES = [b.name for b in multibase.table() if b.name not in ("identity", "proquint", "base256emoji")]


def refusal(data):
    with pytest.raises(ValueError) as info:
        hooks.codec_verify_canonical(data)
    return str(info.value)


# ---- identifiers ----


def test_fixed_identifiers():
    assert hooks.codec_raw_cid(b"abc") == "bafkr4ideg6z2yocgkez77nr3outtvdnvjdcvqrs5phnqh7jvtrwnlpm5qu"
    assert hooks.codec_raw_cid(b"") == "bafkr4ifpcne3t5pzugtkaqcn5i3nzskjtpfslsnnyejlpte2spfoihzsmi"
    assert hooks.codec_cid_of_canonical(b"\xf6") == "bafyr4idbvg7rb4h75xd5y52ytlrkwtfibmagzadomy3oig3aiegnr4f3yq"
    assert hooks.codec_cid_of_canonical(b"\xa0") == "bafyr4ia7stf7ge5tzyrsk6tskhva7sk2erkw5jqr4t4pi5pfjglrxlw3ai"


@settings(max_examples=300, deadline=None, database=None)
@given(st.binary(max_size=5000))
def test_raw_identifier_equals_peer(data):
    assert hooks.codec_raw_cid(data) == str(peer_cid("raw", data))


# Values the DAG-CBOR data model holds: the peer encodes them, we identify the bytes.
def cids():
    return st.builds(
        lambda codec, data: peer_cid(codec, data), st.sampled_from(["raw", "dag-cbor"]), st.binary(max_size=16)
    )


dag_values = st.recursive(
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**64), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(max_size=20)
    | st.binary(max_size=20)
    | cids(),
    lambda inner: st.lists(inner, max_size=5) | st.dictionaries(st.text(max_size=8), inner, max_size=5),
    max_leaves=30,
)


@settings(max_examples=400, deadline=None, database=None)
@given(dag_values)
def test_peer_encodings_are_canonical_and_identified_alike(value):
    data = dag_cbor.encode(value)
    assert hooks.codec_cid_of_canonical(data) == str(peer_cid("dag-cbor", data))


def test_identifier_text_forms_parse_to_one_identifier():
    cid = peer_cid("dag-cbor", b"x")
    text = str(cid)
    for base in PEER_BASES:
        encoded = cid.encode(base)
        assert hooks.codec_parse_cid(encoded, "dag") == text, base
    assert hooks.codec_parse_cid("/ipfs/" + text, "dag") == text
    assert hooks.codec_parse_cid("anything/before/ipfs/" + text, "dag") == text
    assert hooks.codec_parse_cid("B" + text[1:].upper(), "dag") == text
    assert hooks.codec_parse_cid("b" + text[1:].upper(), "dag") == text


@settings(max_examples=200, deadline=None, database=None)
@given(st.binary(max_size=40), st.sampled_from(PEER_BASES))
def test_identifiers_in_every_multibase_parse(seed, base):
    cid = peer_cid("raw", seed)
    assert hooks.codec_parse_cid(cid.encode(base), "raw") == str(cid)


def test_parse_failures():
    raw_text = str(peer_cid("raw", b"abc"))
    dag_text = str(peer_cid("dag-cbor", b"abc"))
    sha = CID("base32", 1, "dag-cbor", multihash.digest(b"abc", "sha2-256"))
    short = CID("base32", 1, "dag-cbor", multihash.wrap(b"\x07" * 16, "blake3"))
    v0 = CID("base58btc", 0, "dag-pb", multihash.digest(b"abc", "sha2-256"))
    assert len(str(v0)) == 46 and str(v0).startswith("Qm")
    cases = [
        (raw_text, "dag", PROFILE + "expected dag-cbor codec 0x71, got 0x55"),
        (dag_text, "raw", PROFILE + "expected raw codec 0x55, got 0x71"),
        (str(sha), "dag", PROFILE + "expected BLAKE3 multihash 0x1e, got 0x12"),
        (str(short), "dag", PROFILE + "expected a 32-byte digest, got 16 bytes"),
        (str(v0), "dag", PROFILE + "expected CIDv1, got V0"),
        ("b", "dag", "invalid CID: Input too short"),
        ("x" + dag_text[1:], "dag", "invalid CID: Failed to parse multihash"),
    ]
    for text, profile, expected in cases:
        with pytest.raises(ValueError) as info:
            hooks.codec_parse_cid(text, profile)
        assert str(info.value) == expected, text
    # Version-0 texts parse as such without the profile check and print as base58.
    assert hooks.codec_parse_cid(str(v0), "any") == str(v0)


@settings(max_examples=300, deadline=None, database=None)
@given(st.text(max_size=70))
def test_random_texts_parse_or_fail_with_a_fixed_text(text):
    try:
        hooks.codec_parse_cid(text, "dag")
    except ValueError as e:
        assert str(e).startswith(("invalid CID: ", PROFILE))


# ---- canonical bytes ----

json_values = st.recursive(
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(max_size=20),
    lambda inner: st.lists(inner, max_size=5) | st.dictionaries(st.text(max_size=8), inner, max_size=5),
    max_leaves=30,
)


@settings(max_examples=400, deadline=None, database=None)
@given(json_values)
def test_json_values_encode_as_the_peer_does(value):
    ours = hooks.codec_encode_json(json.dumps(value))
    assert ours == dag_cbor.encode(value)
    hooks.codec_verify_canonical(ours)


def nested_arrays(levels, inner=b""):
    return b"\x81" * (levels - 1) + (b"\x80" if not inner else b"\x81" + inner)


def test_refusals_of_non_canonical_encodings_built_with_cbor2():
    value = {"bb": 1, "a": [1, 2.5, "x"]}
    canonical = dag_cbor.encode(value)
    hooks.codec_verify_canonical(canonical)
    cases = [
        # Longer heads than needed.
        (b"\x18\x05", NOT_CANONICAL),
        (b"\x19\x00\x05", NOT_CANONICAL),
        (b"\x1a\x00\x00\x00\x05", NOT_CANONICAL),
        (b"\x1b\x00\x00\x00\x00\x00\x00\x00\x05", NOT_CANONICAL),
        # Unsorted keys, in the order cbor2 writes them without canonical mode.
        (cbor2.dumps({"bb": 1, "a": 2}), NOT_CANONICAL),
        (cbor2.dumps({"b": 1, "a": 2}), NOT_CANONICAL),
        # 16- and 32-bit floats.
        (cbor2.dumps(1.5, canonical=True), DECODE + "Unsupported { byte: 249 }"),
        (cbor2.dumps(100000.0, canonical=True), NOT_CANONICAL),
        (b"\xfa" + struct.pack(">f", 1.5), NOT_CANONICAL),
        # Indefinite lengths.
        (b"\x9f\x01\xff", DECODE + "IndefiniteSize"),
        (b"\xbf\x61a\x01\xff", DECODE + "IndefiniteSize"),
        (b"\x7f\x61a\xff", DECODE + "IndefiniteSize"),
        # Duplicate keys, trailing bytes.
        (b"\xa2\x61a\x01\x61a\x02", DECODE + 'Msg("Duplicate map key")'),
        (canonical + b"\x00", DECODE + "TrailingData"),
        (b"", DECODE + "Eof"),
        # Non-finite floats.
        (b"\xfb\x7f\xf8\x00\x00\x00\x00\x00\x00", ENCODE + 'Msg("Float must be a finite number, not Infinity or NaN")'),
        (b"\xa1\x61a\xfb\x7f\xf0\x00\x00\x00\x00\x00\x00", ENCODE + 'Msg("Struct value cannot be serialized.")'),
        # Tags other than 42 and bad links.
        (cbor2.dumps(cbor2.CBORTag(1, 0)), DECODE + 'TypeMismatch { name: "CBOR tag", byte: 1 }'),
        (b"\xd8\x2a\x40", DECODE + 'Msg("Invalid CID")'),
        (b"\xd8\x2a\x61a", DECODE + "Unsupported { byte: 97 }"),
        # Invalid UTF-8.
        (b"\x62a\xff", DECODE + "InvalidUtf8(Utf8Error { valid_up_to: 1, error_len: Some(1) })"),
        # Nesting.
        (nested_arrays(129), DECODE + "DepthLimit"),
        (nested_arrays(128, b"\x00"), DECODE + "DepthLimit"),
    ]
    for data, expected in cases:
        assert refusal(data) == expected, data.hex()
    hooks.codec_verify_canonical(nested_arrays(128))


@settings(max_examples=300, deadline=None, database=None)
@given(st.dictionaries(st.text(min_size=1, max_size=6), st.integers(min_value=0, max_value=2**32), min_size=2, max_size=6))
def test_cbor2_unsorted_maps_are_refused_unless_already_canonical(value):
    data = cbor2.dumps(value)
    if data == dag_cbor.encode(value):
        hooks.codec_verify_canonical(data)
    else:
        assert refusal(data) == NOT_CANONICAL


@settings(max_examples=2000, deadline=None, database=None)
@given(st.binary(max_size=64))
def test_random_bytes_pass_or_fail_with_a_fixed_text(data):
    try:
        hooks.codec_verify_canonical(data)
    except ValueError as e:
        assert str(e).startswith((DECODE, ENCODE, NOT_CANONICAL))
    else:
        assert dag_cbor.encode(dag_cbor.decode(data)) == data


@settings(max_examples=1000, deadline=None, database=None)
@given(dag_values, st.data())
def test_mutated_peer_bytes_never_crash(value, data):
    raw = bytearray(dag_cbor.encode(value))
    index = data.draw(st.integers(min_value=0, max_value=len(raw) - 1))
    raw[index] = data.draw(st.integers(min_value=0, max_value=255))
    try:
        hooks.codec_cid_of_canonical(bytes(raw))
    except ValueError as e:
        assert str(e).startswith((DECODE, ENCODE, NOT_CANONICAL))
