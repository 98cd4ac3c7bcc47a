"""The label migration, the configuration lock and durable replacement, through the test hooks:
format-preserving rewrites read back with tomllib, and races between real processes."""

import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import time
import tomllib

import pytest

hooks = pytest.importorskip("_dorv_testhooks")

SHIM = os.path.join(os.path.dirname(__file__), "support", "link_refusing_shim.c")

OLD = """\
# dorv configuration
default_tier_order = ["FAST", "REVIEW"]

# How hard the agent keeps going.
[tenacity]
default = "relaxed"   # the calm default

[tenacity.families]
# family q works hard
q = 'relentless'

[tui]
gutter = 3 # columns
"""

GOLDEN = """\
# dorv configuration
default_tier_order = ["FAST", "REVIEW"]

# How hard the agent keeps going.
[initiative]
default = "patient"   # the calm default

[initiative.families]
# family q works hard
q = "eager"

[tui]
gutter = 3 # columns
"""

NOTES = ("tenacity.default 'relaxed' -> initiative.default 'patient', "
         "tenacity.families.q 'relentless' -> initiative.families.q 'eager'")


def migrate(path, may_rewrite):
    return hooks.config_migrate(str(path), may_rewrite)


def test_golden_case_inside_the_configuration_directory(tmp_path):
    path = tmp_path / "config.toml"
    path.write_text(OLD)
    text, error, notices = migrate(path, True)
    assert error is None and text == GOLDEN
    assert path.read_text() == GOLDEN
    assert tomllib.loads(GOLDEN) == {
        "default_tier_order": ["FAST", "REVIEW"],
        "initiative": {"default": "patient", "families": {"q": "eager"}},
        "tui": {"gutter": 3},
    }
    assert notices == [(1, f"dorv: migrated config {path}: {NOTES}; loaded translated original text")]
    assert sorted(os.listdir(tmp_path)) == ["config.toml"]  # lock released, no temporary left
    # Migrated once: later reads pass the text through.
    assert migrate(path, True) == (GOLDEN, None, [])


def test_outside_the_configuration_directory_only_in_memory(tmp_path):
    path = tmp_path / "config.toml"
    path.write_text(OLD)
    text, error, notices = migrate(path, False)
    assert (text, error) == (GOLDEN, None)
    assert path.read_text() == OLD
    assert notices == [(2, f"dorv: warning: config {path} uses old psyche labels ({NOTES}); "
                           "loading translated original text in memory, the file is unchanged")]
    assert os.listdir(tmp_path) == ["config.toml"]


REWRITES = [
    pytest.param(
        'x = 1\ntenacity = { default = "relaxed", families = { q = "standard" } }  # inline\n',
        'x = 1\ninitiative = { default = "patient", families = { q = "measured" } }  # inline\n',
        ["tenacity.default 'relaxed' -> initiative.default 'patient'",
         "tenacity.families.q 'standard' -> initiative.families.q 'measured'"],
        {"x": 1, "initiative": {"default": "patient", "families": {"q": "measured"}}},
        id="inline-table"),
    pytest.param(
        '[tenacity]\ndefault = "insistent"\nmax_rounds = 4\nfamilies.z = "relaxed"\nfamilies.a = "x"\n\n[tui]\ngutter = 3\n',
        None,
        ["tenacity.default 'insistent' -> initiative.default 'decisive'",
         "tenacity.families.z 'relaxed' -> initiative.families.z 'patient'"],
        {"tenacity": {"max_rounds": 4}, "tui": {"gutter": 3},
         "initiative": {"default": "decisive", "families": {"z": "patient", "a": "x"}}},
        id="partial-move"),
    pytest.param(
        '[initiative]\ndefault = "eager"\n\n[initiative.families]\na = "patient"\n\n'
        '# old settings, kept for the record\n[tenacity]   # legacy\ndefault = "relaxed"\n'
        'families = { a = "relentless", b = "insistent" }\n\n[tui]\ngutter = 3\n',
        '[initiative]\ndefault = "eager"\n\n[initiative.families]\na = "patient"\nb = "decisive"\n\n'
        '[tui]\ngutter = 3\n\n# old settings, kept for the record\n# legacy\n',
        ["tenacity.default 'relaxed' -> initiative.default 'patient'",
         "tenacity.families.a 'relentless' -> initiative.families.a 'eager'",
         "tenacity.families.b 'insistent' -> initiative.families.b 'decisive'",
         "kept the existing [initiative] default"],
        {"initiative": {"default": "eager", "families": {"a": "patient", "b": "decisive"}}, "tui": {"gutter": 3}},
        id="existing-initiative"),
    pytest.param(
        'initiative = { families = { a = "eager" } }\ntenacity.default = "standard"\ntenacity.families.b = "relaxed"\n',
        None,
        ["tenacity.default 'standard' -> initiative.default 'measured'",
         "tenacity.families.b 'relaxed' -> initiative.families.b 'patient'"],
        {"initiative": {"default": "measured", "families": {"a": "eager", "b": "patient"}}},
        id="existing-inline-initiative"),
    pytest.param(
        '[initiative.rounds]\npatient = 5\n\n[tenacity]\ndefault = "Relaxed"\nfamilies = { q = "calm" }\n',
        None,
        [],
        {"initiative": {"rounds": {"patient": 5}, "default": "Relaxed", "families": {"q": "calm"}}},
        id="implicit-initiative-unmapped-words"),
    pytest.param(
        'initiative.default = "eager"\n  initiative.families.a = "patient"\n[tenacity]\nfamilies.b = "relentless"\n',
        None,
        ["tenacity.families.b 'relentless' -> initiative.families.b 'eager'"],
        {"initiative": {"default": "eager", "families": {"a": "patient", "b": "eager"}}},
        id="existing-dotted-initiative"),
]


