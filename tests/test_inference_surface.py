"""The `inference` submodule's names, classes and records, without a server."""
import asyncio
import inspect
import os
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings, strategies as st

from dorv_agent import _dorv_agent

inference = _dorv_agent.inference
Message, ChatRequest, ChatReply, ModelInfo = (inference.Message, inference.ChatRequest, inference.ChatReply,
                                              inference.ModelInfo)
LocalOllamaBackend, LocalVllmBackend, BackendRegistry = (inference.LocalOllamaBackend, inference.LocalVllmBackend,
                                                         inference.BackendRegistry)


def test_names_in_order_and_no_sys_modules_entry():
    assert inference.__all__ == ["Message", "ChatRequest", "ChatReply", "ModelInfo", "LocalOllamaBackend",
                                 "LocalVllmBackend", "BackendRegistry", "duration_millis", "DorvError"]
    assert "inference" in _dorv_agent.__all__
    assert "dorv_agent._dorv_agent.inference" not in sys.modules
    assert inference.DorvError.__qualname__ == "PyDorvError" and inference.DorvError.__module__ == "_dorv_agent"
    assert issubclass(inference.DorvError, Exception)
    core = getattr(_dorv_agent, "core", None)
    if core is not None:
        assert inference.DorvError is core.DorvError


def test_signatures_and_docstrings():
    assert str(inspect.signature(LocalVllmBackend)) == "(endpoint, model, api_key=None)"
    assert str(inspect.signature(LocalOllamaBackend)) == "(endpoint, model)"
    assert str(inspect.signature(inference.duration_millis)) == "(ms)"
    assert LocalVllmBackend.__doc__ == "vLLM (OpenAI-compatible) HTTP backend."
    assert LocalOllamaBackend.complete.__doc__ == ("Issue one chat completion. Returns an awaitable yielding a\n"
                                                   "`ChatReply`. Retries 5xx/connection errors transparently.")
    assert LocalOllamaBackend.discover.__text_signature__ == "($cls, model)"
    assert BackendRegistry.__doc__ == "Registry of inference backends; pick by tier."
    assert Message.__doc__ == "One chat message (role + content)."
    assert ModelInfo.__doc__ == "One row from `LocalVllmBackend.list_models`."
    assert not hasattr(LocalOllamaBackend, "list_models") and not hasattr(LocalVllmBackend, "discover")
    for cls in (LocalOllamaBackend, LocalVllmBackend, BackendRegistry, Message, ChatRequest, ChatReply, ModelInfo):
        assert cls.__module__ == "dorv_agent._dorv_agent.inference"


