"""Where the layered configuration comes from: the base file's search order and trust, the project
walk and the merging of the two layers. Each row resolves in its own child process."""
import os
import shutil
import subprocess

import pytest

from config_env import HOOK, hook_resolve, resolve, run, write


def base(name, tiers='["REVIEW"]'):
    return (f'default_tier_order = {tiers}\n[[backends]]\nname = "{name}"\nendpoint = "http://127.0.0.1:9/"\n'
            f'[[providers]]\nname = "p-{name}"\ncommand = "true"\ntiers = ["FAST"]\n')


@pytest.fixture
def tree(tmp_path):
    """home/ (HOME) and home/work/ (the working directory; the project walk stops at home)."""
    home = tmp_path / "home"
    work = home / "work"
    work.mkdir(parents=True)
    return tmp_path, home, work


def names(out):
    return [b[0] for b in out["backends"]]


@pytest.mark.parametrize("named", ["dir", "missing", "", "non-utf8"])
def test_dorv_config_that_names_no_file_falls_through(tree, named):
    tmp, home, work = tree
    write(home / ".dorv" / "config.toml", base("home"))
    write(work / "somewhere" / "x.toml", base("wrong"))
    value = {"dir": str(work / "somewhere"), "missing": str(work / "nope.toml"), "": "",
             "non-utf8": os.fsencode(str(work)) + b"/\xff.toml"}[named]
    if named == "non-utf8":
        write(work / os.fsdecode(b"\xff.toml"), base("undecodable"))
    out = resolve(work, {"HOME": str(home), "DORV_CONFIG": value})
    assert names(out) == ["home"] and out["providers"] == ["p-home"] and out["tiers"] == ["REVIEW"]


def test_local_file_alone_is_untrusted(tree):
    tmp, home, work = tree
    write(work / "dorv.toml", base("local", '["COMPLEX", "FAST"]'))
    out = resolve(work, {"HOME": str(home)})
    assert names(out) == ["ollama"] and out["providers"] == [] and out["tiers"] == ["COMPLEX", "FAST"]
    # A DORV_CONFIG naming a missing file does not make it trusted.
    out = resolve(work, {"HOME": str(home), "DORV_CONFIG": str(work / "gone.toml")})
    assert names(out) == ["ollama"] and out["tiers"] == ["COMPLEX", "FAST"]


@pytest.mark.parametrize("named", ["./dorv.toml", "dorv.toml", ".//./dorv.toml"])
def test_dorv_config_naming_the_local_file_trusts_it(tree, named):
    tmp, home, work = tree
    write(work / "dorv.toml", base("local"))
    out = resolve(work, {"HOME": str(home), "DORV_CONFIG": named})
    assert names(out) == ["local"] and out["providers"] == ["p-local"]


@pytest.mark.parametrize("via", ["home", "DORV_CONFIG_DIR", "empty DORV_CONFIG_DIR"])
def test_configuration_directory_file(tree, via):
    tmp, home, work = tree
    env = {"HOME": str(home)}
    if via == "DORV_CONFIG_DIR":
        write(tmp / "cfg" / "config.toml", base("cfgdir"))
        env["DORV_CONFIG_DIR"] = str(tmp / "cfg")
    else:
        write(home / ".dorv" / "config.toml", base("cfgdir"))
        if via != "home":
            env["DORV_CONFIG_DIR"] = ""
    assert names(resolve(work, env)) == ["cfgdir"]


