"""Interpreter exit with inference calls in flight: whatever the calls are doing and whatever the
exit path, the process ends as Python ends it (no crash, no hang). Each scenario runs in fresh
interpreters, many times over, against a loopback server of this process that answers each
request after the delay named in its path, so that replies land while the interpreters exit."""
import concurrent.futures
import os
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from exit_support import delay_server, slow_teardown

RUNS = 20

PRELUDE = """
import asyncio, atexit, os, signal, sys, time
from dorv_agent import _dorv_agent
inf = _dorv_agent.inference
URL = sys.argv[1]
HOLD_KEY = os.urandom(8).hex()  # names the replies this process holds

def backend(delay_ms):
    return inf.LocalOllamaBackend(f"{URL}/d{delay_ms}", "m")

def request():
    return inf.ChatRequest().user("x")

def delays(n, low, high):
    return [low + (high - low) * i // max(n - 1, 1) for i in range(n)]

def held():
    # a backend whose replies the server holds until release_replies()
    return inf.LocalOllamaBackend(f"{URL}/h{HOLD_KEY}", "m")

def release_replies():
    import socket
    host, port = URL.rsplit("/", 1)[1].split(":")
    with socket.create_connection((host, int(port))) as s:
        s.sendall(f"GET /r{HOLD_KEY} HTTP/1.1\\r\\nContent-Length: 0\\r\\n\\r\\n".encode())
        s.recv(100)
"""

SCENARIOS = {
    "cancelled_tasks": """
        async def main():
            tasks = [asyncio.ensure_future(backend(d).complete(request())) for d in delays(20, 0, 150)]
            await asyncio.sleep(0.05)
            for t in tasks:
                t.cancel()
        asyncio.run(main())
    """,
    "wait_for_timeouts": """
        async def one(d):
            try:
                await asyncio.wait_for(backend(d).complete(request()), 0.05)
            except asyncio.TimeoutError:
                pass
        async def main():
            await asyncio.gather(*(one(d) for d in delays(20, 0, 150)))
        asyncio.run(main())
    """,
    # A handler registered before the module's import runs once exit has begun.
    "replies_during_a_waiting_atexit_handler": """
        async def main():
            global pending
            pending = [backend(d).complete(request()) for d in delays(20, 60, 400)]
            await asyncio.sleep(0.05)
        asyncio.run(main())
    """,
    "replies_during_a_waiting_atexit_handler_registered_after_the_import": """
        async def main():
            global pending
            pending = [backend(d).complete(request()) for d in delays(20, 60, 400)]
            atexit.register(time.sleep, 0.5)
            await asyncio.sleep(0.05)
        asyncio.run(main())
    """,
    # The replies are released by an atexit handler, so they land while exit runs.
    "hundred_calls_in_flight": """
        async def main():
            global pending
            pending = [held().complete(request()) for _ in range(100)]
            atexit.register(release_replies)
            await asyncio.sleep(0.05)
        asyncio.run(main())
    """,
}

# Calls made from atexit handlers, which Python runs last in, first out. A handler registered
# after the module's import (whether before or after the first call) runs while calls still
# complete; one registered before the import runs once exit has begun, and its call fails at once.
LATE_CALL = """
    def late_call():
        async def go():
            try:
                reply = await asyncio.wait_for(backend(0).complete(request()), 20)
                print("reply", reply.content)
            except RuntimeError as e:
                print("refused", e)
        asyncio.run(go())
    async def main():
        print("first", (await backend(0).complete(request())).content)
"""
HANDLER_BEFORE_IMPORT = "import atexit\natexit.register(lambda: late_call())\n"
HANDLER_BEFORE_FIRST_CALL = LATE_CALL + """
    atexit.register(late_call)
    asyncio.run(main())
"""

# The process's first call, made from an atexit handler: awaited, left in flight, or from a thread
# the handler starts.
FIRST_CALL_AT_EXIT = {
    "awaited": """
        def first_call():
            async def go():
                print("reply", (await asyncio.wait_for(backend(0).complete(request()), 20)).content)
            asyncio.run(go())
        atexit.register(first_call)
    """,
    "left_in_flight": """
        def first_call():
            async def go():
                global pending
                pending = [backend(d).complete(request()) for d in delays(20, 0, 200)]
                await asyncio.sleep(0.01)
            asyncio.run(go())
        atexit.register(first_call)
    """,
    "from_a_daemon_thread_left_in_flight": """
        import threading
        def calls():
            async def go():
                global pending
                try:
                    pending = [backend(d).complete(request()) for d in delays(20, 0, 200)]
                    while True:
                        await asyncio.gather(*(backend(d).complete(request()) for d in delays(5, 0, 30)))
                except RuntimeError as e:
                    print("refused", e)
            asyncio.run(go())
        def first_call():
            threading.Thread(target=calls, daemon=True).start()
            time.sleep(0.1)
        atexit.register(first_call)
    """,
}

