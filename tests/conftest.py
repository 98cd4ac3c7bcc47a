import os
import sys

# Test-only native hooks live in the build tree, never in the installed package.
_hooks = os.environ.get("DORV_TESTHOOKS_DIR")
if _hooks and _hooks not in sys.path:
    sys.path.insert(0, _hooks)
