"""BLAKE3 digests against b3sum and the PyPI blake3 package."""

import shutil
import subprocess

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

hooks = pytest.importorskip("_dorv_testhooks")
blake3 = pytest.importorskip("blake3")


def pattern(length):
    return bytes(i % 251 for i in range(length))


@pytest.mark.skipif(shutil.which("b3sum") is None, reason="b3sum is not installed")
@pytest.mark.parametrize("length", [0, 1, 1023, 1024, 1025, 2048, 2049, 1 << 20])
def test_digest_equals_b3sum(tmp_path, length):
    data = pattern(length)
    path = tmp_path / "input"
    path.write_bytes(data)
    out = subprocess.run(["b3sum", "--no-names", str(path)], check=True, capture_output=True, text=True)
    assert hooks.blake3(data).hex() == out.stdout.strip()


@settings(max_examples=200, deadline=None, database=None)
@given(st.binary(max_size=20000))
def test_digest_equals_blake3_package(data):
    assert hooks.blake3(data) == blake3.blake3(data).digest()
