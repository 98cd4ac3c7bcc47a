"""Restore of a retained run: the walk, the run contract, the run root, the writer lock."""
import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import fixtures_records as fx
from dorv_agent import _dorv_agent as m

Session = m.harness.Session


def build_run(directory, config=None, nonce=None, schema=2, resumes=0, content=None, root_kind="harness_event",
              root_seq=0):
    """A run written by the independent fixture writer alone; returns (writer, store)."""
    store = fx.Store(directory)
    config = config or fx.session_config()
    if content is None:
        content = {"configuration": config, "invocation_nonce": list(range(32)) if nonce is None else nonce}
    content_bytes = content if isinstance(content, bytes) else json.dumps(content).encode()
    root = store.put_record(fx.root_event(root_kind, store.put_material(content_bytes), root_seq))
    writer = fx.JournalWriter(store)
    writer.open_run(root, config, schema)
    for _ in range(resumes):
        writer.append(fx.journal_record("resume", starting=writer.head, authority=config["authority"]))
    writer.commit()
    return writer, store


def text(cid):
    return fx.cid_text(cid)


def test_restore_continues_the_run(tmp_path):
    s = Session('{"auxiliary":{"b":1}}', str(tmp_path))
    run, head, config = s.run_id(), s.head(), s.config()
    del s
    t = Session.restore(str(tmp_path), head, "local-session")
    assert t.run_id() == run and t.config() == config
    new_head = t.head()
    assert new_head != head
    node = fx.decode((tmp_path / (new_head + ".cbor")).read_bytes())
    assert node["parents"] == [fx.CID.decode(head)]
    assert node["payload"] == {"resume": {"starting": fx.CID.decode(head), "authority": "local-session"}}
    assert Path(t.checkpoint_path()).read_text() == new_head + "\n"
    del t
    # a chain of resume records restores again, and with an equal explicit configuration too
    u = Session.restore_with_config(str(tmp_path), new_head, config)
    assert u.run_id() == run


def test_restore_of_a_run_written_independently(tmp_path):
    writer, _ = build_run(tmp_path, resumes=3)
    s = Session.restore(str(tmp_path), text(writer.head), "local-session")
    assert s.run_id() == text(writer.run)
    assert json.loads(s.config()) == fx.session_config()


def flip_last_byte(path: Path):
    data = bytearray(path.read_bytes())
    data[-1] ^= 1
    path.write_bytes(bytes(data))


