"""What the interpreter-exit tests' scripts share."""


def slow_teardown(seconds):
    """Script lines that make finalization tear a module down slowly, so that a daemon thread asks
    for the interpreter lock back while finalization runs."""
    return f"""import sys, time, types
class SlowTeardown:
    def __del__(self):
        time.sleep({seconds})
sys.modules["slow_teardown"] = types.ModuleType("slow_teardown")
sys.modules["slow_teardown"].keep = SlowTeardown()
"""
