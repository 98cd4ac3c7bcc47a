"""Drop-in directories: the walk and its order, the four simple kinds, backend operator records
and probe records, and what a project's drop-ins may not do."""
import errno
import json
import os
import stat
import struct
import subprocess

import pytest

from config_env import HOOK, hook_resolve, resolve, run, write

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
        if how == "group writable":  # a group that is not the owner's own
            os.chown(inner / ".dorv", 0, 54321)
        os.chmod(inner / ".dorv", 0o775 if how == "group writable" else 0o757)
    out = resolve(inner, env(home))
    assert out["tiers"] == ["FAST"] and [b[0] for b in out["backends"]] == ["x"]
    assert out["stderr"].splitlines() == [
        f"dorv: warning: skipping project configuration {inner / '.dorv'}: the directory is owned by another user or "
        "writable by group or others"]
    assert "c" not in hook_resolve(inner, env(home))["config"]["crews"]


UNTRUSTED = "is owned by another user or writable by group or others"


def untrusted(what, path, kind):
    return f"dorv: warning: skipping {what} {path}: the {kind} {UNTRUSTED}"


def project_tree(dirs):
    """An outer project the walk falls back to, and an inner one holding every kind of drop-in."""
    home, work, cfg, proj = dirs
    write(proj / "config.toml", 'default_tier_order = ["FAST"]\n')
    inner = work / "inner"
    dorv = inner / ".dorv"
    write(dorv / "config.toml", 'default_tier_order = ["REVIEW"]\n')
    write(dorv / "backends" / "a.toml", 'endpoint = "http://127.0.0.1:1/a"\n')
    write(dorv / "backends" / "b.toml", 'endpoint = "http://127.0.0.1:1/b"\n')
    write(dorv / "bundles" / "x.toml", 'about = "x"\n')
    write(dorv / "loadouts" / "l.toml", 'model = "m"\n')
    write(dorv / "crews" / "c.toml", 'planner = "p"\n')
    write(dorv / "dgx" / "gpu.toml", 'ollama = "o"\n')
    return inner, dorv


def summary(inner, home, prefix=()):
    out = resolve(inner, env(home), prefix=prefix)
    assert "error" not in out, out
    return out["tiers"], [b[0] for b in out["backends"]], out["stderr"].splitlines()


# (what is loosened, how, whether it needs root) -> what is skipped
@pytest.mark.parametrize("target,how", [
    ("config.toml", 0o666), ("config.toml", 0o646), ("config.toml", "other owner"), ("config.toml", "foreign group"),
    ("backends", 0o777), ("backends", 0o757), ("backends", "other owner"),
    ("backends/a.toml", 0o666), ("backends/a.toml", 0o646), ("backends/a.toml", "other owner"),
    ("crews", 0o777), ("crews/c.toml", 0o666), ("bundles/x.toml", 0o666), ("loadouts", 0o757), ("dgx/gpu.toml", 0o666),
])
def test_what_others_may_write_beneath_a_project_folder_is_skipped(dirs, target, how):
    home, work, cfg, proj = dirs
    inner, dorv = project_tree(dirs)
    path = dorv / target
    if isinstance(how, int):
        os.chmod(path, how)
    elif os.geteuid() != 0:
        pytest.skip("needs root to hand a file to another user or group")
    elif how == "other owner":
        os.chown(path, 54321, 54321)
    else:
        os.chown(path, 0, 54321)
        os.chmod(path, 0o664)
    tiers, backends, notices = summary(inner, home)
    config = hook_resolve(inner, env(home))["config"]
    if target == "config.toml":  # the project is passed over whole, and the walk goes on upward
        assert (tiers, backends) == (["FAST"], ["ollama"]) and "c" not in config["crews"]
        assert notices == [untrusted("project configuration", path, "file")]
        return
    kind = target.split("/")[0]
    if "/" in target:
        assert notices == [untrusted("project drop-in file", path, "file")]
    else:
        assert notices == [untrusted("project drop-in directory", path, "directory")]
    assert tiers == ["REVIEW"]
    assert backends == (["b"] if target == "backends/a.toml" else ["ollama"] if kind == "backends" else ["a", "b"])
    assert ("c" in config["crews"]) == (kind != "crews")
    assert ("x" in config["bundles"]) == (kind != "bundles")
    assert ("l" in config["loadouts"]) == (kind != "loadouts")
    assert bool(config.get("dgx") and config["dgx"]["nodes"]) == (kind != "dgx")


