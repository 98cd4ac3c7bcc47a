"""Calls and their event loops: each loop takes its own replies on its own thread, so Python code
set off by a call's end (conversions, finalizers) runs on threads that Python runs; loops that
close, threads that each run a loop, forks and subinterpreters leave every other call working."""
import asyncio
import contextvars
import gc
import os
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import pytest

from dorv_agent import _dorv_agent
from exit_support import delay_server

inf = _dorv_agent.inference
TESTS = os.path.dirname(__file__)


@pytest.fixture(scope="module")
def url():
    with delay_server() as base:
        yield base


def backend(url, delay_ms):
    return inf.LocalOllamaBackend(f"{url}/d{delay_ms}", "m")


def request():
    return inf.ChatRequest().user("x")


def eventfds():
    out = set()
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{fd}") == "anon_inode:[eventfd]":
                out.add(int(fd))
        except OSError:
            pass
    return out


def run_python(code, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([TESTS, os.environ.get("PYTHONPATH", "")]),
               DORV_HTTP_MAX_RETRIES="0")
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          timeout=timeout)


def test_loops_closed_with_calls_in_flight_leave_later_runs_working(url):
    async def prime():
        return (await backend(url, 0).complete(request())).content

    assert asyncio.run(prime()) == "ok"  # the runtime exists
    baseline = eventfds()
    for _ in range(5):
        async def leave_in_flight():
            global dropped
            kept = [backend(url, d).complete(request()) for d in range(50, 300, 25)]
            [backend(url, 100).complete(request()) for _ in range(10)]  # futures dropped at once
            await asyncio.sleep(0.01)
            return kept
        asyncio.run(leave_in_flight())  # closes with every call in flight
    time.sleep(0.5)  # their replies arrive for loops that are gone
    gc.collect()
    assert asyncio.run(prime()) == "ok"
    deadline = time.monotonic() + 10
    while eventfds() - baseline and time.monotonic() < deadline:
        time.sleep(0.05)
    assert eventfds() - baseline == set()


