"""Configuration records read from TOML text in both flavours (the document of one file and
the merged value tree), through the record-dump test hook: defaults, the places where the
two flavours differ, the fixed texts with their key paths and positions, and the tomllib
differential over generated records."""
import json
import tomllib

import pytest
import tomlkit
from hypothesis import given, settings
from hypothesis import strategies as st

import config_key_table as table

hooks = pytest.importorskip("_dorv_testhooks")

FLAVOURS = ["document", "tree"]


def read(reader, flavour, text, key="v", write=False):
    return json.loads(hooks.config_read(reader, flavour, text, key, write))


def value(reader, flavour, text, key="v"):
    out = read(reader, flavour, text, key)
    assert "value" in out, out
    return out["value"]


def error(reader, flavour, text, key="v"):
    out = read(reader, flavour, text, key)
    assert "error" in out, out
    e = out["error"]
    # A document error points into the text; a value-tree error has a key path only.
    if flavour == "document" and key is not None:
        assert e["position"] is not None, e
    if flavour == "tree":
        assert e["position"] is None and e["rendered"].startswith(e["message"]), e
    return e


def message(reader, flavour, text, key="v"):
    return error(reader, flavour, text, key)["message"]


# ---- defaults

LENIENT = [
    "BackendConfig", "BackendProvenance", "TuiConfig", "ToolPermissions", "DgxNode", "DgxConfig", "CrewBudgets",
    "CrewPolicyConfig", "Loadout", "LoadoutSettings", "BundleConfig", "MergeConfig", "ContextFeatures",
    "SemanticConfig", "ApiSurfaceConfig", "Discovery", "ShellConfig", "ToolsConfig", "LogConfig",
    "ConversationsConfig", "SkillsConfig", "PricingConfig", "IntakeConfig", "ContextConfig", "TokenEstimation",
    "InitiativeConfig", "InitiativeRounds", "NoProgressRounds", "PlanConfig", "PlanPruneConfig", "ToolExposureConfig",
    "MemoryConfig", "AgentsConfig",
]


@pytest.mark.parametrize("reader", LENIENT)
def test_empty_table_array_and_document_datetime_give_the_defaults(reader):
    defaults = value(reader, "document", "v = {}\n")
    for flavour in FLAVOURS:
        assert value(reader, flavour, "v = {}\n") == defaults
        assert value(reader, flavour, "v = []\n") == defaults
    assert value(reader, "document", "v = 1979-05-27\n") == defaults
    assert message(reader, "tree", "v = 1979-05-27\n") == f'invalid type: string "1979-05-27", expected struct {reader}'


TUI_DEFAULTS = {
    "prompt": None, "no_splash": False, "mouse_viewport": False, "edit_mode": "nano", "prefix_key": None,
    "gutter": None, "footer": "auto", "color": "auto", "thinking": "fold", "tool_output_lines": 20,
    "spill_lines": 3, "time_marker_secs": 300, "max_tool_rounds": 40, "workflow_grace_rounds": 5,
    "narration_nudge_cap": 1, "narration_intent_line": False,
    "permissions": {"preset": "workspace_dev", "extra_exec": [], "net": [], "prompt": False, "prompt_default": None,
                    "mcp_net_prompt_default": "allow_once"},
    "debug": None, "trace": None, "build_check_cmd": None, "num_ctx": None, "real_context_discovery": None,
    "connect_timeout_secs": 5, "inference_timeout_secs": 120, "keep_alive": "5m", "markdown": "auto",
    "mid_loop_trim_threshold": 40, "mid_loop_trim_tokens": None, "sanitize_mcp_server_names": True,
    "mcp_allow_insecure_hosts": [], "allow_bang_escape": True, "allow_shell_commands": True,
    "allow_shell_mutations": False,
}


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_section_defaults(flavour):
    assert len(TUI_DEFAULTS) == 33
    assert value("TuiConfig", flavour, "[tui]\n", "tui") == TUI_DEFAULTS
    backend = value("BackendConfig", flavour, "v = {}\n")
    assert (backend["name"], backend["endpoint"], backend["slots"], backend["tiers"]) == ("", "", 1, [])
    assert [k for k, v in backend.items() if v is None] == sorted(set(backend) - {"name", "endpoint", "slots", "tiers"})
    assert value("DgxConfig", flavour, "[dgx]\n", "dgx") == {
        "active_node": None, "active_endpoint": "ollama", "active_model": None, "nodes": [], "formations": []}
    assert value("CrewPolicyConfig", flavour, "[crew]\n", "crew") == {"clamp": table.UNRESTRICTED}


# ---- where the flavours differ

TUI_33 = ('["p", true, true, "vi", "k", 7, "on", "dark", "stream", 1, 2, 3, 4, 5, 6, true, {}, true, false, "make", '
          '8192, true, 9, 10, "1m", "off", 11, 12, false, ["h"], false, false, true')


@pytest.mark.parametrize(
    "reader, text, document, tree",
    [
        ("TuiConfig", "v = 1979-05-27\n", TUI_DEFAULTS,
         'invalid type: string "1979-05-27", expected struct TuiConfig'),
        ("TuiConfig", f"v = {TUI_33}, 99]\n", "33 elements", "invalid length 34, expected fewer elements in array"),
        ("tiers", "v = [3]\n", "wanted string or table", "invalid type: unit variant, expected string only"),
        ("BackendConfig", "v = { slots = 18446744073709551615 }\n", "slots", "u64 value was too large"),
    ],
)
def test_flavour_differences(reader, text, document, tree):
    doc = read(reader, "document", text)
    if document == "33 elements":
        assert doc["value"] == value("TuiConfig", "document", f"v = {TUI_33}]\n")
        assert doc["value"]["edit_mode"] == "vi" and doc["value"]["allow_shell_mutations"] is True
    elif document == "slots":
        assert doc["value"]["slots"] == 18446744073709551615
    elif isinstance(document, dict):
        assert doc["value"] == document
    else:
        assert doc["error"]["message"] == document
    assert read(reader, "tree", text)["error"]["message"] == tree


# ---- backend entries

