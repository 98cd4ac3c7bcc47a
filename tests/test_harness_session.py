"""The harness Session: creation, configuration, the store on disk, the writer lock."""
import inspect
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

DEFAULT = (
    '{"authority":"local-session","authority_context":null,"max_catalog_entries":64,'
    '"max_fetched_bytes":4194304,"max_dereferences":32,"max_navigation_calls":8,"max_retries":2,'
    '"max_elapsed_ms":30000,"max_history_nodes":100000,"max_record_bytes":67108864,'
    '"max_slice_bytes":16384,"auxiliary":null,"hermetic":false,"admitted_inputs":[]}'
)


def test_class_surface():
    assert m.harness.__all__ == ["Session"]
    assert Session.__module__ == "builtins"
    assert str(inspect.signature(Session)) == "(config_json='{}', directory=None)"
    assert not Session.__doc__
    with pytest.raises(TypeError):
        type("S", (Session,), {})
    s = Session()
    with pytest.raises(TypeError):
        __import__("weakref").ref(s)
    assert Session.head.__doc__ == "The durable head to retain for a subsequent restore."
    assert str(inspect.signature(Session.restore)) == "(directory, head, authority)"
    assert Session.restore.__doc__ == "Restore only after the recorded run and its authority have been verified."
    assert str(inspect.signature(Session.restore_with_config)) == "(directory, head, config_json)"
    assert Session.restore_with_config.__doc__ is None
    assert Session.account_navigation_elapsed.__text_signature__ == "($self, milliseconds)"
    assert Session.run_id.__doc__ is None
    # the class's items keep the fixed order of the method table
    table = ["restore", "restore_with_config", "run_id", "checkpoint_path", "config", "head", "ensure_writer",
             "start_turn", "account_navigation_elapsed", "record_request", "record_rendered_request", "record_reply",
             "record_verdict", "record_failure", "record_intervention", "re_read", "project", "record_messages",
             "restored_messages", "retain_tool_output", "begin_tool_batch", "start_tool_call", "record_tool_return",
             "record_tool_delivery", "record_tool_sources", "resolve_tool_call", "interrupt_tool_batch", "tool_call",
             "record_outcome", "record_host_message", "record_host_envelope", "record_model_message", "last_message",
             "catalog", "project_selection", "record_navigation_request", "record_navigation_reply",
             "record_navigation_failure", "record_adjudication_request", "record_adjudication_reply",
             "record_adjudication_failure", "replay", "pending_replies"]
    assert len(table) == 43
    names = [n for n in vars(Session) if not n.startswith("__")]
    assert names == table


def test_in_memory_session():
    s = Session()
    assert s.head() == s.run_id()
    assert s.checkpoint_path() is None
    assert s.config() == DEFAULT
    assert s.pending_replies() == []
    assert s.last_message() is None
    assert s.ensure_writer() is None
    assert Session().run_id() != s.run_id()


def test_directory_session(tmp_path):
    a = Session("{}", str(tmp_path))
    b = Session("{}", str(tmp_path))
    assert a.run_id() != b.run_id()
    path = Path(a.checkpoint_path())
    assert path == tmp_path.resolve() / "heads" / a.run_id()
    assert path.read_bytes() == (a.head() + "\n").encode()
    assert a.head() == a.run_id()


