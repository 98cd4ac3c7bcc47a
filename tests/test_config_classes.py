"""The configuration classes of `core`: Config, BackendConfig and ProviderConfig, the loads'
errors as DorvError and the notices written to sys.stderr."""
import io
import os
import pathlib
import sys

import pytest

from config_env import run, write
from dorv_agent import _dorv_agent

core = _dorv_agent.core
Tier, Config, BackendConfig, ProviderConfig = core.Tier, core.Config, core.BackendConfig, core.ProviderConfig
ALL = [Tier.Fast, Tier.Standard, Tier.Complex, Tier.Review]


def test_default_configuration():
    c = Config()
    order = c.default_tier_order
    assert len(order) == 4 and all(a is b for a, b in zip(order, ALL))
    (b,) = c.backends
    assert (b.name, b.model, [str(t) for t in b.tiers]) == ("ollama", "llama3.1:8b", ["FAST", "STANDARD", "COMPLEX", "REVIEW"])
    assert c.providers == []
    first, second = c.backends, c.backends
    assert first[0] is not second[0] and first[0].name == second[0].name
    first.append(1)
    assert len(c.backends) == 1


def test_docstrings_and_signatures():
    assert Config.__text_signature__ == "()" and Config.__doc__.endswith("Top-level dorv-agent configuration.")
    assert Config.load.__text_signature__ == "($cls, path)"
    assert Config.load.__doc__.endswith("Load configuration from an explicit TOML file.")
    assert Config.resolve.__text_signature__ == "($cls)"
    assert Config.resolve.__doc__.endswith(
        "Resolve configuration via the usual search order:\n`$DORV_CONFIG`, `./dorv.toml`, `~/.dorv/config.toml`,\n"
        "`/etc/dorv/config.toml`. Falls back to defaults if none exist.")
    assert BackendConfig.__text_signature__ == "(name, endpoint, model, tiers)"
    assert BackendConfig.__doc__.endswith("One inference backend entry.")
    assert ProviderConfig.__text_signature__ == "(name, command, tiers, env_pass=None, model=None)"
    assert ProviderConfig.__doc__.endswith("One subprocess provider-plugin entry.")


@pytest.mark.parametrize("model,shown", [("  \u3000", ""), ("", ""), (" m ", " m "), ("x", "x")])
def test_backend_config(model, shown):
    b = BackendConfig("", "", model, (Tier.Fast, Tier.Fast))
    assert (b.name, b.endpoint, b.model) == ("", "", shown)
    assert b.tiers == [Tier.Fast, Tier.Fast] and b.tiers[0] is Tier.Fast
    b2 = BackendConfig(name="n", endpoint="e", model="m", tiers=range(0))
    assert b2.tiers == []


def test_provider_config():
    p = ProviderConfig("n", "cmd", [Tier.Review])
    assert (p.name, p.command, p.env_pass, p.model, p.tiers) == ("n", "cmd", [], None, [Tier.Review])
    p = ProviderConfig("n", "cmd", (), env_pass=("A", "B"), model="m")
    assert (p.env_pass, p.model) == (["A", "B"], "m")


@pytest.mark.parametrize("call,param,text", [
    (lambda: BackendConfig("n", "e", "m", "FAST"), "tiers", "Can't extract `str` to `Vec`"),
    (lambda: ProviderConfig("n", "c", "FAST"), "tiers", "Can't extract `str` to `Vec`"),
    (lambda: ProviderConfig("n", "c", [], env_pass="A"), "env_pass", "Can't extract `str` to `Vec`"),
    (lambda: BackendConfig("n", "e", "m", {"k": Tier.Fast}.values()), "tiers", "Sequence"),
    (lambda: BackendConfig("n", "e", "m", {"k": Tier.Fast}), "tiers", "Sequence"),
    (lambda: BackendConfig("n", "e", "m", iter([Tier.Fast])), "tiers", "Sequence"),
    (lambda: BackendConfig("n", "e", "m", ["FAST"]), "tiers", "Tier"),
    (lambda: ProviderConfig("n", "c", [], env_pass=[1]), "env_pass", "str"),
    (lambda: Config.load(b"/tmp/x.toml"), "path", "str"),
    (lambda: Config.load(3), "path", "str"),
])
def test_argument_refusals(call, param, text):
    with pytest.raises(TypeError) as e:
        call()
    assert f"'{param}'" in str(e.value) and text in str(e.value)