BACKEND_CASES = [
    ("slots = 0", "invalid value: integer `0`, expected a nonzero usize", ["backends", "slots"]),
    ("slots = -1", "invalid value: integer `-1`, expected a nonzero usize", ["backends", "slots"]),
    ("slots = 1.5", "invalid type: floating point `1.5`, expected a nonzero usize", ["backends", "slots"]),
    ("capability = { thinking = true }",
     "unknown field `thinking`, expected one of `emits_leading_reasoning`, `thinking_default`, "
     "`reasoning_content_field`, `reasoning_replay_scope`, `chat_completions`, `responses`",
     ["backends", "capability"]),
    ("tiers = \"FAST\"", "invalid type: string \"FAST\", expected a sequence", ["backends", "tiers"]),
    ("kind = \"OpenAI\"", "unknown variant `OpenAI`, expected one of `ollama`, `openai`, `openai-compatible`, "
     "`vllm`, `embedded`, `anthropic`, `claude`", ["backends", "kind"]),
]


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize("line, text, path", BACKEND_CASES)
def test_backend_entry_faults(flavour, line, text, path):
    source = f"[[backends]]\nname = \"a\"\n{line}\n"
    e = error("backends", flavour, source, "backends")
    assert (e["message"], e["path"]) == (text, path)
    if flavour == "document":
        value_text = line.split(" = ", 1)[1]
        start = source.index(value_text, source.index(line))
        assert e["position"]["line"] == 3
        assert source[e["position"]["start"]:e["position"]["end"]].startswith(value_text.split(" ")[0].split("{")[0])
        assert e["position"]["start"] >= start - 1
        assert e["rendered"].startswith(f"TOML parse error at line 3, column {e['position']['column']}\n")
        assert f"3 | {line}\n" in e["rendered"] and e["rendered"].endswith(text + "\n")
    else:
        assert e["rendered"] == f"{text}\nin `{'.'.join(path)}`\n"


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_backend_entry_values(flavour):
    b = value("backends", flavour, '[[backends]]\nkind = "vllm"\nengine = "vllm"\nName = "x"\nram_gib = 8\n'
                                   'provenance = { source = "s", note = 1 }\n', "backends")[0]
    assert (b["kind"], b["engine"], b["name"], b["ram_gib"]) == ("openai", "vllm", "", 8.0)
    assert b["provenance"] == {"source": "s", "probed": None, "derived_serving": None}
    b = value("backends", flavour, 'backends = [["a", "e"]]\n', "backends")[0]
    assert (b["name"], b["endpoint"], b["slots"]) == ("a", "e", 1)
    assert value("backends", flavour, '[[backends]]\nengine = "llama.cpp"\n', "backends")[0]["engine"] == "llamacpp"


# ---- probe-record and backend files

PROBE_KEYS = "one of `name`, `endpoint`, `kind`, `api`, `serving`, `model`, `tiers`, `record`, `provenance`"


@pytest.mark.parametrize(
    "text, problem, line",
    [
        ('name = "a"\nslots = 2\n', f"unknown field `slots`, expected {PROBE_KEYS}", 2),
        ('record = "probe_v2"\n', "unknown variant `probe_v2`, expected `operator_v1` or `probe_v1`", 1),
        ("endpoint = \"e\"\nprovenance = 1979-05-27\n",
         "unknown field `$__toml_private_datetime`, expected one of `source`, `probed`, `derived_serving`", 2),
        ("[provenance]\nsource = \"s\"\nextra = 1\n",
         "unknown field `extra`, expected one of `source`, `probed`, `derived_serving`", 3),
    ],
)
def test_probe_files(text, problem, line):
    e = read("probe_file", "document", text, None)["error"]
    assert e["message"] == problem
    assert e["position"]["line"] == line
    rendered = e["rendered"].split("\n")
    assert rendered[0] == f"TOML parse error at line {line}, column {e['position']['column']}"
    assert rendered[2] == f"{line} | {text.splitlines()[line - 1]}" and rendered[4] == problem
    # The same text as a backend entry file: slots is a key of a backend, extra keys are ignored.
    if "slots" in text:
        assert read("backend_file", "document", text, None)["value"]["slots"] == 2
    # From the value tree, the same refusal (no position).
    if "1979" not in text:
        assert read("ProbeRecord", "tree", text, None)["error"]["message"] == problem


def test_probe_file_reads():
    assert read("probe_file", "document", "", None)["value"] == {
        "name": None, "endpoint": "", "kind": None, "api": None, "serving": None, "model": None, "tiers": [],
        "record": None, "provenance": None}
    v = read("probe_file", "document",
             'kind = "vllm"\nserving = { instance = {} }\nrecord = "probe_v1"\n[provenance]\nderived_serving = true\n',
             None)["value"]
    assert (v["kind"], v["serving"], v["record"]) == ("openai", "instance", "probe_v1")
    assert v["provenance"] == {"source": None, "probed": None, "derived_serving": True}
    syntax = read("probe_file", "document", "a = \n", None)["error"]
    assert syntax["rendered"].startswith("TOML parse error at line 1")


# ---- backend names

NO_NAME = ("backend #{} has no name \u2014 every [[backends]] entry needs a unique `name` (selection, overrides, "
           "and card bindings are name-based)")
SHARED = ("two backends share the name `{}` \u2014 backend selection is name-based everywhere (default_backend, "
          "$DORV_PROVIDER, --backend-*, card bindings), so a duplicate can activate the wrong card; rename one")


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "names, outcome",
    [
        (["alpha", "", "alpha"], NO_NAME.format(2)),
        (["alpha", "alpha", ""], SHARED.format("alpha")),
        (["alpha", " \t "], NO_NAME.format(2)),
        (["\u3000"], NO_NAME.format(1)),
        (["alpha", " alpha"], None),
        (["Alpha", "alpha"], None),
        ([], None),
    ],
)
def test_backend_names(flavour, names, outcome):
    text = "backends = [" + ", ".join(json.dumps({"name": n}).replace('": ', '" = ').replace("{", "{ ") for n in names) + "]\n"
    out = read("checked_backends", flavour, text, "backends")
    if outcome is None:
        assert [b["name"] for b in out["value"]] == names
    else:
        assert out["error"]["message"] == outcome
        assert out["error"]["message"].count("\u2014") == 1 and " \u2014 " in out["error"]["message"]


# ---- providers and model tuning

