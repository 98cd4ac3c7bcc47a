"""Core services reached through test hooks: chat-completion stream decoding checked against
Python's json module, import extraction against Python's own parser (ast), reasoning
separation and text tables."""

import ast
import json
import keyword
import random

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")

STREAM_CUT = "OpenAI stream ended before [DONE]"


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


texts = st.text(st.characters(blacklist_categories=("Cs",)), max_size=10)
argument_values = st.one_of(st.integers(-(10**9), 10**9), st.booleans(), st.none(), texts)


@st.composite
def streams(draw):
    """A well-formed chat-completion event stream and the object it must decode to."""
    rid = draw(st.text("abcdef0123456789-", min_size=1, max_size=12))
    model = draw(st.text("abcdefgh:/.-", min_size=1, max_size=12))
    content = draw(st.lists(texts, max_size=6))
    reasoning = draw(st.lists(texts, max_size=3))
    calls = []
    for i in range(draw(st.integers(0, 3))):
        arguments = draw(st.dictionaries(st.text(max_size=4), argument_values, max_size=4))
        written = json.dumps(arguments, ensure_ascii=draw(st.booleans()), indent=draw(st.sampled_from([None, 1])))
        cuts = sorted(draw(st.lists(st.integers(0, len(written)), max_size=3)))
        pieces = [written[a:b] for a, b in zip([0, *cuts], [*cuts, len(written)])]
        name = draw(st.text("abcdefgh_", min_size=1, max_size=8))
        calls.append((f"call_{i}", name, arguments, pieces))
    finish = "tool_calls" if calls else draw(st.sampled_from(["stop", "length"]))
    usage = {"prompt_tokens": draw(st.integers(0, 2**32 - 1)), "completion_tokens": draw(st.integers(0, 2**32 - 1))}

    def chunk(delta, **extra):
        return {"id": rid, "model": model, "choices": [{"index": 0, "delta": delta, **extra}]}

    frames = [chunk({"role": "assistant"})]
    frames += [chunk({"reasoning_content": r}) for r in reasoning]
    frames += [chunk({"content": c}) for c in content]
    for index, (cid, name, _, pieces) in enumerate(calls):
        first = {"index": index, "id": cid, "type": "function", "function": {"name": name, "arguments": pieces[0]}}
        frames.append(chunk({"tool_calls": [first]}))
        frames += [chunk({"tool_calls": [{"index": index, "function": {"arguments": p}}]}) for p in pieces[1:]]
    frames.append(chunk({}, finish_reason=finish))
    frames.append({"id": rid, "choices": [], "usage": usage})

    end = draw(st.sampled_from(["\n", "\r\n"]))
    body = ""
    for frame in frames:
        if draw(st.booleans()):
            body += ": keep-alive" + end
        body += "data:" + draw(st.sampled_from(["", " "])) + json.dumps(frame, ensure_ascii=draw(st.booleans())) + end + end
    body += "data: [DONE]" + end

    message = {"content": "".join(content), "role": "assistant"}
    if "".join(reasoning):
        message["reasoning_content"] = "".join(reasoning)
    if calls:
        message["tool_calls"] = [
            {"function": {"arguments": compact(arguments), "name": name}, "id": cid, "type": "function"}
            for cid, name, arguments, _ in calls
        ]
    expected = {
        "choices": [{"finish_reason": finish, "index": 0, "message": message}],
        "id": rid,
        "model": model,
        "usage": usage,
    }
    return body.encode(), compact(expected), usage


@settings(max_examples=300, suppress_health_check=[HealthCheck.too_slow])
@given(streams())
def test_stream_decodes_to_the_object_python_builds(case):
    body, expected, usage = case
    ok, text, counts = hooks.core_decode_response(body)
    assert ok, text
    assert text == expected
    assert counts == (1, usage["prompt_tokens"], usage["completion_tokens"])


@settings(max_examples=200, suppress_health_check=[HealthCheck.too_slow])
@given(streams(), st.data())
def test_a_cut_stream_decodes_whole_or_reports_the_cut(case, data):
    body, expected, _ = case
    cut = data.draw(st.integers(0, len(body)))
    ok, text, _ = hooks.core_decode_response(body[:cut])
    if ok:
        assert text == expected
    else:
        assert text == STREAM_CUT


