"""The cargo evaluators with fake `cargo` programs first on PATH: what they are asked, with which
target directory, and every gate before them."""

import os

import pytest

from eval_support import fake_cargo_installer

h = pytest.importorskip("_dorv_testhooks")

DASH = "\u2014"


def cargo(name, language, ws):
    return h.eval_cargo(name, language, str(ws))


@pytest.fixture
def fake_cargo(tmp_path, monkeypatch):
    monkeypatch.setenv("CARGO_TARGET_DIR", "/elsewhere")
    return fake_cargo_installer(tmp_path, monkeypatch)


@pytest.fixture
def crate(tmp_path):
    ws = tmp_path / "ws"
    (ws / "src").mkdir(parents=True)
    (ws / "Cargo.toml").write_text("[package]\nname = \"x\"\n")
    (ws / "src" / "lib.rs").write_text("pub fn f() {}\n")
    return ws


def test_check_and_test_invocations(fake_cargo, crate):
    log = fake_cargo()
    assert cargo("rust_compiles", "Rust", crate) == ("rust_compiles", True, False, 1.0, "cargo check succeeded")
    assert log.read_text() == f"check --quiet --manifest-path {crate}/Cargo.toml\nCARGO_TARGET_DIR={crate}/target\n"
    (crate / "tests").mkdir()
    (crate / "tests" / "it.rs").write_text("// #[test] in a comment counts\n")
    log.unlink()
    assert cargo("tests_pass", "RUST", crate) == ("tests_pass", True, False, 1.0, "cargo test succeeded")
    assert log.read_text() == f"test --quiet --manifest-path {crate}/Cargo.toml\nCARGO_TARGET_DIR={crate}/target\n"
    fake_cargo(status=101, stderr="  error[E0308]: mismatched types\n  ")
    assert cargo("rust_compiles", "rust", crate) == (
        "rust_compiles", False, False, 0.0, "cargo check failed: error[E0308]: mismatched types")


def test_gates(fake_cargo, crate, tmp_path, monkeypatch):
    log = fake_cargo()
    for name in ("rust_compiles", "tests_pass"):
        for language in ("python", "", " rust", "rust-lang"):
            assert cargo(name, language, crate) == (name, True, True, 1.0, f"non-Rust case {DASH} skipped")
        bare = tmp_path / "bare"
        bare.mkdir(exist_ok=True)
        assert cargo(name, "rust", bare) == (name, False, False, 0.0, f"no Cargo.toml at {bare}/Cargo.toml")
    # no #[test] anywhere that counts: a .txt, a .RS, a hidden .rs, a pipe named .rs
    (crate / "src" / "x.txt").write_text("#[test]")
    (crate / "src" / "x.RS").write_text("#[test]")
    (crate / "src" / ".rs").write_text("#[test]")
    os.mkfifo(crate / "src" / "pipe.rs")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "t.rs").write_text("#[test]")
    os.symlink(outside / "t.rs", crate / "src" / "link.rs")
    os.symlink(outside, crate / "src" / "linked_dir")
    assert cargo("tests_pass", "rust", crate) == ("tests_pass", True, True, 1.0, f"no #[test] found {DASH} skipped")
    assert not log.exists()
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    assert cargo("rust_compiles", "rust", crate)[4] == "invoke cargo: No such file or directory (os error 2)"


def test_src_link_is_scanned(fake_cargo, crate, tmp_path):
    fake_cargo()
    real = crate / "real_src"
    real.mkdir()
    (real / "t.rs").write_text("#[test] fn t() {}")
    os.rename(crate / "src", crate / "old_src")
    os.symlink("real_src", crate / "src")
    assert cargo("tests_pass", "rust", crate)[4] == "cargo test succeeded"
