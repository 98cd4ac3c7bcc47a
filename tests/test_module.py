import os
import subprocess
import sys
import textwrap

import pytest

ORDER = ["frame", "harness", "core", "data", "tools", "inference", "coder", "eval", "acp_worker", "mcp"]


def test_module_surface():
    import dorv_agent._dorv_agent as m

    assert m.__doc__ == ""
    installed = list(getattr(m, "__all__", []))
    # the installed submodules appear in the fixed order, each once
    assert installed == [name for name in ORDER if name in installed]
    # the module has nothing of its own: its public names are exactly the installed submodules
    assert sorted(n for n in vars(m) if not n.startswith("__")) == sorted(installed)
    for name in installed:
        sub = getattr(m, name)
        assert type(sub).__name__ == "module"
        assert sub.__name__ == name
        assert name not in sys.modules
        assert f"dorv_agent._dorv_agent.{name}" not in sys.modules


SHIM = os.path.join(os.path.dirname(__file__), "support", "trace_shim.c")


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    out = tmp_path_factory.mktemp("shim") / "trace_shim.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(out), SHIM, "-ldl"], check=True)
    return out


def test_import_starts_no_thread_and_touches_no_file_or_environment(shim, tmp_path):
    log = tmp_path / "trace.log"
    script = textwrap.dedent(
        """
        import ctypes, os, importlib.util, sys
        spec = importlib.util.find_spec("dorv_agent")  # locate before tracing
        here = ctypes.CDLL(None)
        before = len(os.listdir("/proc/self/task"))
        here.dorv_trace(1)
        import dorv_agent._dorv_agent
        here.dorv_trace(0)
        after = len(os.listdir("/proc/self/task"))
        print(before, after)
        """
    )
    env = dict(os.environ, LD_PRELOAD=str(shim), DORV_TRACE_LOG=str(log))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    before, after = out.stdout.split()
    assert before == after
    lines = log.read_text().splitlines() if log.exists() else []
    # Python's own import machinery opens the package's source and cache files; the extension
    # itself must open nothing and read no environment variable.
    own = [
        line
        for line in lines
        if not (line.startswith("open ") and (line.endswith((".py", ".pyc")) or "__pycache__" in line or line.endswith(".so")))
    ]
    assert own == []
