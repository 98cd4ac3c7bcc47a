"""Inference client costs, measured against an aiohttp client in the same run.

The server runs in its own process (aiohttp on 127.0.0.1). Measured, for our `complete` and for an
aiohttp client that reads the same stream and joins its text the way Python would:
1. client CPU per streamed token (getrusage of the whole process, all threads) over 20,000-frame
   NDJSON (Ollama) and SSE (OpenAI-compatible) streams (target: at most 0.5x aiohttp's);
2. the lag of a 10 ms heartbeat on the loop (p99 and max) while 50 completions are in flight;
3. request latency at 1, 10 and 100 concurrent requests.

    PYTHONPATH=<build>/pkg python3 bench/inference_bench.py
"""

import asyncio
import json
import os
import resource
import subprocess
import sys
import textwrap
import time

import aiohttp

from dorv_agent._dorv_agent import inference

FRAMES = 20_000

SERVER = textwrap.dedent(f"""
    import asyncio, json, sys
    from aiohttp import web
    FRAMES = {FRAMES}
    ndjson = b"".join(json.dumps({{"message": {{"content": f"t{{i}} "}}, "done": False}}).encode() + b"\\n"
                      for i in range(FRAMES)) + b'{{"done":true}}\\n'
    sse = b"".join(b"data: " + json.dumps({{"id": "c", "choices": [{{"index": 0, "delta": {{"content": f"t{{i}} "}}}}]}}).encode()
                   + b"\\n\\n" for i in range(FRAMES))
    sse += b'data: {{"id":"c","choices":[{{"index":0,"delta":{{}},"finish_reason":"stop"}}]}}\\n\\ndata: [DONE]\\n\\n'
    small = b'{{"message":{{"content":"ok"}},"done":true}}\\n'

    async def chat(request):
        await request.read()
        kind = request.match_info.get("p", "")
        if kind == "slow":
            await asyncio.sleep(1)
            return web.Response(body=small)
        if kind == "small":
            return web.Response(body=small)
        return web.Response(body=ndjson)

    async def completions(request):
        await request.read()
        return web.Response(body=sse, content_type="text/event-stream")

    async def main():
        app = web.Application()
        app.router.add_post("/{{p:.*}}/api/chat", chat)
        app.router.add_post("/api/chat", chat)
        app.router.add_post("/v1/chat/completions", completions)
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0)
        await site.start()
        print(site._server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Event().wait()

    asyncio.run(main())
""")


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def report(name, unit, ours, peer, higher_is_better=False, peer_name="aiohttp client"):
    print(json.dumps({"name": name, "unit": unit, "ours": ours, "peer": peer, "peer_name": peer_name,
                      "higher_is_better": higher_is_better}), flush=True)


async def aiohttp_ollama(session, url, body):
    async with session.post(url + "/api/chat", data=body, headers={"Content-Type": "application/json"}) as r:
        parts = []
        async for line in r.content:
            if line.strip():
                frame = json.loads(line)
                parts.append((frame.get("message") or {}).get("content") or "")
        return "".join(parts)


async def aiohttp_openai(session, url, body):
    async with session.post(url + "/v1/chat/completions", data=body,
                            headers={"Content-Type": "application/json"}) as r:
        parts = []
        async for line in r.content:
            if line.startswith(b"data: ") and line.strip() != b"data: [DONE]":
                chunk = json.loads(line[6:])
                for choice in chunk.get("choices", []):
                    parts.append(choice.get("delta", {}).get("content") or "")
        return "".join(parts)


async def cpu_per_token(url, session):
    request = inference.ChatRequest().user("hello")
    body = json.dumps({"messages": [{"content": "hello", "role": "user"}], "model": "m", "stream": True}).encode()
    for label, ours_backend, peer in (("NDJSON", inference.LocalOllamaBackend(url, "m"), aiohttp_ollama),
                                      ("SSE", inference.LocalVllmBackend(url, "m"), aiohttp_openai)):
        rounds = 5
        await ours_backend.complete(request)
        await peer(session, url, body)
        start = cpu()
        for _ in range(rounds):
            await ours_backend.complete(request)
        ours = (cpu() - start) / (rounds * FRAMES) * 1e6
        start = cpu()
        for _ in range(rounds):
            await peer(session, url, body)
        theirs = (cpu() - start) / (rounds * FRAMES) * 1e6
        report(f"inference: client CPU per streamed token, {label} 20,000 frames", "us", ours, theirs)


async def heartbeat_lag(url, session):
    async def measure(start_all):
        lags = []
        stop = asyncio.Event()

        async def beat():
            while not stop.is_set():
                t = time.perf_counter()
                await asyncio.sleep(0.01)
                lags.append((time.perf_counter() - t - 0.01) * 1000)

        task = asyncio.ensure_future(beat())
        await asyncio.gather(*start_all())
        stop.set()
        await task
        lags.sort()
        return lags[int(len(lags) * 0.99)], lags[-1]

    backend = inference.LocalOllamaBackend(url + "/slow", "m")
    slow_url = url + "/slow/api/chat"
    ours = await measure(lambda: [backend.complete(inference.ChatRequest().user(str(i))) for i in range(50)])
    body = b'{"messages":[],"model":"m","stream":true}'

    async def peer_one():
        async with session.post(slow_url, data=body) as r:
            return await r.read()

    theirs = await measure(lambda: [peer_one() for _ in range(50)])
    report("inference: heartbeat lag p99, 50 completions in flight", "ms", ours[0], theirs[0])
    report("inference: heartbeat lag max, 50 completions in flight", "ms", ours[1], theirs[1])


async def latency(url, session):
    small = url + "/small/api/chat"
    body = b'{"messages":[],"model":"m","stream":true}'

    async def peer_one():
        async with session.post(small, data=body) as r:
            return await r.read()

    backend = inference.LocalOllamaBackend(url + "/small", "m")
    for n in (1, 10, 100):
        async def ours_round():
            await asyncio.gather(*[backend.complete(inference.ChatRequest()) for _ in range(n)])

        async def peer_round():
            await asyncio.gather(*[peer_one() for _ in range(n)])

        results = []
        for fn in (ours_round, peer_round):
            await fn()
            best = float("inf")
            for _ in range(5):
                t = time.perf_counter()
                await fn()
                best = min(best, time.perf_counter() - t)
            results.append(best * 1000)
        report(f"inference: latency of {n} concurrent requests (all done)", "ms", *results)


async def main():
    server = subprocess.Popen([sys.executable, "-c", SERVER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        url = f"http://127.0.0.1:{port}"
        async with aiohttp.ClientSession() as session:
            await cpu_per_token(url, session)
            await heartbeat_lag(url, session)
            await latency(url, session)
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    asyncio.run(main())
