"""Running configuration loads in a child interpreter with a chosen working directory and a clean
environment (PATH, PYTHONPATH, the test-hook directory and what the test gives), so that every
row sees exactly the files and variables it made."""
import json
import os
import subprocess
import sys
import textwrap

# Prints the three views of Config.resolve() the rows compare, or the error.
RESOLVE = """
import json
from dorv_agent import _dorv_agent
core = _dorv_agent.core
try:
    c = core.Config.resolve()
except core.DorvError as e:
    print(json.dumps({"error": e.args[0]}))
else:
    print(json.dumps({
        "backends": [[b.name, b.endpoint, b.model, [str(t) for t in b.tiers]] for b in c.backends],
        "providers": [p.name for p in c.providers],
        "tiers": [str(t) for t in c.default_tier_order]}))
"""

# The test hook's resolve in the child: the whole record, the override set given as JSON.
HOOK = """
import json, sys
import _dorv_testhooks as h
print(h.config_resolve(sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] else None))
"""


def child_env(env):
    out = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    # Relative entries would be read against the child's working directory: made absolute.
    for key in ("PYTHONPATH", "DORV_TESTHOOKS_DIR", "LD_LIBRARY_PATH"):
        if key in os.environ:
            out[key] = os.pathsep.join(os.path.abspath(p) if p else p for p in os.environ[key].split(os.pathsep))
    if out.get("DORV_TESTHOOKS_DIR"):
        out["PYTHONPATH"] = os.pathsep.join([out["DORV_TESTHOOKS_DIR"], out.get("PYTHONPATH", "")])
    out.update(env)
    return out


def run(code, cwd, env, args=(), prefix=(), timeout=60):
    """Runs `code` in a child interpreter; gives the completed process."""
    return subprocess.run([*prefix, sys.executable, "-c", textwrap.dedent(code), *args], cwd=cwd, env=child_env(env),
                          capture_output=True, timeout=timeout)


def resolve(cwd, env, prefix=()):
    p = run(RESOLVE, cwd, env, prefix=prefix)
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    out = json.loads(p.stdout.decode().splitlines()[-1])
    out["stderr"] = p.stderr.decode(errors="replace")
    return out


def hook_resolve(cwd, env, overrides=None):
    p = run(HOOK, cwd, env, args=[json.dumps(overrides) if overrides is not None else ""])
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    return json.loads(p.stdout.decode().splitlines()[-1])


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path
