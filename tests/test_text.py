"""UTF-8 validation, the White_Space set, code-point counting and display width."""

import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")


def python_verdict(data):
    """(valid_up_to, error_len or None) from Python's decoder, or None for valid UTF-8."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as exc:
        if exc.reason == "unexpected end of data":
            assert exc.end == len(data)
            return exc.start, None
        return exc.start, exc.end - exc.start
    return None


def expected_text(verdict):
    start, length = verdict
    if length is None:
        return f"incomplete utf-8 byte sequence from index {start}"
    return f"invalid utf-8 sequence of {length} bytes from index {start}"


def check(data):
    ours = hooks.utf8_check(data)
    want = python_verdict(data)
    if want is None:
        assert ours is None
    else:
        assert ours == (want[0], want[1], expected_text(want))


# Bytes that matter around sequence boundaries, so random strings hit every case often.
interesting_bytes = st.sampled_from(
    [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
     0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]
)


@settings(max_examples=2000, deadline=None, database=None)
@given(st.lists(interesting_bytes, max_size=24).map(bytes))
def test_verdict_agrees_with_python_boundary_bytes(data):
    check(data)


@settings(max_examples=500, deadline=None, database=None)
@given(st.binary(max_size=64))
def test_verdict_agrees_with_python_random_bytes(data):
    check(data)


@settings(max_examples=300, deadline=None, database=None)
@given(st.text(max_size=40), st.binary(max_size=4), st.text(max_size=40))
def test_bad_bytes_inside_text(before, bad, after):
    # Long valid runs exercise the word-at-a-time path before the error.
    check(before.encode() * 3 + bad + after.encode())


@pytest.mark.parametrize(
    "data,verdict",
    [
        (b"", None),
        (b"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", None),
        (b"\xc0\x80", (0, 1)),  # overlong
        (b"\xe0\x80\x80", (0, 1)),  # overlong three-byte
        (b"\xed\xa0\x80", (0, 1)),  # surrogate
        (b"\xf4\x90\x80\x80", (0, 1)),  # beyond U+10FFFF
        (b"\xf5", (0, 1)),
        (b"ab\xe2\x82", (2, None)),  # ends inside a sequence
        (b"ab\xe2\x82x", (2, 2)),
        (b"\xf0\x9f\x98", (0, None)),
        (b"\xf0\x9f\x98\x41", (0, 3)),
        (b"a\x80", (1, 1)),
    ],
)
def test_utf8_table(data, verdict):
    ours = hooks.utf8_check(data)
    if verdict is None:
        assert ours is None
    else:
        assert ours == (verdict[0], verdict[1], expected_text(verdict))
    assert python_verdict(data) == verdict


def test_white_space_set_is_unicode_white_space():
    # str.isspace also holds for the separators U+001C..U+001F, which are not White_Space.
    for cp in range(sys.maxunicode + 1):
        want = chr(cp).isspace() and not 0x1C <= cp <= 0x1F
        assert hooks.is_white_space(cp) == want, hex(cp)


def test_trim():
    assert hooks.trim("\u3000\u2028 a\u00a0b \t\n\u0085") == "a\u00a0b"
    assert hooks.trim("\u200bx\u200b") == "\u200bx\u200b"  # zero-width space is not white space


WHITE_SPACE = "".join(
    chr(c) for c in [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000]
)
any_bytes = st.one_of(
    st.binary(max_size=16),
    st.lists(st.one_of(interesting_bytes, st.sampled_from([0x20, 0x85, 0xA0, 0x80, 0x9A, 0xA8])), max_size=16).map(bytes),
    st.lists(st.sampled_from(["\u3000", "\u2028", "\u00a0", " ", "\U0001F600", "\u00e9"]), max_size=6).map(
        lambda parts: "".join(parts).encode()
    ),
)


@settings(max_examples=2000, deadline=None, database=None)
@given(any_bytes, st.integers(min_value=0, max_value=3))
def test_decode_any_bytes_agrees_with_python_replace(data, cut):
    # Cutting off a tail leaves truncated sequences at the end.
    data = data[: max(0, len(data) - cut)]
    pairs = hooks.decode_bytes(data)
    assert "".join(chr(c) for c, _ in pairs) == data.decode("utf-8", "replace")
    assert sum(n for _, n in pairs) == len(data)
    assert all(n >= 1 for _, n in pairs)


@settings(max_examples=2000, deadline=None, database=None)
@given(any_bytes, any_bytes, any_bytes)
def test_trim_any_bytes_agrees_with_python_replace(head, middle, tail):
    data = head + middle + tail
    trimmed = hooks.trim_bytes(data)
    assert trimmed in data
    want = data.decode("utf-8", "replace").strip(WHITE_SPACE)
    assert trimmed.decode("utf-8", "replace") == want


@pytest.mark.parametrize(
    "data,trimmed",
    [
        (b"\xe2\x80\x80", b""),
        (b"x\xe2\x80\x80\x80", b"x\xe2\x80\x80\x80"),
        (b"a\xe2\x80", b"a\xe2\x80"),
        (b"\xe3\x80", b"\xe3\x80"),
        (b" \xff\xe3\x80\x80 ", b"\xff"),
        (b"\xf0\xe3\x80\x80", b"\xf0"),
    ],
)
def test_trim_invalid_table(data, trimmed):
    assert hooks.trim_bytes(data) == trimmed


@settings(max_examples=300, deadline=None, database=None)
@given(st.text())
def test_count_chars(s):
    assert hooks.count_chars(s) == len(s)


@pytest.mark.parametrize(
    "s,width",
    [
        ("", 0),
        ("plain", 5),
        ("tab\there", 8),
        ("crlf\r\n", 5),
        ("日本語", 6),
        ("e\u0301", 1),
        ("\u2014\u2026", 2),
        ("\U0001F600", 2),
        ("\U0001F468\u200d\U0001F469\u200d\U0001F467", 2),
        ("\U0001F1E9\U0001F1EA", 2),
        ("\uff21\uff22", 4),
    ],
)
def test_display_width(s, width):
    assert hooks.display_width(s) == width