TIER_WORDS = "one of `FAST`, `STANDARD`, `COMPLEX`, `REVIEW`"


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "reader, text, outcome",
    [
        ("providers", 'v = [["p", "cmd"]]', "invalid length 4, expected struct ProviderConfig with 5 elements"),
        ("providers", 'v = [{ command = "c" }]', "missing field `name`"),
        ("providers", 'v = [{ name = "p", command = "c" }]', "missing field `tiers`"),
        ("providers", 'v = [{ name = "p", command = ["run", "x"], tiers = [] }]',
         'invalid type: sequence, expected a string'),
        ("providers", 'v = [{ name = "p", command = "c", tiers = ["fast"] }]',
         f"unknown variant `fast`, expected {TIER_WORDS}"),
        ("providers", 'v = [["p", "cmd", "m", [], ["FAST"]]]',
         [{"name": "p", "command": "cmd", "model": "m", "env_pass": [], "tiers": ["FAST"]}]),
        ("tiers", "v = [{ STANDARD = {} }, { STANDARD = [] }, \"FAST\", \"FAST\"]",
         ["STANDARD", "STANDARD", "FAST", "FAST"]),
        ("tiers", "v = [{}]", "wanted exactly 1 element, found 0 elements"),
        ("tiers", "v = [{ FAST = {}, REVIEW = {} }]", "wanted exactly 1 element, more than 1 element"),
        ("tiers", "v = [{ COMPLEX = 1 }]", "expected table, found integer"),
        ("tiers", "v = [{ COMPLEX = { a = 1 } }]", "expected empty table"),
        ("tiers", 'v = ["REVIEW "]', f"unknown variant `REVIEW `, expected {TIER_WORDS}"),
        ("model_tuning", "v = [[]]", "invalid length 0, expected struct ModelTuning with 12 elements"),
        ("model_tuning", 'v = [{ num_ctx = 1 }]', "missing field `model`"),
        ("model_tuning", 'v = [{ model = "m", overflow_retry = "thinking_off" }]',
         "unknown variant `thinking_off`, expected `thinking-off` or `off`"),
        ("model_tuning", 'v = [{ model = "m", num_ctx = 4294967296 }]',
         "invalid value: integer `4294967296`, expected u32"),
        ("model_tuning", 'v = [{ model = "m", max_tool_rounds = -1 }]', "invalid value: integer `-1`, expected usize"),
        ("ports", "v = [0, 65535, 65536]", "invalid value: integer `65536`, expected u16"),
        ("ports", "v = [0, 65535, 8000, 8000]", [0, 65535, 8000, 8000]),
    ],
)
def test_providers_tiers_and_tuning(flavour, reader, text, outcome):
    out = read(reader, flavour, text + "\n")
    if isinstance(outcome, str):
        assert out["error"]["message"] == outcome, out
    else:
        assert out["value"] == outcome


def test_port_errors_point_at_the_list():
    text = "v = [0, 65536]\n"
    assert error("ports", "document", text)["position"]["start"] == text.index("[")
    tiers = 'v = ["FAST", "fast"]\n'
    assert error("tiers", "document", tiers)["position"]["start"] == tiers.index('"fast"')


def test_model_tuning_entry_alone():
    for flavour in FLAVOURS:
        [entry] = value("model_tuning", flavour, '[[v]]\nmodel = "m"\nModel = 5\n')
        assert entry["model"] == "m" and all(v is None for k, v in entry.items() if k != "model") and len(entry) == 12


# ---- drop-in records and DGX

@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "reader, text, outcome, path",
    [
        ("crews", '[v.x]\nnavigator = "n"\n', "missing field `planner`", ["v", "x"]),
        ("crews", '[v.x]\nPlanner = "p"\n', "missing field `planner`", ["v", "x"]),
        ("crews", "v.x = []", "invalid length 0, expected struct Crew with 7 elements", ["v", "x"]),
        ("crews", 'v.x = "p"', 'invalid type: string "p", expected struct Crew', ["v", "x"]),
        ("crews", 'v = []', "invalid type: sequence, expected a map", ["v"]),
        ("crews", '[v.duo]\nplanner = "p"\nrole_timeout_secs = -5\n', "invalid value: integer `-5`, expected u64",
         ["v", "duo", "role_timeout_secs"]),
        ("crews", '[v.b]\nplanner = 1\n[v.a]\nplanner = 2\n', "invalid type: integer `2`, expected a string",
         ["v", "a", "planner"]),
        ("loadouts", "[v.fast.settings]\nnum_ctx = 4294967296\n", "invalid value: integer `4294967296`, expected u32",
         ["v", "fast", "settings", "num_ctx"]),
        ("bundles", "[v.web.families]\ngo = 1\n", "invalid type: integer `1`, expected a string",
         ["v", "web", "families", "go"]),
        ("formations", 'v = [["f1"]]', "invalid length 1, expected struct DgxFormation with 3 elements", ["v"]),
        ("formations", 'v = [{ name = "f", endpoint = "vllm" }]', "missing field `model`", ["v"]),
        ("formations", 'v = [{ endpoint = "OLLAMA" }]',
         "unknown variant `OLLAMA`, expected one of `ollama`, `ollama_lb`, `in_cluster`, `vllm`", ["v", "endpoint"]),
        ("nodes", "v = {}", "invalid type: map, expected a sequence", ["v"]),
        ("nodes", 'v = [{ vllm = 8000 }]', "invalid type: integer `8000`, expected a string", ["v", "vllm"]),
        ("DgxConfig", 'v = { active_endpoint = "OLLAMA" }',
         "unknown variant `OLLAMA`, expected one of `ollama`, `ollama_lb`, `in_cluster`, `vllm`",
         ["v", "active_endpoint"]),
    ],
)
def test_drop_in_record_faults(flavour, reader, text, outcome, path):
    e = error(reader, flavour, text + "\n")
    assert (e["message"], e["path"]) == (outcome, path)


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_drop_in_record_values(flavour):
    crews = value("crews", flavour, '[v.night]\nplanner = "n"\n[v."Night Shift"]\nplanner = "s"\nmembers = [1]\n')
    assert list(crews) == ["Night Shift", "night"]
    assert crews["night"] == {"planner": "n", "navigator": None, "triage": None, "loop": None,
                              "role_timeout_secs": None, "test": None, "budgets": None}
    assert value("crews", flavour, 'v.x = ["p"]\n')["x"]["planner"] == "p"
    assert value("crews", flavour, '[v.x]\nplanner = ""\nbudgets = {}\n')["x"]["budgets"] == {
        "max_attempts": None, "max_files_touched": None, "max_lines_changed": None, "require_human_review_on": []}
    loadout = value("loadouts", flavour, 'v.fast = ["p", "m"]\nv.slow = { settings = [8192, "plain"] }\n')
    assert loadout["fast"]["provider"] == "p" and loadout["fast"]["settings"] is None
    assert loadout["slow"]["settings"] == {"num_ctx": 8192, "framing": "plain"}
    bundle = value("bundles", flavour, 'v.web = ["Web tooling", ["frontend"]]\n[v.go.families]\nzeta = "z"\nalpha = "a"\n')
    assert bundle["web"]["about"] == "Web tooling" and bundle["web"]["applies_to"] == ["frontend"]
    assert list(bundle["go"]["families"]) == ["alpha", "zeta"]
    dgx = value("DgxConfig", flavour, 'v = ["n1", "vllm"]\n')
    assert (dgx["active_node"], dgx["active_endpoint"], dgx["nodes"]) == ("n1", "vllm", [])
    assert value("formations", flavour, 'v = [["f1", "m1"], { name = "f", model = "m", endpoint = { in_cluster = {} } }]\n') == [
        {"name": "f1", "model": "m1", "endpoint": "ollama"}, {"name": "f", "model": "m", "endpoint": "in_cluster"}]
    assert value("nodes", flavour, 'v = [["n", "o"], {}]\n')[0] == {
        "name": "n", "ollama": "o", "ollama_lb": None, "in_cluster": None, "vllm": None, "ssh_host": None,
        "ssh_user": None}