@pytest.mark.parametrize("old, new, notes, expected", REWRITES)
def test_rewrites(old, new, notes, expected):
    out = hooks.config_rewrite_tenacity(old)
    assert out is not None
    text, got = out
    assert got == notes
    if new is not None:
        assert text == new
    assert tomllib.loads(text) == expected


def test_partial_move_keeps_the_rest_in_place():
    old = '# head\n[tenacity]\ndefault = "insistent"  # was\nmax_rounds = 4\n\n[tui]\ngutter = 3\n'
    text, _ = hooks.config_rewrite_tenacity(old)
    assert text.startswith('# head\n[tenacity]\nmax_rounds = 4\n\n[tui]\ngutter = 3\n')
    assert '[initiative]\ndefault = "decisive"\n' in text
    assert "# was\n" in text


@pytest.mark.parametrize("text", [
    'initiative = "eager"\n[tenacity]\ndefault = "relaxed"\n',
    'initiative = [1]\n[tenacity]\ndefault = "relaxed"\n',
    '[[initiative]]\n[tenacity]\ndefault = "relaxed"\n',
    '[tenacity]\nmax_rounds = 3\n',
    'tenacity = "relaxed"\n',
    '[tenacity]\ndefault = "relaxed"\n[tenacity]\n',  # not TOML
    '[initiative]\nfamilies = "x"\n[tenacity]\nfamilies = { a = "relaxed" }\n',
    "",
])
def test_no_migration(text, tmp_path):
    assert hooks.config_rewrite_tenacity(text) is None
    path = tmp_path / "config.toml"
    path.write_text(text)
    assert migrate(path, True) == (text, None, [])
    assert path.read_text() == text


def test_read_failures(tmp_path):
    assert migrate(tmp_path / "missing.toml", False) == (None, "No such file or directory (os error 2)", [])
    assert migrate(tmp_path, False)[1] == "Is a directory (os error 21)"
    fifo = tmp_path / "fifo.toml"
    os.mkfifo(fifo)
    assert migrate(fifo, False)[1] == "not a regular file"
    (tmp_path / "bad.toml").write_bytes(b"x = '\xff'\n")
    assert migrate(tmp_path / "bad.toml", False)[1] == "stream did not contain valid UTF-8"


def test_missing_file_creates_nothing(tmp_path):
    missing = tmp_path / "new" / "config.toml"
    assert migrate(missing, True) == (None, "No such file or directory (os error 2)", [])
    assert os.listdir(tmp_path) == []


def test_inside_test_resolves_dots_and_links(tmp_path):
    confdir = tmp_path / "conf"
    (confdir / "sub").mkdir(parents=True)
    (tmp_path / "x").mkdir()
    outside = tmp_path / "x" / "config.toml"
    outside.write_text(OLD)
    (confdir / "linked.toml").symlink_to(outside)
    (confdir / "config.toml").write_text(OLD)
    assert hooks.config_inside_dir(str(confdir / "config.toml"), str(confdir))
    assert hooks.config_inside_dir(str(confdir / "sub" / ".." / "new.toml"), str(confdir))
    assert not hooks.config_inside_dir(f"{confdir}/../x/config.toml", str(confdir))
    assert not hooks.config_inside_dir(str(confdir / "linked.toml"), str(confdir))
    assert not hooks.config_inside_dir(str(tmp_path / "conf2" / "config.toml"), str(confdir))


