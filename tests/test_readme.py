"""The README's reference for hosts: its configuration and case files load as it says, and the
import it names works while the one it warns against fails."""
import json
import re
from pathlib import Path

import pytest

from config_env import RESOLVE, run

README = (Path(__file__).resolve().parent.parent / "README.md").read_text()


def blocks():
    """The indented code blocks of the host's reference, in order."""
    section = README[README.index("## A host's reference"):README.index("## Benchmarks")]
    return ["".join(line[4:] + "\n" for line in block.splitlines())
            for block in re.findall(r"(?:^    .*\n)+", section, re.M)]


def test_the_backend_table_resolves(tmp_path):
    (config, _) = blocks()
    home = tmp_path / "home"
    home.mkdir()
    (home / "mine.toml").write_text(config)
    p = run(RESOLVE, home, {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")})
    assert json.loads(p.stdout)["backends"][0] == ["local", "http://127.0.0.1:8080", "my-model", ["FAST"]]


def test_the_case_loads_and_its_pattern_matches_the_diff(tmp_path):
    from dorv_agent._dorv_agent import acp_worker
    from dorv_agent._dorv_agent import eval as evaluation
    (_, case_toml) = blocks()
    (tmp_path / "case" / "workspace").mkdir(parents=True)
    (tmp_path / "case" / "case.toml").write_text(case_toml)
    case = evaluation.TestCase.load_dir(tmp_path / "case")
    assert (case.name, case.evaluators) == ("greet", ["diff_nonempty", "diff_applies", "pattern_match"])
    diff = '-    return "Hello " + name\n+    return f"Hello, {name}!"\n'
    reply = acp_worker.TaskReply("m", "", diff, True, "whole_files")
    context = evaluation.EvalContext(case, tmp_path, tmp_path, reply)
    assert evaluation.PatternMatchEvaluator().evaluate(context).passed


def test_the_imports(tmp_path):
    p = run("from dorv_agent._dorv_agent import harness, inference, core, tools, coder, acp_worker, eval, data, mcp, "
            "frame", tmp_path, {})
    assert p.returncode == 0, p.stderr
    with pytest.raises(ImportError):
        exec("from dorv_agent import harness", {})