def can_overlay_etc():
    """Root, mount namespaces and overlay mounts are all there (an overlay over /etc, inside a
    private namespace, touches nothing outside it)."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(f"{tmp}/up")
        os.mkdir(f"{tmp}/work")
        probe = f"mount -t overlay overlay -o lowerdir=/etc,upperdir={tmp}/up,workdir={tmp}/work /etc"
        return subprocess.run(["unshare", "-m", "sh", "-c", probe], capture_output=True).returncode == 0


@pytest.mark.skipif(not can_overlay_etc(), reason="needs root and mount namespaces")
def test_system_file_in_a_private_mount_namespace(tree):
    tmp, home, work = tree
    (tmp / "up" / "dorv").mkdir(parents=True)
    (tmp / "up" / "dorv" / "config.toml").write_text(base("system"))
    (tmp / "ovl").mkdir()
    # /etc gains dorv/config.toml only inside this namespace: an overlay over the real /etc.
    script = (f"mount -t overlay overlay -o lowerdir=/etc,upperdir={tmp}/up,workdir={tmp}/ovl /etc && "
              'exec "$0" "$@"')
    from config_env import RESOLVE
    import json
    p = run(RESOLVE, work, {"HOME": str(home)}, prefix=["unshare", "-m", "sh", "-c", script])
    assert p.returncode == 0, p.stderr
    assert [b[0] for b in json.loads(p.stdout.decode().splitlines()[-1])["backends"]] == ["system"]
    assert not os.path.exists("/etc/dorv/config.toml")


def test_project_walk_stops_at_home_and_never_reads_home(tree):
    tmp, home, work = tree
    env = {"HOME": str(home), "DORV_CONFIG_DIR": str(tmp / "cfg")}
    write(home / ".dorv" / "config.toml", 'default_tier_order = ["STANDARD"]\n')  # home itself: not a project
    write(tmp / ".dorv" / "config.toml", 'default_tier_order = ["COMPLEX"]\n')  # above home
    deep = work / "a" / "b"
    deep.mkdir(parents=True)
    assert resolve(deep, env)["tiers"] == ["FAST", "STANDARD", "COMPLEX", "REVIEW"]
    assert resolve(home, env)["tiers"] == ["FAST", "STANDARD", "COMPLEX", "REVIEW"]
    write(work / ".dorv" / "config.toml", 'default_tier_order = ["REVIEW"]\n')
    assert resolve(deep, env)["tiers"] == ["REVIEW"]


def test_project_without_base_takes_the_written_defaults(tree):
    tmp, home, work = tree
    write(work / ".dorv" / "config.toml", base("project", '["FAST"]'))
    out = resolve(work, {"HOME": str(home)})
    assert out["backends"] == [["ollama", "http://127.0.0.1:11434", "llama3.1:8b", ["FAST", "STANDARD", "COMPLEX", "REVIEW"]]]
    assert out["providers"] == [] and out["tiers"] == ["FAST"]
    dump = hook_resolve(work, {"HOME": str(home)})
    assert dump["builtin_backend_only"] is False


def test_empty_home(tree):
    tmp, home, work = tree
    # No configuration directory, and no stop at home: home/.dorv/config.toml is the project file.
    write(home / ".dorv" / "config.toml", base("home"))
    out = resolve(work, {"HOME": ""})
    assert names(out) == ["ollama"] and out["providers"] == [] and out["tiers"] == ["REVIEW"]


MERGE_ROWS = [
    # base merge word, project merge word, expected tier order (base FAST, project REVIEW) or error
    ('"append"', None, ["FAST", "REVIEW"]),
    # The project's word is not one: the base decides, and the merged `[merge]` is then refused.
    ('"append"', '"other"', "config error: unknown variant `other`, expected `replace` or `append`\nin `merge.arrays`"),
    ('"append"', '"replace"', ["REVIEW"]),
    (None, '"append"', ["FAST", "REVIEW"]),
    (None, "{ append = {} }", ["FAST", "REVIEW"]),
    ('"replace"', None, ["REVIEW"]),
    ("1", '"replace"', ["REVIEW"]),
]


@pytest.mark.parametrize("base_word,project_word,tiers", MERGE_ROWS)
def test_merge_arrays(tree, base_word, project_word, tiers):
    tmp, home, work = tree
    b = 'default_tier_order = ["FAST"]\n' + (f"merge = {{ arrays = {base_word} }}\n" if base_word else "")
    p = 'default_tier_order = ["REVIEW"]\n' + (f"merge = {{ arrays = {project_word} }}\n" if project_word else "")
    write(tmp / "base.toml", b)
    write(work / ".dorv" / "config.toml", p)
    out = resolve(work, {"HOME": str(home), "DORV_CONFIG": str(tmp / "base.toml")})
    assert (out["tiers"] if isinstance(tiers, list) else out["error"].rstrip("\n")) == tiers


def servers(*names):
    return "".join(f'[[mcp_servers]]\nname = "{n}"\ncommand = "x"\n' for n in names)


@pytest.mark.parametrize("mode,expected", [("append", [["a", False], ["b", False], ["c", True]]),
                                           ("replace", [["c", True]])])
def test_project_origin_marks(tree, mode, expected):
    tmp, home, work = tree
    write(tmp / "base.toml", f'merge = {{ arrays = "{mode}" }}\n' + servers("a", "b"))
    write(work / ".dorv" / "config.toml", servers("c"))
    out = hook_resolve(work, {"HOME": str(home), "DORV_CONFIG": str(tmp / "base.toml")})
    got = [[e["name"], flag] for e, flag in zip(out["config"]["mcp_servers"], out["project_origin"])]
    assert got == expected


def test_untrusted_base_marks_every_server(tree):
    tmp, home, work = tree
    write(work / "dorv.toml", servers("a", "b"))
    out = hook_resolve(work, {"HOME": str(home)})
    assert out["project_origin"] == [True, True] and out["builtin_backend_only"] is True


def test_dorv_config_naming_the_project_file_is_one_layer(tree):
    tmp, home, work = tree
    project = write(work / ".dorv" / "config.toml", base("proj") + servers("a"))
    out = hook_resolve(work, {"HOME": str(home), "DORV_CONFIG": str(project)})
    assert [b["name"] for b in out["config"]["backends"]] == ["proj"] and out["project_origin"] == [False]
