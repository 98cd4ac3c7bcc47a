"""The TOML reader against Python's tomllib and tomlkit: same values, same refusals,
lossless rendering and splicing edits that leave every other byte alone."""
import datetime as dt
import math
import tomllib

import pytest
import tomlkit
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")


def loads(text):
    return hooks.toml_loads(text)


VALID = [
    "",
    "# only a comment\n",
    "a = 1\n[tui]\ngutter = 65536\n",
    's = "tab\\there \\u00e9 \\U0001F600 quote\\" back\\\\"\n',
    "s = 'C:\\path\\no escapes'\n",
    's = """\nfirst\n  second\\\n     joined"""\n',
    "s = '''\nraw \\n kept\n'''\n",
    's = """two quotes "" inside and at end"""""\n',
    "crlf = 1\r\nx = \"\"\"a\r\nb\"\"\"\r\n",
    "i = [0, +7, -17, 1_000, 0xDEAD_beef, 0o755, 0b1101, 9223372036854775807, -9223372036854775808]\n",
    "big = [18446744073709551615, 170141183460469231731687303715884105728, 99999999999999999999999999999999999999999]\n",
    "f = [1.0, -0.5, 6.02e23, 1e-7, 1E+2, 3.141_592, inf, -inf, +inf, 1e999, 1e-999, -0.0]\n",
    "d = [1979-05-27T07:32:00Z, 1979-05-27 07:32:00-07:00, 1979-05-27T00:32:00.999999+00:00, "
    "1979-05-27T07:32:00, 1979-05-27, 07:32:00, 00:32:00.5, 1979-05-27t07:32:00z]\n",
    "b = [true, false]\n",
    "nested = [[1, 2], ['a', \"b\"], [], [[[]]], {x = 1, y = {z = [1]}}]\n",
    "multi = [\n  1, # one\n  2,\n]\n",
    "[a.b.c]\nx = 1\n[a]\ny = 2\n",
    "[a]\nb.c = 1\nb.d = 2\n[a.b.e]\nf = 3\n",
    "[[fruit]]\nname = 'apple'\n[fruit.physical]\ncolor = 'red'\n[[fruit.variety]]\nname = 'red delicious'\n"
    "[[fruit]]\nname = 'banana'\n[[fruit.variety]]\nname = 'plantain'\n",
    '"quoted key" = 1\n\'literal key\' = 2\n"" = 3\n"a.b" = 4\nbare-key_1 = 5\n1234 = 6\n',
    "t = { a.b = 1, a.c = 2, 'd' = {} }\n",
    "  indented = 1   # trailing\n\t[  spaced . header  ]  # c\n",
    "[x.y.z]\n[x]\n[x.w]\n",
    "3.14159 = 'pi'\n",
    "unicode = \"\u00e9\u4e2d\U0001F600\"\n\u00e9 = 1\n".replace("\u00e9 = 1\n", "\"\u00e9\" = 1\n"),
    "empty = {}\narr = []\n",
    "".join(f"k{(i * 37) % 50} = {i}\n" for i in range(50)) + "[t]\n" + "".join(f"x{i}.y = {i}\n" for i in range(20)),
]


@pytest.mark.parametrize("text", VALID)
def test_valid_documents_match_tomllib_and_render_back(text):
    assert loads(text) == tomllib.loads(text)
    assert hooks.toml_render(text) == text


INVALID = [
    "a = 1\na = 2\n",
    "[a]\n[a]\n",
    "a = {}\n[a]\n",
    "[a]\nb = 1\n[a.b]\n",
    "a.b = 1\n[a.b]\n",
    "[a]\nb.c = 1\n[a.b]\n",
    "a = [1]\n[[a]]\n",
    "[[a]]\n[a]\n",
    "a = {b = 1}\na.c = 2\n",
    "a = {b = {c = 1}, b.d = 2}\n",
    "a = {x = 1,}\n",
    "a = {x = 1\n}\n",
    "a = 1 b = 2\n",
    "a = \n",
    "= 1\n",
    "a = 01\n",
    "a = 1__0\n",
    "a = _1\n",
    "a = 0x\n",
    "a = +0x10\n",
    "a = 1.\n",
    "a = .5\n",
    "a = 1e\n",
    "a = 1.e5\n",
    "a = 00.5\n",
    "a = infinity\n",
    "a = True\n",
    'a = "unterminated\n',
    'a = "bad \\x escape"\n',
    'a = "\\uD800"\n',
    'a = "ctrl \x01"\n',
    "a = '''x''''''\n",
    "a = 1979-13-01\n",
    "a = 1979-02-30\n",
    "a = 1979-05-27T25:00:00\n",
    "a = 1979-05-27T07:32\n",
    "a = 07:32:60\n",
    "a = 1979-05-27T07:32:00+24:00\n",
    "a = [1, 2\n",
    "a = [1 2]\n",
    "[a\n",
    "[[a]\n",
    "[ [a]]\n",
    "[]\n",
    "a.b = 1\na.b.c = 2\n",
    "a = 1 # ctrl \x7f\n",
    "a = 1\rb = 2\n",
    '"""k""" = 1\n',
    "".join(f"k{i} = {i}\n" for i in range(30)) + "k17 = 0\n",
    "".join(f"[t{i}]\n" for i in range(30)) + "[t12]\n",
]


