"""Evaluation cases: `case.toml` read field by field as PyPI's `tomli` reads it, the loader's
texts, the walk order of load_all, the TestCase and MockResponse classes, and hostile case files
(FIFOs, links to devices, unreadable and random files)."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest
import tomli
from hypothesis import given, settings
from hypothesis import strategies as st

from dorv_agent import _dorv_agent

ev = _dorv_agent.eval
h = pytest.importorskip("_dorv_testhooks")

REQUIRED = 'name = "n"\ndescription = "d"\nlanguage = "rust"\nprompt = "p"\nevaluators = []\n'
MOCK = '[mock_response]\ncontent = "c"\n'


def write_case(d, body, workspace=True):
    d.mkdir(parents=True, exist_ok=True)
    (d / "case.toml").write_text(body)
    if workspace:
        (d / "workspace").mkdir(exist_ok=True)
    return d


def expected_record(text, case_dir):
    """The case record as tomli reads the text, with the schema's defaults."""
    doc = tomli.loads(text)
    om = doc.get("output_match")
    if om is not None:
        eps = om.get("epsilon")
        om = {"run": om.get("run", []), "timeout_ms": om.get("timeout_ms"), "normalize": om.get("normalize", []),
              "epsilon": None if eps is None else float(eps), "extract_pattern": om.get("extract_pattern")}
    return {"name": doc["name"], "description": doc["description"], "language": doc["language"],
            "prompt": doc["prompt"], "evaluators": doc["evaluators"],
            "expected_patterns": doc.get("expected_patterns", []), "expected_output": doc.get("expected_output"),
            "output_match": om, "mock_response": {"content": doc["mock_response"]["content"]},
            "difficulty": doc.get("difficulty", "L1"), "case_dir": str(case_dir)}


CASES_1_0 = [
    REQUIRED + MOCK,
    REQUIRED.replace("[]", '["diff_nonempty", "nosuch", "Tests_pass"]') + "mock_response = { content = 'lit\\n' }\n",
    # every optional key, strings of every kind, unknown keys at every level
    '''name = "a'b"
description = """
multi "line"
  text \\
  joined"""
language = "Python"
prompt = \'\'\'raw \\d+ 'q' \'\'\'
evaluators = [ "output_matches",
  "pattern_match", ]   # trailing comma in an array
expected_patterns = ['^\\+fn', "a\\tb\\u00e9\\U0001F600"]
expected_output = "42\\n"
difficulty = "L3"
unknown = { deep = [1, 2.5, true, 1979-05-27T07:32:00Z, {x = "y"}] }
big.dotted.key = 0x7fff

[output_match]
run = ["python3", "-c", "print(42)"]
timeout_ms = 18446744073709551615
normalize = ["trim", "Trim", ""]
epsilon = 1
extract_pattern = "result=(\\\\d+)"
ignored = 1e300

[mock_response]
content = ""
extra = [[1], ["x"]]
''',
    REQUIRED + "expected_patterns = []\n[output_match]\n[mock_response]\ncontent = \"c\"\n",
    REQUIRED + "[output_match]\nepsilon = -0.5e-3\ntimeout_ms = 0\n" + MOCK,
    REQUIRED + "output_match = {}\n" + MOCK,
    REQUIRED.replace("\n", "\r\n") + MOCK.replace("\n", "\r\n"),
    REQUIRED + '[mock_response]\ncontent = "\\u0000 nul \\" \\\\ \\b\\f"\n',
    REQUIRED + "[output_match]\nepsilon = inf\n" + MOCK,
]


# What TOML 1.1 adds: newlines, comments and a trailing comma in inline tables, \e and \xHH,
# times without seconds.
CASES_1_1 = [
    REQUIRED + """mock_response = {
    content = "multi-line inline table",  # a comment
}
output_match = { run = ["a",
  "b"], epsilon = 0.5, }
""",
    REQUIRED.replace('"p"', '"\\e[1mbold\\e[0m \\x41\\x7f\\xff"') + MOCK,
    REQUIRED + 'at = 07:32\nwhen = 1979-05-27T07:32Z\nlocal = 1979-05-27 07:32\n' + MOCK,
    REQUIRED + "[output_match]\nextract_pattern = \"\\x5Cd+\"\nx = { a = 1979-05-27T00:00,\n}\n" + MOCK,
]