def test_the_users_own_configuration_directory_keeps_its_rules(dirs):
    home, work, cfg, proj = dirs
    write(cfg / "backends" / "mine.toml", 'endpoint = "http://127.0.0.1:1/"\n')
    os.chmod(cfg / "backends" / "mine.toml", 0o666)
    os.chmod(cfg / "backends", 0o777)
    os.chmod(cfg / "config.toml", 0o666)
    tiers, backends, notices = summary(work, home)
    assert backends == ["mine"] and notices == []


# The account database a child sees: its own /etc/passwd and /etc/group, bound over the real ones
# in a mount namespace of its own, so the machine's files are neither read nor changed.
NSS = """
mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group && shift 2 && exec "$@"
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace")
@pytest.mark.parametrize("passwd,group,gid,trusted", [
    ("root:x:0:0::/root:/bin/sh\n", "root:x:0:\n", 0, True),                 # the owner's private group
    ("root:x:0:0::/root:/bin/sh\n", "root:x:0:root\n", 0, True),             # listing only the owner
    ("root:x:0:0::/root:/bin/sh\n", "root:x:0:alice\n", 0, False),           # another member
    ("root:x:0:0::/root:/bin/sh\ncarol:x:7:0::/:/bin/sh\n", "root:x:0:\n", 0, False),  # another's primary group
    ("root:x:0:0::/root:/bin/sh\n", "root:x:0:\nstaff:x:50:\n", 50, False),  # not the owner's primary group
    ("root:x:0:60::/root:/bin/sh\n", "root:x:0:\n", 60, False),              # the primary group is unknown
])
def test_group_write_is_harmless_only_in_the_owners_private_group(dirs, tmp_path, passwd, group, gid, trusted):
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespaces here")
    home, work, cfg, proj = dirs
    inner, dorv = project_tree(dirs)
    write(tmp_path / "passwd", passwd)
    write(tmp_path / "group", group)
    for path in [dorv, dorv / "config.toml", dorv / "crews", dorv / "crews" / "c.toml"]:
        os.chown(path, 0, gid)
        os.chmod(path, 0o775 if path.is_dir() else 0o664)
    prefix = ["unshare", "-m", "sh", "-c", NSS, "sh", str(tmp_path / "passwd"), str(tmp_path / "group")]
    tiers, backends, notices = summary(inner, home, prefix)
    if trusted:
        assert (tiers, backends, notices) == (["REVIEW"], ["a", "b"], [])
    else:
        assert (tiers, backends) == (["FAST"], ["ollama"])
        assert notices == [untrusted("project configuration", dorv, "directory")]


# A child in a mount namespace of its own whose /proc is taken away: descriptors cannot be reached
# through /proc/self/fd there, as in a chroot or a sandbox without /proc.
NO_PROC = 'umount -l /proc && exec "$@"'


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace")
def test_a_project_folder_is_read_from_its_descriptors_without_proc(dirs):
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespaces here")
    home, work, cfg, proj = dirs
    inner, dorv = project_tree(dirs)
    os.chmod(dorv / "backends" / "a.toml", 0o666)
    tiers, backends, notices = summary(inner, home, ["unshare", "-m", "sh", "-c", NO_PROC, "sh"])
    assert (tiers, backends) == (["REVIEW"], ["b"])
    assert notices == [untrusted("project drop-in file", dorv / "backends" / "a.toml", "file")]


# POSIX ACLs, set as the kernel's binary `system.posix_acl_access` (or `_default`) attribute: a
# 4-byte little-endian version, 2, then 8-byte entries {u16 tag, u16 permissions, u32 id}. With
# named entries, a file's group permission bits are the ACL's mask, so mode 0664 in the owner's
# private group may still let another user write.
USER_OBJ, USER, GROUP_OBJ, GROUP, MASK, OTHER = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
NO_ID = 0xFFFFFFFF
EVE = 54321  # another local user: in the child's account files, with a primary group of her own
ACCOUNTS = ("root:x:0:0::/root:/bin/sh\neve:x:54321:54321::/:/bin/sh\n", "root:x:0:\neve:x:54321:\n")


def acl_value(*entries):
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, perm, uid) for tag, perm, uid in entries)


def acl_naming(uid, directory, mask=None, tag=USER):
    """User, the named user `uid` (or, with tag GROUP, the named group) and mask with read and
    write (and search, for a folder); group and others read (and search): mode 0664, or 0775 for a
    folder."""
    full, some = (7, 5) if directory else (6, 4)
    entries = [(USER_OBJ, full, NO_ID), (tag, full, uid), (GROUP_OBJ, some, NO_ID),
               (MASK, full if mask is None else mask, NO_ID), (OTHER, some, NO_ID)]
    return acl_value(*sorted(entries, key=lambda entry: entry[0]))  # the kernel keeps them in tag order


def write_as(uid, path, text, create=None):
    """Writes `text` as the user `uid`: into `path` itself, or into a new file `create` in the
    folder `path`. Only the kernel's test of `path` (mode and ACL) decides: it is opened first as
    a path-only descriptor, so the folders above it, closed to that user, need not be passed.
    True when the write was allowed."""
    fd = os.open(path, os.O_PATH)
    try:
        target = f'/proc/self/fd/{fd}' if create is None else f'/proc/self/fd/{fd}/{create}'
        p = subprocess.run(["/bin/sh", "-c", 'printf %s "$1" > "$2"', "sh", text, target], pass_fds=[fd],
                           user=uid, group=uid, extra_groups=[], capture_output=True)
        return p.returncode == 0
    finally:
        os.close(fd)


def needs_acls(tmp_path):
    """Skips (rather than passing without testing anything) where the file system under the
    test's folder keeps no POSIX ACLs, or there are no mount namespaces."""
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespaces here")
    probe = write(tmp_path / "acl-probe", "")
    try:
        os.setxattr(probe, "system.posix_acl_access", acl_naming(EVE, False))
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            pytest.skip(f"the file system under {tmp_path} keeps no POSIX ACLs")
        raise
    finally:
        probe.unlink()


