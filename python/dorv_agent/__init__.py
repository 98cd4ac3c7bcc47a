"""Native core of a coding agent; everything lives in the `_dorv_agent` extension."""
from . import _dorv_agent

__all__ = ["_dorv_agent"]
