"""Chat completions and model listing against loopback servers: request bodies, replies, the
retry loop, deadlines (a 1 s idle window through the test hook), cancellation and HTTP features."""
import asyncio
import gzip
import json
import random
import time

import pytest
from aiohttp import web
from hypothesis import HealthCheck, given, settings, strategies as st

import _dorv_testhooks as hooks
from dorv_agent import _dorv_agent
from inference_support import (RawServer, Recorder, canonical, left_behind, ndjson, open_now, read_request, serve,
                               serve_in_thread, sse, wait_closed_by_peer)

inference = _dorv_agent.inference
ChatRequest, LocalOllamaBackend, LocalVllmBackend = (inference.ChatRequest, inference.LocalOllamaBackend,
                                                     inference.LocalVllmBackend)

DONE = {"done": True, "message": {"role": "assistant", "content": ""}}


@pytest.fixture(autouse=True)
def quick_retries(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_BACKOFF_BASE_MS", "0")
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                 "NO_PROXY", "REQUEST_METHOD", "DORV_HTTP_MAX_RETRIES"):
        monkeypatch.delenv(name, raising=False)


@pytest.fixture
def idle_1s(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")
    hooks.inference_set_idle_window_ms(1000)
    yield
    hooks.inference_set_idle_window_ms(0)


def ollama_ok(text="Hello"):
    async def handler(request, body):
        return web.Response(body=ndjson({"message": {"content": text}, "done": False}, DONE))
    return handler


def status(code, text="", **headers):
    async def handler(request, body):
        return web.Response(status=code, body=text.encode() if isinstance(text, str) else text, headers=headers)
    return handler


async def fails_with(awaitable):
    with pytest.raises(RuntimeError) as e:
        await awaitable
    assert type(e.value) is RuntimeError and len(e.value.args) == 1
    return e.value.args[0]


# ---------------------------------------------------------------- bodies

message_text = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=40)