def refusal_cases():
    """(name, setup(tmp) -> (head, authority, config_json or None), expected text or callable)."""

    def flipped(position):
        def setup(tmp):
            writer, store = build_run(tmp, resumes=2)
            victim = writer.nodes[position]
            flip_last_byte(store.record_path(victim))
            computed = fx.dag_cid(store.record_path(victim).read_bytes())
            return text(writer.head), "local-session", None, (
                f"frame storage: content verification failed: expected {text(victim)}, computed {text(computed)}")
        return setup

    def missing(tmp):
        writer, store = build_run(tmp, resumes=1)
        store.record_path(writer.nodes[0]).unlink()
        return text(writer.head), "local-session", None, f"frame storage: node not found: {text(writer.nodes[0])}"

    def head_file(content, error):
        def setup(tmp):
            writer, store = build_run(tmp)
            (tmp / "heads" / text(writer.run)).write_bytes(content)
            return text(writer.head), "local-session", None, error
        return setup

    def stale_head(tmp):
        writer, store = build_run(tmp, resumes=1)
        store.write_head(writer.run, writer.head)
        return text(writer.nodes[0]), "local-session", None, (
            f"run writer conflict: run {text(writer.run)} expected head {text(writer.nodes[0])}, current head "
            f"{text(writer.head)}; resume the current locator or create a new run explicitly")

    def extra_key(tmp):
        writer, store = build_run(tmp)
        node = fx.merkle_node(fx.journal_record("resume", starting=writer.head, authority="local-session"),
                              [writer.head])
        node["extra"] = 1
        head = store.put_record(node)
        store.write_head(writer.run, head)
        return text(head), "local-session", None, (
            f"frame storage: typed read did not preserve the identity named by {text(head)}")

    def schema(n, error):
        def setup(tmp):
            writer, _ = build_run(tmp, schema=n)
            return text(writer.head), "local-session", None, error
        return setup

    def authority_case(tmp):
        writer, _ = build_run(tmp)
        return text(writer.head), "Local-session", None, (
            "frame access denied: unsupported schema, authority, or hermetic resume")

    def differing_config(tmp):
        writer, _ = build_run(tmp)
        config = fx.session_config(max_retries=3)
        return text(writer.head), None, json.dumps(config), (
            "frame access denied: resume settings differ from the recorded run contract")

    def nonce(values):
        def setup(tmp):
            writer, _ = build_run(tmp, nonce=values)
            return text(writer.head), "local-session", None, (
                "frame integrity: run root does not commit its configuration and occurrence")
        return setup

    def fifteenth_member(tmp):
        config = fx.session_config()
        writer, _ = build_run(tmp, content={"configuration": dict(config, extra=1), "invocation_nonce": [0] * 32})
        return text(writer.head), "local-session", None, (
            "frame integrity: run root does not commit its configuration and occurrence")

    def not_json(tmp):
        writer, _ = build_run(tmp, content=b"{nope")
        return text(writer.head), "local-session", None, lambda e: e.startswith("frame integrity: key must be a string") or (
            e.startswith("frame integrity: ") and " at line 1 column " in e)

    def too_long(tmp):
        writer, _ = build_run(tmp, config=fx.session_config(max_history_nodes=3), resumes=3)
        return text(writer.head), "local-session", None, "harness budget exhausted: restoration journal"

    def not_a_chain(tmp):
        writer, store = build_run(tmp, resumes=1)
        head = writer.append(fx.journal_record("resume", starting=writer.head, authority="local-session"),
                             parents=[writer.head, writer.run])
        writer.commit()
        return text(head), "local-session", None, "frame integrity: session journal is not a chain"

    return [
        ("flipped run node", flipped(0)),
        ("flipped middle node", flipped(1)),
        ("flipped head node", flipped(2)),
        ("missing node", missing),
        ("truncated head file", head_file(b"bafyr4", None)),
        ("non-utf8 head file", head_file(b"\xff\xfe", "frame integrity: invalid utf-8 sequence of 1 bytes from index 0")),
        ("over-long head file", head_file(b" " * 257, "frame storage: record bytes exceed limit 256")),
        ("stale head", stale_head),
        ("extra node key", extra_key),
        ("schema 1", schema(1, "frame access denied: pre-lifecycle schema 1 sessions cannot prove per-call "
                               "completion; inspect/replay the retained frame or start a new schema 2 run")),
        ("schema 3", schema(3, "frame access denied: unsupported schema, authority, or hermetic resume")),
        ("authority case", authority_case),
        ("differing config", differing_config),
        ("nonce of 31", nonce([0] * 31)),
        ("nonce holding 256", nonce([0] * 31 + [256])),
        ("nonce holding -1", nonce([0] * 31 + [-1])),
        ("nonce holding 1.0", nonce([0] * 31 + [1.0])),
        ("configuration with a 15th member", fifteenth_member),
        ("root content not json", not_json),
        ("chain longer than its budget", too_long),
        ("two parents", not_a_chain),
    ]


@pytest.mark.parametrize("name, setup", refusal_cases(), ids=[c[0] for c in refusal_cases()])
def test_restore_refusals(tmp_path, name, setup):
    head, authority, config_json, expected = setup(tmp_path)
    with pytest.raises(ValueError) as e:
        if config_json is None:
            Session.restore(str(tmp_path), head, authority)
        else:
            Session.restore_with_config(str(tmp_path), head, config_json)
    message = str(e.value)
    if expected is None:
        assert message.startswith("frame integrity: ")
    elif callable(expected):
        assert expected(message), message
    else:
        assert message == expected
    # no failed restore leaves the run locked
    locks = tmp_path / "locks"
    for lock in locks.iterdir() if locks.exists() else []:
        assert subprocess.run(["flock", "-n", str(lock), "true"]).returncode == 0


def test_head_argument_must_be_a_record_identifier(tmp_path):
    with pytest.raises(ValueError, match="^invalid CID: "):
        Session.restore(str(tmp_path / "x"), "x", "local-session")
    assert not (tmp_path / "x").exists()
    raw = text(fx.raw_cid(b"m"))
    with pytest.raises(ValueError, match="^CID is not the content-addressable profile: "):
        Session.restore(str(tmp_path), raw, "local-session")
    absent = text(fx.some_cid("absent"))
    with pytest.raises(ValueError, match=f"^frame storage: node not found: {absent}$"):
        Session.restore(str(tmp_path / "new"), absent, "local-session")
    assert (tmp_path / "new").is_dir()