@settings(max_examples=200, suppress_health_check=[HealthCheck.too_slow])
@given(streams(), st.data())
def test_a_broken_byte_anywhere_is_one_stream_error(case, data):
    body, _, _ = case
    at = data.draw(st.integers(0, len(body)))
    bad = data.draw(st.sampled_from([b"\xff", b"\xc0\x80", b"\xed\xa0\x80"]))
    ok, text, _ = hooks.core_decode_response(body[:at] + bad + body[at:])
    assert not ok
    assert text in ("OpenAI stream has invalid UTF-8", "OpenAI stream has a malformed data frame")


def rechunked(body, rng):
    """The body in pieces of random sizes (empty pieces included), cut anywhere, even inside a
    multi-byte character or a line end."""
    pieces, at = [], 0
    while at < len(body):
        size = rng.choice([0, 1, 1, 2, 3, 7, 16, 64])
        pieces.append(body[at : at + size])
        at += size
    return pieces


@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(streams(), st.integers(0, 2**32))
def test_every_cut_rechunked_at_random_decodes_whole_or_reports_the_cut(case, seed):
    body, expected, _ = case
    rng = random.Random(seed)
    for cut in range(len(body) + 1):
        prefix = body[:cut]
        ok, text, _ = hooks.core_decode_response(prefix)
        assert (ok and text == expected) or (not ok and text == STREAM_CUT), (cut, text)
        # The parser ends in the same state however the prefix reaches it.
        assert hooks.core_sse_feed(rechunked(prefix, rng)) == hooks.core_sse_feed([prefix]), cut


@settings(max_examples=200, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.sampled_from([
    b"data: ", b"data:", b"[DONE]", b"\n", b"\r", b"\r\n", b"event: error", b"event:", b": c",
    b'{"choices":[{"delta":{"content":"\xc3\xa9"}}]}', b'{"id":"a","choices":[]}', b'{"id":"bb","choices":[]}',
    b'{"error":{"code":"503"}}', b'{"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{"}}]},'
    b'"finish_reason":"tool_calls"}]}', b"{", b"\xe6\x97", b"\xa5", b"\xff", b" ",
]), max_size=24), st.randoms(use_true_random=False))
def test_any_line_soup_rechunked_gives_the_same_state_and_one_result(parts, rng):
    body = b"".join(parts)
    whole = hooks.core_sse_feed([body])
    assert hooks.core_sse_feed(rechunked(body, rng)) == whole
    ok, text, _ = hooks.core_decode_response(body)
    assert text
    if ok:  # an assembled object, written compact with its members in key order
        assert compact(json.loads(text)) == text


@settings(max_examples=300)
@given(st.binary(min_size=1, max_size=4))
def test_a_stream_ending_in_bytes_that_are_not_utf8_is_cut_or_broken_as_python_decodes_them(tail):
    body = b'data: {"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}]}\n' + tail
    try:
        body.decode("utf-8")
        assume(False)
    except UnicodeDecodeError as e:
        cut_at_end = e.reason == "unexpected end of data"
    ok, text, _ = hooks.core_decode_response(body)
    assert not ok
    assert text == (STREAM_CUT if cut_at_end else "OpenAI stream has invalid UTF-8")


def test_json_documents():
    assert hooks.core_decode_response(b' [1, {"b": 2, "a": 1}]')[:2] == (True, '[1,{"a":1,"b":2}]')
    ok, text, counts = hooks.core_decode_response(b'{"error": {"message": "overloaded", "code": "503"}}')
    assert (ok, text) == (False, 'OpenAI stream returned 503: {"code":"503","message":"overloaded"}')
    assert counts == (0, 0, 0)
    assert hooks.core_decode_response(b"")[:2] == (False, STREAM_CUT)


identifiers = st.from_regex(r"[A-Za-z_][A-Za-z0-9_]{0,5}", fullmatch=True).filter(
    lambda s: not keyword.iskeyword(s) and not keyword.issoftkeyword(s)
)
dotted = st.lists(identifiers, min_size=1, max_size=3).map(".".join)
blank = st.sampled_from([" ", "  ", "\t"])