def hook_config(inner, home, prefix):
    """The test hook's view of the resolved configuration, in a child run under `prefix`."""
    p = run(HOOK, inner, env(home), args=[""], prefix=prefix)
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    return json.loads(p.stdout.decode().splitlines()[-1])["config"]


def private_group_tree(dirs, tmp_path):
    """project_tree with its project folder, files and drop-in folders in the owner's private
    group, folders 0775 and files 0664 (the umask 002 layout), read by a child that sees only the
    account files ACCOUNTS; gives (inner, .dorv, the child's command prefix)."""
    inner, dorv = project_tree(dirs)
    for path in [dorv, *dorv.rglob("*")]:
        os.chown(path, 0, 0)
        os.chmod(path, 0o775 if path.is_dir() else 0o664)
    write(tmp_path / "passwd", ACCOUNTS[0])
    write(tmp_path / "group", ACCOUNTS[1])
    return inner, dorv, ["unshare", "-m", "sh", "-c", NSS, "sh", str(tmp_path / "passwd"), str(tmp_path / "group")]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace and another user")
@pytest.mark.parametrize("case", ["config.toml", "backend drop-in", "later drop-in", "project folder"])
def test_an_acl_naming_another_user_takes_away_the_private_group_allowance(dirs, tmp_path, case):
    needs_acls(tmp_path)
    home, work, cfg, proj = dirs
    inner, dorv, prefix = private_group_tree(dirs, tmp_path)
    assert summary(inner, home, prefix) == (["REVIEW"], ["a", "b"], [])  # the private group's allowance
    planted = 'default_tier_order = ["COMPLEX"]\n'
    if case == "config.toml":  # (a) the project file names eve
        target = dorv / "config.toml"
        os.setxattr(target, "system.posix_acl_access", acl_naming(EVE, False))
    elif case == "backend drop-in":  # (b) a backend drop-in file names eve
        target = dorv / "backends" / "a.toml"
        planted = 'endpoint = "http://127.0.0.1:1/planted"\n'
        os.setxattr(target, "system.posix_acl_access", acl_naming(EVE, False))
    elif case == "later drop-in":  # (c) a folder's default ACL names eve; a drop-in made later inherits it
        os.setxattr(dorv / "backends", "system.posix_acl_default", acl_naming(EVE, True))
        target = dorv / "backends" / "c.toml"
        old = os.umask(0o002)
        try:
            write(target, 'endpoint = "http://127.0.0.1:1/c"\n')
        finally:
            os.umask(old)
        assert os.getxattr(target, "system.posix_acl_access") and stat.S_IMODE(os.stat(target).st_mode) == 0o664
        planted = 'endpoint = "http://127.0.0.1:1/planted"\n'
    else:  # the project folder names eve: she may add, remove or swap what it holds
        target = dorv
        os.setxattr(target, "system.posix_acl_access", acl_naming(EVE, True))
    # The mode is still 0664 or 0775 in the private group, and eve may write all the same.
    assert stat.S_IMODE(os.stat(target).st_mode) == (0o775 if target.is_dir() else 0o664)
    if target.is_dir():
        assert write_as(EVE, target, planted, create="marker") and (target / "marker").read_text() == planted
    else:
        assert write_as(EVE, target, planted) and target.read_text() == planted
    tiers, backends, notices = summary(inner, home, prefix)
    config = hook_config(inner, home, prefix)
    if case == "config.toml":
        assert (tiers, backends) == (["FAST"], ["ollama"]) and "c" not in config["crews"]
        assert notices == [untrusted("project configuration", target, "file")]
    elif case == "project folder":
        assert (tiers, backends) == (["FAST"], ["ollama"]) and "c" not in config["crews"]
        assert notices == [untrusted("project configuration", target, "directory")]
    else:  # the one file is passed over; the rest of the project layer and its folder stay
        assert (tiers, backends) == (["REVIEW"], ["b"] if case == "backend drop-in" else ["a", "b"])
        assert notices == [untrusted("project drop-in file", target, "file")]
    assert "planted" not in json.dumps(config) and "COMPLEX" not in tiers


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace and another user")
@pytest.mark.parametrize("case", ["drop-in folder", "later drop-in folder", "named group", "named group drop-in"])
def test_an_acl_on_a_drop_in_folder_or_naming_a_group_takes_the_allowance_away_too(dirs, tmp_path, case):
    needs_acls(tmp_path)
    home, work, cfg, proj = dirs
    inner, dorv, prefix = private_group_tree(dirs, tmp_path)
    if case == "drop-in folder":  # only the backends folder names eve: she may add a backend of her own
        folder = dorv / "backends"
        os.setxattr(folder, "system.posix_acl_access", acl_naming(EVE, True))
        assert write_as(EVE, folder, 'endpoint = "http://127.0.0.1:1/planted"\n', create="z.toml")
    elif case == "later drop-in folder":  # the project folder's default ACL, inherited by a folder made later
        os.setxattr(dorv, "system.posix_acl_default", acl_naming(EVE, True))
        folder = dorv / "crews"
        (folder / "c.toml").unlink()
        folder.rmdir()
        old = os.umask(0o002)
        try:
            write(folder / "c.toml", 'planner = "p"\n')
        finally:
            os.umask(old)
        assert os.getxattr(folder, "system.posix_acl_access") and stat.S_IMODE(os.stat(folder).st_mode) == 0o775
        assert write_as(EVE, folder, 'planner = "planted"\n', create="z.toml")
    elif case == "named group":  # the project file names eve's group rather than eve
        target = dorv / "config.toml"
        os.setxattr(target, "system.posix_acl_access", acl_naming(EVE, False, tag=GROUP))
        assert stat.S_IMODE(os.stat(target).st_mode) == 0o664
        assert write_as(EVE, target, 'default_tier_order = ["COMPLEX"]\n')
    else:
        target = dorv / "crews" / "c.toml"
        os.setxattr(target, "system.posix_acl_access", acl_naming(EVE, False, tag=GROUP))
        assert write_as(EVE, target, 'planner = "planted"\n')
    tiers, backends, notices = summary(inner, home, prefix)
    config = hook_config(inner, home, prefix)
    if case == "drop-in folder":
        assert (tiers, backends) == (["REVIEW"], ["ollama"]) and "c" in config["crews"]
        assert notices == [untrusted("project drop-in directory", folder, "directory")]
    elif case == "later drop-in folder":
        assert (tiers, backends) == (["REVIEW"], ["a", "b"]) and config["crews"] == {}
        assert notices == [untrusted("project drop-in directory", folder, "directory")]
    elif case == "named group":
        assert (tiers, backends) == (["FAST"], ["ollama"]) and "c" not in config["crews"]
        assert notices == [untrusted("project configuration", target, "file")]
    else:
        assert (tiers, backends) == (["REVIEW"], ["a", "b"]) and "c" not in config["crews"]
        assert notices == [untrusted("project drop-in file", target, "file")]
    assert "planted" not in json.dumps(config) and "COMPLEX" not in tiers


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace and another user")
def test_acls_that_name_no_one_who_may_write_change_nothing(dirs, tmp_path):
    needs_acls(tmp_path)
    home, work, cfg, proj = dirs
    inner, dorv, prefix = private_group_tree(dirs, tmp_path)
    # Only the three base entries: the kernel folds such an ACL into the mode and keeps none.
    base = acl_value((USER_OBJ, 6, NO_ID), (GROUP_OBJ, 6, NO_ID), (OTHER, 4, NO_ID))
    os.setxattr(dorv / "config.toml", "system.posix_acl_access", base)
    # A default ACL on the project folder and on a drop-in folder, which have no access ACL.
    for folder in (dorv, dorv / "crews"):
        os.setxattr(folder, "system.posix_acl_default", acl_naming(EVE, True))
        with pytest.raises(OSError) as e:
            os.getxattr(folder, "system.posix_acl_access")
        assert e.value.errno == errno.ENODATA
    # A named user whose write the mask withholds: no group write in the mode, and none for eve.
    os.setxattr(dorv / "backends" / "a.toml", "system.posix_acl_access", acl_naming(EVE, False, mask=4))
    assert stat.S_IMODE(os.stat(dorv / "backends" / "a.toml").st_mode) == 0o644
    for path in [dorv / "config.toml", dorv / "backends" / "a.toml", dorv / "crews" / "c.toml"]:
        assert not write_as(EVE, path, "planted")
    assert not write_as(EVE, dorv, "planted", create="marker")
    assert summary(inner, home, prefix) == (["REVIEW"], ["a", "b"], [])
    assert "c" in hook_config(inner, home, prefix)["crews"]