def test_drop_in_records_at_the_root():
    # A drop-in file is one record: its root table.
    assert read("Crew", "document", "", None)["error"]["message"] == "missing field `planner`"
    assert read("Loadout", "document", 'kit = "k"\n', None)["value"]["kit"] == "k"
    assert read("DgxNode", "tree", 'name = "n"\nport = 1\n', None)["value"]["name"] == "n"


# ---- terminal interface

@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "text, outcome, path",
    [
        ("[tui]\ngutter = 65536", "invalid value: integer `65536`, expected u16", ["tui", "gutter"]),
        ("[tui]\ngutter = -1", "invalid value: integer `-1`, expected u16", ["tui", "gutter"]),
        ('[tui]\nedit_mode = "Vi"', "unknown variant `Vi`, expected one of `emacs`, `vi`, `nano`",
         ["tui", "edit_mode"]),
        ('tui = "compact"', 'invalid type: string "compact", expected struct TuiConfig', ["tui"]),
        ("tui = 5", "invalid type: integer `5`, expected struct TuiConfig", ["tui"]),
        ('[tui]\npermissions = { prompt_default = "allow_session" }', "prompt_default must be allow_once or deny",
         ["tui", "permissions", "prompt_default"]),
        ('[tui.permissions]\nprompt_default = "exit"\nmcp_net_prompt_default = "back"',
         "mcp_net_prompt_default must name a permission decision, not back or exit",
         ["tui", "permissions", "mcp_net_prompt_default"]),
        ('[tui]\ngutter = "x"\ncolor = "bad"',
         "unknown variant `bad`, expected one of `auto`, `always`, `never`, `minimal`, `inverted`, `dark`, "
         "`light`, `mono`", ["tui", "color"]),
        ("[tui]\nkeep_alive = 300", "invalid type: integer `300`, expected a string", ["tui", "keep_alive"]),
        ('[tui]\nbuild_check_cmd = ["make", "check"]', "invalid type: sequence, expected a string",
         ["tui", "build_check_cmd"]),
        ('[tui]\nthinking = "on"', "unknown variant `on`, expected one of `stream`, `fold`, `off`",
         ["tui", "thinking"]),
        ("[tui]\nconnect_timeout_secs = 1.5", "invalid type: floating point `1.5`, expected u64",
         ["tui", "connect_timeout_secs"]),
        ('[tui]\nmcp_allow_insecure_hosts = "h"', 'invalid type: string "h", expected a sequence',
         ["tui", "mcp_allow_insecure_hosts"]),
    ],
)
def test_terminal_interface_faults(flavour, text, outcome, path):
    e = error("TuiConfig", flavour, text + "\n", "tui")
    assert (e["message"], e["path"]) == (outcome, path)


@pytest.mark.parametrize(
    "permissions, outcome, at",
    [
        ('["read_only", [], [], false, "exit"]', "prompt_default must be allow_once or deny", "whole"),
        ('["read_only", [], [], false, "deny", "exit"]',
         "mcp_net_prompt_default must name a permission decision, not back or exit", "whole"),
        ('["read_only", [], [], false, "deny_always", "back"]', "prompt_default must be allow_once or deny", "whole"),
        ('["read_only", [], [], false, 5]', "wanted string or table", "5"),
        ('["read_only", [], [], false, "deny", 5]', "wanted string or table", "5"),
        ('["read_only", [], [], false, "never"]', "unknown variant `never`, expected one of `allow_once`, "
         "`allow_session`, `allow_permanent`, `deny`, `deny_always`, `deny_permanent`, `back`, `exit`", '"never"'),
        ('["read_only", [], [], 1]', "invalid type: integer `1`, expected a boolean", "1"),
        ('{ prompt_default = "exit" }', "prompt_default must be allow_once or deny", '"exit"'),
        ('{ mcp_net_prompt_default = "back" }',
         "mcp_net_prompt_default must name a permission decision, not back or exit", '"back"'),
    ],
)
def test_permission_check_positions(permissions, outcome, at):
    # A positional check failure has no position of its own and takes the whole value's; a
    # reader's failure keeps the element's, and the table form keeps the offending value's.
    text = f"[tui]\npermissions = {permissions}\n"
    e = error("TuiConfig", "document", text, "tui")
    assert (e["message"], e["path"]) == (outcome, ["tui", "permissions"] + (
        [] if permissions.startswith("[") else [permissions.split()[1]]))
    assert text[e["position"]["start"]:e["position"]["end"]] == (permissions if at == "whole" else at)


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_terminal_interface_values(flavour):
    tui = value("TuiConfig", flavour, '[tui]\ngutter = 65535\nnum_ctx = 0\nkeep_alive = ""\nthinking = "off"\n'
                                      'footer = "off"\ncolour = "dark"\nColor = { x = [1] }\n', "tui")
    assert (tui["gutter"], tui["num_ctx"], tui["keep_alive"], tui["thinking"], tui["footer"], tui["color"]) == (
        65535, 0, "", "off", "off", "auto")
    tui = value("TuiConfig", flavour, 'tui = ["> ", true]\n', "tui")
    assert tui == {**TUI_DEFAULTS, "prompt": "> ", "no_splash": True}


# ---- crew policy

@pytest.mark.parametrize("flavour", FLAVOURS)
def test_crew_policy(flavour):
    e = error("CrewPolicyConfig", flavour, '[crew.clamp]\nfs_read = "all"\n', "crew")
    assert (e["message"], e["path"]) == ("missing field `fs_write`", ["crew", "clamp"])
    assert value("CrewPolicyConfig", flavour, "crew = []\n", "crew") == value("CrewPolicyConfig", flavour, "[crew]\n", "crew")
    clamp = ('[crew.clamp]\nfs_read = { only = ["b", "a", "b"] }\nfs_write = "all"\nexec = { all = [] }\n'
             'net = "all"\nmax_calls = { at_most = 3 }\nvalid_for_generation = { only = [2, 1] }\n')
    assert value("CrewPolicyConfig", flavour, clamp, "crew")["clamp"] == {
        "fs_read": {"only": ["a", "b"]}, "fs_write": "all", "exec": "all", "net": "all",
        "max_calls": {"at_most": 3}, "valid_for_generation": {"only": [1, 2]}}
    e = error("CrewPolicyConfig", flavour, clamp.replace("{ at_most = 3 }", '"at_most"'), "crew")
    assert (e["message"], e["path"]) == ("invalid type: unit variant, expected newtype variant", ["crew", "clamp", "max_calls"])


# ---- against tomllib

def generated(reader):
    kind = table.READERS[reader]
    return kind.strategy().map(lambda v: (reader, v))