@pytest.mark.parametrize("text", INVALID)
def test_invalid_documents_are_refused_like_tomllib(text):
    with pytest.raises(tomllib.TOMLDecodeError):
        tomllib.loads(text)
    with pytest.raises(ValueError) as err:
        loads(text)
    assert str(err.value).startswith("TOML parse error at line ")


def test_deep_nesting_fails_with_an_error_not_a_crash():
    with pytest.raises(ValueError, match="nesting"):
        loads("a = " + "[" * 100_000 + "]" * 100_000 + "\n")
    with pytest.raises(ValueError, match="nesting"):
        loads("a = " + "{b = " * 100_000 + "1" + "}" * 100_000 + "\n")
    with pytest.raises(ValueError, match="nesting"):
        loads("[" + ".".join(["k"] * 100_000) + "]\n")
    # Within the limit the same shapes read.
    assert loads("a = " + "[" * 100 + "]" * 100 + "\n") == tomllib.loads("a = " + "[" * 100 + "]" * 100 + "\n")


# ---- generated documents ----

keys = st.text(st.characters(blacklist_categories=("Cs",), blacklist_characters="\x00"), max_size=8)
scalars = st.one_of(
    st.integers(min_value=-(2**63), max_value=2**63 - 1),
    st.integers(min_value=-(2**200), max_value=2**200),  # past 64 and 128 bits
    st.floats(allow_nan=False),
    st.text(st.characters(blacklist_categories=("Cs",)), max_size=20),
    st.booleans(),
    st.datetimes(timezones=st.sampled_from([None, dt.timezone.utc, dt.timezone(dt.timedelta(hours=5, minutes=30)),
                                             dt.timezone(dt.timedelta(hours=-7))])),
    st.dates(),
    st.times(),
)
values = st.recursive(
    scalars,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(keys, inner, max_size=4),
    max_leaves=20,
)
documents = st.dictionaries(keys, values, max_size=6)


def normalise(v):
    if isinstance(v, float) and math.isnan(v):
        return "nan"
    if isinstance(v, list):
        return [normalise(x) for x in v]
    if isinstance(v, dict):
        return {k: normalise(x) for k, x in v.items()}
    return v