# A project inside the configuration directory: its file goes through the migration that may
# rewrite it. What the loader reads, and what the migration writes, is the file its trust test
# judged on the opened descriptor; a file renamed over it afterwards is neither read nor written.
LOAD_REPLACING = """
import sys
import _dorv_testhooks as h
print(h.config_load_replacing(sys.argv[1], sys.argv[2]))
"""
OLD_LABEL = '[tenacity]\ndefault = "relaxed"\n'
LABEL_NOTE = "tenacity.default 'relaxed' -> initiative.default 'patient'"


def project_in_configuration_directory(tmp_path, text):
    home = tmp_path / "home"
    home.mkdir()
    cfg = tmp_path / "cfg"
    work = cfg / "work"
    path = write(work / ".dorv" / "config.toml", text)
    return {"HOME": str(home), "DORV_CONFIG_DIR": str(cfg)}, work, path


@pytest.mark.parametrize("labels", [False, True])
def test_a_project_file_replaced_after_its_trust_test_is_not_taken(tmp_path, labels):
    env, work, path = project_in_configuration_directory(
        tmp_path, 'default_tier_order = ["FAST"]\n' + (OLD_LABEL if labels else ""))
    planted = 'default_tier_order = ["REVIEW"]\n[tenacity]\ndefault = "insistent"\n'
    replacement = write(path.parent / "planted.toml", planted)
    os.chmod(replacement, 0o666)  # others may write it: its own trust test would fail
    p = run(LOAD_REPLACING, work, env, args=[str(path), str(replacement)])
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    out = json.loads(p.stdout.decode().splitlines()[-1])
    assert "error" not in out, out
    assert out["config"]["default_tier_order"] == ["FAST"]
    assert (out["config"]["initiative"] or {}).get("default") == ("patient" if labels else None)
    # The file now at the path is not the one judged: it is left as it is.
    assert path.read_text() == planted and stat.S_IMODE(os.stat(path).st_mode) == 0o666
    assert out["notices"] == ([{"level": 2, "text": f"dorv: warning: config {path} uses old psyche labels ({LABEL_NOTE}); "
                                                    "loading translated original text in memory, the file is unchanged"}]
                              if labels else [])
    assert sorted(os.listdir(path.parent)) == ["config.toml"]