# Calls made after the main thread has ended while exit still waits for another thread.
CALLS_AFTER_MAIN_ENDED = """
    import threading
    def calls():
        while threading.main_thread().is_alive():
            time.sleep(0.001)
        async def go():
            print("reply", (await backend(20).complete(request())).content)
            global pending
            pending = [backend(d).complete(request()) for d in delays(20, 0, 200)]
            await asyncio.sleep(0.01)
        asyncio.run(go())
    threading.Thread(target=calls).start()
"""

# Python threads still calling while the exit hook closes the gate.
THREADS_CALLING_WHILE_THE_GATE_CLOSES = """
    import threading
    def calls():
        async def go():
            b = backend(0)
            while True:
                try:
                    b.complete(request()).cancel()
                except RuntimeError:
                    pass
                await asyncio.sleep(0)
        asyncio.run(go())
    for _ in range(2):
        threading.Thread(target=calls, daemon=True).start()
    time.sleep(0.1)
"""

# A daemon thread inside a call when finalization ends it: its loop's create_future lets the
# interpreter lock go, and meanwhile finalization tears down a module slowly.
DAEMON_THREAD_ENDED_INSIDE_A_CALL = """
    import threading
    class Loop(asyncio.SelectorEventLoop):
        def create_future(self):
            time.sleep(0.3)
            return super().create_future()
    def calls():
        loop = Loop()
        async def go():
            await backend(0).complete(request())
        loop.run_until_complete(go())
    threading.Thread(target=calls, daemon=True).start()
    time.sleep(0.05)
"""

# A handler registered before the import waits for a thread whose call was in flight when exit began.
JOIN_BEFORE_IMPORT = "import atexit\natexit.register(lambda: worker.join())\n"
JOINED_WORKER = """
    import threading
    def calls():
        async def go():
            await backend(300).complete(request())
        try:
            asyncio.run(go())
        except RuntimeError as e:
            print("failed", e)
    worker = threading.Thread(target=calls, daemon=True)
    worker.start()
    time.sleep(0.05)
"""

# A child forked by a handler that runs once exit has begun, making calls and ending normally.
FORK_BEFORE_IMPORT = "import atexit\natexit.register(lambda: fork_child())\n"
FORKED_ONCE_EXIT_BEGAN = """
    def fork_child():
        pid = os.fork()
        if pid == 0:
            async def go():
                try:
                    global pending
                    pending = [backend(d).complete(request()) for d in delays(20, 0, 150)]
                    await asyncio.sleep(0.02)
                except RuntimeError as e:
                    print("refused", e)
            asyncio.run(go())
            return
        print("child", os.waitpid(pid, 0)[1])
    async def main():
        await backend(0).complete(request())
    asyncio.run(main())
"""

EXCEPTION_ESCAPES = """
    async def main():
        global pending
        pending = [backend(d).complete(request()) for d in delays(20, 0, 150)]
        await asyncio.sleep(0.05)
        raise ValueError("escaped")
    asyncio.run(main())
"""

INTERRUPTED = """
    async def main():
        pending = [backend(d).complete(request()) for d in delays(20, 0, 300)]
        print("started", flush=True)
        await asyncio.gather(*pending)
    asyncio.run(main())
"""


@pytest.fixture(scope="module")
def url():
    with delay_server() as base:
        yield base


# What a scenario's script runs before it imports the module.
BEFORE_IMPORT = {"replies_during_a_waiting_atexit_handler": "import atexit, time\natexit.register(time.sleep, 0.5)\n"}


def script(body, before_import=""):
    return before_import + PRELUDE + textwrap.dedent(body)


def run_once(code, url, *, interrupt_after=None):
    env = dict(os.environ, DORV_HTTP_MAX_RETRIES="0")
    proc = subprocess.Popen([sys.executable, "-c", code, url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)
    try:
        if interrupt_after is not None:
            ready, _, _ = select.select([proc.stdout], [], [], 60)
            if not ready:
                raise subprocess.TimeoutExpired(proc.args, 60)
            assert proc.stdout.readline().strip() == "started"
            time.sleep(interrupt_after)
            proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
        return "hang", stdout, stderr
    return proc.returncode, stdout, stderr


def run_many(code, url, runs=RUNS, **kwargs):
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(lambda i: run_once(code, url, **kwargs), range(runs)))