RESTORER = """
import sys
sys.path[:0] = {path!r}
from dorv_agent import _dorv_agent as m
try:
    s = m.harness.Session.restore({d!r}, {head!r}, "local-session")
    print("won", flush=True)
    sys.stdin.read()
except ValueError as e:
    print("lost", e, flush=True)
"""


def restorer(d, head):
    code = RESTORER.format(path=sys.path, d=str(d), head=head)
    return subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def test_writer_exclusivity(tmp_path):
    s = Session("{}", str(tmp_path))
    head = s.head()
    with pytest.raises(ValueError, match=r"^run writer conflict: run \S+: already has a writer; release its "
                                         r"session before resuming$"):
        Session.restore(str(tmp_path), head, "local-session")
    del s
    # a restorer that is killed with SIGKILL leaves the run free for the next one
    p = restorer(tmp_path, head)
    assert p.stdout.readline().startswith("won")
    p.send_signal(signal.SIGKILL)
    p.wait()
    head = next((tmp_path / "heads").iterdir()).read_text().strip()
    # racing processes: exactly one wins
    racers = [restorer(tmp_path, head) for _ in range(4)]
    lines = [r.stdout.readline() for r in racers]
    for r in racers:
        r.stdin.close()
        r.wait()
    assert sum(line.startswith("won") for line in lines) == 1, lines
    for line in lines:
        if line.startswith("lost"):
            assert "run writer conflict" in line


def test_crash_safety_end_to_end(tmp_path):
    """A writer killed at random moments: its head file names the last acknowledged append or the
    one in flight after it, and restoring from it continues exactly that chain."""
    hooks = pytest.importorskip("_dorv_testhooks")
    store = tmp_path / "store"
    store.mkdir()
    script = (
        "import sys; sys.path.insert(0, %r); import _dorv_testhooks as h; print(\"go\", flush=True); "
        "h.journal_churn(%r, 10**9, 10**9, True)" % (os.path.dirname(hooks.__file__), str(store))
    )
    rng = random.Random(11)
    restored = 0
    for _ in range(100):
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
        child.stdout.readline()  # "go"
        first = child.stdout.readline().decode()  # the first acknowledged append
        time.sleep(rng.uniform(0.0, 0.1))
        child.send_signal(signal.SIGKILL)
        child.wait()
        acknowledged = {}
        for line in (first + child.stdout.read().decode()).splitlines():
            run, head = line.split()
            acknowledged[run] = head
        for head_file in (store / "heads").iterdir() if (store / "heads").exists() else []:
            if head_file.name.startswith(".tmp"):
                continue
            durable = head_file.read_text().strip()
            last = acknowledged.get(head_file.name)
            if last is not None and durable != last:
                # the append in flight committed its head before it was acknowledged
                node = fx.decode((store / (durable + ".cbor")).read_bytes())
                assert [fx.cid_text(p) for p in node["parents"]] == [last]
            s = Session.restore(str(store), durable, "local-session")
            restored += 1
            assert s.run_id() == head_file.name
            resume = fx.decode((store / (s.head() + ".cbor")).read_bytes())
            assert fx.cid_text(resume["payload"]["resume"]["starting"]) == durable
            del s
            head_file.unlink()  # each run is checked once, right after the kill that left it
    assert restored >= 100  # every kill came after at least one acknowledged append


def test_random_mutations_never_restore_altered_bytes(tmp_path):
    rng = random.Random(3)
    for round_ in range(60):
        d = tmp_path / f"r{round_}"
        writer, store = build_run(d, resumes=2)
        files = sorted(p for p in d.iterdir() if p.is_file())
        victim = rng.choice(files)
        data = bytearray(victim.read_bytes())
        before = bytes(data)
        if data and rng.random() < 0.7:
            i = rng.randrange(len(data))
            data[i] = rng.randrange(256)
        else:
            del data[rng.randrange(len(data) + 1):]
        victim.write_bytes(bytes(data))
        try:
            s = Session.restore(str(d), text(writer.head), "local-session")
        except ValueError as e:
            assert str(e).split(": ")[0] in {"frame storage", "frame integrity", "frame access denied",
                                              "harness budget exhausted", "run writer conflict"}
            continue
        assert bytes(data) == before, f"restored over altered {victim.name}"
        del s