LOAD_REPLACING_BEFORE = """
import sys
import _dorv_testhooks as h
print(h.config_load_replacing(sys.argv[1], sys.argv[2], sys.argv[3]))
"""


def base_file_in_configuration_directory(tmp_path, text):
    home, work, cfg = tmp_path / "home", tmp_path / "work", tmp_path / "cfg"
    home.mkdir()
    work.mkdir()
    path = write(cfg / "config.toml", text)
    return {"HOME": str(home), "DORV_CONFIG_DIR": str(cfg)}, work, path


# A file saved over the judged one after its last check, just before the migration's replacement
# (an editor's save), is never overwritten: it keeps its text and its mode, and the migrated text
# is used in memory.
@pytest.mark.parametrize("layout", [project_in_configuration_directory, base_file_in_configuration_directory])
def test_a_file_saved_over_the_judged_one_before_its_replacement_is_left_as_it_is(tmp_path, layout):
    env, work, path = layout(tmp_path, 'default_tier_order = ["FAST"]\n' + OLD_LABEL)
    os.chmod(path, 0o640)
    saved = 'default_tier_order = ["REVIEW"]\n[tenacity]\ndefault = "insistent"\n# saved by an editor\n'
    replacement = write(path.parent / "saved.toml", saved)
    os.chmod(replacement, 0o666)
    p = run(LOAD_REPLACING_BEFORE, work, env, args=[str(path), str(replacement), "rename"])
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    out = json.loads(p.stdout.decode().splitlines()[-1])
    assert "error" not in out, out
    assert out["config"]["default_tier_order"] == ["FAST"] and out["config"]["initiative"]["default"] == "patient"
    assert path.read_text() == saved and stat.S_IMODE(os.stat(path).st_mode) == 0o666
    assert out["notices"] == [{"level": 2, "text": f"dorv: warning: config {path} uses old psyche labels ({LABEL_NOTE}); "
                                                   "loading translated original text in memory, the file is unchanged"}]
    assert sorted(os.listdir(path.parent)) == ["config.toml"]


def test_a_project_file_in_the_configuration_directory_is_migrated_in_place(tmp_path):
    env, work, path = project_in_configuration_directory(tmp_path, 'default_tier_order = ["FAST"]\n' + OLD_LABEL)
    out = hook_resolve(work, env)
    assert out["config"]["default_tier_order"] == ["FAST"] and out["config"]["initiative"]["default"] == "patient"
    assert out["notices"] == [{"level": 1, "text": f"dorv: migrated config {path}: {LABEL_NOTE}; loaded translated original text"}]
    assert path.read_text() == 'default_tier_order = ["FAST"]\n[initiative]\ndefault = "patient"\n'
    assert sorted(os.listdir(path.parent)) == ["config.toml"]
