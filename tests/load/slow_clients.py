"""500 connections, from four addresses, that send their request headers one byte a second.
Meanwhile other clients are served (their latency is measured), and each slow connection is
answered 408 and closed when the header deadline (host/base/Limits.h, kHeaderTimeout) has passed since
its first byte."""

import re
import selectors
import socket
import subprocess
import threading
import time

from loadsupport import (CLIENT_ADDRESSES, LOOPBACK, Server, check, connect_from, expect_echo,
                         get_request, percentile, signed_target)

SLOW_CONNECTIONS = 500
# Each under the cap of connections per client address.
SLOW_ADDRESSES = CLIENT_ADDRESSES[:4]
# The short version sets a shorter deadline with the server's own option.
SHORT_HEADER_TIMEOUT_MS = 3000
# The deadline is kept by a timer; allow the scheduling of a loaded machine on either side.
EARLY_TOLERANCE = 0.2
LATE_TOLERANCE = 2.0


def default_header_timeout(wxhost):
    help_text = subprocess.run([wxhost, "--help"], capture_output=True, text=True, timeout=10,
                               check=True).stdout
    match = re.search(r"--header-timeout-ms N .*?\(default: (\d+)", help_text, re.S)
    check(match, "wxhost --help does not state the default header deadline")
    return int(match.group(1))


class SlowClient:
    def __init__(self, port, request, address):
        self.sock = connect_from(address, port)
        self.sock.setblocking(False)
        self.request = request
        self.sent = 0
        self.first_byte_at = None
        self.closed_at = None
        self.received = b""

    def send_next_byte(self, now):
        try:
            self.sock.send(self.request[self.sent:self.sent + 1])
        except (BrokenPipeError, ConnectionResetError):
            self.closed_at = self.closed_at or now
            return
        if self.first_byte_at is None:
            self.first_byte_at = now
        self.sent += 1

    def read(self, now):
        try:
            chunk = self.sock.recv(4096)
        except BlockingIOError:
            return
        except ConnectionResetError:
            chunk = b""
        if chunk:
            self.received += chunk
        else:
            self.closed_at = now


def trickle(clients, give_up_at, failures):
    """One byte a second to every open slow connection until all are closed or time is up."""
    selector = selectors.DefaultSelector()
    try:
        for client in clients:
            selector.register(client.sock, selectors.EVENT_READ, client)
        next_tick = time.monotonic()
        while any(c.closed_at is None for c in clients) and time.monotonic() < give_up_at:
            now = time.monotonic()
            if now >= next_tick:
                for client in clients:
                    if client.closed_at is None:
                        client.send_next_byte(now)
                next_tick += 1.0
            for key, _ in selector.select(timeout=max(0.0, min(0.1, next_tick - time.monotonic()))):
                client = key.data
                if client.closed_at is None:
                    client.read(time.monotonic())
                    if client.closed_at is not None:
                        selector.unregister(client.sock)
    except Exception as error:  # reported by the main thread
        failures.append(repr(error))
    finally:
        selector.close()


def normal_requests(port, stop, latencies, failures):
    """Signed requests one at a time, each fifth on a new connection, until told to stop."""
    sock = None
    count = 0
    try:
        while not stop.is_set() and count < 200_000:
            count += 1
            if sock is None or count % 5 == 0:
                if sock:
                    sock.close()
                sock = socket.create_connection((LOOPBACK, port), timeout=10)
            echostr = f"n{count}"
            started = time.perf_counter()
            sock.sendall(get_request(signed_target(echostr, 200_000_000 + count)))
            response = b""
            while b"\r\n\r\n" not in response:
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed by the server")
                response += chunk
            head, body = response.split(b"\r\n\r\n", 1)
            length = int(re.search(rb"\r\nContent-Length: (\d+)", head).group(1))
            while len(body) < length:
                body += sock.recv(65536)
            latencies.append(time.perf_counter() - started)
            problem = expect_echo(int(head[9:12]), head, body, echostr.encode())
            if problem:
                failures.append(problem)
            time.sleep(0.005)
    except Exception as error:
        failures.append(repr(error))
    finally:
        if sock:
            sock.close()


