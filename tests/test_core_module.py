"""The core submodule: tiers, the router, the model and session identifiers and DorvError."""
import uuid

import pytest
from hypothesis import given, settings, strategies as st

from dorv_agent import _dorv_agent

core = _dorv_agent.core
inference = _dorv_agent.inference
Tier, Classification, Router, ModelId, SessionId = (core.Tier, core.Classification, core.Router, core.ModelId,
                                                    core.SessionId)
TIERS = [(Tier.Fast, 0, "FAST", "Fast"), (Tier.Standard, 1, "STANDARD", "Standard"),
         (Tier.Complex, 2, "COMPLEX", "Complex"), (Tier.Review, 3, "REVIEW", "Review")]


def fnv1a(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) % 2**64
    return h


def python_hash(u: int) -> int:
    s = u - 2**64 if u >= 2**63 else u
    return -2 if s == -1 else s


def test_names_in_installer_order_and_shared_error():
    assert core.__all__ == ["Tier", "Classification", "Router", "ModelId", "SessionId", "BackendConfig",
                            "ProviderConfig", "Config", "DorvError"]
    assert _dorv_agent.__all__.index("core") == _dorv_agent.__all__.index("harness") + 1
    assert inference.DorvError is core.DorvError
    assert core.DorvError.__module__ == "_dorv_agent" and core.DorvError.__name__ == "PyDorvError"
    assert core.DorvError.__bases__ == (Exception,)


@pytest.mark.parametrize("cls", [Tier, Classification, Router, ModelId, SessionId, core.BackendConfig,
                                 core.ProviderConfig, core.Config])
def test_class_shape(cls):
    assert cls.__module__ == "dorv_agent._dorv_agent.core"
    assert cls.__name__ == cls.__qualname__ == cls.__name__.split(".")[-1]
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", [Tier, Classification])
def test_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("t,number,word,name", TIERS)
def test_tier_values(t, number, word, name):
    assert int(t) == number and str(t) == word and repr(t) == f"Tier.{name}"
    assert getattr(Tier, name) is t
    for text in (word, word.lower(), word.capitalize()):
        assert Tier.parse(text) is t
        assert Tier.parse(s=text) is t
    assert t == number and not (t != number) and t == t and t == Tier.parse(word)
    assert t != 256 + number and t != word and not (t == word)


@pytest.mark.parametrize("text,shown", [("slow", "SLOW"), ("", ""), (" FAST", " FAST"), ("FAST\n", "FAST\n"),
                                        ("fäst", "FäST")])
def test_tier_parse_faults(text, shown):
    with pytest.raises(core.DorvError) as e:
        Tier.parse(text)
    assert e.value.args == (f"invalid tier: {shown} (expected FAST|STANDARD|COMPLEX|REVIEW)",)


def test_tier_comparisons_and_hashing():
    assert Tier.Complex == 2 and Tier.Standard == True and not (Tier.Fast != 0)  # noqa: E712
    assert Tier.Fast != Tier.Review
    for op in (lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b, lambda a, b: a >= b):
        with pytest.raises(TypeError):
            op(Tier.Fast, Tier.Review)
    with pytest.raises(TypeError, match="unhashable"):
        hash(Tier.Fast)
    with pytest.raises(TypeError):
        {Tier.Fast}
    with pytest.raises(TypeError):
        [0, 1][Tier.Standard]
    with pytest.raises(TypeError):
        Tier.parse(b"FAST")


def test_router_classification():
    r = Router()
    c = r.classify_detailed("please review")
    assert repr(c) == 'Classification(tier=Review, confidence=0.85, reasons=["review keyword detected"])'
    assert c.tier is Tier.Review and r.classify("please review") is Tier.Review
    first = c.reasons
    first.append("x")
    assert c.reasons == ["review keyword detected"]
    o = Router.with_override(Tier.Fast)
    assert o.classify("please review the code") is Tier.Fast
    oc = o.classify_detailed(prompt="please review")
    assert repr(oc) == 'Classification(tier=Fast, confidence=1.00, reasons=["tier override active"])'
    assert oc.confidence == 1.0 and oc.reasons == ["tier override active"]
    assert Router.with_override(tier=Tier.Review).classify("") is Tier.Review


@pytest.mark.parametrize("call,param", [
    (lambda: Router.with_override("FAST"), "tier"),
    (lambda: Router().classify(b"x"), "prompt"),
    (lambda: Router().classify_detailed(3), "prompt"),
    (lambda: ModelId(b"m"), "id"),
    (lambda: SessionId.parse(None), "s"),
    (lambda: Tier.parse(1), "s"),
    (lambda: Router().classify(), "prompt"),
    (lambda: Router().classify(promt="x"), "promt"),
])
def test_type_errors_name_the_parameter(call, param):
    with pytest.raises(TypeError, match=param):
        call()