def test_several_loops_in_threads_share_a_backend_and_finalize_on_their_own_threads(url):
    shared = backend(url, 20)
    ran_on = []  # (thread that ran the loop, thread that ran the finalizer)

    class Witness:
        def __init__(self, loop_thread):
            self.loop_thread = loop_thread

        def __del__(self):
            ran_on.append((self.loop_thread, threading.get_ident()))

    var = contextvars.ContextVar("witness")
    replies = {}

    def one_loop(i):
        async def go():
            var.set(Witness(threading.get_ident()))
            futures = [shared.complete(request()) for _ in range(20)]  # each copies the context
            var.set(None)
            return [r.content for r in await asyncio.gather(*futures)]
        replies[i] = asyncio.run(go())

    threads = [threading.Thread(target=one_loop, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    gc.collect()
    assert replies == {i: ["ok"] * 20 for i in range(8)}
    assert len(ran_on) == 8
    assert all(loop_thread == finalizer_thread for loop_thread, finalizer_thread in ran_on), ran_on


def test_a_loop_keeps_nothing_of_its_first_calls_context(url):
    # The loop's first call makes its port; what was in the caller's context then is let go once
    # the call has ended, as for every later call, not when the loop closes.
    class Witness:
        pass

    var = contextvars.ContextVar("first_call")

    async def go():
        witness = Witness()
        gone = weakref.ref(witness)
        var.set(witness)
        del witness
        reply = await backend(url, 0).complete(request())
        var.set(None)
        await asyncio.sleep(0)  # the future's done-callbacks have run
        gc.collect()
        return reply.content, gone() is None

    assert asyncio.run(go()) == ("ok", True)


async def test_a_deadline_through_wait_for_cancels_the_call_and_the_loop_goes_on(url):
    slow = backend(url, 5000)
    started = time.monotonic()
    with pytest.raises(asyncio.TimeoutError):
        await asyncio.wait_for(slow.complete(request()), 0.1)
    assert time.monotonic() - started < 2
    assert (await backend(url, 0).complete(request())).content == "ok"


def test_the_module_is_refused_in_a_subinterpreter_and_the_main_interpreter_keeps_calling(url):
    out = run_python(f"""
        import asyncio
        try:
            import _xxsubinterpreters as subs
        except ImportError:
            import _interpreters as subs
        sid = subs.create()
        subs.run_string(sid, (
            "import os\\n"
            "try:\\n"
            "    from dorv_agent import _dorv_agent\\n"
            "    os.write(1, b'imported\\\\n')\\n"
            "except ImportError as e:\\n"
            "    os.write(1, f'refused {{e}}\\\\n'.encode())\\n"))
        subs.destroy(sid)
        from dorv_agent import _dorv_agent
        inf = _dorv_agent.inference
        async def main():
            reply = await inf.LocalOllamaBackend("{url}/d0", "m").complete(inf.ChatRequest().user("x"))
            print("main", reply.content)
        asyncio.run(main())
    """)
    assert out.returncode == 0, out.stderr
    # (From 3.12 on, an isolated subinterpreter's own check may refuse the module first.)
    refused, main = out.stdout.splitlines()
    assert refused in ("refused dorv_agent._dorv_agent cannot be imported in a subinterpreter",
                       "refused module dorv_agent._dorv_agent does not support loading in subinterpreters"), refused
    assert main == "main ok"


# A parent with registry calls in flight forks; the child calls the inherited registry and a
# backend on a loop of its own.
FORKED_REGISTRY = """
    import asyncio, os, threading
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference
    URL = {url!r}
    def child(reg):
        out = []
        async def go():
            for call in (reg.len, lambda: inf.LocalOllamaBackend(URL + "/d0", "m").complete(inf.ChatRequest())):
                try:
                    r = await asyncio.wait_for(call(), 5)
                    out.append(getattr(r, "content", r))
                except asyncio.TimeoutError:
                    out.append("no answer")
        asyncio.run(go())
        os._exit(0 if out == [1, "ok"] else 9)
    stuck = 0
    for _ in range(20):
        reg = inf.BackendRegistry()
        async def once():
            await reg.register_ollama(inf.LocalOllamaBackend(URL, "m"))
            futures = [reg.len() for _ in range(2000)]
            pid = os.fork()
            if pid == 0:
                child(reg)
            await asyncio.gather(*futures)
            return os.waitpid(pid, 0)[1]
        stuck += asyncio.run(once()) != 0
    print("stuck", stuck)
"""


def test_a_forked_child_calls_an_inherited_registry(url):
    out = run_python(FORKED_REGISTRY.format(url=url), timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["stuck", "0"]


# A child forked inside a coroutine leaves it (sys.exit): asyncio.run then cancels, in the child, the
# tasks that await the parent's calls. Those calls are the parent's runtime's; the child ends.
FORKED_CHILD_CANCELS_INHERITED_CALLS = """
    import asyncio, os, sys, time
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference
    URL = {url!r}
    async def wait(future):
        return await future
    async def once():
        tasks = [asyncio.ensure_future(wait(inf.LocalOllamaBackend(URL + "/d1000", "m").complete(inf.ChatRequest())))
                 for _ in range(50)]
        await asyncio.sleep(0.05)
        pid = os.fork()
        if pid == 0:
            sys.exit(0)
        deadline = time.monotonic() + 5
        while not os.waitpid(pid, os.WNOHANG)[0]:
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                return "stuck"
            await asyncio.sleep(0.02)
        for t in tasks:
            t.cancel()
        return "ended"
    for _ in range(20):
        outcome = asyncio.run(once())
        if outcome != "ended":
            break
    print(outcome)
"""


# A child forked inside a coroutine goes on running the inherited loop (on a timer of that loop)
# while the parent's replies arrive: the loop's selector is the parent's too after the fork, so
# what the child does with the parent's wake-up descriptor must not take it from the parent.
FORKED_CHILD_RUNS_THE_INHERITED_LOOP = """
    import asyncio, os, time
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference
    URL = {url!r}
    def backend(delay):
        return inf.LocalOllamaBackend(f"{{URL}}/d{{delay}}", "m")
    async def once():
        loop = asyncio.get_running_loop()
        await backend(0).complete(inf.ChatRequest())  # the loop watches its replies
        pending = [backend(d).complete(inf.ChatRequest()) for d in range(20, 400, 20)]
        pid = os.fork()
        if pid == 0:
            later = loop.create_future()
            loop.call_later(0.6, later.set_result, None)
            await later
            os._exit(0)
        time.sleep(0.5)  # the replies arrive while only the child's loop waits
        try:
            replies = await asyncio.wait_for(asyncio.gather(*pending), 5)
            last = await asyncio.wait_for(backend(0).complete(inf.ChatRequest()), 5)
            return [len(replies), last.content]
        except asyncio.TimeoutError:
            return ["no reply"]
        finally:
            os.waitpid(pid, 0)
    for _ in range(5):
        outcome = asyncio.run(once())
        if outcome != [19, "ok"]:
            break
    print(*outcome)
"""


def test_a_forked_child_running_the_inherited_loop_leaves_the_parents_replies(url):
    out = run_python(FORKED_CHILD_RUNS_THE_INHERITED_LOOP.format(url=url), timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["19", "ok"]


def test_a_forked_child_that_cancels_the_parents_calls_ends(url):
    out = run_python(FORKED_CHILD_CANCELS_INHERITED_CALLS.format(url=url), timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["ended"]


# Calls in flight in the parent while children start by each method; each child makes a call of its
# own on a new loop, and the parent's calls complete.
START_METHODS = """
    import asyncio, multiprocessing, sys
    from inference_support import one_completion
    from dorv_agent import _dorv_agent
    inf = _dorv_agent.inference
    URL = {url!r}
    async def main():
        pending = [inf.LocalOllamaBackend(f"{{URL}}/d{{d}}", "m").complete(inf.ChatRequest()) for d in range(0, 400, 20)]
        await asyncio.sleep(0.01)
        loop = asyncio.get_running_loop()
        for method in ("fork", "spawn", "forkserver"):
            with multiprocessing.get_context(method).Pool(2) as pool:
                got = await loop.run_in_executor(None, pool.map, one_completion, [URL + "/d0"] * 4)
            print(method, *got)
        print("parent", *{{r.content for r in await asyncio.gather(*pending)}})
    if __name__ == "__main__":
        asyncio.run(main())
"""


def test_children_by_every_start_method_call_while_the_parent_has_calls_in_flight(url, tmp_path):
    main = tmp_path / "main.py"
    main.write_text(textwrap.dedent(START_METHODS.format(url=url)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([TESTS, os.environ.get("PYTHONPATH", "")]),
               DORV_HTTP_MAX_RETRIES="0")
    out = subprocess.run([sys.executable, str(main)], capture_output=True, text=True, env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["fork ok ok ok ok", "spawn ok ok ok ok", "forkserver ok ok ok ok",
                                       "parent ok"], out.stdout


def test_a_loop_that_closes_stops_the_work_of_its_calls():
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    closed_after = []

    def hold_one():
        conn, _ = listener.accept()
        conn.recv(65536)  # the request; no reply ever comes
        started = time.monotonic()
        conn.settimeout(20)
        try:
            while conn.recv(65536):
                pass
            closed_after.append(time.monotonic() - started)
        except OSError:
            closed_after.append(None)
        conn.close()

    server = threading.Thread(target=hold_one, daemon=True)
    server.start()
    url = "http://127.0.0.1:%d" % listener.getsockname()[1]

    async def leave_in_flight():
        global in_flight
        in_flight = inf.LocalOllamaBackend(url, "m").complete(request())
        await asyncio.sleep(0.3)  # the request is out

    asyncio.run(leave_in_flight())
    del globals()["in_flight"]
    gc.collect()
    server.join(30)
    listener.close()
    assert closed_after and closed_after[0] is not None and closed_after[0] < 5, closed_after