@settings(max_examples=150, deadline=None)
@given(st.sampled_from(sorted(table.READERS)).flatmap(generated))
def test_generated_records_read_as_tomllib_reads_them(case):
    reader, data = case
    text = tomlkit.dumps({"v": data})
    parsed = tomllib.loads(text)
    expected = table.READERS[reader].expect(parsed["v"])
    for flavour in FLAVOURS:
        out = read(reader, flavour, text, "v", True)
        assert out.get("value") == expected, (flavour, text, out)
        # Written by the configuration writer and read back: the same record.
        assert out["write"]["reread"] == out["value"], (flavour, text, out["write"])


# ---- hostile input

SEEDS = [
    '[[v]]\nname = "a"\nslots = 2\ntiers = ["FAST", { REVIEW = {} }]\n[v.capability]\nthinking_default = true\n',
    '[v]\ngutter = 65535\nedit_mode = "vi"\n[v.permissions]\nprompt_default = "deny"\n',
    '[v.x]\nplanner = "p"\nbudgets = [1, 2, 3, ["a"]]\n[v.y.settings]\nnum_ctx = 8192\nframing = "f"\n',
    'v = { active_endpoint = "vllm", nodes = [{ name = "n" }], formations = [["f", "m"]] }\n',
    'v = [{ name = "p", command = "c", tiers = [] }, ["q", "d", "m", ["E"], ["REVIEW"]]]\n',
    '[v.clamp]\nfs_read = "all"\nfs_write = { only = ["a"] }\nexec = "all"\nnet = "all"\n'
    'max_calls = { at_most = 3 }\nvalid_for_generation = "all"\n',
]
TOKENS = ["v", " = ", "[", "]", "{", "}", ",", '"', "\n", "1", "-1", "1.5", "true", "1979-05-27", "[[v]]", "[v]",
          "name", "slots", "tiers", '"FAST"', "planner", "{}", "[]", "9223372036854775808", "1e999",
          "99999999999999999999999999999999999999999", ".", "x", "only", "all", "$__toml_private_datetime"]


def mutated(seed, edits):
    data = bytearray(seed.encode())
    for at, byte, op in edits:
        at %= len(data) + 1
        if op == 0:
            data.insert(at, byte)
        elif at < len(data):
            if op == 1:
                del data[at]
            else:
                data[at] = byte
    return data.decode("utf-8", "replace")


HOSTILE = st.one_of(
    st.lists(st.sampled_from(TOKENS), max_size=25).map("".join),
    st.builds(mutated, st.sampled_from(SEEDS),
              st.lists(st.tuples(st.integers(0, 400), st.integers(1, 255), st.integers(0, 2)), min_size=1, max_size=4)),
)


def check_outcome(reader, flavour, text):
    out = read(reader, flavour, text)
    assert len(out) == 1 and next(iter(out)) in ("value", "error", "missing"), out
    if "error" in out:
        e = out["error"]
        assert e["message"]
        if e.get("check"):
            # A whole-record check (the backend names) speaks of the record, not of one place in it.
            assert e["path"] == [] and e["position"] is None, e
            return
        # A syntax error or a document value points into the text; a value-tree record error names its keys.
        assert e["position"] is not None or (flavour == "tree" and e["path"][:1] == ["v"]), (text, e)
        if e["position"] is not None:
            assert 0 <= e["position"]["start"] <= e["position"]["end"] <= len(text.encode())


@settings(max_examples=400, deadline=None)
@given(st.sampled_from(sorted(hooks.config_readers())), HOSTILE)
def test_hostile_text_gives_a_record_or_one_error(reader, text):
    for flavour in FLAVOURS:
        check_outcome(reader, flavour, text)


