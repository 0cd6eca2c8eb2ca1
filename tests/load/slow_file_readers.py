"""Many clients that ask for a file of 1 MiB from the document folder and then read nothing. The
answers that clients have not taken are bounded together (--max-waiting-answer-bytes-total): once
they fill it, every further request is refused with 503 and Retry-After instead of being answered
into memory, so resident memory stays within the budget however many readers stall. The clients
come from more addresses than the cap of connections per address needs, and each keeps its
receive window small, so that the system's buffers take little of an answer."""

import os
import selectors
import socket
import time

from loadsupport import LOOPBACK, PeakMemory, Server, check, default_of, mib

FILE_BYTES = 1024 * 1024
IO_TIMEOUT = 10
# What the server holds beyond the answers: each connection's socket and read buffer while its
# request is read, the serving threads' buffers; the few answers made on other threads at the
# moment the budget filled.
OVERHEAD_KIB = 64 * 1024
RECEIVE_BUFFER = 4096


def addresses(count):
    return [f"127.0.1.{n}" for n in range(1, count + 1)]


def slow_reader(address, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    sock.settimeout(IO_TIMEOUT)
    sock.bind((address, 0))
    sock.connect((LOOPBACK, port))
    sock.sendall(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    return sock


def status_lines(socks, within):
    """The status line that came on each socket, None when none came within `within` seconds.
    Only what a status line needs is read: the readers stay slow."""
    lines = {sock: b"" for sock in socks}
    selector = selectors.DefaultSelector()
    for sock in socks:
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
    waiting = set(socks)
    deadline = time.monotonic() + within
    try:
        while waiting and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=max(0.0, deadline - time.monotonic())):
                sock = key.fileobj
                try:
                    chunk = sock.recv(64)
                except (BlockingIOError, ConnectionResetError):
                    chunk = b""
                lines[sock] += chunk
                if not chunk or b"\r\n" in lines[sock]:
                    waiting.discard(sock)
                    selector.unregister(sock)
    finally:
        selector.close()
    return [lines[sock].split(b"\r\n", 1)[0] if sock not in waiting else None for sock in socks]


def run(settings, report):
    clients, address_count = settings.pick(full=(6000, 30), short=(1500, 8))
    server = Server(settings.wxhost, settings.module)
    os.makedirs(os.path.join(server.folder, "wwwroot"))
    with open(os.path.join(server.folder, "wwwroot", "big.bin"), "wb") as f:
        f.write(os.urandom(FILE_BYTES))
    with server:
        budget = default_of(settings.wxhost, "--max-waiting-answer-bytes-total")
        rss_before = server.rss_kib()
        froms = addresses(address_count)
        socks = []
        started = time.monotonic()
        with PeakMemory(server) as peak:
            try:
                for n in range(clients):
                    socks.append(slow_reader(froms[n % len(froms)], server.port))
                sent_seconds = time.monotonic() - started
                lines = status_lines(socks, IO_TIMEOUT)
                time.sleep(1)  # the peak is sampled while every reader still stalls
                rss_held = server.rss_kib()
            finally:
                for sock in socks:
                    sock.close()
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()

    answered = sum(1 for line in lines if line and line.startswith(b"HTTP/1.1 200 "))
    refused = sum(1 for line in lines if line and line.startswith(b"HTTP/1.1 503 "))
    other = [line for line in lines if not line or not line.startswith((b"HTTP/1.1 200 ", b"HTTP/1.1 503 "))]
    report(f"{clients} clients asking for a file of {FILE_BYTES:,} bytes and reading nothing, from "
           f"{address_count} addresses, connected in {sent_seconds:.1f} s; answer budget {budget:,} "
           f"bytes: {answered} answered 200 and waiting, {refused} refused with 503")
    report(f"VmRSS: before {mib(rss_before)}, peak {mib(peak.peak)}, with the readers stalled "
           f"{mib(rss_held)}; exit status {exit_status}")
    check(answered > 0, "no file was answered")
    check(answered + refused == clients, f"{len(other)} answers neither 200 nor 503: {other[:3]}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
    settings.check_memory(peak.peak - rss_before <= budget // 1024 + OVERHEAD_KIB,
                          f"resident memory rose from {mib(rss_before)} to {mib(peak.peak)}, "
                          f"beyond the answer budget")
