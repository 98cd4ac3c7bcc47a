"""The evaluators that read only the worker's reply and the case: pattern_match and
diff_nonempty, driven through the test hooks."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

h = pytest.importorskip("_dorv_testhooks")


def pattern_match(patterns, diff):
    return h.eval_reply_evaluator("pattern_match", list(patterns), diff, False)[1:]


def test_pattern_match():
    assert pattern_match(["a", "b", "z"], "a\nb") == (True, False, 2 / 3, "2/3 patterns matched")
    assert pattern_match(["a", "y", "z"], "a") == (True, False, 1 / 3, "1/3 patterns matched")
    assert pattern_match(["a", "a"], "a") == (True, False, 1.0, "2/2 patterns matched")
    assert pattern_match([], "") == (True, False, 1.0, "no expected_patterns configured")
    assert pattern_match(["x?"], "") == (True, False, 1.0, "1/1 patterns matched")
    assert pattern_match(["^b"], "a\nb") == (False, False, 0.0, "no expected pattern matched the diff (tried 1)")
    assert pattern_match(["(?m)^b"], "a\nb")[0] is True
    assert pattern_match(["x", "y", "z"], "abc") == (False, False, 0.0, "no expected pattern matched the diff (tried 3)")
    passed, skipped, score, details = pattern_match(["a", "("], "a")
    assert (passed, skipped, score) == (False, False, 0.0) and details.startswith("invalid pattern '(': ")
    assert pattern_match(["(?=a)"], "a")[3].startswith("invalid pattern '(?=a)': ")
    assert pattern_match(["\\d+"], "١٢")[0] is True  # Unicode digits


def test_diff_nonempty():
    def run(diff, empty):
        return h.eval_reply_evaluator("diff_nonempty", [], diff, empty)

    assert run("a\n\n\n\n", False) == ("diff_nonempty", True, False, 1.0, "captured 5 bytes of diff")
    for diff, empty in (("", True), (" \u3000\n", False), ("x", True)):
        assert run(diff, empty) == ("diff_nonempty", False, False, 0.0, "captured diff is empty (worker produced no edits)")


parts = st.sampled_from(["(", ")", "a", "\\d", "(?=x)", "\\1", "[", "]", "*", "|", "\\b", "(?i)", "é", "^", "$", "\\"])


@settings(max_examples=300)
@given(st.lists(st.lists(parts, max_size=6).map("".join) | st.text(max_size=8), max_size=4), st.text(max_size=30))
def test_any_patterns_give_a_result(patterns, diff):
    passed, skipped, score, details = pattern_match(patterns, diff)
    assert skipped is False and isinstance(details, str)
    assert (score > 0) == passed