@st.composite
def import_lines(draw):
    if draw(st.booleans()):
        names = draw(st.lists(st.tuples(dotted, st.one_of(st.none(), identifiers)), min_size=1, max_size=3))
        parts = [m + (draw(blank) + "as" + draw(blank) + a if a else "") for m, a in names]
        return "import" + draw(blank) + ("," + draw(st.sampled_from(["", " "]))).join(parts)
    level = draw(st.sampled_from(["", "", ".", ".."]))
    module = draw(dotted) if level == "" or draw(st.booleans()) else ""
    if draw(st.integers(0, 5)) == 0:
        names = "*"
    else:
        aliases = draw(st.lists(st.tuples(identifiers, st.one_of(st.none(), identifiers)), min_size=1, max_size=3))
        names = ", ".join(n + (" as " + a if a else "") for n, a in aliases)
        if draw(st.booleans()):
            names = "(" + names + draw(st.sampled_from(["", ","])) + ")"
    return "from" + draw(blank) + level + module + draw(blank) + "import" + draw(blank) + names


@settings(max_examples=300)
@given(st.lists(st.one_of(import_lines(), st.just("x = 1"), st.just("# import os")), max_size=8), st.sampled_from(["\n", "\r\n"]))
def test_python_imports_match_the_python_parser(lines, end):
    source = end.join(lines) + end
    expected = []
    for node in ast.parse(source.replace("\r\n", "\n")).body:
        if isinstance(node, ast.Import):
            expected += [(a.name, None, node.lineno) for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            named = [(node.module, a.name, node.lineno) for a in node.names if a.name != "*"]
            expected += named or [(node.module, None, node.lineno)]
    assert hooks.core_extract_imports(source, False) == expected


def test_reasoning_and_tables():
    assert hooks.core_split_reasoning("<think>plan</think>\n\nAnswer") == ("Answer", "plan")
    assert hooks.core_split_reasoning("  hello  ") == ("  hello  ", None)
    table = hooks.core_render_table(
        [("case", 28, 0), ("evaluator", 16, 0), ("pass", None, 0), ("score", None, 2), ("details", 60, 0)],
        [["añadir_función", "python_imports", "yes", "1.00", "ok | all 3\nresolved"], ["日本語のケース", "diff", "no", "0.25"]],
    )
    assert table == (
        "| case           | evaluator      | pass | score | details              |\n"
        "| -------------- | -------------- | ---- | ----: | -------------------- |\n"
        "| añadir_función | python_imports | yes  |  1.00 | ok \\| all 3 resolved |\n"
        "| 日本語のケース | diff           | no   |  0.25 |                      |\n"
    )


# The regex facade against Python's re, on an alphabet where their Unicode classes agree (letters,
# decimal digits, "_", White_Space and punctuation; no marks or other numerics).
ALPHABET = "ab_9é日٣ -.\t\u3000!"
atoms = st.sampled_from(["a", "b", "é", "-", r"\.", r"\w", r"\W", r"\d", r"\D", r"\s", r"\S", ".", "[ab]", "[^a ]", r"[\w-]", r"[\d\s]"])
quantifiers = st.sampled_from(["", "", "*", "+", "?", "*?", "+?", "{1,2}"])


@st.composite
def patterns(draw, depth=0):
    items = []
    for _ in range(draw(st.integers(1, 3))):
        if depth < 2 and draw(st.integers(0, 4)) == 0:
            alts = [draw(patterns(depth + 1)) for _ in range(draw(st.integers(1, 2)))]
            # Groups are not repeated: backtracking engines and RE2 treat a repeated group that
            # can match the empty text differently (where its last iteration stops).
            items.append("(" + "|".join(alts) + ")")
        else:
            items.append(draw(atoms) + draw(quantifiers))
    body = "".join(items)
    if depth == 0:
        body = draw(st.sampled_from(["", r"\b", r"\B"])) + body + draw(st.sampled_from(["", r"\b", r"\B"]))
    return body


def byte_offset(text, i):
    return len(text[:i].encode())


@settings(max_examples=1500, deadline=None)
@given(patterns(), st.text(ALPHABET, max_size=12))
def test_regex_first_match_agrees_with_python_re(pattern, text):
    import re

    try:
        ours = hooks.regex_first(pattern, text)
    except ValueError as e:
        assert "word boundary" in str(e), pattern  # only the documented boundary refusals
        return
    theirs = re.search(pattern, text)
    if theirs is None:
        assert ours is None, (pattern, text)
        return
    span = (byte_offset(text, theirs.start()), byte_offset(text, theirs.end()))
    groups = [None if theirs.start(g) < 0 else (byte_offset(text, theirs.start(g)), byte_offset(text, theirs.end(g)))
              for g in range(1, (theirs.re.groups or 0) + 1)]
    assert ours == (span, groups), (pattern, text)
