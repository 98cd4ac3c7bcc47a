"""Inference clients across process boundaries: discovery inside a loopback-only network
namespace, exit and fork with work in flight, TLS against a private CA, hostile servers and the
body cap."""
import asyncio
import json
import os
import resource
import shutil
import subprocess
import sys
import textwrap
import time

import pytest
from aiohttp import web
from hypothesis import HealthCheck, given, settings, strategies as st

import _dorv_testhooks as hooks
from dorv_agent import _dorv_agent
from inference_support import RawServer, left_behind_outside_a_loop, open_now, read_request, serve

inference = _dorv_agent.inference
ChatRequest, LocalOllamaBackend, LocalVllmBackend = (inference.ChatRequest, inference.LocalOllamaBackend,
                                                     inference.LocalVllmBackend)
TESTS = os.path.dirname(__file__)


def run_python(code, *, prefix=(), env=None, timeout=60):
    full_env = dict(os.environ, **(env or {}))
    full_env["PYTHONPATH"] = os.pathsep.join([TESTS, full_env.get("PYTHONPATH", "")])
    return subprocess.run([*prefix, sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=full_env, timeout=timeout)


def succeeds(*argv):
    try:
        return subprocess.run(argv, capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def namespaces_available():
    return bool(shutil.which("unshare") and shutil.which("ip")) and succeeds("unshare", "-n", "ip", "link", "set", "lo", "up")


def mount_namespaces_available():
    return bool(shutil.which("unshare")) and succeeds("unshare", "-m", "--propagation", "private", "sh", "-c",
                                                       "mount --bind /dev/null /dev/null")


needs_namespaces = pytest.mark.skipif(not namespaces_available(), reason="needs unshare (root)")

DISCOVERY = """
    import asyncio, json, os, subprocess, time
    from aiohttp import web
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    from dorv_agent import _dorv_agent
    B = _dorv_agent.inference.LocalOllamaBackend
    seen = []

    async def tags(request):
        seen.append((request.method, request.path_qs))
        return web.Response(status=STATUS)

    async def call(fn):
        started = time.monotonic()
        try:
            b = await fn("model")
            out = {"endpoint": b.endpoint(), "model": b.model_id(), "name": b.name()}
        except RuntimeError as e:
            out = {"error": e.args[0]}
        out["seconds"] = time.monotonic() - started
        out["seen"] = list(seen)
        seen.clear()
        return out

    async def main():
        app = web.Application()
        app.router.add_route("*", "/{tail:.*}", tags)
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        await web.TCPSite(runner, "127.0.0.1", PORT).start()
        results = {}
        for name, host in CASES:
            if host is None:
                os.environ.pop("OLLAMA_HOST", None)
            else:
                os.environ["OLLAMA_HOST"] = host
            results[name] = [await call(B.discover), await call(B.discover_strict)]
        print(json.dumps(results))
        await runner.cleanup()

    asyncio.run(main())
"""


def discovery(status, cases, port=11434):
    code = DISCOVERY.replace("STATUS", str(status)).replace("PORT", str(port)).replace("CASES", repr(cases))
    out = run_python(code, prefix=["unshare", "-n"])
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


@needs_namespaces
def test_discovery_finds_the_loopback_candidate_last():
    r = discovery(204, [("unset", None)])["unset"]
    assert r[0]["endpoint"] == "http://127.0.0.1:11434" and r[0]["name"] == "ollama-local"
    assert r[0]["model"] == "model" and r[0]["seen"] == [["GET", "/api/tags"]]
    assert r[1]["endpoint"] == "http://127.0.0.1:11434" and r[1]["seen"] == [["GET", "/api/tags"]]


@needs_namespaces
def test_discovery_failures_and_ollama_host():
    r = discovery(404, [("unset", None), ("empty", ""), ("slash", "http://127.0.0.1:11434/")])
    assert r["unset"][0]["error"] == "discover: no reachable Ollama endpoint found (tried 5 candidates)"
    assert r["unset"][1]["error"] == "discover_strict: discover_strict: no reachable Ollama endpoint (tried 5 candidates)"
    empty_discover, empty_strict = r["empty"]
    assert empty_discover["endpoint"] == "" and empty_discover["seen"] == []
    assert empty_strict["error"] == "discover_strict: discover_strict: no reachable Ollama endpoint (tried 6 candidates)"
    assert empty_strict["seconds"] < 3.5
    slash_discover, slash_strict = r["slash"]
    assert slash_discover["endpoint"] == "http://127.0.0.1:11434/" and slash_discover["seen"] == []
    assert slash_strict["error"].endswith("(tried 6 candidates)")
    assert slash_strict["seen"][0] == ["GET", "/api/tags"]
    r = discovery(200, [("slash", "http://127.0.0.1:11434/")])["slash"]
    assert r[1]["endpoint"] == "http://127.0.0.1:11434/" and r[1]["seen"] == [["GET", "/api/tags"]]


def test_exit_with_completions_pending():
    out = run_python("""
        import asyncio
        from dorv_agent import _dorv_agent
        inf = _dorv_agent.inference

        async def hold(reader, writer):
            try:
                await asyncio.sleep(0.3)
                writer.write(b"HTTP/1.1 200 OK\\r\\nContent-Length: 14\\r\\n\\r\\n{\\"done\\":true}")
            except asyncio.CancelledError:
                pass

        async def main():
            server = await asyncio.start_server(hold, "127.0.0.1", 0)
            port = server.sockets[0].getsockname()[1]
            b = inf.LocalOllamaBackend(f"http://127.0.0.1:{port}", "m")
            global pending
            pending = [b.complete(inf.ChatRequest().user("x")) for _ in range(10)]
            await asyncio.sleep(0.1)

        asyncio.run(main())
        print("exiting")
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "exiting" and "Traceback" not in out.stderr


def test_forked_child_runs_its_own_completions():
    out = run_python("""
        import asyncio, os
        from inference_support import serve, ndjson
        from aiohttp import web
        from dorv_agent import _dorv_agent
        inf = _dorv_agent.inference

        async def ok(request, body):
            return web.Response(body=ndjson({"message": {"content": "pid"}, "done": True}))

        async def parent():
            async with serve(ok) as (url, rec):
                b = inf.LocalOllamaBackend(url, "m")
                assert (await b.complete(inf.ChatRequest())).content == "pid"
                pid = os.fork()
                if pid == 0:
                    async def child():
                        assert (await b.complete(inf.ChatRequest())).content == "pid"
                        c = inf.LocalOllamaBackend(url, "m")
                        assert (await c.complete(inf.ChatRequest())).content == "pid"
                    try:
                        asyncio.run(child())
                        os._exit(0)
                    except BaseException:
                        os._exit(3)
                await asyncio.sleep(0)
                status = await asyncio.get_running_loop().run_in_executor(None, os.waitpid, pid, 0)
                return status[1], len(rec.requests)

        print(*asyncio.run(parent()))
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0", "3"]


# ---------------------------------------------------------------- TLS

@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    d = tmp_path_factory.mktemp("tls")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", d / "key.pem", "-out", d / "cert.pem"],
                   check=True, capture_output=True)
    return d / "cert.pem", d / "key.pem"


@pytest.mark.skipif(shutil.which("openssl") is None, reason="needs openssl")
async def test_tls_uses_the_system_roots(certificate, monkeypatch):
    import ssl
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(*certificate)

    async def ok(request):
        return web.Response(body=json.dumps({"choices": [{"message": {"content": "secure"}}]}))

    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", ok)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=ctx)
    await site.start()
    url = f"https://127.0.0.1:{site._server.sockets[0].getsockname()[1]}"
    try:
        with pytest.raises(RuntimeError, match=r"^complete: vLLM request failed: "):
            await LocalVllmBackend(url, "m").complete(ChatRequest())
        bundle = "/etc/ssl/certs/ca-certificates.crt"
        if mount_namespaces_available() and os.path.exists(bundle):
            script = f"import sys; sys.argv = ['x', {url!r}]\n" + textwrap.dedent("""
                import asyncio, sys
                from dorv_agent import _dorv_agent
                inf = _dorv_agent.inference

                async def main():
                    return await inf.LocalVllmBackend(sys.argv[1], "m").complete(inf.ChatRequest())

                print(asyncio.run(main()).content)
            """)
            proc = await asyncio.create_subprocess_exec(
                "unshare", "-m", "--propagation", "private", "sh", "-c",
                f'mount --bind "$0" {bundle} && exec "$1" -c "$2"', str(certificate[0]), sys.executable, script,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            stdout, stderr = await asyncio.wait_for(proc.communicate(), 30)
            assert stdout.decode().strip() == "secure", stderr.decode()
    finally:
        await runner.cleanup()


# ---------------------------------------------------------------- hostile servers

STATUS_LINES = st.one_of(st.sampled_from([b"HTTP/1.1 200 OK", b"HTTP/1.1 503 Service Unavailable",
                                          b"HTTP/1.0 200 OK", b"HTTP/1.1 404", b"HTTP/1.1 299 Odd",
                                          b"HTTP/1.1 999 What", b"HTTP/2 200", b"garbage", b""]),
                         st.binary(max_size=30))
HEADERS = st.lists(st.sampled_from([b"Content-Length: 5", b"Content-Length: 100000", b"Content-Length: -1",
                                    b"Transfer-Encoding: chunked", b"Content-Encoding: gzip", b"Content-Type: x",
                                    b"X: \xff\xfe", b"Location: /elsewhere", b"Connection: close", b"Bad header"]),
                   max_size=4)
BODY_PARTS = st.lists(st.one_of(
    st.binary(max_size=40),
    st.sampled_from([b'{"message":{"content":"a"},"done":false}\n', b'{"done":true}\n', b'{"error":"x"}\n',
                     b"data: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}\n\n", b"data: [DONE]\n\n",
                     b"5\r\nabcde\r\n", b"0\r\n\r\n", b"ffffffff\r\n", b"\xff\xfe\x00", b"\r\n"])), max_size=6)


HOSTILE = dict(status=STATUS_LINES, headers=HEADERS, parts=BODY_PARTS, trickle=st.booleans(), vllm=st.booleans(),
               linger=st.booleans())


def hostile_exchange(status, headers, parts, trickle, vllm, linger):
    async def run():
        async def script(reader, writer, server):
            await read_request(reader)
            data = status + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n" + b"".join(parts)
            if trickle:
                for i in range(len(data)):
                    writer.write(data[i:i + 1])
                    await writer.drain()
                    await asyncio.sleep(0)
            else:
                writer.write(data)
            await writer.drain()
            if linger:
                await asyncio.sleep(1.5)

        async with RawServer(script) as server:
            make = LocalVllmBackend if vllm else LocalOllamaBackend
            started = time.monotonic()
            try:
                reply = await make(server.url, "m").complete(ChatRequest().user("x"))
                assert isinstance(reply.content, str)
            except RuntimeError as e:
                assert type(e) is RuntimeError and e.args[0].startswith("complete: ")
            # The send deadline and the read phase's total take at most six one-second windows; the
            # server ends every exchange by itself, so a bound proves only that nothing outlasts them.
            assert time.monotonic() - started < 30

    asyncio.run(run())


@pytest.fixture
def hostile_settings(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")
    hooks.inference_set_idle_window_ms(1000)
    yield
    hooks.inference_set_idle_window_ms(0)


@settings(max_examples=60, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(**HOSTILE)
def test_hostile_servers_give_a_reply_or_one_error(hostile_settings, **case):
    hostile_exchange(**case)


def test_hostile_servers_leave_no_descriptor_or_thread(hostile_settings):
    hostile_exchange(b"HTTP/1.1 200 OK", [], [b'{"done":true}\n'], False, False, False)  # the runtime exists
    baseline = open_now()
    settings(max_examples=20)(given(**HOSTILE)(hostile_exchange))()
    assert left_behind_outside_a_loop(baseline) == (set(), set())


async def test_body_past_the_cap_is_a_read_error(monkeypatch):
    monkeypatch.setenv("DORV_HTTP_MAX_RETRIES", "0")
    cap = 64 * 1024 * 1024

    async def flood(reader, writer, server):
        await read_request(reader)
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (cap * 2))
        chunk = b"x" * (1 << 20)
        try:
            for _ in range(2 * cap // len(chunk)):
                writer.write(chunk)
                await writer.drain()
        except ConnectionError:
            pass

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    async with RawServer(flood) as server:
        with pytest.raises(RuntimeError) as e:
            await LocalOllamaBackend(server.url, "m").complete(ChatRequest())
    assert e.value.args[0] == ("complete: Ollama request failed reading response: "
                               "response body exceeds 67108864 bytes")
    grown_mib = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
    assert grown_mib < 3 * 64