@settings(max_examples=30, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(messages=st.lists(st.tuples(st.sampled_from(["user", "system", "assistant", "tool", "é\x00"]), message_text),
                         max_size=5),
       max_tokens=st.one_of(st.none(), st.integers(0, 2**32 - 1)))
def test_bodies_are_canonical_json(messages, max_tokens):
    async def run():
        async def handler(request, body):
            if request.path == "/api/chat":
                return web.Response(body=ndjson(DONE))
            return web.json_response({"choices": [{"message": {"content": "x"}}]})

        async with serve(handler) as (url, rec):
            req = ChatRequest()
            for role, content in messages:
                {"user": req.user, "system": req.system, "assistant": req.assistant}.get(
                    role, lambda c: None)(content)
            if max_tokens is not None:
                req.with_max_tokens(max_tokens)
            sent = [{"content": m.content, "role": m.role} for m in req.messages]
            await LocalOllamaBackend(url, "m").complete(req)
            await LocalVllmBackend(url, "m").complete(req)
            ollama = {"messages": sent, "model": "m", "stream": True,
                      "options": None if max_tokens is None else {"num_predict": max_tokens}}
            vllm = {"messages": sent, "model": "m", "stream": True, "stream_options": {"include_usage": True}}
            if max_tokens is not None:
                vllm["max_tokens"] = max_tokens
            assert rec.requests[0][3] == canonical(ollama)
            assert rec.requests[1][3] == canonical(vllm)
            assert rec.requests[0][2]["Content-Type"] == "application/json"
    asyncio.run(run())


async def test_example_bodies_paths_and_keys():
    async with serve(status(200, sse({"choices": [{"delta": {"content": "x"}}]}))) as (url, rec):
        await LocalVllmBackend(url + "///", "m", api_key="k").complete(ChatRequest().user("hi").with_max_tokens(64))
        await LocalVllmBackend(url, "m", api_key="").complete(ChatRequest().user("hi"))
        await LocalVllmBackend(url, "m").complete(ChatRequest().user("hi"))
        await LocalVllmBackend(url, "m", api_key="  k").complete(ChatRequest().user("hi"))
        paths = [r[1] for r in rec.requests]
        assert paths == ["/v1/chat/completions"] * 4
        assert rec.requests[0][3] == (b'{"max_tokens":64,"messages":[{"content":"hi","role":"user"}],"model":"m",'
                                      b'"stream":true,"stream_options":{"include_usage":true}}')
        assert [r[2].get("Authorization") for r in rec.requests] == ["Bearer k", None, None, "Bearer   k"]
    async with serve(ollama_ok()) as (url, rec):
        await LocalOllamaBackend(url + "///", "m").complete(ChatRequest().user("hi"))
        assert rec.requests[0][1] == "/api/chat"
        assert rec.requests[0][3] == b'{"messages":[{"content":"hi","role":"user"}],"model":"m","options":null,"stream":true}'
        assert "Authorization" not in rec.requests[0][2]


async def test_request_changed_after_the_call_is_not_sent():
    async with serve(ollama_ok()) as (url, rec):
        req = ChatRequest().user("first")
        fut = LocalOllamaBackend(url, "m").complete(req)
        req.user("second").with_max_tokens(5)
        await fut
        assert json.loads(rec.requests[0][3]) == {"messages": [{"content": "first", "role": "user"}], "model": "m",
                                                 "options": None, "stream": True}


# ---------------------------------------------------------------- replies

async def test_replies():
    frames = ndjson({"message": {"content": "Hel"}, "done": False, "model": "other"},
                    {"message": {"content": "lo"}, "done": False},
                    {"done": True, "prompt_eval_count": 5, "eval_count": 2})
    async with serve(status(200, frames)) as (url, _):
        reply = await LocalOllamaBackend(url, "configured").complete(ChatRequest().user("x"))
        assert (reply.content, reply.model_id) == ("Hello", "configured")
    pieces = [f"p{i} " if i % 7 else "é\n" for i in range(2000)]
    stream = sse(*[{"id": "c1", "model": "served", "choices": [{"index": 0, "delta": {"content": p}}]}
                   for p in pieces])
    async with serve(status(200, stream, **{"Content-Type": "text/event-stream"})) as (url, _):
        reply = await LocalVllmBackend(url, "m").complete(ChatRequest().user("x"))
        assert reply.content == "".join(pieces).strip() or reply.content == "".join(pieces)
        assert reply.model_id == "served"
    plain = json.dumps({"model": "p", "choices": [{"message": {"role": "assistant", "content": "plain"}}]})
    async with serve(status(200, plain)) as (url, _):
        assert (await LocalVllmBackend(url, "m").complete(ChatRequest())).content == "plain"
    think = sse({"choices": [{"delta": {"content": "<think>plan</think> Answer"}}]})
    async with serve(status(200, think)) as (url, _):
        reply = await LocalVllmBackend(url, "m").complete(ChatRequest())
        assert (reply.content, reply.model_id) == ("Answer", "m")


@pytest.mark.parametrize("body, text", [
    (b'{"done":false}\n\n \r\n{oops\n', "complete: invalid Ollama stream record 4: "),
    (b'{"error":{"code":5}}\n', 'complete: Ollama response error: {"code":5}'),
    (b'{"error":"boom","done":false}\n', "complete: Ollama response error: boom"),
    (b'{"done":true}\n{"done":true}\n', "complete: Ollama stream continued after its terminal frame"),
    (b"[1]\n", "complete: Ollama stream frame is not an object"),
    (b'{"message":[],"done":true}', "complete: Ollama stream message is not an object"),
    (b'{"message":{"content":7},"done":true}', "complete: Ollama stream content is not a string"),
    (b'{"done":"true"}', "complete: Ollama stream frame has no boolean done marker"),
    (b'{"done":false}', "complete: Ollama stream ended before done"),
    (b'{"done":true}\xff', "complete: invalid Ollama stream UTF-8: invalid utf-8 sequence of 1 bytes from index 13"),
])
async def test_ollama_fixed_texts_after_one_attempt(body, text):
    async with serve(status(200, body)) as (url, rec):
        got = await fails_with(LocalOllamaBackend(url, "m").complete(ChatRequest()))
        assert got.startswith(text) and (got == text or text.endswith(": "))
        assert rec.attempts == 1


# ---------------------------------------------------------------- retries

OVERFLOW = "This model's maximum context length is 4096 tokens"


@pytest.mark.parametrize("make, handler, attempts, text", [
    (LocalOllamaBackend, status(503, "busy"), 5, "complete: Ollama returned 503 Service Unavailable: busy"),
    (LocalOllamaBackend, status(429, "slow"), 5, "complete: Ollama returned 429 Too Many Requests: slow"),
    (LocalOllamaBackend, status(404, "nope"), 1, "complete: Ollama returned 404 Not Found: nope"),
    (LocalVllmBackend, status(400, OVERFLOW), 1, f"complete: vLLM returned 400 Bad Request: {OVERFLOW}"),
    (LocalVllmBackend, status(500, b"\xffx"), 5, "complete: vLLM returned 500 Internal Server Error: \ufffdx"),
])
async def test_retries_counted_at_the_server(make, handler, attempts, text):
    async with serve(handler) as (url, rec):
        assert await fails_with(make(url, "m").complete(ChatRequest())) == text
        assert rec.attempts == attempts


async def test_stream_identity_change_is_retried_once():
    stream = sse({"id": "a", "choices": [{"delta": {"content": "x"}}]}, {"id": "b", "choices": [{"delta": {}}]})
    async with serve(status(200, stream)) as (url, rec):
        await fails_with(LocalVllmBackend(url, "m").complete(ChatRequest()))
        assert rec.attempts == 2


async def test_max_retries_is_read_at_construction(monkeypatch):
    async with serve(status(503)) as (url, rec):
        monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "2")
        before = LocalOllamaBackend(url, "m")
        monkeypatch.delenv("DORV_HTTP_MAX_RETRIES")
        after_unset = LocalOllamaBackend(url, "m")
        await fails_with(before.complete(ChatRequest()))
        assert rec.attempts == 3
        monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "2")
        await fails_with(after_unset.complete(ChatRequest()))
        assert rec.attempts == 3 + 5