@pytest.mark.parametrize("text", CASES_1_0 + CASES_1_1)
def test_fields_read_as_tomli_reads_them(tmp_path, text):
    d = write_case(tmp_path / "c", text)
    assert h.eval_load_case(str(d)) == expected_record(text, d)
    case = ev.TestCase.load_dir(d)
    want = tomli.loads(text)
    assert (case.name, case.description, case.language, case.prompt) == (
        want["name"], want["description"], want["language"], want["prompt"])
    assert case.evaluators == want["evaluators"]
    assert case.expected_patterns == want.get("expected_patterns", [])
    assert case.expected_output == want.get("expected_output")
    assert case.mock_response.content == want["mock_response"]["content"]
    assert case.case_dir == str(d) and case.workspace_fixture() == str(d / "workspace")


def test_minimal_case_and_class_behaviour(tmp_path):
    d = write_case(tmp_path / "c", REQUIRED + MOCK)
    record = h.eval_load_case(str(d))
    assert (record["expected_patterns"], record["expected_output"], record["output_match"], record["difficulty"]) == (
        [], None, None, "L1")
    case = ev.TestCase.load_dir(dir=str(d) + "/")
    assert case.case_dir == str(d) + "/" and case.workspace_fixture() == str(d) + "/workspace"
    ev_list = case.evaluators
    ev_list.append("x")
    assert case.evaluators == []
    assert case.mock_response is not case.mock_response and type(case.mock_response) is ev.MockResponse
    assert ev.MockResponse(content="x").content == "x"
    with pytest.raises(TypeError, match="content"):
        ev.MockResponse(1)
    with pytest.raises(TypeError, match="dir"):
        ev.TestCase.load_dir(b"/tmp")
    assert ev.TestCase.default_cases_dir().endswith("/cases")


@pytest.mark.parametrize("language,rust", [("rust", True), ("Rust", True), ("RUST", True), ("rust ", False),
                                           ("rust-lang", False), ("", False)])
def test_is_rust(tmp_path, language, rust):
    d = write_case(tmp_path / "c", REQUIRED.replace('"rust"', f'"{language}"') + MOCK)
    assert ev.TestCase.load_dir(d).is_rust() is rust


def test_repr(tmp_path):
    d = write_case(tmp_path / "c", REQUIRED.replace('"n"', "\"a'b\"").replace(
        "[]", '["diff_nonempty", "pattern_match"]') + MOCK)
    assert repr(ev.TestCase.load_dir(d)) == (
        "TestCase(name='a'b', language='rust', evaluators=[\"diff_nonempty\", \"pattern_match\"])")
    d = write_case(tmp_path / "e", REQUIRED + MOCK)
    assert repr(ev.TestCase.load_dir(d)) == "TestCase(name='n', language='rust', evaluators=[])"
    d = write_case(tmp_path / "q", REQUIRED.replace("[]", '["q\\"\\\\\\n\\r\\t\\u0000\\u0007\'é"]') + MOCK)
    assert repr(ev.TestCase.load_dir(d)).endswith("evaluators=[\"q\\\"\\\\\\n\\r\\t\\0\\u{7}'é\"])")
    # format characters, separators other than the space and combining marks are escaped too
    d = write_case(tmp_path / "u", REQUIRED.replace(
        "[]", '["a\\u200bb\\u00adc\\u2028d\\u00a0e\\u0301f g\\u0085h\\U0001F600"]') + MOCK)
    assert repr(ev.TestCase.load_dir(d)).endswith(
        'evaluators=["a\\u{200b}b\\u{ad}c\\u{2028}d\\u{a0}e\\u{301}f g\\u{85}h\U0001F600"])')


def load_error(d):
    with pytest.raises(RuntimeError) as e:
        ev.TestCase.load_dir(str(d))
    return e.value.args[0]


