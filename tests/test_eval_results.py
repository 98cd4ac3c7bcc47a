"""Evaluation results and scorecards: EvalResult's constructor, class methods and repr, the
summary questions of CaseScorecard and Scorecard, and the text table byte for byte."""

import decimal
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from dorv_agent import _dorv_agent

ev = _dorv_agent.eval
TaskReply = _dorv_agent.acp_worker.TaskReply
R = ev.EvalResult


def test_result_constructor_and_repr():
    assert repr(R.pass_("rust_compiles", "x")) == "EvalResult(evaluator='rust_compiles', passed=true, score=1.00)"
    assert repr(R.fail(evaluator="it's", details="d")) == "EvalResult(evaluator='it's', passed=false, score=0.00)"
    r = R("e", False, 7.5, "d")
    assert (r.evaluator, r.passed, r.score, r.details) == ("e", False, 7.5, "d")
    for score, shown in ((math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (0.125, "0.12"),
                         (0.375, "0.38"), (-0.001, "-0.00"), (1e20, "100000000000000000000.00")):
        assert repr(R("e", True, score, "")) == f"EvalResult(evaluator='e', passed=true, score={shown})"
    assert R("e", True, 1, "").score == 1.0 and type(R("e", True, 1, "").score) is float

    class F:
        def __float__(self):
            return 0.25

    assert R("e", True, F(), "").score == 0.25
    with pytest.raises(TypeError, match="passed"):
        R("e", 1, 1.0, "d")
    with pytest.raises(OverflowError):
        R("e", True, 10**400, "d")
    with pytest.raises(TypeError):
        R("e", True, 1.0)
    with pytest.raises(TypeError, match="evaluator"):
        R(None, True, 1.0, "d")


def two_places(x):
    """An independent rounding: the exact binary value, to two places, ties to even."""
    return str(decimal.Decimal(x).quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_EVEN))


@settings(max_examples=300)
@given(st.floats(allow_nan=False, allow_infinity=False, min_value=-1e6, max_value=1e6))
def test_scores_show_two_places_rounded_from_the_exact_value(x):
    shown = repr(R("e", True, x, ""))[len("EvalResult(evaluator='e', passed=true, score="):-1]
    assert shown == two_places(x)


def skip_row():
    """A skip result as an evaluator makes it: the Rust evaluator on a Python case."""
    import tempfile
    import pathlib
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp) / "c"
        (d / "workspace").mkdir(parents=True)
        (d / "case.toml").write_text('name = "p"\ndescription = ""\nlanguage = "python"\nprompt = ""\n'
                                     'evaluators = []\n[mock_response]\ncontent = ""\n')
        ctx = ev.EvalContext(ev.TestCase.load_dir(d), d / "workspace", d / "workspace", TaskReply("m", "", "", False))
        return ev.RustCompilesEvaluator().evaluate(ctx)


TABLE = """\
| case                         | evaluator     | pass | score | details                                                      |
| ---------------------------- | ------------- | ---- | ----: | ------------------------------------------------------------ |
| fix-off-by-one               | diff_nonempty | ok   |  1.00 | captured 412 bytes of diff                                   |
| fix-off-by-one               | diff_applies  | FAIL |  0.00 | git apply --check rejected the captured diff: error: patch … |
| fix-off-by-one               | rust_compiles | skip |  1.00 | non-Rust case — skipped                                      |
| rename-the-configuration-lo… | pattern_match | ok   |  0.50 | 1/2 patterns matched                                         |
"""


def test_the_four_row_scorecard():
    skip = skip_row()
    assert (skip.evaluator, skip.passed, skip.score, skip.details) == (
        "rust_compiles", True, 1.0, "non-Rust case \u2014 skipped")
    card = ev.Scorecard()
    card.push("fix-off-by-one", [
        R.pass_("diff_nonempty", "captured 412 bytes of diff"),
        R.fail("diff_applies", "git apply --check rejected the captured diff: error: patch failed: src/lib.rs:3"),
        skip,
    ])
    card.push(case_name="rename-the-configuration-loader", results=(R("pattern_match", True, 0.5, "1/2 patterns matched"),))
    assert card.render_table() == TABLE
    assert card.cases == ["fix-off-by-one", "rename-the-configuration-loader"]
    assert card.all_passed() is False


def test_summaries_and_edges():
    empty = ev.Scorecard()
    assert (empty.render_table(), empty.all_passed(), empty.cases) == ("(no cases)\n", False, [])
    c = ev.CaseScorecard("c", [])
    assert (c.case_name, c.results, c.all_passed(), c.mean_score()) == ("c", [], False, 0.0)
    skip = skip_row()
    only_skip = ev.CaseScorecard("s", [skip])
    assert only_skip.all_passed() is True and only_skip.mean_score() == 1.0
    copy = only_skip.results[0]
    assert copy is not only_skip.results[0] and repr(copy) == repr(skip)
    c = ev.CaseScorecard("m", [R("a", True, 0.0, ""), R("b", True, 0.1, ""), R("c", True, 0.2, "")])
    assert c.all_passed() is True and c.mean_score() == (0.0 + 0.1 + 0.2) / 3
    card = ev.Scorecard()
    card.push("none", [])
    card.push("none", [])
    assert card.all_passed() is False and card.cases == ["none", "none"]
    assert card.render_table().count("\n") == 2
    card = ev.Scorecard()
    card.push("x", [R("e", True, 0.0, "line\r\nbreak | pipe"), R("f", False, math.nan, "d" * 61),
                    R("g", True, -math.inf, ""), R("h", True, 0.125, "")])
    card.push("c" * 29, [skip])
    lines = card.render_table().splitlines()
    assert "| ok   |  0.00 | line  break \\| pipe" in lines[2]
    assert "| FAIL |   NaN | " + "d" * 59 + "… |" in lines[3]
    assert "|  -inf |" in lines[4] and "|  0.12 |" in lines[5]
    assert lines[6].startswith("| " + "c" * 27 + "… | rust_compiles | skip |  1.00 |")
    with pytest.raises(TypeError, match="results"):
        ev.CaseScorecard("c", "not a list")
    with pytest.raises(TypeError, match="results"):
        ev.CaseScorecard("c", [R.pass_("e", ""), "x"])
    with pytest.raises(TypeError, match="case_name"):
        ev.Scorecard().push(1, [])


def test_a_scorecard_in_use_refuses_other_calls():
    import collections.abc

    card = ev.Scorecard()
    card.push("first", [R.pass_("e", "")])
    seen = []

    class Results(collections.abc.Sequence):
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i >= 1:
                raise IndexError
            for call in (card.render_table, card.all_passed, lambda: card.cases, lambda: card.push("x", [])):
                with pytest.raises(RuntimeError) as e:
                    call()
                seen.append(e.value.args[0])
            return R.pass_("e", "")

    card.push("second", Results())
    assert set(seen) == {"Already mutably borrowed", "Already borrowed"}
    assert card.cases == ["first", "second"]
