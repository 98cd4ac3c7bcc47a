"""The `eval` submodule's surface: its names in order, class and function modules, immutability,
the registry functions, the evaluator classes and RunnerConfig."""

import os
import pathlib

import pytest

from dorv_agent import _dorv_agent

ev = _dorv_agent.eval
TaskReply = _dorv_agent.acp_worker.TaskReply

NAMES = ["MockResponse", "TestCase", "EvalResult", "CaseScorecard", "Scorecard", "EvalContext",
         "DiffNonemptyEvaluator", "DiffAppliesEvaluator", "RustCompilesEvaluator", "TestsPassEvaluator",
         "PatternMatchEvaluator", "RunnerConfig", "default_evaluator_names", "evaluator_known"]
EVALUATORS = {"DiffNonemptyEvaluator": "diff_nonempty", "DiffAppliesEvaluator": "diff_applies",
              "RustCompilesEvaluator": "rust_compiles", "TestsPassEvaluator": "tests_pass",
              "PatternMatchEvaluator": "pattern_match"}
DEFAULTS = ["diff_nonempty", "diff_applies", "rust_compiles", "tests_pass", "pattern_match", "python_imports"]


def write_case(d, body):
    d.mkdir(parents=True, exist_ok=True)
    (d / "case.toml").write_text(body)
    (d / "workspace").mkdir(exist_ok=True)
    return d


MINIMAL = ('name = "a\'b"\ndescription = "d"\nlanguage = "rust"\nprompt = "p"\n'
           'evaluators = ["diff_nonempty", "pattern_match"]\n[mock_response]\ncontent = "c"\n')


@pytest.fixture
def case(tmp_path):
    return ev.TestCase.load_dir(str(write_case(tmp_path / "c", MINIMAL)))


def reply(**kw):
    return TaskReply("m", "content", kw.get("diff", ""), False)


def test_names_in_order_and_modules():
    assert ev.__all__ == NAMES
    assert "eval" in _dorv_agent.__all__
    assert not hasattr(ev, "TaskReply")
    for name in NAMES[:12]:
        cls = getattr(ev, name)
        assert cls.__module__ == "dorv_agent._dorv_agent.eval" and cls.__name__ == name
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    for name in NAMES[12:]:
        assert getattr(ev, name).__module__ == "eval"


def documentation(obj):
    """The documentation text as declared: the text signature's line, "--", a blank line, the rest."""
    if obj.__text_signature__ is None:
        return obj.__doc__
    return f"{obj.__name__}{obj.__text_signature__}\n--\n\n{obj.__doc__ or ''}"


def test_documentation():
    assert documentation(ev.MockResponse) == "MockResponse(content)\n--\n\n"
    assert ev.TestCase.__doc__ is None and ev.TestCase.__text_signature__ is None
    assert documentation(ev.EvalResult) == "EvalResult(evaluator, passed, score, details)\n--\n\n"
    assert documentation(ev.CaseScorecard) == "CaseScorecard(case_name, results)\n--\n\n"
    assert documentation(ev.Scorecard) == "Scorecard()\n--\n\n"
    assert documentation(ev.EvalContext) == "EvalContext(case, workspace, baseline, reply)\n--\n\n"
    assert documentation(ev.RunnerConfig) == "RunnerConfig(worker_bin)\n--\n\n"
    for cls in EVALUATORS:
        assert documentation(getattr(ev, cls)) == f"{cls}()\n--\n\nPython wrapper for `{cls}`."
        assert documentation(getattr(ev, cls).name) == "name($self)\n--\n\n"
        assert documentation(getattr(ev, cls).evaluate) == "evaluate($self, ctx)\n--\n\n"
    assert documentation(ev.TestCase.load_dir) == "load_dir($cls, dir)\n--\n\nLoad a test case from `dir/case.toml`."
    assert documentation(ev.TestCase.load_all) == ("load_all($cls, cases_dir)\n--\n\n"
                                                   "Load every case under `cases_dir/`. Sorted by case name.")
    assert documentation(ev.TestCase.default_cases_dir).startswith("default_cases_dir($cls)\n--\n\nThe conventional")
    assert documentation(ev.TestCase.workspace_fixture) == "workspace_fixture($self)\n--\n\n"
    assert ev.TestCase.expected_output.__doc__ == ("The `output_matches` expected stdout (#957), "
                                                   "if the case declares one.")
    assert documentation(ev.evaluator_known) == "evaluator_known(name)\n--\n\n"
    assert documentation(ev.default_evaluator_names) == "default_evaluator_names()\n--\n\n"
    assert documentation(ev.Scorecard.render_table).startswith("render_table($self)\n--\n\nThe scorecard")
    assert documentation(ev.Scorecard.push) == "push($self, case_name, results)\n--\n\n"
    assert documentation(ev.EvalResult.pass_) == "pass_($cls, evaluator, details)\n--\n\n"
    assert documentation(ev.EvalResult.fail) == "fail($cls, evaluator, details)\n--\n\n"
    assert documentation(ev.RunnerConfig.with_timeout_ms) == "with_timeout_ms($self, timeout_ms)\n--\n\n"
    assert documentation(ev.RunnerConfig.with_mock_endpoint) == "with_mock_endpoint($self, url)\n--\n\n"


