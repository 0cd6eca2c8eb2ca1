"""What the load and fault tests of wxhost share: a server process on loopback, signed requests,
the server's resident memory and open descriptors, and a pipelining client that checks every
answer.

Every server is started on a free loopback port from a folder of its own (a copy of the module and
an app.cfg with a known token) and is stopped by its pid; every wait here is bounded in time.
"""

import os
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from collections import deque

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wxhost_process import start_and_wait  # noqa: E402
from wxsignature import signature  # noqa: E402

TOKEN = "LoadToken7"
LOOPBACK = "127.0.0.1"
START_TIMEOUT = 15.0
# Further loopback addresses that clients connect from, as different clients: the server allows
# each address only so many connections (host/base/Limits.h, kMaxConnectionsPerClient).
CLIENT_ADDRESSES = [f"127.0.0.{n}" for n in range(2, 18)]


class TestFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def raise_descriptor_limit(wanted):
    """The slow-client test holds hundreds of sockets; lift the soft limit toward the hard one."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
    if soft != resource.RLIM_INFINITY and soft < target:
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))


def connect_from(address, port, timeout=5):
    """A connection to the server on loopback from the loopback address `address`."""
    return socket.create_connection((LOOPBACK, port), timeout=timeout, source_address=(address, 0))


def signed_target(echostr, nonce, timestamp=None, token=TOKEN):
    timestamp = timestamp or str(int(time.time()))
    nonce = str(nonce)
    return (f"/wxapi.php?signature={signature(token, timestamp, nonce)}&timestamp={timestamp}"
            f"&nonce={nonce}&echostr={echostr}")


def get_request(target, headers=()):
    lines = [f"GET {target} HTTP/1.1", "Host: 127.0.0.1", *headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class SignedRequests:
    """Signed verification requests, each with its own nonce and echostr; the answer must be 200
    with the echostr as the whole body."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.count = 0
        self.timestamp = str(int(time.time()))

    def __call__(self):
        self.count += 1
        echostr = f"{self.prefix}{self.count}"
        target = signed_target(echostr, 100_000_000 + self.count, self.timestamp)
        return get_request(target), echostr.encode()


def expect_echo(status, headers, body, expected):
    if status != 200:
        return f"status {status} instead of 200"
    if body != expected:
        return f"body {body[:80]!r} instead of {expected[:80]!r}"
    return None


class Server:
    """One wxhost process on a free loopback port, serving a copy of `module`."""

    def __init__(self, wxhost, module, extra_args=(), env=None):
        self.wxhost = wxhost
        self.folder = tempfile.mkdtemp(prefix="wxhost-load-")
        self.module = os.path.join(self.folder, os.path.basename(module))
        shutil.copy(module, self.module)
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(f"[DB]\nConnStr=unused\n\n[WX]\nToken={TOKEN}\n")
        self.stderr_path = os.path.join(self.folder, "stderr.log")
        self.args = [wxhost, "--module", self.module, "--port", "0", *extra_args]
        self.env = dict(os.environ, **(env or {}))
        self.process = None
        self.port = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.cleanup()
            raise
        return self

    def __exit__(self, *exc):
        self.cleanup()

    def start(self):
        def on_line(line):
            match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)\s*", line)
            if match and self.port is None:
                self.port = int(match.group(1))
            return self.port is not None

        with open(self.stderr_path, "wb") as stderr:
            self.process = start_and_wait(self.args, on_line, START_TIMEOUT, stderr, self.env)
        if self.process is None:
            raise TestFailure("wxhost did not start: " + self.stderr()[-2000:])

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def rss_kib(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise TestFailure("no VmRSS for wxhost")

    def open_descriptors(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def settled_descriptors(self, baseline, within):
        """Waits up to `within` seconds for the open descriptors to come back to `baseline`."""
        deadline = time.monotonic() + within
        count = self.open_descriptors()
        while count > baseline and time.monotonic() < deadline:
            time.sleep(0.1)
            count = self.open_descriptors()
        return count

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self, timeout=20.0):
        """SIGTERM and the exit status; killed (and a failure) when it does not stop in time."""
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
            raise TestFailure(f"wxhost did not stop within {timeout} s")

    def cleanup(self):
        if self.process and self.alive():
            self.process.kill()
            self.process.wait(10)
        shutil.rmtree(self.folder, ignore_errors=True)


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


class PeakMemory:
    """The highest resident memory of the server while the block runs, sampled every 20 ms."""

    def __init__(self, server):
        self.server = server
        self.peak = 0
        self._stop = threading.Event()
        self._thread = None

    def _sample(self):
        while not self._stop.is_set():
            try:
                self.peak = max(self.peak, self.server.rss_kib())
            except (OSError, TestFailure):
                return
            self._stop.wait(0.02)

    def __enter__(self):
        self.peak = self.server.rss_kib()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)


def settled_memory(server, at_most, within):
    """Waits up to `within` seconds for the resident memory to come down to `at_most` KiB;
    returns where it is then."""
    deadline = time.monotonic() + within
    rss = server.rss_kib()
    while rss > at_most and time.monotonic() < deadline:
        time.sleep(0.1)
        rss = server.rss_kib()
    return rss


def default_of(wxhost, option):
    """The default of a numeric option as `wxhost --help` states it."""
    help_text = subprocess.run([wxhost, "--help"], capture_output=True, text=True, timeout=10,
                               check=True).stdout
    match = re.search(re.escape(option) + r" .*?\(default: (\d+)", help_text, re.S)
    check(match, f"wxhost --help does not state the default of {option}")
    return int(match.group(1))