@settings(max_examples=300, suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(documents)
def test_generated_documents_match_tomllib(doc):
    try:
        text = tomlkit.dumps(doc)
    except Exception:
        return  # tomlkit cannot write every generated shape
    try:
        expected = tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        with pytest.raises(ValueError):
            loads(text)
        return
    assert normalise(loads(text)) == normalise(expected)
    assert hooks.toml_render(text) == text


ALPHABET = st.sampled_from(list("ab1_.-+=[]{}\"',#\n \teExo0:TZ") + ["inf", "nan", "true", "1979-05-27", "07:32:00", "\\u0041", '"""', "'''"])


@settings(max_examples=3000, deadline=None)
@given(st.lists(ALPHABET, max_size=30).map("".join))
def test_random_text_is_accepted_or_refused_like_tomllib(text):
    try:
        expected = tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        with pytest.raises(ValueError):
            loads(text)
        return
    assert normalise(loads(text)) == normalise(expected)


# ---- splicing edits ----

MIGRATION = """# settings
[tenacity]   # how hard to try
default = "relaxed"  # the old word

[tenacity.families]
rust = "relentless"
go = 'standard'

[other]
keep = [1, 2, 3]  # untouched
"""


def unchanged_outside(before, after, old, new):
    """`after` equals `before` with each occurrence of `old` replaced by `new`, in order."""
    assert before.replace(old, new) == after


def test_rename_key_touches_only_the_key_text():
    out = hooks.toml_edit(MIGRATION, "rename", ["tenacity"], "initiative")
    unchanged_outside(MIGRATION, out, "[tenacity", "[initiative")
    tree = tomllib.loads(out)
    assert tree["initiative"] == {"default": "relaxed", "families": {"rust": "relentless", "go": "standard"}}
    assert "tenacity" not in tree


def test_rename_key_quotes_when_needed_and_covers_dotted_keys():
    text = "a.b = 1\na.c = 2  # c\n"
    out = hooks.toml_edit(text, "rename", ["a"], "new key")
    assert out == '"new key".b = 1\n"new key".c = 2  # c\n'
    assert tomllib.loads(out) == {"new key": {"b": 1, "c": 2}}


def test_replace_value_keeps_comments_and_layout():
    out = hooks.toml_edit(MIGRATION, "replace", ["tenacity", "default"], '"patient"')
    assert out == MIGRATION.replace('"relaxed"', '"patient"')
    out = hooks.toml_edit(out, "replace", ["tenacity", "families", "go"], '"measured"')
    assert out == MIGRATION.replace('"relaxed"', '"patient"').replace("'standard'", '"measured"')
    assert tomllib.loads(out)["tenacity"]["families"]["go"] == "measured"
    out = hooks.toml_edit(MIGRATION, "replace", ["other", "keep", 1], "20")
    assert tomllib.loads(out)["other"]["keep"] == [1, 20, 3]


@pytest.mark.parametrize(
    "text, path, expected",
    [
        ("a = 1 # one\nb = 2\n", ["a"], "b = 2\n"),
        ("a = 1\nb = {x = 1, y = 2}\n", ["b", "x"], "a = 1\nb = {y = 2}\n"),
        ("b = {x = 1, y = 2}\n", ["b", "y"], "b = {x = 1}\n"),
        ("[t]\nx = 1\n[t.u]\ny = 2\n[v]\nz = 3\n", ["t"], "[v]\nz = 3\n"),
        ("[[t]]\nx = 1\n[[t]]\nx = 2\n[v]\n", ["t"], "[v]\n"),
        ("p.q = 1\np.r = 2\ns = 3\n", ["p"], "s = 3\n"),
        ("p.q = 1\np.r = 2\n", ["p", "q"], "p.r = 2\n"),
        ("t = { a.b = 1, c = 2 }\n", ["t", "a", "b"], "t = { c = 2 }\n"),
        ("t = { c = 2, a.b = 1 }\n", ["t", "a"], "t = { c = 2 }\n"),
        ("t = { a.b = 1, a.c = 2 }\n", ["t", "a"], "t = {  }\n"),
    ],
)
def test_remove_key(text, path, expected):
    out = hooks.toml_edit(text, "remove", path, None)
    assert out == expected
    tomllib.loads(out)


def test_edits_refuse_what_would_not_parse_and_unknown_paths():
    with pytest.raises(ValueError, match="would not parse"):
        hooks.toml_edit("a = 1\nb = 2\n", "rename", ["a"], "b")
    with pytest.raises(ValueError, match="would not parse"):
        hooks.toml_edit("a = 1\n", "replace", ["a"], "1 2")
    with pytest.raises(ValueError, match="no key"):
        hooks.toml_edit("a = 1\n", "remove", ["zz"], None)
    with pytest.raises(ValueError, match="headers"):
        hooks.toml_edit("[a]\nx = 1\n", "replace", ["a"], "1")


@settings(max_examples=200, deadline=None)
@given(documents, st.data())
def test_generated_edits_change_only_their_value(doc, data):
    try:
        text = tomlkit.dumps(doc)
        tree = tomllib.loads(text)
    except Exception:
        return
    scalar_keys = [k for k, v in tree.items() if not isinstance(v, (dict, list))]
    if not scalar_keys:
        return
    key = data.draw(st.sampled_from(sorted(scalar_keys)))
    out = hooks.toml_edit(text, "replace", [key], "424242")
    expected = dict(tree)
    expected[key] = 424242
    assert normalise(tomllib.loads(out)) == normalise(expected)
    # The bytes before and after the replaced value are the original ones.
    head = 0
    while head < min(len(text), len(out)) and text[head] == out[head]:
        head += 1
    tail = 0
    while tail < min(len(text), len(out)) - head and text[-1 - tail] == out[-1 - tail]:
        tail += 1
    changed = out[head:len(out) - tail]
    assert text[:head] + changed + text[len(text) - tail:] == out
    assert changed in "424242" or "424242" in changed


# ---- the generic value tree of the configuration readers ----

small_scalars = st.one_of(
    st.integers(min_value=-(2**63), max_value=2**63 - 1),
    st.floats(allow_nan=False),
    st.text(st.characters(blacklist_categories=("Cs",)), max_size=10),
    st.booleans(),
    st.datetimes(timezones=st.sampled_from([None, dt.timezone.utc])),
    st.dates(),
)
tree_documents = st.dictionaries(
    keys, st.recursive(small_scalars, lambda i: st.lists(i, max_size=3) | st.dictionaries(keys, i, max_size=3), max_leaves=10),
    max_size=5)


@settings(max_examples=200, deadline=None)
@given(tree_documents)
def test_value_tree_matches_tomllib(doc):
    try:
        text = tomlkit.dumps(doc)
        expected = tomllib.loads(text)
    except Exception:
        return
    assert normalise(hooks.toml_tree(text)) == normalise(expected)


@pytest.mark.parametrize(
    "text, message",
    [
        ("a = 9223372036854775808\n", "u64 value was too large"),
        ("a = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected any valid TOML value"),
        ("a = 99999999999999999999999999999999999999999\n", "integer number overflowed"),
        ("[x]\nf = 1e999\n", "floating-point number overflowed"),
    ],
)
def test_value_tree_refusals_render_at_the_value(text, message):
    with pytest.raises(ValueError) as err:
        hooks.toml_tree(text)
    assert str(err.value).startswith("TOML parse error at line ")
    assert str(err.value).splitlines()[-1] == message
    assert hooks.toml_tree("a = 9223372036854775807\n") == {"a": 9223372036854775807}
