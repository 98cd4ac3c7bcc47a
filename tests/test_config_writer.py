"""The configuration writer's marks and forms, section by section: a document is read, written
back into a value tree (the test hook shows it as JSON) and the written sections compared."""
import json

import pytest

hooks = pytest.importorskip("_dorv_testhooks")

CLAMP = ('fs_read = "all"\nfs_write = { only = ["b", "a", "b"] }\nexec = "all"\nnet = "all"\n'
         'max_calls = { at_most = 3 }\nvalid_for_generation = { only = [9, 2] }\n')


def written(text):
    out = json.loads(hooks.config_read("Config", "document", text, None, True))
    assert "write" in out, out
    tree = out["write"]["written"]
    assert out["write"]["reread"] == out["value"]
    return tree


ROWS = [
    ("[skills]\nbundled_dir = \"\"\nsearch = []\n", "skills", {}),
    ("[shell]\nenv_passthrough = []\n", "shell", {"env_passthrough": []}),
    ("[shell]\n", "shell", {}),
    ("[intake]\naction = []\nresearch = []\n", "intake", {"action": [], "research": []}),
    ("[pricing]\n", "pricing", {}),
    ("[bundles.b]\n", "bundles", {"b": {}}),
    ("[profiles.p]\n", "profiles", {"p": {}}),
    ("[crew.clamp]\n" + CLAMP, "crew", {"clamp": {
        "fs_read": "all", "fs_write": {"only": ["a", "b"]}, "exec": "all", "net": "all",
        "max_calls": {"at_most": 3}, "valid_for_generation": {"only": [2, 9]}}}),
    ("[permission_presets.n]\nfs_read = \"none\"\n[permission_presets.l]\nfs_read = [\"src\"]\n[permission_presets.a]\n",
     "permission_presets", {
         "n": {"fs_read": "none", "readonly": False, "exec_allow": [], "deny": []},
         "l": {"fs_read": ["src"], "readonly": False, "exec_allow": [], "deny": []},
         "a": {"readonly": False, "exec_allow": [], "deny": []}}),
    ("[[backends]]\nname = \"a\"\nslots = 1\n[[backends]]\nname = \"b\"\nslots = 2\nengine = \"llama-cpp\"\nkind = \"openai-compatible\"\n",
     "backends", [{"name": "a", "endpoint": "", "tiers": []},
                  {"name": "b", "endpoint": "", "tiers": [], "slots": 2, "engine": "llamacpp", "kind": "openai"}]),
    ("[[mcp_servers]]\nname = \"m\"\nargs = []\nenv = {}\n[mcp_servers.headers]\nA = { file = \"/k\" }\n", "mcp_servers",
     [{"name": "m", "enabled": True, "type": "stdio", "headers": {"A": {"file": "/k"}}}]),
    ("model_tuning = []\nmcp_servers = []\n[network]\nowned_suffixes = []\n", "network", {}),
]


@pytest.mark.parametrize("text, key, expected", ROWS)
def test_written_sections(text, key, expected):
    assert written(text)[key] == expected


def test_left_out_and_always_written():
    tree = written("model_tuning = []\nmcp_servers = []\n[bundles]\n")
    assert sorted(tree) == ["agents", "backends", "default_tier_order", "discovery", "network", "providers"]
    assert tree["backends"] == [] and tree["providers"] == []
    tui = written('[tui.permissions]\nprompt_default = "deny"\n')["tui"]["permissions"]
    assert tui["prompt_default"] == "deny" and "mcp_net_prompt_default" in tui
    assert "prompt_default" not in written("[tui]\n")["tui"]["permissions"]
    initiative = written("[initiative]\n")["initiative"]
    assert initiative["families"] == {} and sorted(initiative) == ["families", "no_progress", "rounds"]
    harness = written("[smart_harness]\n")["smart_harness"]
    assert len(harness["adjudication"]) == 13
