"""The TOML 1.1 mode of the reader against tomli (a TOML 1.1 reader): what 1.1 adds reads
as tomli reads it, what 1.1 still refuses is refused, and 1.0 mode keeps refusing each
addition with the error it always gave."""
import math
import tomllib

import pytest
import tomli
from hypothesis import given, settings
from hypothesis import strategies as st

from test_toml import INVALID, VALID

hooks = pytest.importorskip("_dorv_testhooks")


def loads11(text):
    return hooks.toml11_loads(text)


def refusal(load, text):
    with pytest.raises(ValueError) as err:
        load(text)
    lines = str(err.value).splitlines()
    assert lines[0].startswith("TOML parse error at line ")
    return lines[0], lines[-1]


# Each addition of 1.1, with where 1.0 mode refuses it and its message there.
ADDITIONS = [
    ("a = {x = 1,}\n", "line 1, column 12", "invalid key"),
    ("a = {x = 1, y = 2, }\n", "line 1, column 20", "invalid key"),
    ("a = {x = 1\n}\n", "line 1, column 11", "expected `,` or `}`"),
    ("a = {\n  x = 1,\n  y = {\n    z = [1,\n 2],\n  },\n}\n", "line 1, column 6", "invalid key"),
    ("a = { # about a\n  x = 1 # one\n  , y = 2\n}\n", "line 1, column 7", "invalid key"),
    ("a = {\r\n  x = 1\r\n}\r\n", "line 1, column 6", "invalid key"),
    ("a = {\n\n}\n", "line 1, column 6", "invalid key"),
    ('s = "\\e[1m bold \\e[0m"\n', "line 1, column 6", "invalid escape sequence"),
    ('s = "\\x41\\x00\\xff\\xE9"\n', "line 1, column 6", "invalid escape sequence"),
    ('s = """\n\\e and \\x7F\n"""\n', "line 2, column 1", "invalid escape sequence"),
    ("t = 07:32\n", "line 1, column 5", "invalid time, expected `:` (MM:SS)"),
    ("t = [00:00, 23:59]\n", "line 1, column 6", "invalid time, expected `:` (MM:SS)"),
    ("d = 1979-05-27T07:32\n", "line 1, column 5", "invalid time, expected `:` (MM:SS)"),
    ("d = 1979-05-27 07:32\n", "line 1, column 5", "invalid time, expected `:` (MM:SS)"),
    ("o = 1979-05-27T07:32Z\n", "line 1, column 5", "invalid time, expected `:` (MM:SS)"),
    ("o = 1979-05-27t07:32-05:30\n", "line 1, column 5", "invalid time, expected `:` (MM:SS)"),
    ("o = {when = 1979-05-27 07:32+01:00,\n}\n", "line 1, column 13", "invalid time, expected `:` (MM:SS)"),
]


@pytest.mark.parametrize("text,place,message", ADDITIONS)
def test_additions_read_as_tomli_and_stay_refused_in_1_0(text, place, message):
    assert loads11(text) == tomli.loads(text)
    with pytest.raises(tomllib.TOMLDecodeError):
        tomllib.loads(text)
    first, last = refusal(hooks.toml_loads, text)
    assert first == f"TOML parse error at {place}"
    assert last == message


# Still refused in 1.1, with the message given.
STILL_INVALID = [
    ("a = {,}\n", "invalid key"),
    ("a = {x = 1,,}\n", "invalid key"),
    ("a = {x = 1,\n,\n}\n", "invalid key"),
    ("a = {x = 1 y = 2}\n", "expected `,` or `}`"),
    ("a = {x = 1\n", "unterminated inline table"),
    ("a = {x = 1, x = 2}\n", "duplicate key `x`"),
    ('s = "\\x4"\n', "invalid hex escape"),
    ('s = "\\xg0"\n', "invalid hex escape"),
    ('s = "\\x', "invalid hex escape"),
    ('s = "\\E"\n', "invalid escape sequence"),
    ("t = 07:32:\n", "invalid second, expected two digits"),
    ("t = 07:32.5\n", "invalid datetime"),
    ("t = 7:32\n", "invalid value"),
    ("t = 24:00\n", "invalid hour, expected hour between 00 and 23"),
    ("t = 07:60\n", "invalid minute, expected minute between 00 and 59"),
    ("d = 1979-05-27T07:32.5Z\n", "invalid datetime"),
    ("d = 1979-05-27T07\n", "invalid time, expected `:` (HH:MM)"),
]


@pytest.mark.parametrize("text,message", STILL_INVALID)
def test_what_1_1_still_refuses(text, message):
    with pytest.raises(tomli.TOMLDecodeError):
        tomli.loads(text)
    assert refusal(loads11, text)[1] == message


def test_literal_strings_keep_backslashes():
    text = "s = '\\e \\x41'\nm = '''\n\\e'''\n"
    assert loads11(text) == tomli.loads(text) == {"s": "\\e \\x41", "m": "\\e"}


@pytest.mark.parametrize("text", VALID)
def test_1_0_documents_read_the_same_in_1_1(text):
    assert loads11(text) == hooks.toml_loads(text) == tomli.loads(text)


@pytest.mark.parametrize("text", INVALID)
def test_1_0_refusals_that_1_1_keeps(text):
    try:
        expected = tomli.loads(text)
    except tomli.TOMLDecodeError:
        refusal(loads11, text)
        return
    assert loads11(text) == expected


def normalise(v):
    if isinstance(v, float) and math.isnan(v):
        return "nan"
    if isinstance(v, list):
        return [normalise(x) for x in v]
    if isinstance(v, dict):
        return {k: normalise(x) for k, x in v.items()}
    return v


ALPHABET = st.sampled_from(
    list("ab1_.-+=[]{}\"',#\n \teExo0:TZ")
    + ["inf", "true", "1979-05-27", "07:32", "07:32:00", "\\u0041", "\\e", "\\x4", "\\x41", '"""', "'''", "{\n", ",}"]
)


@settings(max_examples=3000, deadline=None)
@given(st.lists(ALPHABET, max_size=30).map("".join))
def test_random_text_is_accepted_or_refused_like_tomli(text):
    try:
        expected = tomli.loads(text)
    except tomli.TOMLDecodeError:
        refusal(loads11, text)
        return
    assert normalise(loads11(text)) == normalise(expected)