def describe(results, expected):
    bad = [(rc, err[-600:]) for rc, _, err in results if rc != expected]
    return f"{len(bad)} of {len(results)} runs ended otherwise than {expected}: {bad[:3]}"


@pytest.mark.parametrize("name", sorted(SCENARIOS))
def test_exit_with_calls_in_flight_ends_cleanly(url, name):
    results = run_many(script(SCENARIOS[name], BEFORE_IMPORT.get(name, "")), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert not any("Traceback" in err for _, _, err in results), [err for _, _, err in results if err][:2]


def test_a_call_from_an_atexit_handler_registered_after_the_import_completes(url):
    results = run_many(script(HANDLER_BEFORE_FIRST_CALL), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert all(out.splitlines() == ["first ok", "reply ok"] for _, out, _ in results), results[0][1:]


def test_a_call_from_an_atexit_handler_registered_before_the_import_fails_at_once(url):
    code = script(LATE_CALL + "    asyncio.run(main())\n", HANDLER_BEFORE_IMPORT)
    results = run_many(code, url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    refused = ["first ok", "refused interpreter exit has begun: no new native work is started"]
    assert all(out.splitlines() == refused for _, out, _ in results), results[0][1:]


@pytest.mark.parametrize("name", sorted(FIRST_CALL_AT_EXIT))
def test_a_first_call_from_an_atexit_handler(url, name):
    if name == "from_a_daemon_thread_left_in_flight" and sys.version_info[:2] == (3, 12):
        pytest.skip("CPython 3.12 marks the interpreter as shutting down before the atexit handlers run, "
                    "and then starts no thread (RuntimeError: can't create new thread at interpreter shutdown)")
    results = run_many(script(FIRST_CALL_AT_EXIT[name]), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert not any("Traceback" in err for _, _, err in results), [err for _, _, err in results if err][:2]
    if name == "awaited":
        assert all(out.splitlines() == ["reply ok"] for _, out, _ in results), results[0][1:]


def test_calls_after_the_main_thread_ended_complete(url):
    results = run_many(script(CALLS_AFTER_MAIN_ENDED), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert all(out.splitlines() == ["reply ok"] for _, out, _ in results), results[0][1:]


def test_an_exception_escaping_main_ends_as_python_ends_it(url):
    results = run_many(script(EXCEPTION_ESCAPES), url)
    assert all(rc == 1 for rc, _, _ in results), describe(results, 1)
    assert all(err.rstrip().endswith("ValueError: escaped") for _, _, err in results)


def test_an_interrupt_mid_request_ends_as_python_ends_it(url):
    results = run_many(script(INTERRUPTED), url, interrupt_after=0.05)
    assert all(rc == -signal.SIGINT for rc, _, _ in results), describe(results, -signal.SIGINT)


def test_threads_calling_while_the_gate_closes_end_cleanly(url):
    results = run_many(script(THREADS_CALLING_WHILE_THE_GATE_CLOSES), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)


def test_a_daemon_thread_ended_inside_a_call_ends_cleanly(url):
    results = run_many(script(DAEMON_THREAD_ENDED_INSIDE_A_CALL, slow_teardown(1.0)), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert not any(err for _, _, err in results), results[0][2][-600:]


def test_a_thread_awaiting_a_call_when_exit_began_can_be_joined(url):
    results = run_many(script(JOINED_WORKER, JOIN_BEFORE_IMPORT), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert all(out.startswith("failed interpreter exit has begun") for _, out, _ in results), results[0][1:]


@pytest.mark.skipif(sys.version_info[:2] == (3, 12),
                    reason="CPython 3.12 marks the interpreter as shutting down before the atexit handlers run, "
                           "and then forks no child (RuntimeError: can't fork at interpreter shutdown)")
def test_a_child_forked_once_exit_began_refuses_calls(url):
    results = run_many(script(FORKED_ONCE_EXIT_BEGAN, FORK_BEFORE_IMPORT), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    refused = ["refused interpreter exit has begun: no new native work is started", "child 0"]
    assert all(out.splitlines() == refused for _, out, _ in results), results[0][1:]


# ---------------------------------------------------------------- no runtime thread enters Python

# Processes that end through finalization without the exit hook having run, calls in flight whose
# replies land while finalization tears a module down slowly: the module first imported inside an
# atexit handler (its hook is registered too late to run), or atexit cleared after the import.
BARE_PRELUDE = "import asyncio, sys\nURL = sys.argv[1]\n"
CALLS_LEFT_IN_FLIGHT = """
def calls():
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference
    async def go():
        global pending
        reply = await inf.LocalOllamaBackend(f"{URL}/d0", "m").complete(inf.ChatRequest().user("x"))
        print("reply", reply.content)
        pending = [inf.LocalOllamaBackend(f"{URL}/d{d}", "m").complete(inf.ChatRequest().user("x"))
                   for d in range(100, 1100, 50)]
        await asyncio.sleep(0.02)
    asyncio.run(go())
"""
HOOK_NEVER_RUNS = {
    "imported_inside_an_atexit_handler": "import atexit\natexit.register(calls)\n",
    "atexit_cleared": "import atexit\nfrom dorv_agent import _dorv_agent\ncalls()\natexit._clear()\n",
}


@pytest.mark.parametrize("name", sorted(HOOK_NEVER_RUNS))
def test_exit_without_the_hook_ends_cleanly(url, name):
    results = run_many(slow_teardown(1.0) + BARE_PRELUDE + CALLS_LEFT_IN_FLIGHT + HOOK_NEVER_RUNS[name], url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert all(out.splitlines() == ["reply ok"] for _, out, _ in results), results[0][1:]


# A finalizer that awaits a reply of its own, run when a call's references are let go: the last
# owner of the object is the call's copied context, or the object is cyclic garbage that the next
# collection finds. Python runs it on the loop's thread; a later call of the process is answered.
FINALIZER_AWAITS_A_REPLY = """
    import contextvars, gc, threading
    MODE = {mode!r}
    class FlushOnDel:
        def __del__(self):
            async def last():
                return await asyncio.wait_for(backend(0).complete(request()), 10)
            print("__del__", asyncio.run(last()).content, flush=True)
    var = contextvars.ContextVar("v")
    async def first():
        if MODE == "context":
            var.set(FlushOnDel())
        global pending
        pending = backend(300).complete(request())  # its copied context holds the object
        var.set(None)
    asyncio.run(first())  # the loop closes before the reply
    if MODE == "gc":
        gc.collect()
        gc.set_threshold(1)
        cycle = FlushOnDel(); cycle.me = cycle; del cycle
    time.sleep(0.6)
    async def later():
        return (await asyncio.wait_for(backend(0).complete(request()), 10)).content
    print("later", asyncio.run(later()), flush=True)
    gc.set_threshold(700)
"""


@pytest.mark.parametrize("mode", ["context", "gc"])
def test_a_finalizer_that_awaits_a_reply_gets_it(url, mode):
    results = run_many(script(FINALIZER_AWAITS_A_REPLY.format(mode=mode)), url, runs=4)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert all("later ok" in out.splitlines() for _, out, _ in results), results[0][1:]


def test_a_daemon_thread_ended_inside_a_call_once_a_subinterpreter_existed(url):
    try:
        import _xxsubinterpreters  # noqa: F401
        module = "_xxsubinterpreters"
    except ImportError:
        module = "_interpreters"
    make = f"import {module} as subs\nsubs.destroy(subs.create())\n"
    results = run_many(script(DAEMON_THREAD_ENDED_INSIDE_A_CALL, slow_teardown(1.0) + make), url)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    assert not any(err for _, _, err in results), results[0][2][-600:]


# A call from a finalizer that runs while modules are torn down, once exit has begun (what the
# finalizer uses is its own: module globals may be gone by then), whether the exit hook ran or
# atexit was cleared before it could.
CALL_DURING_TEARDOWN = """
    class CallsOnDel:
        def __init__(self):
            self.complete, self.request, self.write = backend(0).complete, request(), os.write
        def __del__(self):
            try:
                self.complete(self.request)
                self.write(1, b"started\\n")
            except BaseException as e:
                self.write(1, f"{type(e).__name__} {e}\\n".encode())
    import types
    sys.modules["calls_on_del"] = types.ModuleType("calls_on_del")
    sys.modules["calls_on_del"].keep = CallsOnDel()
"""


# What the script does last: nothing (the exit hook runs), or clear atexit (the hook never runs).
TEARDOWN_HOOK = {"hook_ran": "", "atexit_cleared": "    atexit._clear()\n"}


@pytest.mark.parametrize("name", sorted(TEARDOWN_HOOK))
def test_a_call_from_a_finalizer_during_teardown_fails_with_the_exit_error(url, name):
    results = run_many(script(CALL_DURING_TEARDOWN + TEARDOWN_HOOK[name]), url, runs=4)
    assert all(rc == 0 for rc, _, _ in results), describe(results, 0)
    refused = ["RuntimeError interpreter exit has begun: no new native work is started"]
    assert all(out.splitlines() == refused for _, out, _ in results), results[0][1:]
