"""The JSON reader and compact writer, checked against fixed texts and Python's json module."""

import json
import math
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")


def roundtrip(text):
    return hooks.json_roundtrip(text)


READER_ERRORS = [
    ("", "EOF while parsing a value", 1, 0),
    ("  \n ", "EOF while parsing a value", 2, 1),
    ("x", "expected value", 1, 1),
    ("[1, 2", "EOF while parsing a list", 1, 5),
    ('{"a": 1', "EOF while parsing an object", 1, 7),
    ('"abc', "EOF while parsing a string", 1, 4),
    ("[1 2]", "expected `,` or `]`", 1, 4),
    ('{"a": 1 "b": 2}', "expected `,` or `}`", 1, 9),
    ('{"a" 1}', "expected `:`", 1, 6),
    ("[1,]", "trailing comma", 1, 4),
    ('{"a":1,}', "trailing comma", 1, 8),
    ("{1:2}", "key must be a string", 1, 2),
    ("1 2", "trailing characters", 1, 3),
    ("{}\nx", "trailing characters", 2, 1),
    ('"\\q"', "invalid escape", 1, 3),
    ('"\\u00zz"', "invalid escape", 1, 7),
    ("01", "invalid number", 1, 2),
    ("-x", "invalid number", 1, 2),
    ("1.e5", "invalid number", 1, 3),
    ("2e+", "EOF while parsing a value", 1, 3),
    ("1e999", "number out of range", 1, 5),
    ("nul", "EOF while parsing a value", 1, 3),
    ("[truth]", "expected ident", 1, 5),
    ('"a\x01b"', "control character (\\u0000-\\u001F) found while parsing a string", 1, 3),
    ('"\\udc00"', "lone leading surrogate in hex escape", 1, 7),
    ('"\\ud800"', "unexpected end of hex escape", 1, 8),
    ('"\\ud800\\n"', "unexpected end of hex escape", 1, 9),
    ('["é", x]', "expected value", 1, 8),  # columns count bytes
    ("[\n  1,\n  ]", "trailing comma", 3, 3),
]


@pytest.mark.parametrize("text,message,line,column", READER_ERRORS)
def test_reader_messages_and_positions(text, message, line, column):
    with pytest.raises(ValueError) as exc:
        roundtrip(text)
    assert str(exc.value) == f"{message} at line {line} column {column}"


@pytest.mark.parametrize("open_,close", [("[", "]"), ('{"k":', "}")])
def test_nesting_limit(open_, close):
    def nested(levels):
        return open_ * levels + "0" + close * levels

    assert roundtrip(nested(127)) == nested(127).replace('"k":', '"k":')
    with pytest.raises(ValueError) as exc:
        roundtrip(nested(128))
    column = len(open_) * 127 + 1
    assert str(exc.value) == f"recursion limit exceeded at line 1 column {column}"


def test_blanks_around_the_value():
    assert roundtrip(" \t\r\n[ 1 , { \"b\" : 2 , \"a\" : [ ] } ]\n ") == '[1,{"a":[],"b":2}]'
    # Form feed and other Unicode spaces are not blanks.
    with pytest.raises(ValueError, match="^expected value at line 1 column 1$"):
        roundtrip("\f1")


def test_later_member_wins_and_keys_sort_bytewise():
    assert roundtrip('{"b":1,"a":2,"b":3}') == '{"a":2,"b":3}'
    assert roundtrip('{"é":1,"z":2,"Z":3,"\U0001F600":4,"\uffff":5}') == '{"Z":3,"z":2,"é":1,"\uffff":5,"\U0001F600":4}'


def test_number_kinds():
    cases = {
        "0": "0",
        "-0": "-0.0",
        "1.0": "1.0",
        "1e2": "100.0",
        "18446744073709551615": "18446744073709551615",
        "18446744073709551616": "1.8446744073709552e+19",
        "-9223372036854775808": "-9223372036854775808",
        "-9223372036854775809": "-9.223372036854776e+18",
        "1e-400": "0.0",
        "123.4560": "123.456",
    }
    for text, written in cases.items():
        assert roundtrip(text) == written, text


def test_writer_escapes():
    assert roundtrip('"\\u001f/\\/\x7f\u00e9\\t\\b\\f\\n\\r\\"\\\\\\u0000"') == '"\\u001f//\x7f\u00e9\\t\\b\\f\\n\\r\\"\\\\\\u0000"'
    assert hooks.json_write_string(bytes(range(0x20))) == (
        b'"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f'
        b'\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f"'
    )
    assert hooks.json_write_string(b"/\x7f\xc3\xa9\xff") == b'"/\x7f\xc3\xa9\xff"'


# Long texts, thick or thin with bytes to escape, written as Python writes them.
long_texts = st.text(
    alphabet=st.sampled_from(list('"\\\n\t\r\b\f\x00\x01\x1f\x7f \u00e9\u65e5') + ["a"] * 8 + ["b"] * 8),
    min_size=0,
    max_size=600,
)