@pytest.mark.parametrize("cls", [LocalOllamaBackend, LocalVllmBackend, BackendRegistry, Message, ChatRequest])
def test_no_subclassing_no_new_attributes(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    obj = {LocalOllamaBackend: lambda: LocalOllamaBackend("", ""), LocalVllmBackend: lambda: LocalVllmBackend("", ""),
           BackendRegistry: BackendRegistry, Message: lambda: Message("r", "c"), ChatRequest: ChatRequest}[cls]()
    with pytest.raises(AttributeError):
        obj.extra = 1


def test_records():
    assert repr(Message.user("it's\né")) == "Message(role='user', content='it\\'s\\n\\u{e9}')"
    assert Message("tool", "x").role == "tool"
    r = ChatRequest()
    assert r.messages == [] and r.max_tokens is None
    assert r.system("s").user("u").assistant("a") is r
    msgs = r.messages
    assert [(m.role, m.content) for m in msgs] == [("system", "s"), ("user", "u"), ("assistant", "a")]
    msgs.clear()
    assert len(r.messages) == 3
    assert r.with_max_tokens(256).max_tokens == 256 and r.with_max_tokens(0).max_tokens == 0
    with pytest.raises(OverflowError):
        r.with_max_tokens(2**32)
    with pytest.raises(OverflowError):
        r.with_max_tokens(-1)
    with pytest.raises(TypeError, match="argument 'n'"):
        r.with_max_tokens("5")
    reply = ChatReply("a\tb", "m")
    assert (reply.content, reply.model_id) == ("a\tb", "m")
    assert repr(reply) == "ChatReply(model_id='m', content='a\\tb')"
    assert reply.audit_string("b") == "backend=b model_id=m"
    with pytest.raises(TypeError):
        ModelInfo()
    with pytest.raises(TypeError):
        Message("user")
    with pytest.raises(TypeError, match="argument 'content'"):
        Message("user", 5)
    with pytest.raises(TypeError):
        ChatRequest.user(Message("a", "b"), "x")


@settings(max_examples=50)
@given(st.text(alphabet=st.characters(blacklist_categories=("Cs",))))
def test_repr_escaping(text):
    expected = "".join({"\t": "\\t", "\r": "\\r", "\n": "\\n", "'": "\\'", '"': '\\"', "\\": "\\\\"}.get(c)
                       or (c if " " <= c <= "~" else "\\u{%x}" % ord(c)) for c in text)
    assert repr(Message("user", text)) == f"Message(role='user', content='{expected}')"


def test_backends_without_a_server():
    v = LocalVllmBackend("http://127.0.0.1:9///", "m", api_key="secret")
    assert (v.endpoint(), v.model_id(), v.name()) == ("http://127.0.0.1:9///", "m", "vllm-local")
    assert "secret" not in repr(v)
    o = LocalOllamaBackend("", "")
    assert (o.endpoint(), o.model_id(), o.name()) == ("", "", "ollama-local")
    assert LocalOllamaBackend.default_endpoints() == [
        "http://ollama.dorv.svc.cluster.local:11434", "http://dorv-inference.local:11434",
        "http://dorv-inference.local:11434", "http://dorv-inference.local:11434", "http://127.0.0.1:11434"]
    assert LocalOllamaBackend.default_endpoints() is not LocalOllamaBackend.default_endpoints()
    with pytest.raises(TypeError, match="argument 'tier'"):
        o.supports_tier("FAST")
    with pytest.raises(TypeError, match="argument 'api_key'"):
        LocalVllmBackend("e", "m", 5)
    with pytest.raises(TypeError, match="argument 'model'"):
        LocalOllamaBackend("e", None)
    assert inference.duration_millis(0) == 0 and inference.duration_millis(2**64 - 1) == 2**64 - 1
    with pytest.raises(OverflowError):
        inference.duration_millis(-1)
    with pytest.raises(TypeError):
        len(BackendRegistry())


def test_no_running_loop_is_refused_at_the_call():
    with pytest.raises(RuntimeError, match="no running event loop"):
        LocalOllamaBackend("http://127.0.0.1:9", "m").complete(ChatRequest().user("x"))
    with pytest.raises(RuntimeError, match="no running event loop"):
        BackendRegistry().len()


async def test_registry():
    reg = BackendRegistry()
    assert await reg.len() == 0 and await reg.names() == []
    v, o = LocalVllmBackend("http://a", "m"), LocalOllamaBackend("http://b", "m")
    await reg.register_vllm(v)
    await reg.register_vllm(v)
    await reg.register_ollama(o)
    with pytest.raises(TypeError, match="argument 'backend'"):
        reg.register_ollama(v)
    assert await reg.names() == ["vllm-local", "vllm-local", "ollama-local"]
    assert await reg.len() == 3
    # Operations started together apply in the order they take the mutex; all of them apply.
    await asyncio.gather(*[reg.register_ollama(o) for _ in range(50)])
    assert await reg.len() == 53


def test_import_and_construction_start_no_thread():
    code = textwrap.dedent("""
        import os
        tasks = lambda: len(os.listdir("/proc/self/task"))
        before = tasks()
        from dorv_agent import _dorv_agent
        inf = _dorv_agent.inference
        b = inf.LocalOllamaBackend("http://127.0.0.1:9", "m"); v = inf.LocalVllmBackend("http://x", "m", "k")
        r = inf.BackendRegistry(); req = inf.ChatRequest().user("x")
        assert tasks() == before, (before, tasks())
        print("ok")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ.copy())
    assert out.stdout.strip() == "ok", out.stderr