def test_instances_are_immutable_and_not_subclassable():
    c = Config()
    with pytest.raises(AttributeError):
        c.backends = []
    with pytest.raises(AttributeError):
        c.extra = 1
    for cls in (Config, BackendConfig, ProviderConfig):
        with pytest.raises(TypeError):
            type("S", (cls,), {})


def test_load_error_text(tmp_path):
    path = write(tmp_path / "c.toml", '[tui]\ngutter = "x"\n')
    with pytest.raises(core.DorvError) as e:
        Config.load(str(path))
    assert e.value.args == ("config error: TOML parse error at line 2, column 10\n  |\n2 | gutter = \"x\"\n  |          ^^^\n"
                            "invalid type: string \"x\", expected u16\n",)


def positioned(line, text, column, width, message):
    return (f"config error: TOML parse error at line {line}, column {column}\n  |\n{line} | {text}\n"
            f"  |{' ' * column}{'^' * width}\n{message}\n")


BIG, HUGE = str(2**64), str(2**127)


@pytest.mark.parametrize("body, expected", [
    # A value buffered for an untagged choice cannot hold an integer beyond 64 bits.
    (f"[permission_presets.ci]\nfs_read = [{BIG}]\n",
     positioned(2, f"fs_read = [{BIG}]", 12, len(BIG), f"invalid type: integer `{BIG}` as i128, expected any value")),
    (f"[permission_presets.ci]\nfs_read = [{HUGE}]\n",
     positioned(2, f"fs_read = [{HUGE}]", 12, len(HUGE), f"invalid type: integer `{HUGE}` as u128, expected any value")),
    (f'[[mcp_servers]]\nname = "s"\nenv = {{ K = {{ env = {BIG} }} }}\n',
     positioned(3, f"env = {{ K = {{ env = {BIG} }} }}", 21, len(BIG),
                f"invalid type: integer `{BIG}` as i128, expected any value")),
    # A positional permission check has no position of its own: the whole value's is taken.
    ('[tui]\npermissions = ["read_only", [], [], false, "exit"]\n',
     positioned(2, 'permissions = ["read_only", [], [], false, "exit"]', 15, 36,
                "prompt_default must be allow_once or deny")),
    ('[tui]\npermissions = ["read_only", [], [], false, "deny", "back"]\n',
     positioned(2, 'permissions = ["read_only", [], [], false, "deny", "back"]', 15, 44,
                "mcp_net_prompt_default must name a permission decision, not back or exit")),
    ('[tui]\npermissions = ["read_only", [], [], false, 5]\n',
     positioned(2, 'permissions = ["read_only", [], [], false, 5]', 44, 1, "wanted string or table")),
], ids=["scope_i128", "scope_u128", "secret_i128", "prompt_default", "mcp_net_prompt_default", "element_reader"])
def test_load_error_positions(tmp_path, body, expected):
    path = write(tmp_path / "c.toml", body)
    before = path.read_bytes(), sorted(os.listdir(tmp_path))
    with pytest.raises(core.DorvError) as e:
        Config.load(str(path))
    assert e.value.args == (expected,)
    assert (path.read_bytes(), sorted(os.listdir(tmp_path))) == before  # nothing written for a refused file


def test_load_accepts_paths_and_reads_no_backend_default(tmp_path):
    path = write(tmp_path / "c.toml", 'default_tier_order = ["COMPLEX"]\n')
    for given in (path, str(path)):
        c = Config.load(given)
        assert c.default_tier_order == [Tier.Complex] and c.backends == []


@pytest.mark.parametrize("kind", ["missing", "directory", "fifo", "device"])
def test_load_of_what_is_no_regular_file(tmp_path, kind):
    path = tmp_path / "c.toml"
    if kind == "directory":
        path.mkdir()
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(core.DorvError) as e:
        Config.load(path)
    assert e.value.args[0].startswith("io error: ")
    assert sorted(os.listdir(tmp_path)) == before  # nothing created beside it