def test_immutable_instances():
    m = ModelId("x")
    with pytest.raises(AttributeError):
        m.text = "y"
    with pytest.raises(AttributeError):
        m.__dict__
    with pytest.raises(AttributeError):
        Router.with_override(Tier.Fast).classify_detailed("x").tier = Tier.Review


@settings(max_examples=60, deadline=None)
@given(st.text())
def test_model_id_hash_is_fnv1a(text):
    m = ModelId(text)
    assert hash(m) == python_hash(fnv1a(text.encode()))
    assert m == ModelId(text) and not (m != ModelId(text)) and m.as_str() == str(m) == text
    assert repr(m) == f"ModelId('{text}')"
    assert m != text and not (m == text)


def test_model_id_empty_and_hash_edges():
    assert hash(ModelId("")) == 14695981039346656037 - 2**64
    assert python_hash(2**64 - 1) == python_hash(2**64 - 2) == -2
    with pytest.raises(TypeError):
        ModelId("a") < ModelId("b")
    with pytest.raises(UnicodeEncodeError):
        ModelId("\udc80")


def test_session_id_forms_against_uuid():
    ref = uuid.uuid4()
    forms = [str(ref), ref.hex, "{" + str(ref) + "}", ref.urn, str(ref).upper(), ref.hex.upper()]
    ids = [SessionId.parse(f) for f in forms]
    for i in ids:
        assert str(i) == str(ref) and repr(i) == f"SessionId('{ref}')" and i == ids[0] and not (i != ids[0])
        assert hash(i) == python_hash(int.from_bytes(ref.bytes[:8], "little"))
    odd = uuid.UUID(bytes=bytes(range(16)))  # neither version 4 nor the standard variant
    assert str(SessionId.parse(str(odd))) == str(odd)
    zero = SessionId.parse("00000000-0000-0000-0000-000000000000")
    assert hash(zero) == 0 and str(zero) == "00000000-0000-0000-0000-000000000000"
    assert zero == SessionId.parse("0" * 32) and zero != "00000000-0000-0000-0000-000000000000"
    assert SessionId.parse(s=str(ref)) == ids[0]


@pytest.mark.parametrize("text,fault", [
    ("URN:UUID:00000000-0000-0000-0000-000000000000", "invalid character: found `U` at 0"),
    ("", "invalid length: found 0"),
    ("0" * 31, "invalid length: found 31"),
    ("00000000-0000-0000-0000", "invalid group count: expected 5, found 4"),
    ("00000000-0000-00000-000-000000000000", "invalid group length in group 2: expected 4, found 5"),
    ("0000000g-0000-0000-0000-000000000000", "invalid character: found `g` at 7"),
])
def test_session_id_faults(text, fault):
    with pytest.raises(core.DorvError) as e:
        SessionId.parse(text)
    assert e.value.args == (f"invalid session id: {fault}",)


def test_session_id_random_is_version_4():
    seen = set()
    for _ in range(32):
        s = str(SessionId())
        ref = uuid.UUID(s)
        assert ref.version == 4 and ref.variant == uuid.RFC_4122 and str(ref) == s
        assert s[14] == "4" and s[19] in "89ab"
        seen.add(s)
    assert len(seen) == 32


def test_docstrings():
    assert Tier.__doc__.startswith("Tier label routed by [`PyRouter`].")
    assert Tier.parse.__text_signature__ == "($cls, s)"
    assert Tier.parse.__doc__.startswith("Parse a canonical UPPER-CASE label back into a tier. Mirrors the\n")
    assert Classification.__doc__ == "One classification result from [`PyRouter::classify_detailed`]."
    assert Router.__text_signature__ == "()"
    assert Router.__doc__ == "Tier router. Construct with `Router()` or `Router.with_override(tier)`."
    assert Router.with_override.__doc__ == "Build a router that always returns `tier` (confidence 1.0)."
    assert ModelId.__text_signature__ == "(id)"
    assert ModelId.as_str.__text_signature__ == "($self)"
    assert SessionId.parse.__doc__ == "Parse a session id from its hyphenated string representation."


@pytest.mark.parametrize("backend", [inference.LocalOllamaBackend, inference.LocalVllmBackend])
def test_backends_support_every_tier(backend):
    b = backend("http://127.0.0.1:9", "m")
    for t, *_ in TIERS:
        assert b.supports_tier(t) is True
        assert b.supports_tier(tier=t) is True
    with pytest.raises(TypeError, match="tier"):
        b.supports_tier("FAST")
    with pytest.raises(TypeError, match="tier"):
        b.supports_tier(0)
