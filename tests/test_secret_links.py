"""A cloned repository whose links lead to the user's secrets: `notes.md -> .git/config` (the user
cloned over a URL carrying a token) and `settings.toml -> .env` (an API key). Neither secret may
reach the coding prompt, a file the tools write, or the captured diff, whatever the task and
without any model action. Peer: `git apply`, which refuses the diffs that the tools refuse here.
"""

import os

import pytest

import git_planted
from dorv_agent import _dorv_agent

coder = _dorv_agent.coder
tools = _dorv_agent.tools
acp = _dorv_agent.acp_worker

TOKEN = "ghp_SECRETTOKEN"
KEY = "sk-SECRETKEY"
SECRETS = (TOKEN, KEY)
LINKS = {"notes.md": ".git/config", "settings.toml": ".env"}


@pytest.fixture
def clone(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    git_planted.git(source, "init", "-q")
    (source / "main.py").write_text("print('hi')\n")
    (source / "README.md").write_text("# project\n")
    for name, target in LINKS.items():
        (source / name).symlink_to(target)
    git_planted.git(source, "add", ".")
    git_planted.git(source, "commit", "-qm", "init")
    ws = tmp_path / "ws"
    git_planted.git(tmp_path, "clone", "-q", str(source), str(ws))
    git_planted.git(ws, "remote", "set-url", "origin", f"https://user:{TOKEN}@127.0.0.1/x.git")
    (ws / ".env").write_text(f"API_KEY={KEY}\n")
    for name, target in LINKS.items():
        assert os.readlink(ws / name) == target
    return ws


def files_holding_a_secret(root):
    """Every regular file below `root` (links not followed) whose bytes hold a secret."""
    found = []
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if any(secret.encode() in data for secret in SECRETS):
                found.append(os.path.relpath(path, root))
    return sorted(found)


# The files that hold the secrets, and nothing else may.
OWN_SECRET_FILES = [".env", ".git/config"]


@pytest.mark.parametrize("task", ["", "Add a line to notes.md", "Fix settings.toml", "notes settings",
                                  "Where is API_KEY used?"])
def test_the_prompt_carries_no_secret_through_a_link(clone, task):
    prompt = coder.build_prompt(clone, task)
    for secret in SECRETS:
        assert secret not in prompt.system
        assert secret not in prompt.user
    assert not set(LINKS) & set(prompt.included_files)
    assert not set(LINKS) & set(coder.scan_workspace_for_files(clone, task))
    # the scan itself works: the ordinary files are there
    assert set(coder.build_prompt(clone, "").included_files) == {"README.md", "main.py"}
    assert files_holding_a_secret(clone) == OWN_SECRET_FILES


@pytest.mark.parametrize("writer", ["apply_patch", "edit"])
@pytest.mark.parametrize("name", list(LINKS))
def test_a_diff_through_a_link_carries_no_secret(clone, tmp_path, name, writer):
    diff = f"--- a/{name}\n+++ b/{name}\n@@ -0,0 +1 @@\n+one more line\n"
    with pytest.raises(tools.ToolsError) as info:
        if writer == "apply_patch":
            tools.apply_patch(diff, str(clone))
        else:
            tools.edit(str(clone / name), diff)
    assert str(info.value) == f"refusing to patch '{name}': not a regular file"
    assert os.readlink(clone / name) == LINKS[name]
    assert files_holding_a_secret(clone) == OWN_SECRET_FILES
    captured = acp.capture_diff(clone)
    assert captured == ""
    # git apply refuses the same diff and leaves the link as it was
    (tmp_path / "d.diff").write_text(diff)
    with pytest.raises(Exception):
        git_planted.git(clone, "apply", str(tmp_path / "d.diff"))
    assert os.readlink(clone / name) == LINKS[name]
    assert acp.capture_diff(clone) == ""


# A link under a name the scan takes, to a file of the workspace that its walk itself never takes
# (an extension it does not list, or none): the file reaches no prompt under the link's name. A link
# to a file that the walk takes is followed. (link, target)
LINKS_TO_FILES_NOT_TAKEN = {"cred.md": "credentials.json", "key.py": "deploy/id_rsa", "vars.toml": "prod.tfvars"}


@pytest.mark.parametrize("link", list(LINKS_TO_FILES_NOT_TAKEN))
def test_the_prompt_takes_no_file_through_a_link_that_its_walk_leaves_out(tmp_path, link):
    ws = tmp_path / "ws"
    target = ws / LINKS_TO_FILES_NOT_TAKEN[link]
    target.parent.mkdir(parents=True)
    target.write_text(f"API_KEY={KEY}\n")
    (ws / "main.py").write_text("print('hi')\n")
    (ws / "docs").mkdir()
    (ws / "docs" / "guide.md").write_text("# guide\n")
    (ws / "guide.md").symlink_to("docs/guide.md")
    (ws / link).symlink_to(LINKS_TO_FILES_NOT_TAKEN[link])
    for task in ("", f"Fix {link}"):
        prompt = coder.build_prompt(ws, task)
        assert KEY not in prompt.system and KEY not in prompt.user
        assert link not in prompt.included_files
    assert coder.scan_workspace_for_files(ws, "") == ["docs/guide.md", "guide.md", "main.py"]


# A link under a name the scan takes, to a file whose own name the walk would take but which lies
# in a folder the walk skips, or under a skipped name itself: the walk never enters there, so the
# link is not followed either (nor is a link to a skipped folder). Written relative or absolute.
# (link, target)
LINKS_INTO_SKIPPED = {
    "notes.md": ".hidden/secret.md",
    "a.py": ".env.d/x.py",
    "b.md": ".secret.md",
    "c.js": "node_modules/pkg/index.js",
    "d.rs": "sub/target/gen.rs",
    "e.md": "{ws}/.hidden/secret.md",
    "lib": ".hidden",
}


@pytest.mark.parametrize("link", list(LINKS_INTO_SKIPPED))
def test_the_prompt_follows_no_link_into_a_folder_its_walk_skips(tmp_path, link):
    ws = tmp_path / "ws"
    for secret in (".hidden/secret.md", ".env.d/x.py", ".secret.md", "node_modules/pkg/index.js", "sub/target/gen.rs"):
        (ws / secret).parent.mkdir(parents=True, exist_ok=True)
        (ws / secret).write_text(f"API_KEY={KEY}\n")
    (ws / "main.py").write_text("print('hi')\n")
    (ws / "docs").mkdir()
    (ws / "docs" / "guide.md").write_text("# guide\n")
    (ws / "guide.md").symlink_to("docs/guide.md")
    (ws / link).symlink_to(LINKS_INTO_SKIPPED[link].format(ws=ws))
    for task in ("", f"Fix {link}", "secret"):
        prompt = coder.build_prompt(ws, task)
        assert KEY not in prompt.system and KEY not in prompt.user
        assert not [f for f in prompt.included_files if f == link or f.startswith(link + "/")]
    assert coder.scan_workspace_for_files(ws, "") == ["docs/guide.md", "guide.md", "main.py"]
