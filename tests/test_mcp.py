"""The `mcp` submodule: the handler registry and the default tool definitions."""

import gc
import json
import sys
import weakref

import pytest

from dorv_agent import _dorv_agent

mcp = _dorv_agent.mcp
McpServer = mcp.McpServer


def test_names_and_order():
    assert mcp.__all__ == ["McpServer", "default_tool_definitions"]
    assert mcp.__name__ == "mcp"
    assert _dorv_agent.__all__[-1] == "mcp"


def test_class_surface():
    assert McpServer.__name__ == "McpServer"
    assert McpServer.__module__ == "dorv_agent._dorv_agent.mcp"
    assert McpServer.__text_signature__ == "()"
    first, second = McpServer.__doc__.split("\n\n")
    assert first == (
        "Python-friendly handler registry: maps JSON-RPC method names to\n"
        "sync Python callables. Each callable receives the `params` value\n"
        "as a JSON string and must return a JSON-serializable Python value\n"
        "(we round-trip via `json.dumps` to keep the bridge minimal)."
    )
    assert "stdin" in second and "shims" in second
    assert McpServer.register.__text_signature__ == "($self, method, callback)"
    assert McpServer.register.__doc__ == (
        "Register a Python callable for `method`. The callable receives\n"
        "`(params: str)` (JSON-encoded) and must return a value that\n"
        "`json.dumps` accepts."
    )
    assert McpServer.handle.__text_signature__ == "($self, method, params_json)"
    assert McpServer.handle.__doc__ == (
        "Lookup-and-call: synchronously dispatch one request through a\n"
        "registered Python callback and return its JSON-encoded result.\n"
        "Returns `None` if no handler is registered."
    )
    assert McpServer.registered_methods.__text_signature__ == "($self)"
    assert McpServer.registered_methods.__doc__ == "Names of registered methods."
    assert mcp.default_tool_definitions.__text_signature__ == "()"
    assert "code_read" in mcp.default_tool_definitions.__doc__


def test_constructor_takes_no_arguments():
    with pytest.raises(TypeError):
        McpServer(1)
    with pytest.raises(TypeError):
        McpServer(x=1)
    assert repr(McpServer()) == "McpServer(methods=0)"


def test_unregistered_method_gives_none_without_importing_json(monkeypatch):
    server = McpServer()
    monkeypatch.delitem(sys.modules, "json")
    assert server.handle("tools/list", "{}") is None
    assert "json" not in sys.modules


def test_handler_result_is_json_dumps_text():
    server = McpServer()
    seen = []

    def handler(params):
        seen.append(params)
        return {"ok": True, "n": [1, 2.5, None], "s": "caf\u00e9"}

    server.register("ping", handler)
    text = server.handle("ping", "not json {")
    assert text == json.dumps({"ok": True, "n": [1, 2.5, None], "s": "caf\u00e9"})
    assert server.handle("ping", "{}") == '{"ok": true, "n": [1, 2.5, null], "s": "caf\\u00e9"}'
    assert seen == ["not json {", "{}"]
    assert type(seen[0]) is str


def test_params_subclass_arrives_as_plain_str():
    class S(str):
        pass

    server = McpServer()
    got = []
    server.register("m", lambda p: got.append(p) or 1)
    assert server.handle("m", S("[1]")) == "1"
    assert type(got[0]) is str and got[0] == "[1]"


def test_replacing_a_handler():
    server = McpServer()
    server.register("m", lambda p: 1)
    server.register("m", lambda p: 2)
    server.register("M", lambda p: 3)
    assert sorted(server.registered_methods()) == ["M", "m"]
    assert server.handle("m", "") == "2"
    assert server.handle("M", "") == "3"
    assert repr(server) == "McpServer(methods=2)"


def test_handler_errors_pass_through():
    server = McpServer()
    server.register("not callable", 42)
    server.register("raises", lambda p: 1 / 0)
    server.register("unserialisable", lambda p: object())
    with pytest.raises(TypeError):
        server.handle("not callable", "{}")
    with pytest.raises(ZeroDivisionError):
        server.handle("raises", "{}")
    with pytest.raises(TypeError) as info:
        server.handle("unserialisable", "{}")
    assert "JSON serializable" in str(info.value)
    assert repr(server) == "McpServer(methods=3)"


def test_handler_may_use_its_own_registry():
    server = McpServer()

    def outer(params):
        server.register("added", lambda p: "inner " + p)
        return [server.handle("added", params), sorted(server.registered_methods()), repr(server)]

    server.register("outer", outer)
    assert json.loads(server.handle("outer", "x")) == ['"inner x"', ["added", "outer"], "McpServer(methods=2)"]
    assert server.handle("added", "y") == '"inner y"'


def test_replaced_handler_released_outside_the_lock():
    server = McpServer()

    class Handler:
        def __call__(self, params):
            return 0

        def __del__(self):
            server.register("from finaliser", lambda p: 1)

    server.register("m", Handler())
    server.register("m", lambda p: 2)  # releases the Handler, whose finaliser registers
    assert sorted(server.registered_methods()) == ["from finaliser", "m"]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.register(1, print), "argument 'method': 'int' object is not an instance of 'str'"),
        (lambda s: s.handle("m", None), "argument 'params_json': 'None' is not an instance of 'str'"),
        (lambda s: s.handle(b"m", "{}"), "argument 'method': 'bytes' object is not an instance of 'str'"),
        (lambda s: s.register("m"), "McpServer.register() missing 1 required positional argument: 'callback'"),
        (lambda s: s.handle(method="m", params="x"), "McpServer.handle() got an unexpected keyword argument 'params'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(McpServer())
    assert str(info.value) == message


def test_keyword_arguments():
    server = McpServer()
    server.register(method="k", callback=lambda p: p)
    assert server.handle(params_json="v", method="k") == '"v"'


def test_registry_cycles_are_collected():
    server = McpServer()

    def handler(params):
        return repr(server)

    server.register("self", handler)
    ref = weakref.ref(handler)
    del server, handler
    gc.collect()
    assert ref() is None


def test_default_tool_definitions():
    text = mcp.default_tool_definitions()
    assert len(text) == 317
    assert text == (
        "[\n"
        '        {"name":"code_read","description":"Read a file\'s contents"},\n'
        '        {"name":"code_edit","description":"Apply a unified diff patch to a file"},\n'
        '        {"name":"code_search","description":"Search files for a regex pattern"},\n'
        '        {"name":"goal_run","description":"Run a tier-routed inference turn"}\n'
        "    ]"
    )
    assert [tool["name"] for tool in json.loads(text)] == ["code_read", "code_edit", "code_search", "goal_run"]
    assert all(list(tool) == ["name", "description"] for tool in json.loads(text))
    again = mcp.default_tool_definitions()
    assert again == text and again is not text
    with pytest.raises(TypeError):
        mcp.default_tool_definitions(1)
