"""The python_imports evaluator, run natively through the evaluator registry's test hook: the
known-module set, the walk of the workspace, python_surface.json and hostile trees."""

import json
import os
import re
import time

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

h = pytest.importorskip("_dorv_testhooks")

DASH = "\u2014"


def run(case_dir, workspace, language="python"):
    return h.eval_python_imports(language, str(case_dir), str(workspace))


@pytest.fixture
def tree(tmp_path):
    case = tmp_path / "case"
    ws = tmp_path / "ws"
    case.mkdir()
    ws.mkdir()

    def make(files, surface={"modules": []}):
        for rel, text in files.items():
            p = ws / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)
        if surface is not None:
            (case / "python_surface.json").write_text(surface if isinstance(surface, str) else json.dumps(surface))
        return case, ws

    return make


def test_fabricated_imports_and_score(tree):
    case, ws = tree({"main.py": "import os\nimport numpy\nfrom collections import OrderedDict, defaultdict\n"})
    assert run(case, ws) == ("python_imports", False, False, 0.75,
                             "1 fabricated module import(s) [module-level/crawl]: main.py:2 `numpy`")


@pytest.mark.parametrize("source,modules,fabricated", [
    ("import string\n", [], ["string"]),
    ("import string\n", ["string"], []),
    ("import os.path\n", [], []),
    ("import numpy.linalg\n", ["numpy"], []),
    ("import numpy.linalg\n", ["numpy.linalg"], []),
    ("import numpy\n", ["numpy.linalg"], ["numpy"]),
    ("import util\n", [], ["util"]),
    ("from . import x\nfrom .mod import y\n", [], None),
    ("from missing import a, b\n", [], ["missing", "missing"]),
])
def test_resolution(tree, source, modules, fabricated):
    case, ws = tree({"main.py": source, "util.py": ""}, {"modules": modules})
    _, passed, skipped, score, details = run(case, ws)
    if fabricated is None:
        assert (passed, details) == (True, "no imports to resolve")
    elif not fabricated:
        assert passed is True and details.endswith(" imports resolve to real modules")
    else:
        listed = ", ".join(f"main.py:1 `{m}`" for m in fabricated)
        assert details == f"{len(fabricated)} fabricated module import(s) [module-level/crawl]: {listed}"


def test_walk_order_and_skipped_directories(tree):
    files = {"sub/b.py": "import nope_b\n", "a.py": "import nope_a\n", "x.PY": "import no\n", "x.pyw": "import no\n",
             ".py": "import no\n"}
    for skipped in ("venv", ".git", ".venv", "target", "__pycache__", "node_modules"):
        files[f"{skipped}/s.py"] = "import no\n"
        files[f"deep/{skipped}/s.py"] = "import no\n"
    case, ws = tree(files)
    assert run(case, ws)[4] == "2 fabricated module import(s) [module-level/crawl]: a.py:1 `nope_a`, sub/b.py:1 `nope_b`"
    (ws / "bad.py").write_bytes(b"import \xff\n")
    assert run(case, ws)[4].startswith("2 fabricated")


def test_results_before_and_without_files(tree, tmp_path):
    case, ws = tree({}, surface=None)
    for language in ("rust", "python3", ""):
        assert run(case, ws, language) == ("python_imports", True, True, 1.0, f"non-Python case {DASH} skipped")
    assert run(case, ws, "PYTHON") == ("python_imports", True, True, 1.0,
                                       f"no python_surface.json {DASH} module check skipped")
    (case / "python_surface.json").mkdir()
    assert run(case, ws)[4] == f"no python_surface.json {DASH} module check skipped"
    os.rmdir(case / "python_surface.json")
    os.mkfifo(case / "python_surface.json")
    assert run(case, ws)[4] == f"no python_surface.json {DASH} module check skipped"
    os.unlink(case / "python_surface.json")
    (case / "python_surface.json").write_bytes(b'{"modules": ["\xff"]}')
    assert run(case, ws)[4] == f"no python_surface.json {DASH} module check skipped"
    (case / "python_surface.json").write_text("{}")
    assert run(case, ws) == ("python_imports", True, False, 1.0, "no Python files in output")
    assert run(case, tmp_path / "nowhere")[4] == "no Python files in output"
    (ws / "only.py").write_bytes(b"\xff")
    assert run(case, ws)[4] == "no Python files in output"
    (ws / "m.py").write_text("x = 1\n")
    assert run(case, ws)[4] == "no imports to resolve"
    (ws / "m.py").write_text("import os\nimport json\n")
    assert run(case, ws) == ("python_imports", True, False, 1.0, "2/2 imports resolve to real modules")
    for surface in ('[]', '[["numpy"]]', '{"modules": ["numpy"], "other": {"x": [1]}}'):
        (case / "python_surface.json").write_text(surface)
        assert run(case, ws)[1] is True


@pytest.mark.parametrize("surface,message", [
    ('{"modules": "x"}', 'invalid type: string "x", expected a sequence'),
    ('{"modules": [1]}', "invalid type: integer `1`, expected a string"),
    ('{"modules": [], "modules": []}', "duplicate field `modules`"),
    ('{"modules": []} x', "trailing characters"),
    ('{"modules": [', "EOF while parsing a list"),
])
def test_invalid_surface(tree, surface, message):
    case, ws = tree({"m.py": "import os\n"}, surface)
    path = case / "python_surface.json"
    name, passed, skipped, score, details = run(case, ws)
    assert (name, passed, skipped, score) == ("python_imports", False, False, 0.0)
    assert re.fullmatch(re.escape(f"invalid {path}: {message}") + r" at line 1 column \d+", details), details


def test_hostile_workspaces(tree, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.py").write_text("import leaked\n")
    case, ws = tree({"a.py": "import nope\n", "sub/b.py": "import os\n"})
    os.symlink(ws, ws / "loop")
    os.symlink("/", ws / "root")
    os.symlink(outside, ws / "out")
    os.symlink(outside / "secret.py", ws / "linked.py")
    os.symlink("sub", ws / "inner")  # a link that stays inside is walked
    os.symlink("/dev/zero", ws / "zero.py")
    os.mkfifo(ws / "pipe.py")
    started = time.monotonic()
    result = run(case, ws)
    assert time.monotonic() - started < 5
    assert result[4] == "1 fabricated module import(s) [module-level/crawl]: a.py:1 `nope`"
    assert result[3] == 0.5  # a.py and inner/b.py: sub is the directory inner entered already


parts = st.sampled_from(["{", "}", "[", "]", '"modules"', ":", ",", '"os"', '"x.y"', "1", "null", " ", "\n",
                         '"\\u00e9"', '"\\ud800"', "true", "-0", "1e999", '"'])


@settings(max_examples=200)
@given(st.one_of(st.lists(parts, max_size=12).map("".join), st.text(max_size=30)))
def test_any_surface_gives_a_result(tmp_path_factory, surface):
    d = tmp_path_factory.mktemp("s")
    (d / "ws").mkdir()
    (d / "ws" / "m.py").write_text("import os\nimport x.y\n")
    (d / "python_surface.json").write_bytes(surface.encode("utf-8", "surrogatepass"))
    name, passed, skipped, score, details = run(d, d / "ws")
    assert name == "python_imports" and isinstance(details, str)
    if not passed:
        assert details.startswith(("invalid ", "1 fabricated"))