def run(settings, report):
    if settings.short:
        timeout_ms = SHORT_HEADER_TIMEOUT_MS
        extra = ["--header-timeout-ms", str(timeout_ms)]
    else:
        timeout_ms = default_header_timeout(settings.wxhost)
        extra = []
    deadline = timeout_ms / 1000
    with Server(settings.wxhost, settings.module, extra) as server:
        descriptors_before = server.open_descriptors()
        rss_before = server.rss_kib()
        # Long enough that no slow client could finish it before the deadline.
        request = get_request(signed_target("slow", 1) + "&padding=" + "p" * int(deadline * 4))
        check(len(request) > deadline + LATE_TOLERANCE + 5, "the slow request is too short")

        baseline, baseline_failures = [], []
        stop = threading.Event()
        stop_timer = threading.Timer(1.0, stop.set)
        stop_timer.start()
        normal_requests(server.port, stop, baseline, baseline_failures)

        started = time.monotonic()
        clients = [SlowClient(server.port, request, SLOW_ADDRESSES[n % len(SLOW_ADDRESSES)])
                   for n in range(SLOW_CONNECTIONS)]
        connect_seconds = time.monotonic() - started
        latencies, failures, trickle_failures = [], [], []
        stop.clear()
        normal = threading.Thread(target=normal_requests, args=(server.port, stop, latencies, failures))
        normal.start()
        try:
            descriptors_during = None
            give_up_at = time.monotonic() + deadline + LATE_TOLERANCE + 10
            slow = threading.Thread(target=trickle, args=(clients, give_up_at, trickle_failures))
            slow.start()
            time.sleep(min(1.0, deadline / 2))
            descriptors_during = server.open_descriptors()
            slow.join(give_up_at - time.monotonic() + 5)
        finally:
            stop.set()
            normal.join(30)
            for client in clients:
                client.sock.close()
        seconds = time.monotonic() - started
        descriptors_after = server.settled_descriptors(descriptors_before, within=5)
        rss_after = server.rss_kib()
        check(server.alive(), "wxhost stopped during the test")
        exit_status = server.stop()

    closed = [c for c in clients if c.closed_at is not None]
    held = [c.closed_at - c.first_byte_at for c in closed if c.first_byte_at is not None]
    answered_408 = sum(1 for c in clients if c.received.startswith(b"HTTP/1.1 408 "))
    report(f"slow connections: {SLOW_CONNECTIONS} (opened in {connect_seconds:.2f} s), "
           f"header deadline {timeout_ms} ms, closed by the server: {len(closed)}, "
           f"answered 408: {answered_408}")
    if held:
        report(f"slow connection closed after its first byte: min {min(held):.2f} s, "
               f"median {percentile(held, 0.5):.2f} s, max {max(held):.2f} s; "
               f"bytes sent each: up to {max(c.sent for c in clients)}")
    report(f"normal requests before: {len(baseline)}, latency median {percentile(baseline, 0.5) * 1000:.2f} ms, "
           f"p99 {percentile(baseline, 0.99) * 1000:.2f} ms")
    report(f"normal requests meanwhile: {len(latencies)}, errors {len(failures)}, "
           f"latency median {percentile(latencies, 0.5) * 1000:.2f} ms, "
           f"p99 {percentile(latencies, 0.99) * 1000:.2f} ms, max {max(latencies, default=0) * 1000:.2f} ms")
    report(f"open descriptors: {descriptors_before} before, {descriptors_during} with the slow "
           f"clients, {descriptors_after} after; VmRSS {rss_before / 1024:.1f} → {rss_after / 1024:.1f} MiB; "
           f"time {seconds:.1f} s; exit status {exit_status}")
    check(not trickle_failures, f"the slow clients failed: {trickle_failures}")
    check(not baseline_failures and not failures, f"normal requests failed: {(baseline_failures + failures)[:5]}")
    check(len(closed) == SLOW_CONNECTIONS,
          f"{SLOW_CONNECTIONS - len(closed)} slow connections were still open past the deadline")
    check(answered_408 == SLOW_CONNECTIONS, f"only {answered_408} slow connections were answered 408")
    check(min(held) >= deadline - EARLY_TOLERANCE,
          f"a slow connection was closed after {min(held):.2f} s, before the deadline")
    check(max(held) <= deadline + LATE_TOLERANCE,
          f"a slow connection was closed after {max(held):.2f} s, long past the deadline")
    check(descriptors_during is not None and descriptors_during >= descriptors_before + SLOW_CONNECTIONS,
          "the slow connections were not all open at the same time")
    check(len(latencies) >= 100, f"only {len(latencies)} normal requests were served meanwhile")
    check(descriptors_after == descriptors_before, "descriptors left open after the slow clients")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
