"""The output_matches evaluator and its normalisation steps, driven through the test hooks."""

import sys

import pytest

h = pytest.importorskip("_dorv_testhooks")

WARN_NO_PATTERN = "regex_extract: no extract_pattern configured; skipped"


def compare(captured, expected, **spec):
    return h.eval_compare(captured, expected, spec)


@pytest.mark.parametrize("captured,expected,spec,equal", [
    ("42\n", "42", {}, False),
    ("42\n", "42", {"normalize": ["trailing_newline"]}, True),
    ("42\n", "42", {"normalize": ["trim"]}, True),
    ("42 \r\n\n\r", "42 ", {"normalize": ["trailing_newline"]}, True),
    ("a  b\n", "a b", {"normalize": ["collapse_whitespace"]}, False),
    ("a  b\n", "a b", {"normalize": ["collapse_whitespace", "trim"]}, True),
    ("\u3000a\u2028\tb\u00a0", " a b ", {"normalize": ["collapse_whitespace"]}, True),
    ("3.1415926535", "3.14159265351", {"normalize": ["numeric_tolerance"]}, True),
    ("3.15", "3.14", {"normalize": ["numeric_tolerance"]}, False),
    ("3.15", "3.14", {"normalize": ["numeric_tolerance"], "epsilon": 0.01}, True),
    ("abc", "abc", {"normalize": ["numeric_tolerance"]}, True),
    ("inf", "inf", {"normalize": ["numeric_tolerance"]}, False),
    ("nan", "nan", {"normalize": ["numeric_tolerance"]}, False),
    ("-0", "0", {"normalize": ["numeric_tolerance"]}, True),
    ("1e3", "1000", {"normalize": ["numeric_tolerance"]}, True),
    (" +1. \n", ".5e1", {"normalize": ["numeric_tolerance"], "epsilon": 4}, True),
    ("1e", "1e", {"normalize": ["numeric_tolerance"]}, True),
    ("1e", "1", {"normalize": ["numeric_tolerance"], "epsilon": 5}, False),
    ("0x10", "16", {"normalize": ["numeric_tolerance"], "epsilon": 100}, False),
    ("INFINITY", "-inf", {"normalize": ["numeric_tolerance"], "epsilon": float("inf")}, True),
    ("INFINITY", "-inf", {"normalize": ["numeric_tolerance"], "epsilon": 1e308}, False),
    ("x\nresult=7\ny", "result=7", {"normalize": ["regex_extract"], "extract_pattern": r"result=(\d+)"}, True),
    ("x\nresult=7", "result=7", {"normalize": ["regex_extract"], "extract_pattern": r"result=\d+"}, False),
    ("ab", "b", {"normalize": ["regex_extract"], "extract_pattern": r"(x)?b"}, False),
    ("^b", "b", {"normalize": ["regex_extract"], "extract_pattern": "(b)"}, True),
])
def test_compare_normalized(captured, expected, spec, equal):
    assert compare(captured, expected, **spec) == (equal, [])


def test_warnings():
    assert compare("a", "a", normalize=["regex_extract"]) == (True, [WARN_NO_PATTERN])
    eq, warnings = compare("a", "a", normalize=["regex_extract", "Trim", "trim"], extract_pattern='("')
    assert eq is True
    assert warnings[0].startswith('regex_extract: invalid pattern "(\\"": ')
    assert warnings[1] == 'unknown normalize strategy "Trim"; skipped'
    assert compare("a", "a", normalize=["regex_extract", "regex_extract"]) == (True, [WARN_NO_PATTERN] * 2)


def evaluate(expected, spec, workspace="/tmp"):
    return h.eval_output_matches(expected, spec, workspace)


def test_output_matches(tmp_path):
    py = sys.executable
    assert evaluate(None, {"run": ["true"]}) == (True, False, 1.0, "no expected_output configured")
    assert evaluate("x", None) == (True, False, 1.0, "no [output_match] configured")
    assert evaluate("x", {}) == (False, False, 0.0, "[output_match].run is empty")
    assert evaluate("42", {"run": ["echo", "42"]}) == (False, False, 0.0, "stdout != expected_output (3 vs 2 bytes)")
    assert evaluate("42", {"run": ["echo", "42"], "normalize": ["trim"]}) == (
        True, False, 1.0, "stdout matched expected_output")
    assert evaluate("42", {"run": ["echo", "42"], "normalize": ["trailing_newline", "regex_extract"]}) == (
        True, False, 1.0, f"stdout matched expected_output (normalize warnings: {WARN_NO_PATTERN})")
    assert evaluate("", {"run": ["sh", "-c", "echo '  oops  ' >&2; exit 1"]}) == (
        False, False, 0.0, "run exited with Some(1) (stderr: oops)")
    assert evaluate("", {"run": ["sh", "-c", "kill -9 $$"]}) == (False, False, 0.0, "run exited with None (stderr: )")
    assert evaluate("", {"run": ["sleep", "10"], "timeout_ms": 100}) == (
        False, False, 0.0, 'run timed out after 100 ms: ["sleep", "10"]')
    assert evaluate("", {"run": ["nosuch"]}) == (
        False, False, 0.0, "run exited with None (stderr: runtime not found: nosuch (No such file or directory (os error 2)))")
    (tmp_path / "out.txt").write_text("in the workspace\n")
    assert evaluate("in the workspace", {"run": ["cat", "out.txt"], "normalize": ["trim"]}, str(tmp_path))[0] is True
    assert evaluate("x", {"run": [py, "-c", "print('x')"], "normalize": ["Trim"]}) == (
        False, False, 0.0, 'stdout != expected_output (2 vs 1 bytes) (normalize warnings: unknown normalize strategy "Trim"; skipped)')


from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

pattern_parts = st.sampled_from(["(", ")", "a", "\\d+", "(?=a)", "\\1", "[", "]", "*", "+?", "|", "\\b", "(?i)", "é",
                                 "{2,}", ".", "^", "$", "\\"])


@settings(max_examples=300)
@given(st.lists(pattern_parts, max_size=8).map("".join) | st.text(max_size=10), st.text(max_size=20),
       st.text(max_size=20), st.lists(st.sampled_from(["regex_extract", "trim", "numeric_tolerance", "x"]), max_size=4))
def test_any_pattern_gives_a_result(pattern, captured, expected, steps):
    equal, warnings = compare(captured, expected, normalize=steps, extract_pattern=pattern)
    assert isinstance(equal, bool)
    assert all(isinstance(w, str) for w in warnings)