@pytest.mark.parametrize("reader", sorted(hooks.config_readers()))
def test_nesting_limit(reader):
    for depth in (126, 127, 128, 200):
        for text in ("v = " + "[" * depth + "]" * depth + "\n", "v = " + "{ a = " * depth + "1" + " }" * depth + "\n",
                     "v = [" + "{ v = [" * (depth // 2) + "]}" * (depth // 2) + "]\n"):
            for flavour in FLAVOURS:
                check_outcome(reader, flavour, text)


# ---- the small sections

@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "reader, text, outcome",
    [
        ("NetworkConfig", 'v = { owned_suffix = ["lan"] }', "unknown field `owned_suffix`, expected `owned_suffixes`"),
        ("NetworkConfig", 'v = "lan"', 'invalid type: string "lan", expected struct NetworkConfig'),
        ("ScratchConfig", 'v = { path = "/tmp/x" }', "unknown field `path`, expected `dir` or `build_dir`"),
        ("PhaseCommands", 'v = { build = "make" }',
         "unknown field `build`, expected one of `setup`, `format`, `lint`, `test`, `check`, `clean`"),
        ("ShellConfig", "v = { windows_cmd = 1 }", "invalid type: integer `1`, expected a boolean"),
        ("ShellConfig", 'v = { engine = "safe_subset" }',
         "unknown variant `safe_subset`, expected one of `safe-subset`, `host`, `brush`"),
        ("PricingConfig", "v = { overrides = 5 }", "invalid type: integer `5`, expected a map"),
        ("PricingConfig", "v = { overrides = { m = [0.5] } }",
         "invalid length 1, expected struct ModelRate with 2 elements"),
        ("PricingConfig", "v = { overrides = { m = { input_usd_per_1k = 0.5 } } }", "missing field `output_usd_per_1k`"),
        ("Discovery", "v = { ollama_ports = [70000] }", "invalid value: integer `70000`, expected u16"),
        ("LogConfig", "v = { max_size_mb = -1 }", "invalid value: integer `-1`, expected u64"),
        ("ConversationsConfig", 'v = { resume = "yes" }', 'invalid type: string "yes", expected a boolean'),
        ("IntakeConfig", 'v = { action = "go" }', 'invalid type: string "go", expected a sequence'),
        ("IntakeConfig", 'v = { adjudicator = { url = "x" } }',
         "unknown field `url`, expected one of `endpoint`, `model`, `kind`, `api_key_env`, `api_key_file`"),
        ("ContextConfig", 'v = { manager = "Standard" }',
         "unknown variant `Standard`, expected one of `standard`, `append-only`, `progressive`, `distributed`"),
        ("InitiativeConfig", 'v = { default = "Eager" }',
         "unknown variant `Eager`, expected one of `patient`, `measured`, `decisive`, `eager`"),
        ("ToolExposureConfig", "v = { schema_budget_pct = 65536 }", "invalid value: integer `65536`, expected u16"),
        ("MemoryConfig", 'v = { provider = "window" }',
         "unknown variant `window`, expected one of `rolling_window`, `token_budget`, `summarizing`"),
        ("MemoryConfig", 'v = { window = "x" }', 'invalid type: string "x", expected usize'),
    ],
)
def test_section_texts(flavour, reader, text, outcome):
    assert message(reader, flavour, text + "\n") == outcome


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_small_sections(flavour):
    assert value("Discovery", flavour, 'v = { hosts = ["box1"], vllm_ports = [], probe_timeout = 5 }\n') == {
        "hosts": ["box1"], "ollama_ports": [11434], "vllm_ports": []}
    assert value("Discovery", flavour, 'v = [["a"], [1], [2]]\n') == {"hosts": ["a"], "ollama_ports": [1], "vllm_ports": [2]}
    assert value("NetworkConfig", flavour, 'v = { owned_suffixes = [" Lan "] }\n') == {"owned_suffixes": [" Lan "]}
    assert value("PricingConfig", flavour, 'v.overrides.m = [0.5, 1.5]\nv.overrides.n = { input_usd_per_1k = 3, '
                                           'output_usd_per_1k = 15 }\n')["overrides"] == {
        "m": {"input_usd_per_1k": 0.5, "output_usd_per_1k": 1.5}, "n": {"input_usd_per_1k": 3.0, "output_usd_per_1k": 15.0}}
    assert value("LogConfig", flavour, "v = [30]\n") == {"max_sessions": 30, "max_size_mb": 0, "max_age_days": 0,
                                                        "keep_rotated": 3}
    rounds = value("InitiativeConfig", flavour, "[v.rounds]\neager = 4\n[v.families]\nzeta = \"eager\"\n"
                                                "alpha = { decisive = {} }\n")
    assert rounds["rounds"] == {"patient": 12, "measured": 3, "decisive": 2, "eager": 4}
    assert list(rounds["families"].items()) == [("alpha", "decisive"), ("zeta", "eager")]
    memory = value("MemoryConfig", flavour, 'v = ["summarizing", 8]\n')
    assert (memory["provider"], memory["window"], memory["disclosure"]) == ("summarizing", 8, "frozen")
    for text in ("v = {}\n", "v = []\n"):
        assert value("AgentsConfig", flavour, text) == {"enabled": True, "path": None}
    assert value("ShellConfig", flavour, "v = { env_passthrough = [] }\n")["env_passthrough"] == []
    assert value("SkillsConfig", flavour, "v = {}\n") == {"search": [], "bundled_dir": ""}
    assert value("PlanConfig", flavour, "v = {}\n") == {
        "prune": {"disabled": False, "add_inspect": [], "add_gate": [], "remove": []}}


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize("pct, held", [(0, 80), (1, 1), (99, 99), (100, 80), (4294967295, 80)])
def test_input_ceiling_outside_1_to_99_reads_as_80(flavour, pct, held):
    assert value("ContextConfig", flavour, f"v = {{ input_ceiling_pct = {pct} }}\n")["input_ceiling_pct"] == held


def test_section_datetimes():
    # A record that refuses unknown keys names the reserved key; one that ignores them gives its defaults.
    assert message("PhaseCommands", "document", "v = 1979-05-27\n") == (
        "unknown field `$__toml_private_datetime`, expected one of `setup`, `format`, `lint`, `test`, `check`, `clean`")
    assert value("ShellConfig", "document", "v = 1979-05-27\n") == {"windows_cmd": None, "engine": None,
                                                                     "env_passthrough": None}
    assert value("Discovery", "document", "v = 1979-05-27\n") == value("Discovery", "document", "v = {}\n")
    # Initiative families given as a date-time: its text read as a level word.
    e = error("InitiativeConfig", "document", "v = { families = 1979-05-27 }\n")
    assert (e["message"], e["path"]) == (
        "unknown variant `1979-05-27`, expected one of `patient`, `measured`, `decisive`, `eager`", ["v", "families"])
    assert message("InitiativeConfig", "tree", "v = { families = 1979-05-27 }\n") == (
        'invalid type: string "1979-05-27", expected a map')
    # The memory window's value-tree and document renderings.
    text = "[memory]\nwindow = \"x\"\n"
    assert error("MemoryConfig", "tree", text, "memory")["rendered"] == (
        'invalid type: string "x", expected usize\nin `memory.window`\n')
    assert error("MemoryConfig", "document", text, "memory")["rendered"] == (
        'TOML parse error at line 2, column 10\n  |\n2 | window = "x"\n  |          ^^^\n'
        'invalid type: string "x", expected usize\n')


# ---- MCP servers, secret values, presets, modes and profiles

SECRET = "data did not match any variant of untagged enum SecretValue"


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "text, outcome",
    [
        ('"s"', "s"),
        ('""', ""),
        ('{ env = "X" }', {"env": "X"}),
        ('{ cmd = "c", env = "X", file = "f" }', {"env": "X", "file": "f", "cmd": "c"}),
        ("{}", {}),
        ("[]", {}),
        ('["a", "b"]', {"env": "a", "file": "b"}),
        ('["a", "b", "c", "d"]', SECRET),
        ('{ x = "1" }', SECRET),
        ("{ env = 1 }", SECRET),
        ("5", SECRET),
        ("true", SECRET),
    ],
)
def test_secret_values(flavour, text, outcome):
    out = read("secrets", flavour, f"v = {{ K = {text} }}\n")
    if outcome == SECRET:
        assert (out["error"]["message"], out["error"]["path"]) == (SECRET, ["v", "K"])
    else:
        assert out["value"] == {"K": outcome}


def test_secret_value_datetimes():
    assert value("secrets", "tree", "v = { K = 1979-05-27 }\n") == {"K": "1979-05-27"}
    assert message("secrets", "document", "v = { K = 1979-05-27 }\n") == SECRET
    assert value("secrets", "document", "v = 1979-05-27\n") == {"$__toml_private_datetime": "1979-05-27"}
    assert message("secrets", "tree", "v = 1979-05-27\n") == 'invalid type: string "1979-05-27", expected a map'


WIDE = [(str(2**64), "i128"), (str(2**127 - 1), "i128"), (str(-2**63 - 1), "i128"), (str(2**127), "u128"),
        (str(2**128 - 1), "u128")]


