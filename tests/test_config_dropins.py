"""Drop-in directories: the walk and its order, the four simple kinds, backend operator records
and probe records, and what a project's drop-ins may not do."""
import os

import pytest

from config_env import hook_resolve, resolve, run, write

OLD_MARKER = 'provenance = { source = "dorv adopt v1.2.3 (probed; delete this file to reset)" }\n'


@pytest.fixture
def dirs(tmp_path):
    """(home, work, cfgdir, project .dorv); the project file exists."""
    home = tmp_path / "home"
    work = home / "work"
    cfg = home / ".dorv"
    proj = work / ".dorv"
    write(proj / "config.toml", "")
    write(cfg / "config.toml", "")  # a base file: the written defaults' backend stays out
    return home, work, cfg, proj


def env(home, **more):
    return {"HOME": str(home), **more}


def test_backend_files_in_byte_order_after_the_configured_ones(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", '[[backends]]\nname = "conf"\nendpoint = "http://127.0.0.1:1/"\n')
    for name in ["b", "A", "a", "a-b"]:
        write(cfg / "backends" / f"{name}.toml", f'endpoint = "http://127.0.0.1:2/{name}"\nname = "ignored"\n')
    for name in ["x.TOML", ".toml", "x.toml.bak", "toml", "notes.txt"]:
        write(cfg / "backends" / name, 'endpoint = "http://127.0.0.1:3/"\n')
    (cfg / "backends" / "d.toml").mkdir()
    out = resolve(work, env(home))
    assert [b[0] for b in out["backends"]] == ["conf", "A", "a-b", "a", "b"]


def test_project_drop_in_wins_over_the_configuration_directory(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "backends" / "x.toml", 'endpoint = "http://127.0.0.1:1/cfg"\n')
    write(proj / "backends" / "x.toml", 'endpoint = "http://127.0.0.1:1/proj"\n')
    write(cfg / "bundles" / "x.toml", 'about = "cfg"\n')
    write(proj / "bundles" / "x.toml", 'about = "proj"\n')
    write(proj / "crews" / "c.toml", 'planner = "p"\n')
    write(proj / "config.toml", '[crews.d]\nplanner = "q"\n')  # operator-owned in the project file
    out = hook_resolve(work, env(home))
    assert [(b["name"], b["endpoint"]) for b in out["config"]["backends"]] == [("x", "http://127.0.0.1:1/proj")]
    assert out["config"]["bundles"]["x"]["about"] == "proj"
    assert list(out["config"]["crews"]) == ["c"]


def test_simple_kinds_fold_in_by_stem(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", '[bundles.fast]\nabout = "conf"\ndefault_profile = "p"\n'
          '[dgx]\nactive_model = "m"\n[[dgx.nodes]]\nname = "gpu"\nollama = "a"\n[[dgx.nodes]]\nname = "gpu"\nollama = "b"\n')
    write(cfg / "bundles" / "fast.toml", 'about = "file"\n')
    write(cfg / "dgx" / "gpu.toml", 'name = "other"\nollama = "c"\n')
    write(cfg / "dgx" / "new.toml", 'vllm = "v"\n')
    write(cfg / "loadouts" / "l.toml", 'model = "m"\n')
    write(cfg / "crews" / "bad.toml", "planner = 3\n")
    write(cfg / "crews" / "broken.toml", "planner = \n")
    write(cfg / "crews" / "good.toml", 'planner = "p"\n')
    out = hook_resolve(work, env(home))
    c = out["config"]
    assert c["bundles"]["fast"]["about"] == "file" and c["bundles"]["fast"].get("default_profile") is None
    assert [(n["name"], n.get("ollama"), n.get("vllm")) for n in c["dgx"]["nodes"]] == [
        ("gpu", "c", None), ("gpu", "b", None), ("new", None, "v")]
    assert c["loadouts"]["l"]["model"] == "m" and list(c["crews"]) == ["good"]
    warned = [(e["message"], os.path.basename(e["fields"]["path"])) for e in out["events"]]
    assert warned == [("skipping malformed crew file", "bad.toml"), ("skipping malformed crew file", "broken.toml")]
    assert all(e["target"] == "dorv_core::config::crew" and e["fields"]["error"] for e in out["events"])


def test_dgx_file_creates_the_section(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "dgx" / "gpu.toml", 'name = "other"\n')
    c = hook_resolve(work, env(home))["config"]
    assert c["dgx"]["nodes"][0]["name"] == "gpu" and c["dgx"]["active_endpoint"] == "ollama"
    assert c["dgx"].get("active_node") is None and c["dgx"]["formations"] == []


def configured(endpoint="http://127.0.0.1:9/v1", **more):
    extra = "".join(f"{k} = {v}\n" for k, v in more.items())
    return f'[[backends]]\nname = "gpu"\nendpoint = "{endpoint}"\nmodel = "declared"\n{extra}'


PROBE_ROWS = [
    # probe file text, expected (model, serving, kind) of gpu, expected warning fragment (None: no warning)
    ('record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\nserving = "instance"\nmodel = "probed"\nkind = "openai"\n',
     ("probed", "instance", "openai"), None),
    ('record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1/"\nserving = "instance"\nmodel = "probed"\n',
     ("declared", None, None), "probe record's destination does not match the configured backend "
     "(configured=http://127.0.0.1:9/v1, probed=http://127.0.0.1:9/v1/) — not overlaid"),
    ('record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\nserving = "multiplexer"\nmodel = "probed"\n',
     ("declared", None, None), 'invalid probe record — not overlaid (delete the file to re-probe): probe record carries '
     'a model without serving = "instance" — only an instance\'s model is backend truth'),
    ('record = "probe_v1"\nendpoint = "   "\n', ("declared", None, None),
     "probe record has no endpoint (the association key)"),
    ('record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\ntiers = ["FAST"]\n', ("declared", None, None),
     "probe record carries operator-owned field `tiers` — a probe overlay may hold only endpoint/kind/api/serving "
     "(plus an instance's model)"),
    ('record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\ncolour = 1\n', ("declared", None, None),
     "not a valid probe record: "),
    ('endpoint = "http://127.0.0.1:9/v1"\nserving = "multiplexer"\n' + OLD_MARKER, ("declared", "multiplexer", None),
     None),
    ('record = "nope"\n', ("declared", None, None), "skipping malformed backend file"),
]


@pytest.mark.parametrize("text,expected,warning", PROBE_ROWS)
def test_probe_records(dirs, text, expected, warning):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", configured())
    write(cfg / "backends" / "gpu.toml", text)
    out = hook_resolve(work, env(home))
    (b,) = out["config"]["backends"]
    assert (b.get("model"), b.get("serving"), b.get("kind")) == expected
    messages = [e["message"] for e in out["events"]]
    if warning is None:
        assert messages == []
    else:
        assert len(messages) == 1 and warning in messages[0] and messages[0].startswith(str(cfg / "backends" / "gpu.toml"))


def test_probe_for_an_unconfigured_backend(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", configured())
    write(cfg / "backends" / "other.toml", 'record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\n')
    out = hook_resolve(work, env(home))
    assert [e["message"] for e in out["events"]] == [
        f"{cfg}/backends/other.toml: probe record names an unconfigured backend — ignored (delete the file)"]


def test_command_line_url_drops_the_probe_overlay_a_model_keeps_it(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", configured())
    write(cfg / "backends" / "gpu.toml",
          'record = "probe_v1"\nendpoint = "http://127.0.0.1:9/v1"\nserving = "instance"\nmodel = "probed"\n')
    (b,) = hook_resolve(work, env(home), {"name": "gpu", "url": "http://127.0.0.1:8/"})["config"]["backends"]
    assert (b["model"], b.get("serving")) == ("declared", None)
    (b,) = hook_resolve(work, env(home), {"model": "cli-model"})["config"]["backends"]
    assert (b["model"], b.get("serving")) == ("cli-model", "instance")


OLD_MARKER_TEXT = ("this backend drop-in carries the old dorv-adopt probe marker but also {} — written by an older dorv, "
                   "its declarations cannot be attributed: as an operator record (A) they replace the configured backend "
                   "wholesale; as a probe overlay (B) they are per-session residue that must be discarded. Refusing to "
                   "guess — delete the file to re-probe, or add `record = \"operator_v1\"` to claim it as configuration.")


@pytest.mark.parametrize("extra,placeholder", [
    ('model = "m"\n', "a model"), ('model = "m"\ncard = "c"\n', "a model and a card"), ('card = "c"\n', "a card"),
    ('slots = 2\n', "keys outside the old probe cache's raw shape"),
    ('tiers = ["FAST"]\n', "operator fields beside the probe marker")])
def test_old_probe_marker_with_operator_fields_fails_the_load(dirs, extra, placeholder):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", configured())
    path = write(cfg / "backends" / "gpu.toml", 'endpoint = "http://127.0.0.1:9/v1"\n' + OLD_MARKER + extra)
    assert resolve(work, env(home))["error"] == f"config error: {path}: " + OLD_MARKER_TEXT.format(placeholder)


def test_operator_record_rules(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "config.toml", configured())
    # exactly 48 bytes of marker: not the old marker, so an operator record
    write(cfg / "backends" / "gpu.toml", 'endpoint = "http://127.0.0.1:7/"\nmodel = "op"\n'
          'provenance = { source = "dorv adopt v (probed; delete this file to reset)" }\n')
    write(cfg / "backends" / "both.toml", 'record = "operator_v1"\nendpoint = "http://127.0.0.1:7/"\nmodel_path = "/m"\n')
    write(cfg / "backends" / "none.toml", 'record = "operator_v1"\nmodel = "m"\n')
    write(cfg / "backends" / "emb.toml", 'model_path = "/m.gguf"\nkind = "ollama"\n')
    out = hook_resolve(work, env(home))
    got = [(b["name"], b["endpoint"], b.get("model"), b.get("kind"), b.get("serving")) for b in out["config"]["backends"]]
    assert got == [("gpu", "http://127.0.0.1:7/", "op", None, None), ("emb", "", None, "embedded", "instance")]
    assert sorted(e["message"].split(": ", 1)[1] for e in out["events"]) == [
        "skipping backend drop-in: backend `both` declares BOTH an endpoint and a model_path — a backend has ONE "
        "destination; remove one",
        "skipping backend with neither endpoint nor model_path"]
    assert out["builtin_backend_only"] is False


def test_warnings_are_sent_once_per_process(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "backends" / "bad.toml", "= broken\n")
    code = """
        import json, _dorv_testhooks as h
        print(json.dumps([len(json.loads(h.config_resolve())["events"]) for _ in range(3)]))
    """
    p = run(code, work, env(home))
    assert p.stdout.decode().split() == ["[1,", "0,", "0]"]


def test_project_backend_drop_ins_may_not_name_key_sources(dirs):
    home, work, cfg, proj = dirs
    path = write(proj / "backends" / "x.toml", 'endpoint = "http://127.0.0.1:1/"\napi_key_env = "SECRET"\n'
                 'api_key_file = "/root/.key"\n')
    write(cfg / "backends" / "y.toml", 'endpoint = "http://127.0.0.1:1/"\napi_key_env = "MINE"\n')
    out = hook_resolve(work, env(home))
    got = {b["name"]: (b.get("api_key_env"), b.get("api_key_file")) for b in out["config"]["backends"]}
    assert got == {"y": ("MINE", None), "x": (None, None)}
    assert [n["text"] for n in out["notices"]] == [
        f"dorv: warning: {path}: ignoring api_key_env, api_key_file — a project backend drop-in may not name key "
        "sources; set them in your own configuration"]
    # Through Config.resolve() the notice reaches sys.stderr as one line.
    assert resolve(work, env(home))["stderr"].splitlines() == [n["text"] for n in out["notices"]]


def test_blank_drop_in_name_fails_the_name_check(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "backends" / " .toml", 'endpoint = "http://127.0.0.1:1/"\n')
    assert resolve(work, env(home))["error"].startswith("config error: backend #1 has no name — ")


@pytest.mark.parametrize("kind", ["backends", "bundles", "loadouts", "crews", "dgx"])
def test_fifo_and_device_link_are_skipped_at_once(dirs, kind):
    home, work, cfg, proj = dirs
    (cfg / kind).mkdir(parents=True)
    os.mkfifo(cfg / kind / "a.toml")
    os.symlink("/dev/zero", cfg / kind / "z.toml")
    (proj / kind).mkdir()
    os.mkfifo(proj / kind / "x.toml")
    out = hook_resolve(work, env(home))  # the child has a 60 s limit; a read would block or fill memory
    assert "error" not in out and out["events"] == []


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to hand a folder to another user")
@pytest.mark.parametrize("how", ["other owner", "group writable", "world writable"])
def test_foreign_project_folder_is_skipped_and_the_walk_goes_on(dirs, how):
    home, work, cfg, proj = dirs
    write(work / ".dorv" / "config.toml", 'default_tier_order = ["FAST"]\n')
    write(work / ".dorv" / "backends" / "x.toml", 'endpoint = "http://127.0.0.1:1/"\n')
    inner = work / "shared"
    write(inner / ".dorv" / "config.toml", 'default_tier_order = ["REVIEW"]\n')
    write(inner / ".dorv" / "crews" / "c.toml", 'planner = "p"\n')
    if how == "other owner":
        os.chown(inner / ".dorv", 54321, 54321)
    else:
        os.chmod(inner / ".dorv", 0o775 if how == "group writable" else 0o757)
    out = resolve(inner, env(home))
    assert out["tiers"] == ["FAST"] and [b[0] for b in out["backends"]] == ["x"]
    assert out["stderr"].splitlines() == [
        f"dorv: warning: skipping project configuration {inner / '.dorv'}: the directory is owned by another user or "
        "writable by group or others"]
    assert "c" not in hook_resolve(inner, env(home))["config"]["crews"]
