"""Layered configuration resolution, measured against a Python peer in the same run.

`Config.resolve()` with a base file (named by DORV_CONFIG), a project file and 500 drop-in
files, 100 of each of the five kinds (backends, bundles, loadouts, crews, DGX nodes), against
a peer that reads the same files with `tomllib` and merges them into dicts the same way: the
project over the base key by key, then each drop-in folded in by file stem. Both run on a warm
page cache; the best of several rounds counts. Target: faster than the peer.

    PYTHONPATH=<build>/pkg python3 bench/config_resolve_bench.py
"""

import json
import os
import tempfile
import time
import tomllib

from dorv_agent import _dorv_agent

core = _dorv_agent.core
KINDS = ("backends", "bundles", "loadouts", "crews", "dgx")
PER_KIND = 100
ROUNDS = 20


def make_tree(root):
    home = os.path.join(root, "home")
    work = os.path.join(home, "work")
    cfg = os.path.join(home, ".dorv")
    proj = os.path.join(work, ".dorv")
    base = os.path.join(root, "base.toml")
    with open(base, "w") as f:
        f.write('default_tier_order = ["FAST", "REVIEW"]\n[tui]\ngutter = 2\n[network]\nowned_suffixes = ["corp.example"]\n')
        for i in range(20):
            f.write(f'[[backends]]\nname = "b{i}"\nendpoint = "http://127.0.0.1:{9000 + i}/v1"\nmodel = "m{i}"\n'
                    'tiers = ["FAST", "STANDARD"]\n')
        for i in range(20):
            f.write(f'[[mcp_servers]]\nname = "s{i}"\ncommand = "srv"\nargs = ["--port", "{i}"]\n')
    os.makedirs(proj)
    with open(os.path.join(proj, "config.toml"), "w") as f:
        f.write('default_tier_order = ["COMPLEX"]\n[merge]\narrays = "append"\n')
        for i in range(10):
            f.write(f'[[mcp_servers]]\nname = "p{i}"\ncommand = "psrv"\n')
    bodies = {
        "backends": lambda i: f'endpoint = "http://127.0.0.1:{10000 + i}/v1"\nmodel = "d{i}"\ntiers = ["COMPLEX"]\n',
        "bundles": lambda i: f'about = "bundle {i}"\napplies_to = ["a", "b"]\n[families]\nx = "y{i}"\n',
        "loadouts": lambda i: f'provider = "p"\nmodel = "m{i}"\nrole = "coder"\n[settings]\nnum_ctx = 8192\n',
        "crews": lambda i: f'planner = "plan{i}"\nnavigator = "nav"\nrole_timeout_secs = 30\n',
        "dgx": lambda i: f'ollama = "http://127.0.0.1:{11000 + i}"\nssh_host = "node{i}"\n',
    }
    for kind in KINDS:
        os.makedirs(os.path.join(cfg, kind))
        for i in range(PER_KIND):
            with open(os.path.join(cfg, kind, f"n{i:03}.toml"), "w") as f:
                f.write(bodies[kind](i))
    return home, work, base, cfg, proj


def merge(base, overlay, append):
    for k, v in overlay.items():
        if isinstance(v, dict) and isinstance(base.get(k), dict):
            merge(base[k], v, append)
        elif append and isinstance(v, list) and isinstance(base.get(k), list):
            base[k].extend(v)
        else:
            base[k] = v
    return base


OPERATOR = ("providers", "lifecycle", "shell", "backends", "default_backend", "discovery", "dgx", "scratch", "network",
            "crews", "loadouts", "tui")


def peer_resolve(base_path, proj, cfg):
    with open(base_path, "rb") as f:
        base = tomllib.load(f)
    with open(os.path.join(proj, "config.toml"), "rb") as f:
        project = tomllib.load(f)
    append = project.get("merge", {}).get("arrays") == "append"
    for key in OPERATOR:
        project.pop(key, None)
    config = merge(base, project, append)
    backends = {b["name"]: b for b in config.get("backends", [])}
    for kind in KINDS:
        folder = os.path.join(cfg, kind)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".toml") or name.startswith("."):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                record = tomllib.load(f)
            stem = name[:-5]
            if kind == "backends":
                record["name"] = stem
                backends[stem] = record
            elif kind == "dgx":
                record["name"] = stem
                config.setdefault("dgx", {}).setdefault("nodes", []).append(record)
            else:
                config.setdefault(kind, {})[stem] = record
    config["backends"] = list(backends.values())
    return config


def best(fn):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    with tempfile.TemporaryDirectory() as root:
        home, work, base, cfg, proj = make_tree(root)
        os.environ.update(HOME=home, DORV_CONFIG=base)
        os.environ.pop("DORV_CONFIG_DIR", None)
        os.chdir(work)
        c = core.Config.resolve()
        peer = peer_resolve(base, proj, cfg)
        assert len(c.backends) == len(peer["backends"]) == 120, (len(c.backends), len(peer["backends"]))
        assert [str(t) for t in c.default_tier_order] == peer["default_tier_order"] == ["FAST", "REVIEW", "COMPLEX"]
        ours = best(core.Config.resolve)
        theirs = best(lambda: peer_resolve(base, proj, cfg))
    print(json.dumps({"name": "config: resolve with base, project and 500 drop-ins", "unit": "ms",
                      "ours": round(ours * 1e3, 3), "higher_is_better": False,
                      "peer_name": "python tomllib + dict merge", "peer": round(theirs * 1e3, 3)}))


if __name__ == "__main__":
    main()
