"""Loopback servers for the inference tests: aiohttp apps and raw asyncio servers on 127.0.0.1
that record what they receive."""
import asyncio
import concurrent.futures
import contextlib
import json
import os
import threading
import time

from aiohttp import web


def canonical(obj):
    """The request body the clients must send: compact JSON, keys in byte order."""
    return json.dumps(obj, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


class Recorder:
    def __init__(self):
        self.requests = []  # (method, path, headers, body)

    @property
    def attempts(self):
        return len(self.requests)


@contextlib.asynccontextmanager
async def serve(handler, recorder=None):
    """An aiohttp app answering every path with `handler(request, body)`; yields its base URL."""
    recorder = recorder if recorder is not None else Recorder()

    async def entry(request):
        body = await request.read()
        recorder.requests.append((request.method, request.path_qs, dict(request.headers), body))
        return await handler(request, body)

    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", entry)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    try:
        yield f"http://127.0.0.1:{port}", recorder
    finally:
        await runner.cleanup()


@contextlib.asynccontextmanager
async def serve_in_thread(handler, recorder=None):
    """`serve` on an event loop of its own in another thread, so that the server's work does not
    run on the caller's loop; `handler` runs on that loop."""
    ready = concurrent.futures.Future()
    stop = concurrent.futures.Future()

    async def run():
        try:
            async with serve(handler, recorder) as served:
                ready.set_result(served)
                await asyncio.wrap_future(stop)
        except BaseException as e:
            if not ready.done():
                ready.set_exception(e)
            raise

    thread = threading.Thread(target=asyncio.run, args=(run(),), daemon=True)
    thread.start()
    try:
        yield await asyncio.wrap_future(ready)
    finally:
        stop.set_result(None)
        await asyncio.to_thread(thread.join)


class RawServer:
    """A raw asyncio server: `script(reader, writer, record)` speaks HTTP by hand."""

    def __init__(self, script):
        self.script = script
        self.connections = 0
        self.closed = 0
        self.received = []
        self.server = None

    async def _client(self, reader, writer):
        self.connections += 1
        try:
            await self.script(reader, writer, self)
        except (ConnectionError, asyncio.CancelledError):
            pass
        finally:
            with contextlib.suppress(Exception):
                writer.close()

    async def __aenter__(self):
        self.server = await asyncio.start_server(self._client, "127.0.0.1", 0)
        self.port = self.server.sockets[0].getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        return self

    async def __aexit__(self, *exc):
        self.server.close()
        with contextlib.suppress(Exception):
            await asyncio.wait_for(self.server.wait_closed(), 1)


async def read_request(reader):
    """Reads one request head and its body (by Content-Length); returns (head, body)."""
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = await reader.readexactly(length) if length else b""
    return head, body


async def wait_closed_by_peer(reader, timeout):
    """True when the peer closes the connection within `timeout` seconds (a reset counts: a peer
    that closes with unread data pending resets the connection)."""
    try:
        while await asyncio.wait_for(reader.read(65536), timeout):
            pass
        return True
    except ConnectionError:
        return True
    except asyncio.TimeoutError:
        return False


def ndjson(*frames):
    return b"".join(json.dumps(f).encode() + b"\n" for f in frames)


def sse(*chunks):
    """An event stream of `chunks`, closed by a finishing chunk (with the last chunk's id and
    model) and "[DONE]"."""
    last = chunks[-1] if chunks else {}
    finish = {k: last[k] for k in ("id", "model") if k in last}
    finish["choices"] = [{"index": 0, "delta": {}, "finish_reason": "stop"}]
    return b"".join(b"data: " + json.dumps(c).encode() + b"\n\n" for c in (*chunks, finish)) + b"data: [DONE]\n\n"


def open_now():
    """This process's descriptors (number and target, so a reused number shows a new target) and
    threads."""
    fds = set()
    for name in os.listdir("/proc/self/fd"):
        try:
            fds.add((name, os.readlink(f"/proc/self/fd/{name}")))
        except FileNotFoundError:  # the listing's own descriptor, closed already
            pass
    return fds, set(os.listdir("/proc/self/task"))


def opened_since(baseline):
    fds, tasks = open_now()
    return fds - baseline[0], tasks - baseline[1]


async def left_behind(baseline, timeout=60.0):
    """The descriptors and threads open now that `baseline` did not hold, once there are none or
    `timeout` seconds have passed (closing connections settle on both sides asynchronously, and
    late on a loaded machine). What was open at the baseline and closed since does no harm."""
    deadline = time.monotonic() + timeout
    while any(extra := opened_since(baseline)) and time.monotonic() < deadline:
        await asyncio.sleep(0.05)
    return extra


def left_behind_outside_a_loop(baseline, timeout=60.0):
    """`left_behind` for a caller without an event loop (a loop of its own would hold descriptors)."""
    deadline = time.monotonic() + timeout
    while any(extra := opened_since(baseline)) and time.monotonic() < deadline:
        time.sleep(0.05)
    return extra


def one_completion(url):
    """A process's call on a loop of its own (a target for multiprocessing's start methods)."""
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference

    async def go():
        return (await inf.LocalOllamaBackend(url, "m").complete(inf.ChatRequest().user("x"))).content
    return asyncio.run(go())