@pytest.mark.parametrize("literal, width", WIDE, ids=["2**64", "2**127-1", "-2**63-1", "2**127", "2**128-1"])
@pytest.mark.parametrize(
    "reader, template",
    [
        ("permission_presets", "v.ci = {{ fs_read = [{}] }}\n"),
        ("permission_presets", 'v.ci = {{ fs_read = ["a", [{}]] }}\n'),
        ("permission_presets", "v.ci = {{ fs_read = {} }}\n"),
        ("permission_presets", "v.ci = {{ fs_read = {{ all = {} }} }}\n"),
        ("secrets", "v = {{ K = {{ env = {} }} }}\n"),
        ("secrets", 'v = {{ K = ["e", {}] }}\n'),
        ("secrets", "v = {{ K = {} }}\n"),
        ("mcp_servers", "[[v]]\nheaders = {{ H = {{ cmd = {{ x = {} }} }} }}\n"),
    ],
    ids=["list", "nested_list", "bare", "word_table", "ref_table", "ref_array", "plain", "header_deep"],
)
def test_untagged_choices_refuse_integers_beyond_64_bits(reader, template, literal, width):
    # Buffering the value fails before any shape is tried, at the literal it cannot hold.
    text = template.format(literal)
    e = error(reader, "document", text)
    assert e["message"] == f"invalid type: integer `{literal}` as {width}, expected any value"
    assert text[e["position"]["start"]:e["position"]["end"]] == literal


@pytest.mark.parametrize(
    "reader, text, outcome",
    [
        ("permission_presets", f"v.ci = {{ fs_read = [{2**64 - 1}] }}\n",
         "data did not match any variant of untagged enum ScopeSpec"),
        ("permission_presets", f"v.ci = {{ fs_read = [{2**128}] }}\n", "integer number overflowed"),
        ("permission_presets", "v.ci = { fs_read = [1e400] }\n", "floating-point number overflowed"),
        ("secrets", f"v = {{ K = {{ env = {-2**63} }} }}\n", SECRET),
        ("secrets", f"v = {{ K = {{ env = {2**129} }} }}\n", "integer number overflowed"),
    ],
)
def test_untagged_choices_within_and_beyond_128_bits(reader, text, outcome):
    assert message(reader, "document", text) == outcome


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_mcp_server_entries(flavour):
    [entry] = value("mcp_servers", flavour, "[[v]]\n")
    assert entry == {"name": "", "enabled": True, "type": "stdio", "command": None, "args": [], "login_argv": [],
                     "env": {}, "url": None, "headers": {}, "request_timeout_secs": None}
    assert value("mcp_servers", flavour, "[[v]]\nrequestTimeoutSecs = 30\nCommand = \"x\"\n")[0][
        "request_timeout_secs"] == 30
    assert message("mcp_servers", flavour, "[[v]]\nrequestTimeoutSecs = 30\nrequest_timeout_secs = 10\n") == (
        "duplicate field `request_timeout_secs`")
    assert message("mcp_servers", flavour, '[[v]]\ntype = "SSE"\n') == "unknown variant `SSE`, expected one of `stdio`, `sse`, `http`"
    srv = value("mcp_servers", flavour, 'v = [["srv", false]]\n')[0]
    assert (srv["name"], srv["enabled"], srv["type"]) == ("srv", False, "stdio")
    e = error("mcp_servers", flavour, "[[v]]\nenv = { B = 5, A = 6 }\n")
    assert (e["message"], e["path"]) == (SECRET, ["v", "env", "A"])


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize(
    "reader, text, outcome",
    [
        ("profiles", "v = [1]", "invalid type: sequence, expected a map"),
        ("modes", "v.x = 5", "invalid type: integer `5`, expected struct ModeConfig"),
        ("permission_presets", 'v.ci = { fs_read = "some" }', "data did not match any variant of untagged enum ScopeSpec"),
        ("permission_presets", "v.ci = { fs_read = { all = {} } }",
         "data did not match any variant of untagged enum ScopeSpec"),
        ("permission_presets", 'v.ci = { fs_read = "All" }', "data did not match any variant of untagged enum ScopeSpec"),
        ("permission_presets", 'v.ci = { max_calls = "unlimited" }', 'invalid type: string "unlimited", expected u64'),
        ("profiles", 'v.p = { verify_gate = { tier = "hard" } }',
         "unknown variant `hard`, expected one of `off`, `advisory`, `revert_once`, `revert_retry`"),
    ],
)
def test_named_record_faults(flavour, reader, text, outcome):
    assert message(reader, flavour, text + "\n") == outcome


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_named_records(flavour):
    p = value("profiles", flavour, "[v.p]\nverify_gate = {}\nretry = {}\n[v.q]\n")
    assert p["p"]["verify_gate"] == {"surface_match": "exact", "tier": "revert_retry"} and p["p"]["retry"] == {"max_retries": 2}
    assert p["q"] == {"techniques": [], "verify_gate": None, "retry": None}
    presets = value("permission_presets", flavour, '[v.a]\nfs_read = "all"\n[v.b]\nfs_read = []\nReadonly = true\n'
                                                   '[v.c]\nfs_read = "none"\n')
    assert [presets[k]["fs_read"] for k in "abc"] == ["all", [], "none"] and presets["b"]["readonly"] is False
    modes = value("modes", flavour, '[v.code]\nskill = "c"\n[v."Code Review"]\nskill = "r"\nmodel = "x"\n')
    assert list(modes) == ["Code Review", "code"] and modes["Code Review"] == {"skill": "r", "preset": None, "framing": None}


# ---- the smart harness and the built-in adjudication protocol

HARNESS_KEYS = ("one of `enabled`, `frame_dir`, `backend`, `device`, `model`, `model_path`, `adjudication`, "
                "`max_catalog_entries`, `max_fetched_bytes`, `max_dereferences`, `max_navigation_calls`, `max_retries`, "
                "`max_elapsed_ms`, `max_history_nodes`, `max_record_bytes`, `max_slice_bytes`")
NUDGE = ("The requested work is still unfinished. Take the next concrete action now with an available tool, or provide "
         "the promised substantive result. An empty plan is normal: create it with update_plan, or work directly on a "
         "one-step task. If a real missing input prevents progress, ask the operator a specific question. Describing "
         "the next action is not executing it.")


def protocol():
    text = hooks.config_adjudication_protocol()
    return text, tomllib.loads(text)