# Processes ----------------------------------------------------------------------------------------

CHILD = textwrap.dedent("""
    import os, sys, time
    sys.path.insert(0, os.environ["DORV_TESTHOOKS_DIR"])
    import _dorv_testhooks as hooks
    {body}
""")


def run_child(body, env=None, **kw):
    return subprocess.Popen([sys.executable, "-c", CHILD.format(body=textwrap.indent(textwrap.dedent(body), "").strip())],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def hooks_env(**extra):
    env = dict(os.environ)
    env.setdefault("DORV_TESTHOOKS_DIR", os.path.dirname(hooks.__file__))
    env.update(extra)
    return env


LOAD = """
import os, sys, time
from dorv_agent import _dorv_agent
while not os.path.exists(sys.argv[2]):
    time.sleep(0.001)
_dorv_agent.core.Config.load(sys.argv[1])
"""


def test_golden_case_through_config_load(tmp_path):
    home = tmp_path / "home"
    path = home / ".dorv" / "config.toml"
    path.parent.mkdir(parents=True)
    path.write_text(OLD)
    out = subprocess.run([sys.executable, "-c", LOAD, str(path), str(path)], env=hooks_env(HOME=str(home)),
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stdout == ""
    assert out.stderr == f"dorv: migrated config {path}: {NOTES}; loaded translated original text\n"
    assert path.read_text() == GOLDEN
    assert sorted(os.listdir(path.parent)) == ["config.toml"]


def test_eight_loaders_make_one_rewrite(tmp_path):
    home = tmp_path / "home"
    path = home / ".dorv" / "config.toml"
    path.parent.mkdir(parents=True)
    path.write_text(OLD)
    go = tmp_path / "go"
    children = [subprocess.Popen([sys.executable, "-c", LOAD, str(path), str(go)], env=hooks_env(HOME=str(home)),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(8)]
    time.sleep(0.5)
    go.touch()
    lines = []
    for child in children:
        out, err = child.communicate(timeout=60)
        assert child.returncode == 0, err
        lines += err.splitlines()
    assert lines == [f"dorv: migrated config {path}: {NOTES}; loaded translated original text"]
    assert path.read_text() == GOLDEN
    tomllib.loads(path.read_text())


def migrate_forever(path):
    """A child body that, once told to go, migrates `path` and puts the old text back, forever."""
    return f"""
        print("ready", flush=True)
        sys.stdin.readline()
        while True:
            hooks.config_migrate({str(path)!r}, True)
            hooks.config_durable_replace({str(path)!r}, {OLD.encode()!r})
    """


def test_killed_migrations_leave_old_or_new_bytes(tmp_path):
    confdir = tmp_path / "conf"
    confdir.mkdir()
    path = confdir / "config.toml"
    path.write_text(OLD)
    lock = hooks.config_lock_path(str(path))
    rng = random.Random(20)
    body = migrate_forever(path)
    for _ in range(100):
        child = run_child(body, hooks_env(), stdin=subprocess.PIPE)
        assert child.stdout.readline() == "ready\n"
        child.stdin.write("\n")
        child.stdin.flush()
        time.sleep(rng.uniform(0, 0.02))
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close(), child.stderr.close(), child.stdin.close()
        assert path.read_text() in (OLD, GOLDEN)
        # Whatever lock it held is reclaimed at once.
        started = time.monotonic()
        assert hooks.config_lock_acquire(lock) is None
        assert time.monotonic() - started < 1.5  # well within the 2 s a live holder is waited for
        hooks.config_lock_release()


def test_live_holder_refuses_once_per_process(tmp_path):
    path = tmp_path / "config.toml"
    path.write_text(OLD)
    lock = hooks.config_lock_path(str(path))
    holder = run_child(f"""
        assert hooks.config_lock_acquire({lock!r}) is None
        print("held", flush=True)
        time.sleep(60)
    """, hooks_env())
    try:
        assert holder.stdout.readline() == "held\n"
        out = subprocess.run([sys.executable, "-c", CHILD.format(body=textwrap.dedent(f"""
            started = time.monotonic()
            first = hooks.config_migrate({str(path)!r}, True)
            print(round(time.monotonic() - started, 1))
            print(first[2])
            print(hooks.config_migrate({str(path)!r}, True)[2])
        """).strip())], env=hooks_env(), capture_output=True, text=True, timeout=60)
        assert out.returncode == 0, out.stderr
        took, first, second = out.stdout.splitlines()
        assert 1.9 <= float(took) <= 15
        reason = (f"cannot lock config {path} for migration: could not acquire {lock} — another live process "
                  f"appears to be writing it; try again (held by pid {holder.pid})")
        in_memory = (f"dorv: warning: config {path} uses old psyche labels ({NOTES}); "
                     "loading translated original text in memory, the file is unchanged")
        assert eval(first) == [(2, f"{in_memory}; {reason}")]
        assert eval(second) == [(2, in_memory)]
        assert path.read_text() == OLD
    finally:
        holder.kill()
        holder.wait()
        holder.stdout.close(), holder.stderr.close()


def test_lock_failure_without_labels_is_reported_once(tmp_path):
    path = tmp_path / "config.toml"
    path.write_text("x = 1\n")
    lock = hooks.config_lock_path(str(path))
    blocker = tmp_path / "config.toml.lock"
    blocker.write_text(f"{os.getpid()}:test\n")  # a live holder: this test process
    out = subprocess.run([sys.executable, "-c", CHILD.format(body=textwrap.dedent(f"""
        print(hooks.config_migrate({str(path)!r}, True))
        print(hooks.config_migrate({str(tmp_path / 'missing.toml')!r}, True))
    """).strip())], env=hooks_env(), capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    first, second = (eval(line) for line in out.stdout.splitlines())
    reason = (f"cannot lock config {path} for migration: could not acquire {lock} — another live process "
              f"appears to be writing it; try again (held by pid {os.getpid()})")
    assert first == ("x = 1\n", None, [(2, f"dorv: warning: {reason}; loaded original text in memory; "
                                           "config changes from this command were not saved")])
    assert second == (None, "No such file or directory (os error 2)", [])


@pytest.fixture(scope="module")
def link_shim(tmp_path_factory):
    out = tmp_path_factory.mktemp("shim") / "link_refusing_shim.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(out), SHIM, "-ldl"], check=True)
    return out


def test_refused_link_publishes_a_complete_lock_file(link_shim, tmp_path):
    path = tmp_path / "config.toml"
    path.write_text(OLD)
    log = tmp_path / "shim.log"
    out = subprocess.run([sys.executable, "-c", CHILD.format(body=textwrap.dedent(f"""
        try:
            os.link({str(path)!r}, {str(tmp_path / 'l')!r})
        except PermissionError:
            print("link refused")
        print(hooks.config_migrate({str(path)!r}, True)[2])
    """).strip())], env=hooks_env(LD_PRELOAD=str(link_shim), DORV_SHIM_LOG=str(log)),
        capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "link refused"
    assert eval(lines[1]) == [(1, f"dorv: migrated config {path}: {NOTES}; loaded translated original text")]
    assert path.read_text() == GOLDEN
    # The lock file came into being whole, by a rename of its temporary: never created empty.
    assert not log.exists() or log.read_text() == ""
    assert set(os.listdir(tmp_path)) - {"shim.log"} == {"config.toml"}


def test_durable_replace_keeps_the_mode(tmp_path):
    path = tmp_path / "run.sh"
    path.write_text("old")
    path.chmod(0o755)
    assert hooks.config_durable_replace(str(path), b"new") is None
    assert path.read_text() == "new" and (path.stat().st_mode & 0o777) == 0o755
    assert hooks.config_durable_replace(str(tmp_path / "nodir" / "x"), b"x").startswith("No such file")


# Generated documents: every layout of [tenacity] and [initiative], checked against a model ----------

from hypothesis import given, settings, strategies as st  # noqa: E402

LABELS = {"relaxed": "patient", "standard": "measured", "insistent": "decisive", "relentless": "eager"}
WORDS = st.sampled_from([*LABELS, *LABELS.values(), "Relaxed", "x", 7])
FAMILIES = st.dictionaries(st.sampled_from(["a", "b", "q", "z", "my fam"]), WORDS, max_size=3)


def lit(v):
    return f'"{v}"' if isinstance(v, str) else str(v)


def key(k):
    return k if k.replace("_", "").isalnum() else f'"{k}"'


def inline(d):
    return "{ " + ", ".join(f"{key(k)} = {inline(v) if isinstance(v, dict) else lit(v)}" for k, v in d.items()) + " }" if d else "{}"


def layout(name, table, form, root, sections):
    """Writes `table` under `name` in one of the forms, adding root lines and sections."""
    if form == "inline":
        root.append(f"{name} = {inline(table)}")
        return
    if form == "dotted":
        for k, v in table.items():
            if isinstance(v, dict) and v:
                root.extend(f"{name}.{key(k)}.{key(fk)} = {lit(fv)}" for fk, fv in v.items())
            else:
                root.append(f"{name}.{key(k)} = {inline(v) if isinstance(v, dict) else lit(v)}")
        return
    lines = [f"[{name}]"]
    subsections = []
    for k, v in table.items():
        if isinstance(v, dict) and form == "header-sub":
            subsections.append([f"[{name}.{key(k)}]", *(f"{key(fk)} = {lit(fv)}" for fk, fv in v.items())])
        else:
            lines.append(f"{key(k)} = {inline(v) if isinstance(v, dict) else lit(v)}   # {k}")
    sections.append(["# about " + name, *lines])
    sections.extend(subsections)


def model(ini, ten):
    """What the migrated document reads as, or None when nothing migrates."""
    if ini is not None and not isinstance(ini, dict):
        return None
    if not isinstance(ten, dict) or not ({"default", "families"} & set(ten)):
        return None
    moved = {k: ten[k] for k in ("default", "families") if k in ten}
    if isinstance(moved.get("default"), str):
        moved["default"] = LABELS.get(moved["default"], moved["default"])
    if isinstance(moved.get("families"), dict):
        moved["families"] = {k: LABELS.get(v, v) if isinstance(v, str) else v for k, v in moved["families"].items()}
    rest = {k: v for k, v in ten.items() if k not in moved}

    def merge(into, src):
        for k, v in src.items():
            if k not in into:
                into[k] = v
            elif isinstance(v, dict):
                if not isinstance(into[k], dict) or not merge(into[k], v):
                    return False
        return True

    out = {"tenacity": rest} if rest else {}
    if ini is None:
        out["initiative"] = moved
    else:
        merged = json_copy(ini)
        if not merge(merged, moved):
            return None
        out["initiative"] = merged
    return out


def json_copy(v):
    return {k: json_copy(x) for k, x in v.items()} if isinstance(v, dict) else v


TENACITY = st.fixed_dictionaries({}, optional={"default": WORDS, "families": FAMILIES, "max_rounds": st.integers(0, 9)})
INITIATIVE = st.one_of(st.none(), st.just("eager"), st.fixed_dictionaries(
    {}, optional={"default": WORDS, "families": st.one_of(FAMILIES, st.just("x")), "rounds": st.just({"patient": 5})}))
FORMS = st.sampled_from(["inline", "dotted", "header", "header-sub"])


@settings(max_examples=150, deadline=None)
@given(TENACITY, INITIATIVE, FORMS, FORMS, st.booleans(), st.randoms(use_true_random=False))
def test_generated_layouts_against_the_model(ten, ini, ten_form, ini_form, tui_first, rnd):
    root, sections = ["x = 1"], [["# about tui", "[tui]", "gutter = 3"]]
    if ini is not None:
        if isinstance(ini, dict):
            layout("initiative", ini, ini_form, root, sections)
        else:
            root.append(f"initiative = {lit(ini)}")
    layout("tenacity", ten, ten_form, root, sections)
    rnd.shuffle(sections)
    text = "\n".join(root) + "\n\n" + "\n\n".join("\n".join(s) for s in sections) + "\n"
    try:
        original = tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        return  # an empty dotted or header form the layout cannot express
    expected = model(original.get("initiative"), original.get("tenacity"))
    out = hooks.config_rewrite_tenacity(text)
    if expected is None:
        assert out is None, text
        return
    assert out is not None, text
    got = tomllib.loads(out[0])
    rest = {k: v for k, v in original.items() if k not in ("initiative", "tenacity")}
    assert got == {**rest, **expected}, (text, out[0])
    assert hooks.config_rewrite_tenacity(out[0]) is None  # nothing left to migrate
    assert "# about tui\n[tui]\n" in out[0]  # comments above a header stay with it
    # Every comment survives somewhere.
    for line in text.splitlines():
        if "#" in line:
            assert line[line.index("#"):] in out[0], (text, out[0])


# Large tables: the rewrite stays close to linear in the size of the file -------------------------

LARGE = """
import sys, time, tomllib
import _dorv_testhooks as hooks
n = int(sys.argv[1])
families = "".join(f'f{i} = "relaxed"   # {i}\\n' for i in range(n))
inline = ", ".join(f'g{i} = "insistent"' for i in range(n))
documents = {
    "whole": '[tenacity]\\ndefault = "relaxed"\\n[tenacity.families]\\n' + families,
    "existing": '[initiative]\\ndefault = "eager"\\n[initiative.families]\\nkeep = "eager"\\n\\n'
                '[tenacity]\\ndefault = "relaxed"\\n[tenacity.families]\\n' + families,
    "existing-inline": 'initiative = { families = { keep = "eager" } }\\ntenacity = { families = { ' + inline + ' } }\\n',
    "partial": '[tenacity]\\nmax_rounds = 2\\ndefault = "standard"\\n[tenacity.families]\\n' + families,
}
# Family tables on both sides: a merge into each of n existing tables.
documents["nested"] = ("initiative = { families = { " + ", ".join(f"a{i} = {{ x = 1 }}" for i in range(n)) + " } }\\n"
                       "tenacity = { families = { " + ", ".join(f"a{i} = {{ y = 2 }}" for i in range(n)) + " } }\\n")
for name, text in documents.items():
    started = time.monotonic()
    out = hooks.config_rewrite_tenacity(text)
    took = time.monotonic() - started
    assert out is not None, name
    got = tomllib.loads(out[0])
    if name == "nested":
        assert got == {"initiative": {"families": {f"a{i}": {"x": 1, "y": 2} for i in range(n)}}}
        print(name, round(took, 2), flush=True)
        continue
    fams = got["initiative"]["families"]
    assert len(fams) == n + (name.startswith("existing")), name
    assert set(fams.values()) - {"eager"} <= {"patient", "decisive"}, name
    assert hooks.config_rewrite_tenacity(out[0]) is None, name
    print(name, round(took, 2), flush=True)
"""


def test_rewrite_of_large_tables_is_not_quadratic(tmp_path):
    from config_env import run
    p = run(LARGE, tmp_path, {}, args=["20000"], timeout=60)
    assert p.returncode == 0, p.stderr.decode(errors="replace")[-3000:]
    for line in p.stdout.decode().splitlines():
        name, took = line.split()
        assert float(took) < 10, line


# Hostile neighbours of the configuration directory ------------------------------------------------

# Swaps two names for as long as the test runs (renameat2 with RENAME_EXCHANGE).
SWAPPER = """
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = (p.encode() for p in sys.argv[1:3])
print("swapping", flush=True)
while True:
    libc.renameat2(-100, a, -100, b, 2)
"""

RESOLVE_LOOP = """
import sys, time
from dorv_agent import _dorv_agent
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    try:
        _dorv_agent.core.Config.resolve()
    except _dorv_agent.core.DorvError:
        pass
"""


def resolve_while_swapping(tmp_path, home, swapped, link, seconds):
    """Three processes resolve the configuration of `home` for `seconds` while another swaps
    `swapped` with `link` over and over."""
    swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, str(swapped), str(link)], stdout=subprocess.PIPE,
                               text=True)
    try:
        assert swapper.stdout.readline() == "swapping\n"
        env = hooks_env(HOME=str(home), PYTHONPATH=os.pathsep.join(map(os.path.abspath, sys.path[1:])))
        loaders = [subprocess.Popen([sys.executable, "-c", RESOLVE_LOOP, str(seconds)], cwd=tmp_path, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for _ in range(3)]
        for loader in loaders:
            loader.communicate(timeout=60)
            assert loader.returncode == 0
    finally:
        swapper.kill()
        swapper.wait()
        swapper.stdout.close()


def test_swapping_the_file_for_a_link_never_rewrites_an_outside_file(tmp_path):
    home = tmp_path / "home"
    confdir = home / ".dorv"
    confdir.mkdir(parents=True)
    path = confdir / "config.toml"
    path.write_text(OLD)
    outside = tmp_path / "outside.toml"
    marker = OLD + "# marker: this file lies outside the configuration directory\n"
    outside.write_text(marker)
    (confdir / "alt").symlink_to(outside)
    resolve_while_swapping(tmp_path, home, path, confdir / "alt", 4)
    assert outside.read_text() == marker
    assert sorted(p.name for p in tmp_path.iterdir()) == ["home", "outside.toml"]


# Swaps two names whenever told to (renameat2 with RENAME_EXCHANGE): the first byte of the shared
# flag file is a generation, odd to swap and even to pause; the second byte echoes the generation
# last seen, once no exchange made under an older one is still under way. 255 ends it.
SWAPPER_ON_REQUEST = """
import ctypes, mmap, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = (p.encode() for p in sys.argv[1:3])
with open(sys.argv[3], "r+b") as f:
    flag = mmap.mmap(f.fileno(), 2)
while (generation := flag[0]) != 255:
    if generation & 1:
        libc.renameat2(-100, a, -100, b, 2)
    flag[1] = generation
"""

# Resolves `count` times with the judged file put back at `name` (0644, old labels) and another
# one at `other` (0666) before each, while a swapper exchanges the two names; after each resolve,
# with the swapper paused, looks at both names. Prints what it saw.
RESOLVES_WHILE_EXCHANGING = """
import json, mmap, os, stat, subprocess, sys, time
import _dorv_testhooks as hooks
name, other, flag_path, count, judged, swapped, swapper_code = sys.argv[1:]
migrated = hooks.config_rewrite_tenacity(judged)[0]
with open(flag_path, "r+b") as f:
    flag = mmap.mmap(f.fileno(), 2)
swapper = subprocess.Popen([sys.executable, "-c", swapper_code, name, other, flag_path])
generation = 0

def tell(word):
    global generation
    generation = generation % 250 + 1  # swap on odd, pause on even: the two alternate
    assert (generation & 1) == word
    flag[0] = generation
    end = time.monotonic() + 30
    while word == 0 and flag[1] != generation:
        assert time.monotonic() < end and swapper.poll() is None

def put(path, text, mode):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.chmod(path + ".new", mode)
    os.replace(path + ".new", path)

seen = {"resolves": 0, "migrated": 0, "overwritten": 0, "modes": [], "texts": [], "left": [], "kept": 0, "lost": 0}
try:
    for _ in range(int(count)):
        put(name, judged, 0o644)
        put(other, swapped, 0o666)
        tell(1)
        out = json.loads(hooks.config_resolve(None))
        tell(0)
        seen["resolves"] += 1
        out_migrated = any(n["level"] == 1 and n["text"].startswith("dorv: migrated config") for n in out["notices"])
        seen["migrated"] += out_migrated
        files = []
        for path in (name, other):
            with open(path) as f:
                files.append((f.read(), stat.S_IMODE(os.lstat(path).st_mode)))
        if (swapped, 0o666) not in files:
            seen["overwritten"] += 1
        for text, mode in files:
            if text != swapped and mode != 0o644:
                seen["modes"].append(oct(mode))
            if text not in (swapped, judged, migrated):
                seen["texts"].append(text)
        # A temporary is left only when the swapper put the judged file back under the name between
        # the replacement's exchange and its undo: it then holds the judged file, kept.
        texts = [text for text, _ in files]
        for n in [n for n in os.listdir(os.path.dirname(name)) if n.endswith(".tmp")]:
            path = os.path.join(os.path.dirname(name), n)
            with open(path) as f:
                text = f.read()
            if text == judged:
                seen["kept"] += 1
            else:
                seen["left"].append(n)
            texts.append(text)
            os.unlink(path)
        if judged not in texts and not out_migrated:
            seen["lost"] += 1
finally:
    flag[0] = 255
    swapper.wait()
print(json.dumps(seen))
"""


def base_layout(tmp_path):
    cfg = tmp_path / "cfg"
    cfg.mkdir()
    return cfg / "config.toml", tmp_path / "work"


def project_layout(tmp_path):
    dorv = tmp_path / "cfg" / "work" / ".dorv"
    dorv.mkdir(parents=True)
    return dorv / "config.toml", dorv.parent


# A same-user process exchanges the judged file with a world-writable one over and over while
# resolves run: the migration never writes over the file swapped in, never gives the migrated
# file a mode the judged file did not have, and never removes the judged file unless it migrated
# it (an undo that brings it back leaves it under the temporary name).
@pytest.mark.parametrize("layout", [base_layout, project_layout])
def test_a_racing_swapper_never_has_its_file_overwritten(tmp_path, layout):
    from config_env import child_env
    path, work = layout(tmp_path)
    work.mkdir(exist_ok=True)
    (tmp_path / "home").mkdir()
    flag = tmp_path / "flag"
    flag.write_bytes(bytes(2))
    judged = OLD + "# the judged file\n"
    swapped = 'default_tier_order = ["REVIEW"]\n# swapped in by another process\n'
    env = child_env({"HOME": str(tmp_path / "home"), "DORV_CONFIG_DIR": str(tmp_path / "cfg")})
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(hooks.__file__), *map(os.path.abspath, sys.path[1:])])
    p = subprocess.run([sys.executable, "-c", RESOLVES_WHILE_EXCHANGING, str(path), str(path.parent / "other"),
                        str(flag), "300", judged, swapped, SWAPPER_ON_REQUEST], cwd=work, env=env,
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr[-3000:]
    seen = json.loads(p.stdout.splitlines()[-1])
    assert seen["resolves"] == 300 and seen["migrated"] > 0, seen
    assert (seen["overwritten"], seen["modes"], seen["texts"], seen["left"], seen["lost"]) == (0, [], [], [], 0), seen


def test_a_link_inside_is_not_followed_out_by_the_rewrite(tmp_path):
    confdir = tmp_path / "conf"
    confdir.mkdir()
    outside = tmp_path / "outside.toml"
    outside.write_text(OLD)
    (confdir / "linked.toml").symlink_to(outside)
    text, error, notices = migrate(confdir / "linked.toml", True)
    assert (text, error) == (GOLDEN, None)
    assert notices == [(2, f"dorv: warning: config {confdir / 'linked.toml'} uses old psyche labels ({NOTES}); "
                           "loading translated original text in memory, the file is unchanged")]
    assert outside.read_text() == OLD and sorted(os.listdir(tmp_path)) == ["conf", "outside.toml"]


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def test_temporaries_of_dead_writers_are_reclaimed_under_the_lock(tmp_path):
    path = tmp_path / "config.toml"
    path.write_text("x = 1\n")
    dead = f".config.toml.{dead_pid()}-1700000000000000000-7.tmp"
    live = f".config.toml.{os.getpid()}-1700000000000000000-8.tmp"
    others = [".config.toml.tmp", f".config.toml.{dead_pid()}-1-x.tmp", f".other.toml.{dead_pid()}-1-2.tmp",
              f"config.toml.{dead_pid()}-1-2.tmp"]
    for name in [dead, live, *others]:
        (tmp_path / name).write_text("half written")
    assert migrate(path, True) == ("x = 1\n", None, [])
    assert sorted(os.listdir(tmp_path)) == sorted(["config.toml", live, *others])
    # Outside the configuration directory nothing is locked and nothing is reclaimed.
    (tmp_path / dead).write_text("half written")
    assert migrate(path, False) == ("x = 1\n", None, [])
    assert (tmp_path / dead).exists()


def test_killed_migrations_leave_no_temporaries_behind(tmp_path):
    path = tmp_path / "config.toml"
    rng = random.Random(30)
    body = migrate_forever(path)
    for _ in range(12):
        path.write_text(OLD)
        children = [run_child(body, hooks_env(), stdin=subprocess.PIPE) for _ in range(rng.randint(2, 6))]
        for child in children:
            assert child.stdout.readline() == "ready\n"
            child.stdin.write("\n")
            child.stdin.flush()
        time.sleep(rng.uniform(0.01, 0.05))
        for child in children:
            child.send_signal(signal.SIGKILL)
        for child in children:
            child.wait()
            child.stdout.close(), child.stderr.close(), child.stdin.close()
        assert path.read_text() in (OLD, GOLDEN)
    assert migrate(path, True)[1] is None
    assert sorted(n for n in os.listdir(tmp_path) if n.endswith(".tmp") and not n.startswith("config.toml.lock.")) == []


def test_swapping_the_folder_for_a_link_never_creates_a_file_outside(tmp_path):
    home = tmp_path / "home"
    confdir = home / ".dorv"
    confdir.mkdir(parents=True)
    (confdir / "config.toml").write_text(OLD)
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "marker").write_text("this folder lies outside the configuration directory\n")
    (home / "alt").symlink_to(outside)
    resolve_while_swapping(tmp_path, home, confdir, home / "alt", 3)
    assert os.listdir(outside) == ["marker"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["home", "outside"]


# The migration reaches the file and its neighbours only through the held directory, never through
# /proc/self/fd, so it rewrites the file where /proc is not mounted (a chroot, a sandbox).
NO_PROC_MIGRATE = """
import sys
import _dorv_testhooks as hooks
text, error, notices = hooks.config_migrate(sys.argv[1], True)
print(repr((text, error, notices)))
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a mount namespace")
def test_a_migration_rewrites_the_file_without_proc(tmp_path):
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespaces here")
    path = tmp_path / "config.toml"
    path.write_text(OLD)
    env = hooks_env(PYTHONPATH=os.pathsep.join(map(os.path.abspath, [os.path.dirname(hooks.__file__), *sys.path[1:]])))
    p = subprocess.run(["unshare", "-m", "sh", "-c", 'umount -l /proc && exec "$@"', "sh", sys.executable, "-c",
                        NO_PROC_MIGRATE, str(path)], env=env, capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr
    assert p.stdout == repr((GOLDEN, None, [(1, f"dorv: migrated config {path}: {NOTES}; loaded translated original text")])) + "\n"
    assert path.read_text() == GOLDEN
    assert sorted(os.listdir(tmp_path)) == ["config.toml"]
