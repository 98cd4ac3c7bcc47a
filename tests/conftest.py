import os
import signal
import sys

# A runner started in the background (a CI job, `cmd &`) inherits SIGINT ignored; the interrupt
# tests need Python's own handler, in this process and in the interpreters it starts.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

# Test-only native hooks live in the build tree, never in the installed package.
_hooks = os.environ.get("DORV_TESTHOOKS_DIR")
if _hooks and _hooks not in sys.path:
    sys.path.insert(0, _hooks)

# Generated-input tests check behaviour, not speed: a slow or busy machine must not fail them.
from hypothesis import HealthCheck, settings

settings.register_profile(
    "dorv", deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow]
)
settings.load_profile("dorv")