NOTICE_RUN = """
import io, sys
from dorv_agent import _dorv_agent
class Raising:
    def write(self, s):
        raise RuntimeError("no")
class Recorder:
    def __init__(self): self.calls = []
    def write(self, s): self.calls.append(s)
mode = sys.argv[1]
rec = Recorder()
real = sys.stderr
sys.stderr = {"record": rec, "none": None, "raising": Raising(), "nowrite": object()}[mode]
c = _dorv_agent.core.Config.resolve()
sys.stderr = real
print(repr([str(t) for t in c.default_tier_order]))
print(repr(rec.calls))
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to make a folder another user's")
@pytest.mark.parametrize("mode", ["record", "none", "raising", "nowrite"])
def test_notices_reach_stderr_write_one_line_each(tmp_path, mode):
    home = tmp_path / "home"
    work = home / "w" / "a" / "b"
    for d in (home / "w" / "a", work):
        write(d / ".dorv" / "config.toml", 'default_tier_order = ["REVIEW"]\n')
        os.chmod(d / ".dorv", 0o777)
    p = run(NOTICE_RUN, work, {"HOME": str(home)}, args=[mode])
    assert p.returncode == 0, p.stderr
    tiers, calls = p.stdout.decode().splitlines()
    assert tiers == "['FAST', 'STANDARD', 'COMPLEX', 'REVIEW']"
    expected = [f"dorv: warning: skipping project configuration {d / '.dorv'}: the directory is owned by another user "
                "or writable by group or others\n" for d in (work, home / "w" / "a")]
    assert eval(calls) == (expected if mode == "record" else [])
    assert p.stderr == b""


OLD_LABELS = '# mine\n[tenacity]\ndefault = "relaxed"\n[tenacity.families]\nq = "relentless"\n'
MIGRATED = '# mine\n[initiative]\ndefault = "patient"\n[initiative.families]\nq = "eager"\n'
NOTES = ("tenacity.default 'relaxed' -> initiative.default 'patient', "
         "tenacity.families.q 'relentless' -> initiative.families.q 'eager'")
LOAD_WITH_STDERR = """
import io, sys
from dorv_agent import _dorv_agent
core = _dorv_agent.core
buf = io.StringIO()
sys.stderr, real = buf, sys.stderr
try:
    c = core.Config.load(sys.argv[1]) if len(sys.argv) > 1 else core.Config.resolve()
    result = "ok"
except core.DorvError as e:
    result = e.args[0]
sys.stderr = real
print(repr((result, buf.getvalue())))
"""


def load_in_child(home, cwd, *args, **env):
    p = run(LOAD_WITH_STDERR, cwd, {"HOME": str(home), **env}, args=list(args))
    assert p.returncode == 0, p.stderr
    return eval(p.stdout.decode())


def test_load_migrates_a_file_of_the_configuration_directory(tmp_path):
    home = tmp_path / "home"
    path = write(home / ".dorv" / "config.toml", OLD_LABELS)
    assert load_in_child(home, tmp_path, str(path)) == (
        "ok", f"dorv: migrated config {path}: {NOTES}; loaded translated original text\n")
    assert path.read_text() == MIGRATED


def test_notice_then_error(tmp_path):
    home = tmp_path / "home"
    path = write(home / ".dorv" / "config.toml", OLD_LABELS + "[tui]\ngutter = -1\n")
    result, err = load_in_child(home, tmp_path, str(path))
    assert err.startswith("dorv: migrated config ") and result.startswith("config error: ")


@pytest.mark.parametrize("how", ["dotdot", "link"])
def test_outside_files_reached_through_the_configuration_directory_stay_unchanged(tmp_path, how):
    home = tmp_path / "home"
    cfg = home / ".dorv"
    outside = write(tmp_path / "x" / "config.toml", OLD_LABELS)
    cfg.mkdir(parents=True)
    if how == "dotdot":
        named = f"{cfg}/../../x/config.toml"
    else:
        (cfg / "linked.toml").symlink_to(outside)
        named = str(cfg / "linked.toml")
    before = sorted(os.listdir(cfg))
    result, err = load_in_child(home, tmp_path, DORV_CONFIG=named)
    assert result == "ok" and outside.read_text() == OLD_LABELS and sorted(os.listdir(cfg)) == before
    assert err.splitlines() == [f"dorv: warning: config {named} uses old psyche labels ({NOTES}); loading translated "
                                "original text in memory, the file is unchanged"]


def test_load_of_a_missing_file_creates_nothing(tmp_path):
    home = tmp_path / "home"
    result, err = load_in_child(home, tmp_path, str(home / ".dorv" / "sub" / "config.toml"))
    assert result.startswith("io error: No such file or directory") and err == ""
    assert not home.exists()
