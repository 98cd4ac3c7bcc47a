"""The journal under failing calls and power losses, checked with the independent fixture writer's
tools: every head file left behind names a journal that verifies without our code, and restores."""
import shutil
import tempfile
from pathlib import Path

import fixtures_records as fx
import pytest
from dorv_agent import _dorv_agent as m

Session = m.harness.Session
hooks = pytest.importorskip("_dorv_testhooks")


@pytest.fixture
def scratch():
    """A scratch directory in memory where there is one: these tests make thousands of files, and
    the restores flush them."""
    base = "/dev/shm" if Path("/dev/shm").is_dir() else None
    path = Path(tempfile.mkdtemp(prefix="dorv-faults-", dir=base))
    yield path
    shutil.rmtree(path, ignore_errors=True)


def test_every_failing_call_leaves_a_verifiable_head(scratch):
    outcomes = hooks.journal_fault_runs(str(scratch))
    assert {o["operation"] for o in outcomes} == {"create", "append", "restore"}
    assert {"open", "write", "fsync", "rename", "link", "mkdir", "unlink"} <= {o["call"] for o in outcomes}
    for o in outcomes:
        where = f'{o["operation"]} {o["call"]} #{o["position"]}'
        if o["error"] is not None:
            assert o["error"].startswith("frame storage: ") and o["error"].count("frame storage") == 1, where
        if o["operation"] == "append" and o["error"] is not None:
            assert o["aborted"], where
        if o["head"] is None:
            assert o["operation"] == "create" and o["error"] is not None, where
            continue
        chain = fx.verify_journal(o["store"], o["head"])
        assert fx.cid_text(chain[-1]) == o["run"], where
        if o["operation"] != "create":
            # the previous head, or the node appended on top of it
            assert o["previous_head"] in [fx.cid_text(c) for c in chain[:2]], where
        restored = Session.restore(o["store"], o["head"], "local-session")
        assert restored.run_id() == o["run"], where
        del restored


def test_power_loss_before_every_call(scratch):
    heads, states, cuts = hooks.journal_power_states(str(scratch), 12)
    assert len(heads) == 13
    chains = {}  # per durable state: its head file's text and the journal it names
    for index, state in enumerate(states):
        head_files = sorted((Path(state) / "heads").glob("b*")) if (Path(state) / "heads").is_dir() else []
        assert len(head_files) <= 1
        if head_files:
            durable = head_files[0].read_text().strip()
            chains[index] = (durable, fx.verify_journal(state, durable))
    for call, state, returned in cuts:
        if returned == 0:
            assert state not in chains, call
            continue
        durable, chain = chains[state]
        assert durable == heads[returned - 1], call
        assert len(chain) == returned and fx.cid_text(chain[-1]) == heads[0], call
