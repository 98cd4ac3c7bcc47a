#!/usr/bin/env python3
"""Checks the layering of the component libraries.

A component is a directory whose CMakeLists.txt declares `dorv_component(<target> DEPS ...)`
(or, for the BLAKE3 wrapper, `add_library(<target> ...)`). Every file under a component
(sources, headers, tests and fuzz entry points) may include another component's files only if
that component's target is listed directly in the includer's DEPS; every component listed in
DEPS must be included by some file of the component; and the graph of DEPS has no cycle.
Directories that are not components (the module shell, test hooks, benchmarks) link every
library and are not checked.

Prints one line per fault and exits 1 if there is any.
"""

from __future__ import annotations

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_SUFFIXES = {".cpp", ".hpp", ".c", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
COMPONENT_CALL = re.compile(r"\bdorv_component\s*\(([^)]*)\)", re.DOTALL)
ADD_LIBRARY = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)\s+STATIC")
COMPONENTS_LIST = re.compile(r"set\s*\(\s*DORV_COMPONENTS\s+([^)]*)\)", re.DOTALL)


def strip_comments(cmake: str) -> str:
    return "\n".join(line.split("#", 1)[0] for line in cmake.splitlines())


def components() -> dict[str, tuple[str, list[str]]]:
    """Directory (relative, with '/') -> (target, DEPS targets), in the top-level list's order."""
    top = strip_comments((ROOT / "CMakeLists.txt").read_text())
    listed = COMPONENTS_LIST.search(top)
    if not listed:
        sys.exit("check_layers: DORV_COMPONENTS not found in CMakeLists.txt")
    found: dict[str, tuple[str, list[str]]] = {}
    for directory in listed.group(1).split():
        cmake_file = ROOT / directory / "CMakeLists.txt"
        if not cmake_file.exists():
            continue
        text = strip_comments(cmake_file.read_text())
        call = COMPONENT_CALL.search(text)
        if call:
            words = call.group(1).split()
            target, deps, section = words[0], [], None
            for word in words[1:]:
                if word in ("DEPS", "SOURCES"):
                    section = word
                elif section == "DEPS":
                    deps.append(word)
            found[directory] = (target, deps)
        elif library := ADD_LIBRARY.search(text):
            found[directory] = (library.group(1), [])
    return found


def owner(path: str, dirs: list[str]) -> str | None:
    """The component directory that `path` (relative to the root) lies in, the longest match."""
    best = None
    for d in dirs:
        if path == d or path.startswith(d + "/"):
            if best is None or len(d) > len(best):
                best = d
    return best


def check() -> list[str]:
    comps = components()
    dirs = list(comps)
    by_target = {target: d for d, (target, _) in comps.items()}
    faults: list[str] = []

    included: dict[str, set[str]] = {d: set() for d in dirs}
    for d in dirs:
        target, deps = comps[d]
        allowed = {by_target[t] for t in deps if t in by_target}
        for file in sorted((ROOT / d).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            rel = file.relative_to(ROOT).as_posix()
            if owner(rel, dirs) != d:
                continue
            text = file.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                other = owner(match.group(1), dirs)
                if other is None or other == d:
                    continue
                included[d].add(other)
                if other not in allowed:
                    line = text.count("\n", 0, match.start(1)) + 1
                    faults.append(
                        f"{rel}:{line}: includes \"{match.group(1)}\" of {comps[other][0]} ({other}), "
                        f"which {target} does not list in its DEPS"
                    )
        for t in deps:
            if t in by_target and by_target[t] not in included[d]:
                faults.append(f"{d}/CMakeLists.txt: {target} lists {t} in its DEPS but includes nothing of it")

    graph = {d: [by_target[t] for t in comps[d][1] if t in by_target] for d in dirs}
    state: dict[str, int] = {}
    stack: list[str] = []

    def visit(d: str) -> None:
        state[d] = 1
        stack.append(d)
        for nxt in graph[d]:
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                faults.append("cycle: " + " -> ".join(comps[c][0] for c in cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[d] = 2

    for d in dirs:
        if d not in state:
            visit(d)
    return faults


def main() -> int:
    faults = check()
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