def test_failure_texts(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    assert load_error(empty) == f"load_dir: missing case.toml in {empty}"
    cases = [
        (REQUIRED.replace("evaluators = []\n", "") + MOCK, "missing field `evaluators`"),
        (REQUIRED + "[mock_response]\n", "missing field `content`"),
        (REQUIRED, "missing field `mock_response`"),
        (REQUIRED + "[output_match]\ntimeout_ms = -5\n" + MOCK, "invalid value: integer `-5`, expected u64"),
        (REQUIRED + "[output_match]\ntimeout_ms = 1.5\n" + MOCK, "invalid type: floating point `1.5`, expected u64"),
        (REQUIRED.replace("evaluators = []", 'evaluators = "x"') + MOCK,
         'invalid type: string "x", expected a sequence'),
        (REQUIRED.replace("evaluators = []", 'evaluators = ["x", 1]') + MOCK,
         "invalid type: integer `1`, expected a string"),
        (REQUIRED.replace('name = "n"', "name = 1") + MOCK, "invalid type: integer `1`, expected a string"),
        (REQUIRED + "difficulty = 2\n" + MOCK, "invalid type: integer `2`, expected a string"),
        (REQUIRED + "[output_match]\nepsilon = \"x\"\n" + MOCK, 'invalid type: string "x", expected f64'),
        (REQUIRED + "output_match = 3\n" + MOCK, "invalid type: integer `3`, expected struct OutputMatch"),
        (REQUIRED + 'mock_response = "x"\n', 'invalid type: string "x", expected struct MockResponse'),
    ]
    for i, (text, message) in enumerate(cases):
        d = write_case(tmp_path / f"c{i}", text)
        got = load_error(d)
        assert got.startswith(f"load_dir: parse {d}/case.toml: "), got
        assert got.endswith(message), got
        assert h.eval_load_case(str(d)) == got[len("load_dir: "):]
    d = write_case(tmp_path / "dup", REQUIRED + 'name = "again"\n' + MOCK)
    assert load_error(d).startswith(f"load_dir: parse {d}/case.toml: TOML parse error at line 6")
    d = write_case(tmp_path / "nows", REQUIRED.replace('"n"', '"other name"') + MOCK, workspace=False)
    assert load_error(d) == f"load_dir: case other name declares no workspace fixture at {d}/workspace"
    (d / "workspace").write_text("a regular file passes")
    assert ev.TestCase.load_dir(d).name == "other name"
    d = write_case(tmp_path / "utf8", "")
    (d / "case.toml").write_bytes(b'name = "\xff"\n')
    assert load_error(d) == "load_dir: stream did not contain valid UTF-8"
    d = tmp_path / "isdir"
    (d / "case.toml").mkdir(parents=True)
    assert load_error(d) == "load_dir: Is a directory (os error 21)"


DIAGNOSTICS = [
    (REQUIRED.replace("evaluators = []\n", "") + MOCK, "missing field `evaluators`"),
    (REQUIRED, "missing field `mock_response`"),
    (REQUIRED + "[mock_response]\n",
     "TOML parse error at line 6, column 1\n  |\n6 | [mock_response]\n  | ^^^^^^^^^^^^^^^\nmissing field `content`"),
    (REQUIRED + "[mock_response]\ncontent = 3\n",
     "TOML parse error at line 7, column 11\n  |\n7 | content = 3\n  |           ^\n"
     "invalid type: integer `3`, expected a string"),
    ("broken = ", "TOML parse error at line 1, column 10\n  |\n1 | broken = \n  |          ^\nexpected a value"),
]


@pytest.mark.parametrize("text, diagnostic", DIAGNOSTICS,
                         ids=["no_evaluators", "no_mock_response", "no_content", "wrong_type", "syntax"])
def test_diagnostics_end_with_the_message(tmp_path, text, diagnostic):
    # The reader's diagnostic ends with the message proper, through load_dir and load_all alike.
    root = tmp_path / "cases"
    d = write_case(root / "c", text)
    assert load_error(d) == f"load_dir: parse {d}/case.toml: {diagnostic}"
    assert h.eval_load_case(str(d)) == f"parse {d}/case.toml: {diagnostic}"
    with pytest.raises(RuntimeError) as e:
        ev.TestCase.load_all(str(root))
    assert e.value.args == (f"load_all: parse {d}/case.toml: {diagnostic}",)


def test_load_all_order_and_skips(tmp_path):
    root = tmp_path / "cases"
    for name in ("b", "a", "case10", "case2", "B"):
        write_case(root / name, REQUIRED.replace('"n"', f'"{name}-case"') + MOCK)
    (root / "d").mkdir()
    (root / "c.txt").write_text("")
    (root / ".hidden").mkdir()
    write_case(root / ".hidden", REQUIRED.replace('"n"', '"hidden"') + MOCK)
    os.symlink(root / "a", root / "link")
    os.symlink(root / "nowhere", root / "dangling")
    got = ev.TestCase.load_all(str(root))
    assert [c.name for c in got] == ["hidden", "B-case", "a-case", "b-case", "case10-case", "case2-case", "a-case"]
    assert got[-1].case_dir == str(root / "link")
    assert ev.TestCase.load_all(tmp_path / "cases" / "d") == []
    with pytest.raises(RuntimeError) as e:
        ev.TestCase.load_all(tmp_path / "missing")
    assert e.value.args[0] == f"load_all: cases dir does not exist: {tmp_path / 'missing'}"
    with pytest.raises(RuntimeError) as e:
        ev.TestCase.load_all(root / "c.txt")
    assert e.value.args[0] == "load_all: Not a directory (os error 20)"
    write_case(root / "aa", "broken = ")
    write_case(root / "ab", "broken too = ")
    with pytest.raises(RuntimeError) as e:
        ev.TestCase.load_all(root)
    assert e.value.args[0].startswith(f"load_all: parse {root / 'aa'}/case.toml: ")


def test_hostile_case_files(tmp_path):
    d = tmp_path / "fifo"
    d.mkdir()
    (d / "workspace").mkdir()
    os.mkfifo(d / "case.toml")
    assert load_error(d) == "load_dir: not a regular file"
    d = tmp_path / "zero"
    d.mkdir()
    os.symlink("/dev/zero", d / "case.toml")
    assert load_error(d) == "load_dir: not a regular file"
    d = tmp_path / "loop"
    d.mkdir()
    os.symlink("case.toml", d / "case.toml")
    assert load_error(d) == f"load_dir: missing case.toml in {d}"
    d = write_case(tmp_path / "big", REQUIRED + MOCK)
    with open(d / "case.toml", "ab") as f:
        f.truncate(17 << 20)
    assert load_error(d) == "load_dir: file is larger than 16777216 bytes"


UNREADABLE_PROBE = """
import sys
from dorv_agent import _dorv_agent
for call, arg in (("load_dir", sys.argv[1]), ("load_all", sys.argv[2]), ("load_all", sys.argv[3])):
    try:
        got = getattr(_dorv_agent.eval.TestCase, call)(arg)
        print(len(got) if call == "load_all" else "loaded")
    except RuntimeError as e:
        print(e.args[0])
"""


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root and setpriv")
def test_unreadable_files_and_directories_without_the_override_privilege(tmp_path):
    # Root reads everything, so the probe runs without the two capabilities that allow it.
    d = write_case(tmp_path / "locked", REQUIRED + MOCK)
    (d / "case.toml").chmod(0)
    shut = tmp_path / "shut"
    write_case(shut / "a", REQUIRED + MOCK)
    shut.chmod(0o300)  # can be entered, not listed
    inner = tmp_path / "inner"
    write_case(inner / "a", REQUIRED + MOCK)
    (inner / "b").mkdir()
    (inner / "b").chmod(0)  # a case directory that cannot be examined is skipped
    run = subprocess.run(["setpriv", "--bounding-set=-dac_override,-dac_read_search", sys.executable, "-c",
                          UNREADABLE_PROBE, str(d), str(shut), str(inner)], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["load_dir: Permission denied (os error 13)",
                                       "load_all: Permission denied (os error 13)", "1"]


toml_atoms = st.sampled_from([
    "name", "description", "language", "prompt", "evaluators", "expected_patterns", "expected_output",
    "difficulty", "[output_match]", "[mock_response]", "content", "run", "timeout_ms", "normalize", "epsilon",
    "extract_pattern", " = ", "=", '"x"', "'y'", '"""m\n"""', "[", "]", "{", "}", ",", "1", "-5", "1.5", "inf",
    "true", "\n", " ", "#", "\\", "\\u00e9", "\\e", "\\x41", "07:32", "1979-05-27", "[[a]]", ".", "é", "\x00",
])


@settings(max_examples=150)
@given(st.one_of(st.lists(toml_atoms, max_size=40).map("".join), st.text(max_size=60),
                 st.tuples(st.sampled_from(CASES_1_0 + CASES_1_1), st.integers(0, 400), st.text(max_size=4)).map(
                     lambda t: t[0][:t[1]] + t[2] + t[0][t[1] + len(t[2]):])))
# the random texts include TOML 1.1 syntax (\e, \x41, times without seconds), and the mutated
# ones start from 1.0 and 1.1 files alike
def test_any_case_file_gives_a_case_or_one_error(tmp_path_factory, text):
    d = tmp_path_factory.mktemp("h")
    (d / "workspace").mkdir()
    (d / "case.toml").write_bytes(text.encode("utf-8", "surrogatepass"))
    try:
        case = ev.TestCase.load_dir(d)
    except RuntimeError as e:
        assert len(e.args) == 1 and e.args[0].startswith("load_dir: ")
        return
    want = tomli.loads(text)  # what loads is TOML that tomli reads the same way
    assert case.name == want["name"] and case.evaluators == want["evaluators"]
    assert h.eval_load_case(str(d)) == expected_record(text, d)
