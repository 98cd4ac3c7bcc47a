"""A loop's delivery of replies: setting a reply on its future schedules the future's callbacks
through the loop, which runs Python code, and a signal handler may raise at any of its bytecodes.
An interrupt raised there (KeyboardInterrupt, SystemExit) leaves the loop, and the replies not yet
delivered come at its next run; an Exception reaches the loop's exception handler and delivery goes
on. A loop whose replies are all delivered sleeps while it waits."""
import asyncio
import gc
import signal
import time

import pytest

from dorv_agent import _dorv_agent
from exit_support import delay_server

inf = _dorv_agent.inference
BRIDGE_CALLBACK = "_cancel_native_task"  # the done-callback the bridge gives every future


@pytest.fixture(scope="module")
def url():
    with delay_server() as base:
        yield base


def complete(url):
    return inf.LocalOllamaBackend(f"{url}/d0", "m").complete(inf.ChatRequest().user("x"))


class DeliveringLoop(asyncio.SelectorEventLoop):
    """Calls `on_delivery(callback, args)` (when set) from call_soon whenever the bridge's reader
    callback schedules a callback: where a signal handler runs when it arrives while replies are set."""

    def __init__(self):
        super().__init__()
        self.delivering = False
        self.on_delivery = None
        self.reported = []  # what reached the loop's exception handler
        self.set_exception_handler(lambda loop, context: self.reported.append(context))

    def add_reader(self, fd, callback, *args):
        def reader(*a):
            self.delivering = True
            try:
                callback(*a)
            finally:
                self.delivering = False
        return super().add_reader(fd, reader, *args)

    def call_soon(self, callback, *args, context=None):
        if self.delivering and self.on_delivery is not None:
            self.on_delivery(callback, args)
        return super().call_soon(callback, *args, context=context)


def raise_once(loop, exc, target):
    """Makes `loop` raise `exc` from call_soon once, for the first callback that `target` picks;
    the future being set then is `loop.interrupted`."""
    def on_delivery(callback, args):
        if target(callback):
            loop.on_delivery = None
            loop.interrupted = args[0]
            raise exc
    loop.on_delivery = on_delivery


def is_bridge_callback(callback):
    return getattr(callback, "__name__", None) == BRIDGE_CALLBACK


def is_awaiter_wake_up(callback):
    return not is_bridge_callback(callback)


async def bare(future):
    return (await future).content


async def through_wait_for(future):
    return (await asyncio.wait_for(future, 30)).content


async def through_wait(future):
    await asyncio.wait([future], timeout=30)
    return future.result().content


async def delivered(futures):
    """Returns once every future is done and the callbacks they scheduled have run (or after 5 s)."""
    deadline = time.monotonic() + 5
    while not all(f.done() for f in futures) and time.monotonic() < deadline:
        await asyncio.sleep(0.01)
    for _ in range(5):
        await asyncio.sleep(0)


def run_interrupted(url, n, awaiter, arm, callbacks=0):
    """Runs `n` calls on a DeliveringLoop, each awaited by a task running `awaiter` and given
    `callbacks` more done-callbacks, and calls `arm(loop)` once their replies are in (the loop is
    kept busy meanwhile, so that one run of the reader callback takes them all). Returns the loop,
    the futures, their tasks, and what left run_until_complete."""
    loop = DeliveringLoop()
    held = {}

    async def main():
        futures = held["futures"] = [complete(url) for _ in range(n)]
        for f in futures:
            for _ in range(callbacks):
                f.add_done_callback(lambda f: None)
        tasks = held["tasks"] = [asyncio.ensure_future(awaiter(f)) for f in futures]
        time.sleep(0.3)  # the replies arrive while the loop is busy
        arm(loop)  # the tasks await their futures before the reader callback runs
        await delivered(futures)

    try:
        loop.run_until_complete(main())
        left = None
    except BaseException as e:  # what left the loop is the subject
        left = e
    return loop, held["futures"], held["tasks"], left


