"""Requests whose parts never end, sent over several connections at once, each as fast as the
server reads: a chunk extension, trailer lines, one trailer line, and a trailer section of many
small fields. Each connection is answered 400 or 431 once the part passes its limit (a chunk
line's 4 KiB, what the header section left of the header limit, the field limit), then closed
after the server has drained a bounded amount; the server's resident memory does not grow with
what the clients send, and no server thread fails."""

import selectors
import socket
import threading
import time

from loadsupport import CLIENT_ADDRESSES, PeakMemory, Server, check, connect_from, mib

HEAD = (b"POST /wxapi.php HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
        b"Content-Type: application/x-www-form-urlencoded\r\n\r\n")
# What a client sends at most; a server that kept reading would take all of it.
ENDLESS = 256 * 1024 * 1024
# The server drains at most kMaxLingerBytes (host/base/Limits.h) after its answer, and the sockets on
# both sides hold a few MiB more.
DRAINED_AT_MOST = 64 * 1024 * 1024
GROWTH_KIB = 16 * 1024
IO_TIMEOUT = 10

CASES = [
    # name, bytes that start the request, what is sent again and again after them, status
    ("chunk extension", HEAD + b"1;", b"e" * 65536, 400),
    ("trailer lines", HEAD + b"3\r\na=1\r\n0\r\n", b"X-Trailer: value\r\n" * 4096, 431),
    ("one trailer line", HEAD + b"0\r\nX-Trailer: ", b"t" * 65536, 431),
    ("many small trailer fields", HEAD + b"0\r\n" + b"t:\r\n" * 150 + b"\r\n", b"", 431),
]


class Client:
    """One connection sending its request without end, in a thread of its own."""

    def __init__(self, port, address, start, more):
        self.sock = connect_from(address, port, IO_TIMEOUT)
        self.start, self.more = start, more
        self.sent = 0
        self.started = self.answered = self.closed = None
        self.answer = b""
        self.thread = threading.Thread(target=self.send, daemon=True)

    def send(self):
        try:
            self.sock.sendall(self.start)
            self.sent = len(self.start)
            while self.more and self.sent < ENDLESS:
                self.sock.sendall(self.more)
                self.sent += len(self.more)
        except (BrokenPipeError, ConnectionResetError):
            pass


def watch(clients, within):
    """Reads every client's answer and notes when it came and when the connection closed."""
    selector = selectors.DefaultSelector()
    for client in clients:
        selector.register(client.sock, selectors.EVENT_READ, client)
    deadline = time.monotonic() + within
    open_clients = len(clients)
    try:
        while open_clients and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=0.1):
                client = key.data
                try:
                    chunk = client.sock.recv(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    continue
                except ConnectionResetError:
                    chunk = b""
                now = time.monotonic()
                if chunk:
                    client.answer += chunk
                    if client.answered is None and b"\r\n\r\n" in client.answer:
                        client.answered = now
                else:
                    client.closed = now
                    selector.unregister(client.sock)
                    open_clients -= 1
    finally:
        selector.close()


def run(settings, report):
    per_case = settings.pick(full=8, short=2)
    with Server(settings.wxhost, settings.module) as server:
        rss_before = server.rss_kib()
        results = []
        for name, start, more, status in CASES:
            clients = [Client(server.port, CLIENT_ADDRESSES[n % len(CLIENT_ADDRESSES)], start, more)
                       for n in range(per_case)]
            with PeakMemory(server) as peak:
                began = time.monotonic()
                for client in clients:
                    client.thread.start()
                watch(clients, IO_TIMEOUT)
                for client in clients:
                    client.thread.join(IO_TIMEOUT)
                    client.sock.close()
            results.append((name, status, began, clients, peak.peak))
        rss_after = server.rss_kib()
        check(server.alive(), "wxhost stopped")
        errors = [line for line in server.stderr().splitlines() if "unexpected failure" in line]
        exit_status = server.stop()

    problems = []
    highest = max(peak for *_, peak in results)
    for name, status, began, clients, peak in results:
        statuses = sorted({int(c.answer[9:12]) if c.answer[:9] == b"HTTP/1.1 " else 0 for c in clients})
        answer_ms = [1000 * (c.answered - began) for c in clients if c.answered]
        close_ms = [1000 * (c.closed - began) for c in clients if c.closed]
        most_sent = max(c.sent for c in clients)
        report(f"{name}: {len(clients)} connections, statuses {statuses}, answered after "
               f"{min(answer_ms, default=0):.0f}–{max(answer_ms, default=0):.0f} ms, closed after "
               f"{min(close_ms, default=0):.0f}–{max(close_ms, default=0):.0f} ms, at most "
               f"{most_sent / 1048576:.1f} MiB sent on one; VmRSS peak {mib(peak)}")
        if statuses != [status]:
            problems.append(f"{name}: statuses {statuses} instead of {status}")
        if len(close_ms) != len(clients):
            problems.append(f"{name}: {len(clients) - len(close_ms)} connections left open")
        if most_sent > DRAINED_AT_MOST:
            problems.append(f"{name}: the server took {most_sent:,} bytes of one request")
    report(f"VmRSS: before {mib(rss_before)}, peak {mib(highest)}, after {mib(rss_after)}; "
           f"exit status {exit_status}")
    check(not problems, "; ".join(problems))
    check(not errors, f"failures in server threads: {errors[:3]}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
    settings.check_memory(highest - rss_before <= GROWTH_KIB,
                          f"resident memory rose from {mib(rss_before)} to {mib(highest)}")