async def test_key_with_line_break_fails_in_the_send_phase(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "1")
    async with serve(status(200)) as (url, rec):
        text = await fails_with(LocalVllmBackend(url, "m", api_key="a\r\nX-Evil: 1").complete(ChatRequest()))
        assert text.startswith("complete: vLLM request failed: ")
        assert rec.attempts == 0


# ---------------------------------------------------------------- deadlines

SILENCE = 30  # seconds a silent server holds the connection


async def silent_after(reader, writer, head):
    await read_request(reader)
    if head:
        writer.write(head)
        await writer.drain()
    await asyncio.sleep(SILENCE)


@pytest.mark.parametrize("head, text", [
    (b"", "complete: local inference request failed: deadline elapsed"),
    (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
     "complete: Ollama request failed reading response: deadline has elapsed"),
    (b"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
     "complete: Ollama returned 500 Internal Server Error: abc; response body read failure: deadline has elapsed"),
])
async def test_deadlines(idle_1s, head, text):
    async with RawServer(lambda r, w, s: silent_after(r, w, head)) as server:
        started = time.monotonic()
        assert await fails_with(LocalOllamaBackend(server.url, "m").complete(ChatRequest())) == text
        # At least the one-second window was waited, and the deadline (the text says which) cut
        # the exchange long before the server would have ended it.
        assert 0.9 < time.monotonic() - started < SILENCE / 3


async def test_trickle_ends_at_the_total_deadline(idle_1s):
    # A frame every tenth of the one-second window, for ever: only the total deadline of five
    # windows ends the read (its last wait is cut to what remains of it, so either text may end it).
    async def trickle(reader, writer, server):
        await read_request(reader)
        writer.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        frame = b'{"done":false}\n'
        while True:
            writer.write(b"%x\r\n%s\r\n" % (len(frame), frame))
            await writer.drain()
            await asyncio.sleep(0.1)

    async with RawServer(trickle) as server:
        started = time.monotonic()
        text = await fails_with(LocalOllamaBackend(server.url, "m").complete(ChatRequest()))
        took = time.monotonic() - started
        assert text in ("complete: Ollama request failed reading response: deadline has elapsed",
                        "complete: Ollama request failed reading response: total read deadline elapsed (each chunk "
                        "arrived within the 1s idle window, but the stream never finished)")
        assert 4.9 < took < 30  # not before the fifth window: no idle window passed without a frame


# ---------------------------------------------------------------- cancellation

