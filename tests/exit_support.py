"""What the interpreter-exit and event-loop tests share: script lines that slow finalization down,
and a loopback server that answers each request after a delay its path names."""
import contextlib
import socketserver
import threading
import time


def slow_teardown(seconds):
    """Script lines that make finalization tear a module down slowly, so that a daemon thread asks
    for the interpreter lock back while finalization runs."""
    return f"""import sys, time, types
class SlowTeardown:
    def __del__(self):
        time.sleep({seconds})
sys.modules["slow_teardown"] = types.ModuleType("slow_teardown")
sys.modules["slow_teardown"].keep = SlowTeardown()
"""


HOLDS = {}  # key -> threading.Event
HOLDS_LOCK = threading.Lock()


def hold(key):
    with HOLDS_LOCK:
        return HOLDS.setdefault(key, threading.Event())


class Replier(socketserver.BaseRequestHandler):
    """Reads one request and answers it: after the milliseconds its path names (/d<ms>/...), or once
    a request for /r<key> has come (/h<key>/...); /r<key> itself is answered at once."""

    def handle(self):
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = self.request.recv(65536)
                if not chunk:
                    return
                data += chunk
            head, _, body = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1])
            while len(body) < length:
                chunk = self.request.recv(65536)
                if not chunk:
                    return
                body += chunk
            step = head.split(b" ", 2)[1].split(b"/")[1].decode()
            if step[0] == "r":
                hold(step[1:]).set()
                self.request.sendall(b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                return
            if step[0] == "h":
                hold(step[1:]).wait(30)
            else:
                time.sleep(int(step[1:]) / 1000)
            reply = b'{"message":{"role":"assistant","content":"ok"},"done":true}\n'
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: %d\r\n"
                                 b"Connection: close\r\n\r\n%s" % (len(reply), reply))
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


@contextlib.contextmanager
def delay_server():
    """The Replier on 127.0.0.1, in threads of this process; yields its base URL."""
    server = Server(("127.0.0.1", 0), Replier)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()
