"""Filter drivers planted in a git repository, for the tests that git runs nothing a repository
names. Each variant defines a driver command that appends to a marker file, reached through one
configuration route, and names the driver for every path in one attributes file; the driver is
also marked required, so a run that merely emptied its commands would fail."""

import itertools
import os
import subprocess

GIT_ENV = {"PATH": "/usr/bin:/bin", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1", "LC_ALL": "C"}

# How the configuration that defines the driver is reached from the repository's own config.
ROUTES = ["direct", "include.path", "includeIf", "config.worktree", "gitfile"]
COMMANDS = ["clean", "process", "smudge"]
ATTRIBUTES = [".gitattributes", "info/attributes"]
# Driver names a "-c" argument could not carry, on the plainest route.
ODD_NAMES = ["a=b", "", "x.y"]

VARIANTS = [(route, command, attributes, "f")
            for route, command, attributes in itertools.product(ROUTES, COMMANDS, ATTRIBUTES)]
VARIANTS += [("direct", "clean", ".gitattributes", name) for name in ODD_NAMES]


def variant_id(v):
    route, command, attributes, name = v
    return f"{route}-{command}-{attributes}-name={name!r}"


def git(repo, *args):
    return subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *args], cwd=repo,
                          env={**GIT_ENV, "HOME": str(repo)}, capture_output=True, check=True).stdout


def driver_section(name, command, marker):
    return (f'[filter "{name}"]\n'
            f'\t{command} = "echo ran >> {marker}; cat"\n'
            f"\trequired = true\n")


def plant(repo, variant, marker):
    """Plants `variant` in the repository at `repo` (whose `.git` is a directory). Every path the
    planted configuration names lies inside `repo`, so a copy of it carries the driver along.
    Returns the repository's git directory."""
    route, command, attributes, name = variant
    git_dir = repo / ".git"
    section = driver_section(name, command, marker)
    config = git_dir / "config"
    if route == "direct":
        with open(config, "a") as f:
            f.write(section)
    elif route == "include.path":
        (git_dir / "evil.cfg").write_text(section)
        with open(config, "a") as f:
            f.write("[include]\n\tpath = evil.cfg\n")
    elif route == "includeIf":
        (git_dir / "evil.cfg").write_text(section)
        with open(config, "a") as f:
            f.write('[includeIf "gitdir:/"]\n\tpath = evil.cfg\n')
    elif route == "config.worktree":
        git(repo, "config", "core.repositoryformatversion", "1")
        git(repo, "config", "extensions.worktreeConfig", "true")
        (git_dir / "config.worktree").write_text(section)
    elif route == "gitfile":
        with open(config, "a") as f:
            f.write(section)
        hidden = repo / ".hidden"
        hidden.mkdir()
        os.rename(git_dir, hidden / "repo.git")
        git_dir = hidden / "repo.git"
        (repo / ".git").write_text("gitdir: .hidden/repo.git\n")
    else:
        raise ValueError(route)
    line = f"* filter={name}\n"
    if attributes == ".gitattributes":
        (repo / ".gitattributes").write_text(line)
    else:
        (git_dir / "info").mkdir(exist_ok=True)
        (git_dir / "info" / "attributes").write_text(line)
    return git_dir