def test_instances_take_no_new_attributes(case, tmp_path):
    objects = [ev.MockResponse("x"), case, ev.EvalResult.pass_("e", "d"), ev.CaseScorecard("c", []), ev.Scorecard(),
               ev.EvalContext(case, tmp_path, tmp_path, reply()), ev.PatternMatchEvaluator(), ev.RunnerConfig("w")]
    for obj in objects:
        with pytest.raises(AttributeError):
            obj.extra = 1
    with pytest.raises(AttributeError):
        objects[2].score = 0.5
    for args in ((), ("x",)):
        with pytest.raises(TypeError):
            ev.TestCase(*args)


def test_context_copies_and_refuses_look_alikes(case, tmp_path):
    r = TaskReply("m", "content", "diff --git a/x b/x\n", True, "whole_files")
    ctx = ev.EvalContext(case=case, workspace=pathlib.Path("/no/such/ws"), baseline="/no/such/base", reply=r)
    assert type(ctx.reply) is TaskReply and ctx.reply is not ctx.reply
    assert ctx.reply.to_json() == r.to_json()
    assert type(ctx.case) is ev.TestCase and ctx.case is not ctx.case and repr(ctx.case) == repr(case)
    assert (ctx.workspace, ctx.baseline) == ("/no/such/ws", "/no/such/base")
    assert ctx.baseline == "/no/such/base"

    class LookAlike:
        model_id, content, diff, empty_diff, diff_applied, emission_shape = "m", "", "", True, False, None

    with pytest.raises(TypeError, match="reply"):
        ev.EvalContext(case, "/w", "/b", LookAlike())
    with pytest.raises(TypeError, match="case"):
        ev.EvalContext(object(), "/w", "/b", r)
    with pytest.raises(TypeError, match="workspace"):
        ev.EvalContext(case, b"/w", "/b", r)
    with pytest.raises(TypeError):
        ev.EvalContext(case, "/w", "/b")
    undecodable = os.fsdecode(b"/w\xff")
    assert ev.EvalContext(case, undecodable, "/b", r).workspace == "/w\ufffd"


def test_registry_functions():
    for name in ("output_matches", "python_imports", "tests_pass", *DEFAULTS):
        assert ev.evaluator_known(name) is True
    for name in ("Tests_pass", " tests_pass", "", "tests_pass ", "outputmatches"):
        assert ev.evaluator_known(name=name) is False
    with pytest.raises(TypeError):
        ev.evaluator_known(1)
    first = ev.default_evaluator_names()
    assert first == DEFAULTS and first is not ev.default_evaluator_names()


def test_evaluator_classes(case, tmp_path):
    ctx = ev.EvalContext(case, tmp_path, tmp_path, reply(diff=""))
    for cls, name in EVALUATORS.items():
        e = getattr(ev, cls)()
        assert e.name() == name
        assert [m for m in vars(getattr(ev, cls)) if not m.startswith("__")] == ["name", "evaluate"]
        result = e.evaluate(ctx=ctx)
        assert type(result) is ev.EvalResult and result.evaluator == name
        with pytest.raises(TypeError, match="ctx"):
            e.evaluate(object())
        with pytest.raises(TypeError):
            getattr(ev, cls)(1)
    assert ev.RustCompilesEvaluator().name() == "rust_compiles"


def test_runner_config():
    c = ev.RunnerConfig(pathlib.Path("/opt/worker"))
    assert (c.worker_bin, c.mock_endpoint, c.model_override, c.timeout_ms, c.coder_mode) == (
        "/opt/worker", None, None, 60000, False)
    assert c.with_model("m1") is c and c.model_override == "m1"
    assert c.with_model("m2").model_override == "m2"
    same = c.with_mock_endpoint("http://127.0.0.1:9").with_model("").with_timeout_ms(1500).with_coder_mode(True)
    assert same is c
    assert (c.mock_endpoint, c.model_override, c.timeout_ms, c.coder_mode) == ("http://127.0.0.1:9", "", 1500, True)
    assert c.with_timeout_ms(0).timeout_ms == 0
    c.with_timeout_ms(2**64 - 1)
    assert c.timeout_ms == 2**64 - 1
    c.with_timeout_ms(1500)
    for bad in (-1, 2**64):
        with pytest.raises(OverflowError):
            c.with_timeout_ms(bad)
        assert c.timeout_ms == 1500
    assert ev.RunnerConfig("w").with_timeout_ms(timeout_ms=-0).timeout_ms == 0
    with pytest.raises(OverflowError):
        ev.RunnerConfig("w").with_timeout_ms(-1)
    fresh = ev.RunnerConfig("w")
    with pytest.raises(OverflowError):
        fresh.with_timeout_ms(-1)
    assert fresh.timeout_ms == 60000
    with pytest.raises(TypeError):
        c.with_coder_mode(1)
    with pytest.raises(TypeError):
        ev.RunnerConfig(b"/opt/worker")
    assert ev.RunnerConfig(os.fsdecode(b"/w\xff")).worker_bin == "/w\ufffd"


def test_runner_config_in_use_refuses_reads_and_a_failed_builder_changes_nothing():
    c = ev.RunnerConfig("w")
    seen = []

    class Sneaky:
        def __index__(self):
            with pytest.raises(RuntimeError) as e:
                c.timeout_ms
            seen.append(e.value.args[0])
            raise ValueError("no number")

    with pytest.raises(ValueError):
        c.with_timeout_ms(Sneaky())
    assert seen == ["Already mutably borrowed"] and c.timeout_ms == 60000