async def test_cancelled_completion_closes_its_connection_and_stays_cancelled():
    seen = asyncio.Queue()

    async def hold(reader, writer, server):
        await read_request(reader)
        await seen.put(await wait_closed_by_peer(reader, 30.0))  # it would hold the connection for ever

    async with RawServer(hold) as server:
        fut = LocalOllamaBackend(server.url, "m").complete(ChatRequest().user("x"))
        await asyncio.sleep(0.2)
        assert fut.cancel()
        with pytest.raises(asyncio.CancelledError):
            await fut
        assert await asyncio.wait_for(seen.get(), 60) is True
        await asyncio.sleep(0.3)
        assert server.connections == 1 and fut.cancelled()


async def test_random_cancellations_leave_nothing_behind():
    closed = []

    async def script(reader, writer, server):
        try:
            await read_request(reader)
        except asyncio.IncompleteReadError:  # abandoned while sending: closed already
            closed.append(True)
            return
        if random.random() < 0.5:
            writer.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"do\r\n")
            await writer.drain()
        closed.append(await wait_closed_by_peer(reader, 10.0))

    async with RawServer(script) as server:
        await fails_with(LocalOllamaBackend("localhost:1", "m").complete(ChatRequest()))  # the runtime exists
        baseline = open_now()
        backend = LocalOllamaBackend(server.url, "m")
        for batch in range(20):
            futs = [backend.complete(ChatRequest().user("x")) for _ in range(50)]
            await asyncio.sleep(random.uniform(0.0, 0.02))
            for f in futs:
                await asyncio.sleep(random.uniform(0, 0.0005))
                f.cancel()
            for f in futs:
                with pytest.raises(asyncio.CancelledError):
                    await f
        deadline = time.monotonic() + 60
        while len(closed) < server.connections and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        assert all(closed) and len(closed) == server.connections
        del backend
        assert await left_behind(baseline) == (set(), set())


async def test_dropped_backend_gives_back_descriptors_and_threads():
    async with serve(ollama_ok()) as (url, _):
        await LocalOllamaBackend(url, "m").complete(ChatRequest())  # the runtime exists
        baseline = open_now()
        backend = LocalOllamaBackend(url, "m")
        await asyncio.gather(*[backend.complete(ChatRequest()) for _ in range(20)])
        del backend
        assert await left_behind(baseline) == (set(), set())


# ---------------------------------------------------------------- concurrency

async def test_fifty_slow_completions_resolve_together_without_stalling_the_loop():
    # The server runs on a loop of its own, so the lag measured here is the client's alone. It
    # answers none until all fifty are in (which only concurrent requests achieve), then holds
    # them HOLD seconds more: a client that blocked the loop while waiting would stall it that long.
    HOLD = 1.0
    arrived = []
    all_in = asyncio.Event()  # used on the server's loop only

    async def slow(request, body):
        arrived.append(True)
        if len(arrived) == 50:
            all_in.set()
        await asyncio.wait_for(all_in.wait(), 60)
        await asyncio.sleep(HOLD)
        return web.Response(body=ndjson(DONE))

    async with serve_in_thread(slow) as (url, _):
        backend = LocalOllamaBackend(url, "m")
        lags = []

        async def heartbeat():
            while True:
                t = time.monotonic()
                await asyncio.sleep(0.01)
                lags.append(time.monotonic() - t - 0.01)

        beat = asyncio.ensure_future(heartbeat())
        replies = await asyncio.gather(*[backend.complete(ChatRequest().user(str(i))) for i in range(50)])
        beat.cancel()
        assert len(replies) == 50 and len(arrived) == 50
        assert max(lags) < HOLD / 4


# ---------------------------------------------------------------- HTTP

