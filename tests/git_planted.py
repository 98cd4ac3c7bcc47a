"""Programs planted in a git repository, for the tests that git runs nothing a repository names.

Filter drivers: each variant defines a driver command that appends to a marker file, reached
through one configuration route, and names the driver for every path in one attributes file; the
driver is also marked required, so a run that merely emptied its commands would fail.

Fetch routes: a partial clone whose changed file's blob is missing, and one of the ways its
configuration names what a fetch of that blob runs (see FETCH_ROUTES)."""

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


# ---------------------------------------------------------------- fetch routes of a partial clone
#
# A partial clone fetches a missing object from its promisor remote when a command needs it (a
# diff of a changed file whose blob was filtered out), and that fetch runs whatever the
# repository names for the remote. Each route plants one such program (or, for "http", only a
# remote on a loopback server that counts its requests); every address named is 127.0.0.1.

# route: (the protocol git names when it refuses the transport, what the route plants)
FETCH_ROUTES = {
    "uploadpack": "file",                  # remote.origin.uploadpack in the repository's config
    "include.path": "file",                # the same key in a working-tree file, through include.path
    "gitProxy": "git",                     # core.gitProxy for a git:// remote
    "credential.helper": "http",           # credential.helper for an http:// remote answering 401
    "remote-helper": "foo",                # git-remote-foo in the workspace, found through PATH "."
    "protocol.file.allow": "file",         # uploadpack, and protocol.file.allow=always in the config
    "protocol.allow": "file",              # uploadpack, and protocol.allow=always in the config
    "include-protocol.file.allow": "file", # both keys in the working-tree file
    "http": "http",                        # nothing configured: a remote on the loopback server
}


def marker_program(path, marker):
    """An executable at `path` that appends its name and arguments to `marker` and fails."""
    path.write_text(f'#!/bin/sh\necho "$0 $*" >> {marker}\nexit 1\n')
    path.chmod(0o755)
    return path


def partial_clone(source, at):
    """A repository at `source` (a.txt "one\\ntwo\\n", committed, serving filtered fetches) and at
    `at` a partial clone of it (promisor remote "origin", filter blob:none) whose index names a.txt
    while a.txt's blob is missing; a.txt is changed in the working tree, so its diff needs that
    blob. Returns the missing blob's id."""
    source.mkdir()
    git(source, "init", "-q")
    (source / "a.txt").write_text("one\ntwo\n")
    git(source, "add", ".")
    git(source, "commit", "-qm", "init")
    git(source, "config", "uploadpack.allowFilter", "true")
    git(source.parent, "-c", "protocol.file.allow=always", "clone", "-q", "--no-checkout", "--filter=blob:none",
        source.as_uri(), str(at))
    git(at, "read-tree", "HEAD")
    (at / "a.txt").write_text("changed\n")
    missing = git(at, "rev-list", "--objects", "--missing=print", "HEAD").decode().split()
    blobs = [m[1:] for m in missing if m.startswith("?")]
    assert len(blobs) == 1, missing
    return blobs[0]


def plant_fetch(repo, route, marker, port):
    """Plants `route` (a key of FETCH_ROUTES) in the partial clone at `repo`; `port` is the loopback
    server's."""
    program = marker_program(repo.parent / f"{repo.name}-fetch.sh", marker)
    uploadpack = f'[remote "origin"]\n\tuploadpack = {program}\n'
    if route == "uploadpack":
        git(repo, "config", "remote.origin.uploadpack", str(program))
    elif route in ("include.path", "include-protocol.file.allow"):
        text = uploadpack + ('[protocol "file"]\n\tallow = always\n' if route != "include.path" else "")
        (repo / "fetch.cfg").write_text(text)
        git(repo, "config", "include.path", "../fetch.cfg")
    elif route == "gitProxy":
        git(repo, "config", "remote.origin.url", "git://127.0.0.1/repo")
        git(repo, "config", "core.gitProxy", str(program))
    elif route == "credential.helper":
        git(repo, "config", "remote.origin.url", f"http://127.0.0.1:{port}/repo")
        git(repo, "config", "credential.helper", str(program))
    elif route == "remote-helper":
        git(repo, "config", "remote.origin.url", "foo::anything")
        marker_program(repo / "git-remote-foo", marker)
    elif route in ("protocol.file.allow", "protocol.allow"):
        git(repo, "config", "remote.origin.uploadpack", str(program))
        git(repo, "config", route, "always")
    elif route == "http":
        git(repo, "config", "remote.origin.url", f"http://127.0.0.1:{port}/repo")
    else:
        raise ValueError(route)
