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


# The section's text with its line breaks as spaces.
SECTION = " ".join(README[README.index("## A host's reference"):README.index("## Benchmarks")].split())
BACKEND = '[[backends]]\nname = "{}"\nendpoint = "http://127.0.0.1:9"\nkind = "openai"\nmodel = "m"\ntiers = ["FAST"]\n'


def names(cwd, env):
    p = run(RESOLVE, cwd, env)
    out = json.loads(p.stdout)
    return out["error"] if "error" in out else [b[0] for b in out["backends"]]


def test_the_project_walk_stops_at_the_home_only_from_beneath_it(tmp_path):
    home, outside = tmp_path / "home", tmp_path / "elsewhere"
    (home / "work").mkdir(parents=True)
    outside.mkdir()
    (tmp_path / ".dorv").mkdir()
    (tmp_path / ".dorv" / "config.toml").write_text("this is [not toml\n")
    (home / "mine.toml").write_text(BACKEND.format("base"))
    env = {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")}
    assert names(outside, env).startswith("config error: TOML parse error")
    assert names(home / "work", env) == ["base"]
    assert "from a working directory outside the home it goes on up to `/`" in SECTION


def test_a_project_adds_backends_through_its_drop_ins_only(tmp_path):
    home = tmp_path / "home"
    project = home / "work" / ".dorv"
    (project / "backends").mkdir(parents=True)
    (home / "mine.toml").write_text(BACKEND.format("base"))
    (project / "config.toml").write_text(BACKEND.format("layer"))
    (project / "backends" / "drop.toml").write_text(BACKEND.format("drop").split("\n", 2)[2])
    assert names(home / "work", {"HOME": str(home), "DORV_CONFIG": str(home / "mine.toml")}) == ["base", "drop"]
    assert "cannot set `backends`" in SECTION and "a project's backend drop-ins do add backends" in SECTION


def test_resolve_reads_no_backend_selector(tmp_path):
    (tmp_path / "two.toml").write_text(BACKEND.format("a") + BACKEND.format("b"))
    env = {"HOME": str(tmp_path), "DORV_CONFIG": str(tmp_path / "two.toml")}
    assert [names(tmp_path, {**env, **extra}) for extra in ({}, {"DORV_PROVIDER": "b"}, {"DORV_PROVIDER": "c"})] == [
        ["a", "b"]] * 3
    assert "DORV_PROVIDER" not in SECTION


def test_what_the_tools_confine(tmp_path):
    from dorv_agent._dorv_agent import tools
    root, outside = tmp_path / "root", tmp_path / "outside"
    root.mkdir()
    outside.mkdir()
    (outside / "secret.txt").write_text("needle\n")
    (root / "link").symlink_to(outside)
    assert [h.path for h in tools.search("needle", str(root))] == [f"{root}/link/secret.txt"]
    with pytest.raises(tools.ToolsError):
        tools.apply_whole_files(root, {"link/x.txt": "x\n"})
    (outside / "b.txt").write_text("one\n")
    tools.edit(str(outside / "any-name"), "--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-one\n+two\n")
    assert (outside / "b.txt").read_text() == "two\n"
    assert "follows the symbolic links in it" in SECTION and "before it passes one to `read` or `edit`" in SECTION