async def test_gzip_and_redirects():
    async def gz(request, body):
        return web.Response(body=gzip.compress(ndjson({"message": {"content": "zip"}, "done": True})),
                            headers={"Content-Encoding": "gzip"})

    async with serve(gz) as (url, _):
        assert (await LocalOllamaBackend(url, "m").complete(ChatRequest())).content == "zip"
    async with serve(status(200, sse({"choices": [{"delta": {"content": "moved"}}]}))) as (other, rec_other):
        async def redirect(request, body):
            if request.path.startswith("/here"):
                return web.Response(body=sse({"choices": [{"delta": {"content": "same"}}]}))
            target = other if request.headers.get("X-Away") or "away" in request.path else ""
            raise web.HTTPTemporaryRedirect(target + "/here" + request.path if not target else target + request.path[5:])

        async with serve(redirect) as (url, rec):
            reply = await LocalVllmBackend(url, "m", api_key="k").complete(ChatRequest())
            assert reply.content == "same"
            assert [r[1] for r in rec.requests] == ["/v1/chat/completions", "/here/v1/chat/completions"]
            assert rec.requests[1][3] == rec.requests[0][3] and rec.requests[1][2]["Authorization"] == "Bearer k"
            reply = await LocalVllmBackend(url + "/away", "m", api_key="k").complete(ChatRequest())
            assert reply.content == "moved"
            assert "Authorization" not in rec_other.requests[0][2]


@pytest.mark.parametrize("variable", ["http_proxy", "HTTP_PROXY"])
async def test_proxies(monkeypatch, variable):
    async with serve(ollama_ok("via proxy")) as (proxy_url, proxied):
        monkeypatch.setenv(variable, proxy_url)
        # The target is never contacted directly: the proxy answers for it.
        reply = await LocalOllamaBackend("http://127.0.0.1:9", "m").complete(ChatRequest())
        assert reply.content == "via proxy"
        assert proxied.requests[0][2]["Host"] == "127.0.0.1:9"
        if variable == "HTTP_PROXY":
            monkeypatch.setenv("REQUEST_METHOD", "GET")
            async with serve(ollama_ok("direct")) as (url, _):
                assert (await LocalOllamaBackend(url, "m").complete(ChatRequest())).content == "direct"
            monkeypatch.delenv("REQUEST_METHOD")
        monkeypatch.setenv("NO_PROXY", "127.0.0.1")
        async with serve(ollama_ok("direct")) as (url, _):
            assert (await LocalOllamaBackend(url, "m").complete(ChatRequest())).content == "direct"
        assert len(proxied.requests) == 1


async def test_endpoint_without_scheme_sends_nothing(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")
    async with RawServer(lambda r, w, s: silent_after(r, w, b"")) as server:
        text = await fails_with(LocalOllamaBackend(f"localhost:{server.port}", "m").complete(ChatRequest()))
        assert text.startswith("complete: Ollama request failed: ")
        await asyncio.sleep(0.1)
        assert server.connections == 0


# ---------------------------------------------------------------- listing

@pytest.mark.parametrize("handler, expected", [
    (status(200, json.dumps({"data": [{"id": "a"}, {"x": 1}, {"id": 5}, 7, {"id": "b", "o": 1}]})), ["a", "b"]),
    (status(200, json.dumps({"data": []})), []),
    (status(200, json.dumps({"data": {"id": "a"}})), "list_models: vLLM list_models response missing 'data' array"),
    (status(200, json.dumps([{"id": "a"}])), "list_models: vLLM list_models response missing 'data' array"),
    (status(500, "boom"), "list_models: vLLM list_models returned 500 Internal Server Error: boom"),
    (status(502, "café".encode("latin-1"), **{"Content-Type": "text/plain; charset=ISO-8859-1"}),
     "list_models: vLLM list_models returned 502 Bad Gateway: café"),
    (status(503, "\ufeffünï".encode("utf-16-be"), **{"Content-Type": "text/plain; charset=latin1"}),
     "list_models: vLLM list_models returned 503 Service Unavailable: ünï"),
    (status(404, b"\xff\xfe" + "ünï".encode("utf-16-le")), "list_models: vLLM list_models returned 404 Not Found: ünï"),
    (status(200, "{"), "list_models: error decoding response body: "),
])
async def test_list_models(handler, expected):
    async with serve(handler) as (url, rec):
        fut = LocalVllmBackend(url + "/", "m", api_key="k").list_models()
        if isinstance(expected, list):
            models = await fut
            assert [m.id for m in models] == expected
            assert all(repr(m) == f"ModelInfo(id='{m.id}')" for m in models)
            assert rec.requests[0][1] == "/v1/models" and rec.requests[0][2]["Authorization"] == "Bearer k"
        else:
            text = await fails_with(fut)
            assert text.startswith(expected) and (text == expected or expected.endswith(": "))