@pytest.mark.parametrize("exc_type", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize("target", [is_awaiter_wake_up, is_bridge_callback])
@pytest.mark.parametrize("awaiter", [bare, through_wait_for, through_wait])
def test_an_interrupt_raised_while_replies_are_set_leaves_the_loop_and_the_rest_come_at_its_next_run(
        url, awaiter, target, exc_type):
    exc = exc_type("as if a signal handler had raised it here")
    loop, futures, tasks, left = run_interrupted(url, 4, awaiter, lambda loop: raise_once(loop, exc, target))
    try:
        assert left is exc
        # The reply being set when the exception came is set; the others wait in the loop's queue.
        assert loop.interrupted.result().content == "ok"
        assert [f.done() for f in futures].count(True) == 1
        loop.run_until_complete(delivered(futures))
        # The callbacks that the interrupted future had not scheduled yet are lost with the
        # exception, as for any asyncio future; every other call is delivered and its awaiter woken.
        assert [t.result() for f, t in zip(futures, tasks) if f is not loop.interrupted] == ["ok"] * 3
        assert loop.reported == []
    finally:
        loop.close()


def test_an_exception_raised_while_replies_are_set_reaches_the_loops_handler_and_delivery_goes_on(url):
    error = ValueError("raised while a reply's callbacks are scheduled")
    loop, futures, tasks, left = run_interrupted(url, 4, bare, lambda loop: raise_once(loop, error,
                                                                                      is_awaiter_wake_up))
    try:
        assert left is None
        assert [t.result() for f, t in zip(futures, tasks) if f is not loop.interrupted] == ["ok"] * 3
        assert loop.reported == [{"message": "Exception in setting the outcome of a native call on its future",
                                  "exception": error, "future": loop.interrupted}]
    finally:
        loop.close()


@pytest.mark.parametrize("exc_type", [KeyboardInterrupt, SystemExit])
def test_a_signal_whose_handler_raises_while_replies_are_set_leaves_the_loop(url, exc_type):
    # A real signal (the interval timer's) comes a little after delivery has begun: many callbacks
    # per future make delivery last several milliseconds, so the handler runs in the middle of it.
    def handler(signum, frame):
        raise exc_type("from the signal handler")

    def start_timer(loop):
        def on_delivery(callback, args):
            loop.on_delivery = None
            signal.setitimer(signal.ITIMER_REAL, 0.0005)
        loop.on_delivery = on_delivery

    # The handler must run in Python code that lets its exception go: a garbage collector's callback
    # (a plugin's, say) that it lands in prints the exception and drops it, as CPython does there.
    gc_was_enabled = gc.isenabled()
    gc.disable()
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        for _ in range(5):
            loop, futures, tasks, left = run_interrupted(url, 20, bare, start_timer, callbacks=200)
            try:
                assert isinstance(left, exc_type), left
                loop.run_until_complete(delivered(futures))
                assert all(f.done() for f in futures)
                # The handler ran in one place: most often while a future's callbacks were
                # scheduled, whose awaiter may then have lost its wake-up; on a loaded machine
                # delivery may end before the timer, and the handler then raises in an awaiter.
                hit = [t for t in tasks if not t.done() or t.cancelled() or t.exception() is not None]
                assert len(hit) <= 1, hit
                assert all(t.result() == "ok" for t in tasks if t not in hit)
            finally:
                loop.close()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        if gc_was_enabled:
            gc.enable()


def test_a_loop_whose_replies_are_delivered_sleeps_while_it_waits(url):
    async def go():
        replies = await asyncio.gather(*(complete(url) for _ in range(5)))
        started = time.process_time()
        await asyncio.sleep(1)
        return [r.content for r in replies], time.process_time() - started

    contents, cpu = asyncio.run(go())
    assert contents == ["ok"] * 5
    assert cpu < 0.2, f"{cpu:.3f} s of CPU in a 1 s idle wait"