def test_store_files_are_named_by_independent_identifiers(tmp_path):
    config = {"authority": "local-session", "auxiliary": {"z": 1, "a": [1.5, None]}, "admitted_inputs": ["b", "a", "a"]}
    s = Session(json.dumps(config), str(tmp_path))
    records, materials = {}, {}
    for f in tmp_path.iterdir():
        if f.is_file():
            data = f.read_bytes()
            if f.name.endswith(".cbor"):
                assert f.name == fx.cid_text(fx.dag_cid(data)) + ".cbor"
                records[f.name[:-5]] = fx.decode(data)
            else:
                assert f.name == fx.cid_text(fx.raw_cid(data))
                materials[f.name] = data
            assert (f.stat().st_mode & 0o777) == 0o600 & ~current_umask()
    run = records[s.run_id()]
    assert run["parents"] == []
    body = run["payload"]["run"]
    assert body["schema"] == 2
    assert body["config"]["admitted_inputs"] == ["a", "b"]
    assert body["config"]["auxiliary"] == {"a": [1.5, None], "z": 1}
    root = records[fx.cid_text(body["root"])]
    assert root["kind"] == "harness_event" and root["seq"] == 0
    content = materials[fx.cid_text(root["content"])]
    parsed = json.loads(content)
    assert list(parsed) == ["configuration", "invocation_nonce"]
    assert list(parsed["configuration"]) == sorted(parsed["configuration"])
    assert parsed["configuration"]["admitted_inputs"] == ["a", "b"]
    nonce = parsed["invocation_nonce"]
    assert len(nonce) == 32 and all(isinstance(x, int) and 0 <= x <= 255 for x in nonce)
    # compact JSON, keys sorted at every depth
    assert content == json.dumps(parsed, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    assert json.loads(s.config())["admitted_inputs"] == ["a", "b"]
    assert s.config().index('"auxiliary":{"a":[1.5,null],"z":1}') > 0


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@pytest.mark.parametrize(
    "text, error",
    [
        ('{"max_record_bytes":0}', "harness budget exhausted: record bytes limit must be positive"),
        ('{"authority":""}', "frame access denied: authority and all hard budgets must be nonempty"),
        ('{"max_slice_bytes":0}', "frame access denied: authority and all hard budgets must be nonempty"),
        ('{"hermetic":true}', "frame access denied: hermetic sessions require an explicit admitted-input contract"),
        ('{"authority_context":{"a":1}}', "frame access denied: authority context differs from its content identity"),
        ('{"authority":"a","authority":"b"}', "duplicate field `authority` at line 1 column 28"),
        ('{"Authority":1}', "unknown field `Authority`, expected one of `authority`, `authority_context`, "
         "`max_catalog_entries`, `max_fetched_bytes`, `max_dereferences`, `max_navigation_calls`, `max_retries`, "
         "`max_elapsed_ms`, `max_history_nodes`, `max_record_bytes`, `max_slice_bytes`, `auxiliary`, `hermetic`, "
         "`admitted_inputs` at line 1 column 12"),
        ('{"admitted_inputs":null}', "invalid type: null, expected a sequence at line 1 column 23"),
        ('{"max_elapsed_ms":-1}', "invalid value: integer `-1`, expected u64 at line 1 column 20"),
        ("{} x", "trailing characters at line 1 column 4"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ("null", "invalid type: null, expected struct SessionConfig at line 1 column 4"),
    ],
)
def test_configuration_errors(text, error):
    with pytest.raises(ValueError) as e:
        Session(text)
    assert str(e.value) == error


def test_configuration_forms(tmp_path):
    assert Session("[]").config() == DEFAULT
    assert Session(" \n{} \t").config() == DEFAULT
    assert json.loads(Session('["a"]').config())["authority"] == "a"
    assert json.loads(Session('{"max_retries":0}').config())["max_retries"] == 0
    assert json.loads(Session('{"hermetic":true,"admitted_inputs":["x"]}').config())["hermetic"] is True
    context = {"k": [1, 2]}
    authority = fx.cid_text(fx.dag_cid(fx.encode(context)))
    s = Session(json.dumps({"authority": authority, "authority_context": context}))
    assert json.loads(s.config())["authority_context"] == context
    with pytest.raises(TypeError, match="argument 'config_json': 'None' is not an instance of 'str'"):
        Session(None)
    # a refused configuration leaves the created directory behind and writes nothing in it
    d = tmp_path / "new" / "store"
    with pytest.raises(ValueError):
        Session('{"hermetic":true}', str(d))
    assert d.is_dir() and list(d.iterdir()) == []
    # a zero record limit is refused before the directory is created
    d2 = tmp_path / "never"
    with pytest.raises(ValueError, match="record bytes limit must be positive"):
        Session('{"max_record_bytes":0}', str(d2))
    assert not d2.exists()
    with pytest.raises(ValueError, match=r"^harness budget exhausted: record bytes exceed limit 100$"):
        Session('{"max_record_bytes":100}', str(tmp_path / "small"))


def flock_free(path):
    return subprocess.run(["flock", "-n", str(path), "true"]).returncode == 0


def test_writer_lock(tmp_path):
    s = Session("{}", str(tmp_path))
    lock = tmp_path / "locks" / s.run_id()
    assert not flock_free(lock)
    child = subprocess.Popen(["sleep", "30"])  # started while the lock is held
    try:
        del s
        assert flock_free(lock)  # the child did not inherit the lock's descriptor
    finally:
        child.kill()
        child.wait()


def test_forked_child_is_not_the_writer(tmp_path):
    s = Session("{}", str(tmp_path))
    lock = tmp_path / "locks" / s.run_id()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            s.ensure_writer()
            os.write(w, b"no error")
        except ValueError as e:
            os.write(w, str(e).encode())
        del s
        os._exit(0)
    os.close(w)
    os.waitpid(pid, 0)
    message = os.read(r, 1000).decode()
    assert message == "run writer conflict: session belongs to another process or store; open a fresh session"
    assert not flock_free(lock)
    assert s.ensure_writer() is None


def test_moved_head_aborts(tmp_path):
    s = Session("{}", str(tmp_path))
    other = Session("{}", str(tmp_path))
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    with pytest.raises(ValueError) as e:
        s.ensure_writer()
    assert str(e.value) == (
        f"run writer conflict: run {s.run_id()} expected head {s.run_id()}, current head {other.run_id()}; "
        "resume the current locator or create a new run explicitly"
    )
    Path(s.checkpoint_path()).write_text(s.run_id() + "\n")
    with pytest.raises(ValueError, match="^frame storage: session aborted after a failed journal append; "
                                         "restore a verified checkpoint$"):
        s.ensure_writer()
    assert s.head() == s.run_id() and s.config() == DEFAULT


def test_head_that_is_a_directory(tmp_path):
    s = Session("{}", str(tmp_path))
    path = Path(s.checkpoint_path())
    path.unlink()
    path.mkdir()
    with pytest.raises(ValueError, match="^frame storage: record is not a regular file$"):
        s.ensure_writer()


def test_accessors_refuse_overlapping_use():
    s = Session()

    class Ms:
        def __index__(self):
            return s.account_navigation_elapsed(1) or 5

    with pytest.raises(RuntimeError, match="Already borrowed"):
        s.account_navigation_elapsed(Ms())
    big = 2**64 - 1
    s.account_navigation_elapsed(big)
    s.account_navigation_elapsed(big)
    with pytest.raises(OverflowError):
        s.account_navigation_elapsed(-1)
    with pytest.raises(TypeError):
        s.account_navigation_elapsed(1.5)
    s.start_turn()


def verify_chain(store: Path, head_text: str):
    """Walks from a head to its run node with the independent reader; returns the chain length."""
    length = 0
    current = head_text
    while True:
        data = (store / (current + ".cbor")).read_bytes()
        assert fx.cid_text(fx.dag_cid(data)) == current
        node = fx.decode(data)
        length += 1
        if "run" in node["payload"]:
            assert node["parents"] == []
            return length
        (parent,) = node["parents"]
        current = fx.cid_text(parent)


def test_crash_safety(tmp_path):
    hooks = pytest.importorskip("_dorv_testhooks")
    store = tmp_path / "store"
    store.mkdir()
    script = (
        "import sys; sys.path.insert(0, %r); import _dorv_testhooks as h; print(\"go\", flush=True); h.journal_churn(%r, 10**9, 25, True)"
        % (os.path.dirname(hooks.__file__), str(store))
    )
    rng = random.Random(7)
    for _ in range(100):
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
        child.stdout.readline()  # "go"
        child.stdout.readline()  # the first acknowledged append
        time.sleep(rng.uniform(0.0, 0.05))
        child.send_signal(signal.SIGKILL)
        child.wait()
    heads = list((store / "heads").iterdir()) if (store / "heads").exists() else []
    finals = [h for h in heads if not h.name.startswith(".tmp")]
    assert finals, "no run got as far as its first head"
    total = 0
    for h in finals:
        text = h.read_text()
        assert text.endswith("\n") and len(text) == 60
        total += verify_chain(store, text.strip())
    assert total > len(finals)  # appends happened, not only creations


from hypothesis import given, settings, strategies as st

json_values = st.recursive(
    st.none() | st.booleans() | st.integers(min_value=-(2**70), max_value=2**70) | st.floats(allow_nan=False)
    | st.text(max_size=8),
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=6), inner, max_size=4),
    max_leaves=12,
)
config_keys = st.sampled_from(["authority", "authority_context", "max_retries", "max_record_bytes", "auxiliary",
                               "hermetic", "admitted_inputs", "max_history_nodes", "other"])


@settings(max_examples=300, deadline=None, database=None)
@given(st.one_of(st.text(max_size=40), json_values.map(json.dumps),
                 st.dictionaries(config_keys, json_values, max_size=5).map(json.dumps)))
def test_any_configuration_text_gives_a_session_or_a_fixed_error(text):
    try:
        s = Session(text)
    except ValueError as e:
        message = str(e)
        assert message and message == message.strip()
        return
    parsed = json.loads(s.config())
    assert Session(s.config()).config() == s.config()
    assert list(parsed) == json.loads(DEFAULT_KEYS)


DEFAULT_KEYS = json.dumps(list(json.loads(DEFAULT)))