class Stream:
    """Requests of one kind sent over `connections` keep-alive connections, `window` pipelined on
    each. `make()` returns (request bytes, expected); `verify(status, headers, body, expected)`
    returns None or what is wrong. `total` None: the stream runs as long as the others do."""

    def __init__(self, name, make, verify, connections, window, total=None):
        self.name, self.make, self.verify = name, make, verify
        self.connections, self.window, self.total = connections, window, total
        self.issued = 0
        self.answered = 0
        self.errors = 0
        self.first_errors = []
        self.latencies = []  # seconds, measured for window 1 only

    def wants_more(self):
        return self.total is None or self.issued < self.total

    def done(self):
        return self.total is not None and self.answered >= self.total

    def note_error(self, text):
        self.errors += 1
        if len(self.first_errors) < 5:
            self.first_errors.append(text)


class _Connection:
    def __init__(self, stream, port, source_address=None):
        self.stream = stream
        self.sock = socket.create_connection((LOOPBACK, port), timeout=5,
                                             source_address=source_address and (source_address, 0))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.pending = deque()  # (expected, time sent)
        self.inbox = bytearray()
        self.outbox = b""

    def fill(self):
        stream = self.stream
        batch = []
        now = time.perf_counter()
        while len(self.pending) < stream.window and stream.wants_more():
            request, expected = stream.make()
            stream.issued += 1
            batch.append(request)
            self.pending.append((expected, now))
        if batch:
            self.outbox += b"".join(batch)

    def flush(self):
        while self.outbox:
            try:
                sent = self.sock.send(self.outbox)
            except BlockingIOError:
                return
            self.outbox = self.outbox[sent:]

    def parse(self, on_answer):
        """Takes every complete response out of the inbox, oldest request first."""
        data = self.inbox
        position = 0
        while self.pending:
            end = data.find(b"\r\n\r\n", position)
            if end < 0:
                break
            head = bytes(data[position:end])
            length_at = head.find(b"\r\nContent-Length: ")
            if length_at < 0:
                lower = head.lower()
                length_at = lower.find(b"\r\ncontent-length: ")
                if length_at < 0:
                    raise TestFailure(f"{self.stream.name}: answer without Content-Length: {head[:200]!r}")
            value_end = head.find(b"\r\n", length_at + 2)
            length = int(head[length_at + 18:value_end if value_end >= 0 else len(head)])
            body_start = end + 4
            if len(data) < body_start + length:
                break
            body = bytes(data[body_start:body_start + length])
            position = body_start + length
            expected, sent_at = self.pending.popleft()
            status = int(head[9:12])
            on_answer(self.stream, status, head, body, expected, sent_at)
        if not self.pending and len(data) > position:
            raise TestFailure(f"{self.stream.name}: bytes after the last answer due: "
                              f"{bytes(data[position:position + 80])!r}")
        if position:
            del data[:position]


def run_streams(port, streams, time_limit, on_progress=None, progress_every=10_000,
                source_address=None):
    """Runs the streams until every stream with a total is answered, or the time limit passes
    (a failure). `on_progress(answered)` is called each time the answers of the counted streams
    pass a multiple of `progress_every`. The connections come from `source_address` (a loopback
    address; default 127.0.0.1). Returns the seconds taken."""
    selector = selectors.DefaultSelector()
    connections = []
    counted = [s for s in streams if s.total is not None]
    next_mark = progress_every
    answered_total = 0
    started = time.perf_counter()
    deadline = time.monotonic() + time_limit

    def on_answer(stream, status, head, body, expected, sent_at):
        nonlocal answered_total
        stream.answered += 1
        if stream.window == 1:
            stream.latencies.append(time.perf_counter() - sent_at)
        problem = stream.verify(status, head, body, expected)
        if problem:
            stream.note_error(problem)
        if stream.total is not None:
            answered_total += 1

    try:
        for stream in streams:
            for _ in range(stream.connections):
                connection = _Connection(stream, port, source_address)
                connections.append(connection)
                selector.register(connection.sock, selectors.EVENT_READ, connection)
        for connection in connections:
            connection.fill()
            connection.flush()
        while not all(s.done() for s in counted):
            if time.monotonic() > deadline:
                raise TestFailure(f"not done within {time_limit} s: " + ", ".join(
                    f"{s.name} {s.answered}/{s.total}" for s in counted))
            for key, events in selector.select(timeout=1.0):
                connection = key.data
                if events & selectors.EVENT_READ:
                    try:
                        chunk = connection.sock.recv(1 << 18)
                    except BlockingIOError:
                        chunk = None
                    if chunk == b"":
                        raise TestFailure(f"{connection.stream.name}: the server closed a keep-alive "
                                          f"connection with {len(connection.pending)} answers due")
                    if chunk:
                        connection.inbox += chunk
                        connection.parse(on_answer)
                # A new batch once the previous one is answered, so that the pipeline stays full
                # without the client's sends outrunning its reads.
                if not connection.pending:
                    connection.fill()
                connection.flush()
                wanted = selectors.EVENT_READ | (selectors.EVENT_WRITE if connection.outbox else 0)
                if key.events != wanted:
                    selector.modify(connection.sock, wanted, connection)
            while on_progress and answered_total >= next_mark:
                on_progress(next_mark)
                next_mark += progress_every
        return time.perf_counter() - started
    finally:
        for connection in connections:
            selector.unregister(connection.sock)
            connection.sock.close()
        selector.close()


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]

