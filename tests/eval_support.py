"""A fake `cargo` first on PATH for the cargo evaluator tests: it logs its arguments and the
target directory it was given, writes the chosen text to stderr and exits with the chosen status."""


def fake_cargo_installer(tmp_path, monkeypatch):
    """Puts tmp_path/bin first on PATH and gives `install(status=0, stderr="")`, which (re)writes
    the program and returns its log: each call appends its arguments, then a line
    `CARGO_TARGET_DIR=<value>`."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "log"

    def install(status=0, stderr=""):
        (bin_dir / "cargo").write_text(
            f"#!/bin/sh\necho \"$@\" >> {log}\necho \"CARGO_TARGET_DIR=$CARGO_TARGET_DIR\" >> {log}\n"
            f"printf '%s' '{stderr}' >&2\nexit {status}\n")
        (bin_dir / "cargo").chmod(0o755)
        return log

    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    return install