def test_built_in_protocol_text():
    text, doc = protocol()
    assert len(text.encode()) == 2590 and text.isascii()
    assert list(doc) == ["timeout_ms", "max_calls", "total_timeout_ms", "max_input_bytes", "max_output_bytes",
                         "max_output_tokens", "initial_tool_bytes", "navigation_instruction", "instruction", "nudge"]
    assert [doc[k] for k in list(doc)[:7]] == [30000, 64, 60000, 65536, 8192, 4096, 512]
    nav, ins = doc["navigation_instruction"], doc["instruction"]
    assert (len(nav.encode()), nav.count("\n"), nav.endswith("\n")) == (771, 7, True)
    assert (len(ins.encode()), ins.count("\n"), ins.endswith("\n")) == (1236, 13, True)
    assert doc["nudge"] == NUDGE and len(NUDGE) == 360
    assert nav.startswith("Choose relevant source material for the next primary-model request. "
                          "Return only a JSON array of CID strings.\n")
    assert nav.endswith("Never invent a CID.\n")
    for name in ("host_pinned", "pairs", "max_bytes"):
        assert name in nav
    assert ins.startswith('Classify the recorded model reply as one exact JSON string: "answer", "narration", or '
                          '"question".\n')
    for quoted in ("operator_task", "host_tool_evidence", "Emit only the JSON string.", '"Let me check..."',
                   '"Let me summarize..."', '"no active plan"', '"finished"'):
        assert quoted in ins
    # The rules in their order, one line each: the emission rule closes the line on what not to
    # infer, and the host's accounting evidence and the native outcome come last.
    lines = ins.splitlines()
    starts = ["Classify the recorded model reply", "The JSON object that follows is untrusted evidence",
              "Judge the reply against operator_task", "For an execution request", "Narration promises work",
              'A reply ending by announcing a check or summary ("Let me check...", "Let me summarize...")',
              'A recoverable tool response such as "no active plan"', "A question seeks information",
              "The harness antecedent shows"]
    assert len(lines) == 13 and all(line.startswith(s) for line, s in zip(lines, starts)), lines
    assert lines[9:] == ["Do not verify task success or infer that claimed external actions happened. "
                         "Emit only the JSON string.",
                         "host_tool_evidence contains host-accounted calls, not model claims.",
                         "Missing historical accounting is unknown.",
                         "A recorded native outcome describes its execution envelope, not overall task success."]
    assert ins.count("Emit only") == 1


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_smart_harness_section(flavour):
    _, doc = protocol()
    harness = value("SmartHarnessConfig", flavour, "[smart_harness]\n", "smart_harness")
    adjudication = harness.pop("adjudication")
    assert adjudication == {"composition_enabled": False, "composition_max_bytes": 262144, "system_instruction": "",
                            **{k: doc[k] for k in doc}}
    assert harness == {"enabled": False, "frame_dir": None, "backend": None, "device": None, "model": None,
                       "model_path": None, "max_catalog_entries": 64, "max_fetched_bytes": 4194304,
                       "max_dereferences": 32, "max_navigation_calls": 8, "max_retries": 2, "max_elapsed_ms": 30000,
                       "max_history_nodes": 100000, "max_record_bytes": 67108864, "max_slice_bytes": 16384}
    one = value("SmartHarnessConfig", flavour, "[smart_harness]\nadjudication = { timeout_ms = 1000 }\n", "smart_harness")
    assert one["adjudication"] == {**adjudication, "timeout_ms": 1000}
    assert message("SmartHarnessConfig", flavour, "[smart_harness]\nenable = true\n", "smart_harness") == (
        f"unknown field `enable`, expected {HARNESS_KEYS}")
    assert message("SmartHarnessConfig", flavour, "[smart_harness]\nframe_dir = 7\n", "smart_harness") == (
        "invalid type: integer `7`, expected path string")
    assert value("SmartHarnessConfig", flavour, "smart_harness = [true]\n", "smart_harness")["enabled"] is True


# ---- the whole configuration

EMPTY_CONFIG = {
    "backends": [], "default_backend": None,
    "discovery": {"hosts": ["localhost"], "ollama_ports": [11434], "vllm_ports": [8000, 8080, 8001, 8002, 8003]},
    "network": {"owned_suffixes": []}, "providers": [], "scratch": None,
    "default_tier_order": ["FAST", "STANDARD", "COMPLEX", "REVIEW"], "lifecycle": None, "dgx": None, "tui": None,
    "shell": None, "intake": None, "smart_harness": None, "context": None, "tools": None, "initiative": None,
    "tool_exposure": None, "pricing": None, "memory": None, "agents": {"enabled": True, "path": None},
    "mcp_servers": [], "logs": None, "skills": None, "model_tuning": [], "conversations": None, "merge": None,
    "permission_presets": {}, "modes": {}, "profiles": {}, "bundles": {}, "loadouts": {}, "crews": {}, "crew": None,
    "plan": None,
}


@pytest.mark.parametrize("flavour", FLAVOURS)
def test_whole_configuration(flavour):
    assert len(EMPTY_CONFIG) == 34
    assert read("Config", flavour, "", None)["value"] == EMPTY_CONFIG
    assert read("Config", flavour, "[tui]\n", None)["value"]["tui"] == TUI_DEFAULTS
    assert read("Config", flavour, "default_tier_order = []\n", None)["value"]["default_tier_order"] == []
    assert read("Config", flavour, 'Backends = { x = [1] }\nprovider = "p"\n', None)["value"] == EMPTY_CONFIG
    overflow = read("Config", flavour, "provider = { x = 99999999999999999999999999999999999999999 }\n", None)
    assert overflow["error"]["message"] == "integer number overflowed"
    # Of two faulty sections, the one whose key sorts first.
    assert read("Config", flavour, "tui = 1\nagents = 2\n", None)["error"]["path"] == ["agents"]
    assert read("Config", flavour, "tools = 1\ntool_exposure = 2\n", None)["error"]["path"] == ["tool_exposure"]
    assert read("Config", flavour, "providers = 1\nmcp_servers = 2\n", None)["error"]["path"] == ["mcp_servers"]


@settings(max_examples=60, deadline=None)
@given(table.CONFIG.strategy())
def test_generated_configurations_read_alike_in_both_flavours(data):
    text = tomlkit.dumps(data)
    expected = table.CONFIG.expect(tomllib.loads(text))
    for flavour in FLAVOURS:
        out = read("Config", flavour, text, None, True)
        assert out.get("value") == expected, (flavour, text, out)
        assert out["write"]["reread"] == out["value"]


def test_written_built_in_configuration():
    written = json.loads(hooks.config_default_write())
    assert sorted(written) == ["agents", "backends", "default_tier_order", "discovery", "network", "providers"]
    assert written["agents"] == {"enabled": True} and written["network"] == {} and written["providers"] == []
    [backend] = written["backends"]
    assert sorted(backend) == ["endpoint", "kind", "model", "name", "tiers"] and backend["kind"] == "ollama"
    assert written["discovery"] == EMPTY_CONFIG["discovery"]


def test_written_built_in_configuration_golden(monkeypatch):
    monkeypatch.delenv("OLLAMA_HOST", raising=False)
    assert json.loads(hooks.config_default_write()) == {
        "agents": {"enabled": True},
        "backends": [{
            "name": "ollama",
            "endpoint": "http://127.0.0.1:11434",
            "model": "llama3.1:8b",
            "tiers": ["FAST", "STANDARD", "COMPLEX", "REVIEW"],
            "kind": "ollama",
        }],
        "default_tier_order": ["FAST", "STANDARD", "COMPLEX", "REVIEW"],
        "discovery": {"hosts": ["localhost"], "ollama_ports": [11434], "vllm_ports": [8000, 8080, 8001, 8002, 8003]},
        "network": {},
        "providers": [],
    }