@settings(max_examples=300, deadline=None, database=None)
@given(st.lists(long_texts, max_size=4), st.integers(min_value=0, max_value=70))
def test_long_strings_equal_python(texts, shift):
    value = ["x" * shift, *texts]
    assert roundtrip(json.dumps(value)) == json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    for text in texts:
        want = json.dumps(text, ensure_ascii=False).encode()
        assert hooks.json_write_string(text.encode()) == want


def test_unicode_escapes_decode():
    assert roundtrip('"\\u00e9\\ud83d\\ude00\\u20AC"') == '"\u00e9\U0001F600\u20ac"'


# ---- long strings of raw bytes and escapes: accepted exactly when Python's json accepts them
# (the bytes are strict UTF-8), decoded alike, and refused after the closing quote otherwise

string_pieces = st.one_of(
    st.binary(max_size=12).map(lambda b: bytes(c if c >= 0x20 and c not in b'"\\' else 0x61 for c in b)),
    st.text(st.characters(min_codepoint=0x20, blacklist_categories=("Cs",)), max_size=12).map(lambda t: t.replace("\\", "/").replace('"', "'").encode()),
    st.sampled_from([b"\\n", b'\\"', b"\\\\", b"\\/", b"\\t", b"\\u00e9", b"\\ud83d\\ude00", b"abcdefghijklmnopqrstuvwxyz"]),
)


@settings(max_examples=400, deadline=None, database=None)
@given(st.lists(string_pieces, max_size=40), st.integers(min_value=0, max_value=70))
def test_string_bytes_against_python(pieces, indent):
    document = b" " * indent + b'["' + b"".join(pieces) + b'"]'
    try:
        want = json.loads(document.decode("utf-8"))
    except UnicodeDecodeError:
        with pytest.raises(ValueError) as refused:
            hooks.json_read_bytes(document)
        assert str(refused.value) == f"invalid unicode code point at line 1 column {len(document) - 1}"
        return
    assert hooks.json_read_bytes(document) == json.dumps(want, ensure_ascii=False, separators=(",", ":")).encode()


# ---- float-free values: our compact text equals Python's sorted compact dump

json_ints = st.integers(min_value=-(2**63), max_value=2**64 - 1)
json_scalars = st.none() | st.booleans() | json_ints | st.text()
json_values = st.recursive(
    json_scalars,
    lambda inner: st.lists(inner, max_size=5) | st.dictionaries(st.text(), inner, max_size=5),
    max_leaves=30,
)


def expected_compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


@settings(max_examples=400, deadline=None, database=None)
@given(json_values)
def test_compact_text_equals_python(value):
    want = expected_compact(value)
    assert roundtrip(json.dumps(value)) == want
    assert roundtrip(json.dumps(value, ensure_ascii=False, indent=2)) == want


# ---- floats: shortest round-trip digits, plain for decimal exponents -5..15

def expected_float_text(x):
    """The layout rule, built from Python's shortest repr digits."""
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign, digits, exponent = Decimal(repr(x)).normalize().as_tuple()
    digits = "".join(map(str, digits))
    point = len(digits) + exponent  # digits before the decimal point
    first = point - 1  # decimal exponent of the first significant digit
    prefix = "-" if sign else ""
    if -5 <= first <= 15:
        if point <= 0:
            return prefix + "0." + "0" * -point + digits
        if point >= len(digits):
            return prefix + digits + "0" * (point - len(digits)) + ".0"
        return prefix + digits[:point] + "." + digits[point:]
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return f"{prefix}{mantissa}e{'-' if first < 0 else '+'}{abs(first)}"


FLOAT_LAYOUT = {
    1.0: "1.0",
    0.00001: "0.00001",
    1e15: "1000000000000000.0",
    1e16: "1e+16",
    1.5e-7: "1.5e-7",
    2.5e20: "2.5e+20",
    0.25: "0.25",
    -0.0: "-0.0",
    123456.789: "123456.789",
    5e-324: "5e-324",
    1.7976931348623157e308: "1.7976931348623157e+308",
    0.000001: "1e-6",
}


@pytest.mark.parametrize("x,text", FLOAT_LAYOUT.items())
def test_float_layout_table(x, text):
    assert hooks.json_write_float(x) == text
    assert expected_float_text(x) == text


@settings(max_examples=1000, deadline=None, database=None)
@given(st.floats(allow_nan=False, allow_infinity=False))
def test_float_layout_and_read_back(x):
    text = hooks.json_write_float(x)
    assert text == expected_float_text(x)
    back = float(text)
    assert back == x and math.copysign(1.0, back) == math.copysign(1.0, x)
    # Our reader gives back the same double, written the same way.
    assert roundtrip(text) == text
    assert roundtrip(repr(x)) == text


def test_non_finite_floats_are_written_as_null():
    assert hooks.json_write_float(float("inf")) == "null"
    assert hooks.json_write_float(float("nan")) == "null"
