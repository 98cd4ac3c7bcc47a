"""Hostile files in every layer and drop-in folder: random and mutated bytes, deep nesting, names
and contents that are not UTF-8, a directory, a FIFO or a link to /dev/zero named like a
configuration file, garbage lock files. Every load gives a Config or one DorvError, in bounded
time and memory, and a failed load leaves the files as they were (but for the lock files of the
label migration)."""
import pytest

from config_env import run

CHILD = r'''
import hashlib, json, os, random, resource, shutil, stat, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from dorv_agent import _dorv_agent
core = _dorv_agent.core
root, seed, cases = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
VALID = [
    b'default_tier_order = ["FAST"]\n[[backends]]\nname = "a"\nendpoint = "http://127.0.0.1:1/"\n',
    b'[merge]\narrays = "append"\n[[mcp_servers]]\nname = "m"\ncommand = "x"\nenv = { A = { env = "B" } }\n',
    b'record = "probe_v1"\nendpoint = "http://127.0.0.1:1/"\nserving = "instance"\nmodel = "m"\n',
    b'planner = "p"\nbudgets = { max_attempts = 3 }\n',
    b'name = "n"\nollama = "http://127.0.0.1:2/"\n',
    b'[tui]\ngutter = 3\n[network]\nowned_suffixes = ["Corp.example"]\n[scratch]\ndir = "/tmp/x"\n',
    b'[[providers]]\nname = "p"\ncommand = "c"\ntiers = ["REVIEW"]\n[dgx]\nactive_endpoint = "vllm"\n',
]
def mutate(data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        op = rng.randrange(4)
        pos = rng.randrange(len(data) + 1)
        if op == 0 and data:
            data[min(pos, len(data) - 1)] = rng.randrange(256)
        elif op == 1:
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
        elif op == 2 and data:
            del data[pos:pos + rng.randint(1, 6)]
        else:
            data[pos:pos] = rng.choice([b"[", b"]", b"{", b"}", b'"', b"=", b"\n", b"[[", b".", b"\xff", b"\\u"])
    return bytes(data)
def content():
    kind = rng.randrange(6)
    if kind == 0:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 200)))
    if kind == 1:
        depth = rng.choice([50, 127, 128, 129, 1000, 100000])
        return rng.choice([b"a = " + b"[" * depth + b"]" * depth, b"a = " + b"{b=" * depth + b"1" + b"}" * depth,
                           b"[" + b"a." * depth + b"b]\n", b"a = " + b"[" * depth])
    if kind == 2:
        return rng.choice(VALID) + b'\nx = "\xc3\x28"\n'
    return mutate(rng.choice(VALID))
def place(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        return
    kind = rng.randrange(10)
    if kind == 0:
        os.makedirs(path, exist_ok=True)
    elif kind == 1:
        os.mkfifo(path)
    elif kind == 2:
        os.symlink("/dev/zero", path)
    else:
        with open(path, "wb") as f:
            f.write(content())
def snapshot(top):
    out = {}
    for d, dirs, files in os.walk(top):
        for name in files + dirs:
            if ".lock" in name:
                continue  # the configuration lock's own files are the migration's to write
            p = os.path.join(d, name)
            st = os.lstat(p)
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    out[p] = hashlib.sha256(f.read()).hexdigest()
            else:
                out[p] = stat.S_IFMT(st.st_mode)
    return out
outcomes = {"config": 0, "error": 0}
for case in range(cases):
    case_dir = os.path.join(root, str(case))
    home = os.path.join(case_dir, "home")
    work = os.path.join(home, "w")
    os.makedirs(work)
    layers = [os.path.join(case_dir, "base.toml"), os.path.join(home, ".dorv", "config.toml"),
              os.path.join(work, ".dorv", "config.toml"), os.path.join(work, "dorv.toml")]
    for p in layers:
        if rng.random() < 0.7:
            place(p)
    for base in (os.path.join(home, ".dorv"), os.path.join(work, ".dorv")):
        for kind in ("backends", "bundles", "loadouts", "crews", "dgx"):
            for _ in range(rng.randint(0, 3)):
                name = rng.choice([b"x", b"a.b", b"\xff\xfe", b" ", b"Z", b"gpu"]) + rng.choice([b".toml", b".toml", b".TOML"])
                place(os.fsdecode(os.path.join(os.fsencode(base), kind.encode(), name)))
        if case < 2:  # a garbage lock makes a migrating load wait for its holder: a few cases only
            os.makedirs(base, exist_ok=True)
            with open(os.path.join(base, "config.toml.lock"), "wb") as f:
                f.write(bytes(rng.randrange(256) for _ in range(rng.randint(0, 40))))
    os.environ.clear()
    os.environ["HOME"] = home
    if rng.random() < 0.5:
        os.environ["DORV_CONFIG"] = layers[0]
    os.chdir(work)
    before = snapshot(case_dir)
    for call in (core.Config.resolve, lambda: core.Config.load(layers[rng.randrange(len(layers))])):
        try:
            call()
            outcomes["config"] += 1
        except core.DorvError as e:
            assert len(e.args) == 1 and isinstance(e.args[0], str)
            outcomes["error"] += 1
            after = snapshot(case_dir)
            assert after == before, (case, sorted(set(after.items()) ^ set(before.items())))
    os.chdir(root)
    shutil.rmtree(case_dir)
print(json.dumps(outcomes))
'''


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_hostile_files_in_every_layer(tmp_path, seed):
    p = run(CHILD, tmp_path, {}, args=[str(tmp_path), str(seed), "60"], timeout=240)
    assert p.returncode == 0, p.stderr.decode(errors="replace")[-4000:]
    import json
    outcomes = json.loads(p.stdout.decode().splitlines()[-1])
    assert outcomes["config"] > 0 and outcomes["error"] > 0
