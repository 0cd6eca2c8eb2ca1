"""Many clients, each announcing a body of 1 MiB − 1 and sending all of it but its last byte,
then holding the connection. The bodies that all connections may hold together are bounded
(--max-body-bytes-total): once they fill it, every further body is refused with 503 and
Retry-After instead of being buffered, so resident memory stays within the budget. When the
held requests end, some answered and some dropped, their memory goes back to the system and the
whole budget is free again. The clients come from several addresses, each under the cap of
connections per address."""

import selectors
import time

from loadsupport import (CLIENT_ADDRESSES, PeakMemory, Server, check, connect_from, default_of,
                         mib, settled_memory)

BODY = 1024 * 1024 - 1
IO_TIMEOUT = 10
# What the server holds beyond the bodies: per-thread copies of a body being answered, buffers.
OVERHEAD_KIB = 32 * 1024
# Near where it started, once every held body is gone (and the server threads have looked for
# memory to give back, once a second).
SETTLED_KIB = 16 * 1024
BASELINE_KIB = 4 * 1024


def head(length):
    return (f"POST /wxapi.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
            f"Content-Length: {length}\r\n\r\n").encode()


def answers_of(socks, within):
    """For each socket, the status line and headers the server sent on it, b"" when it closed
    without one, None when nothing came within `within` seconds."""
    answers = {sock: b"" for sock in socks}
    done = set()
    selector = selectors.DefaultSelector()
    for sock in socks:
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
    deadline = time.monotonic() + within
    try:
        while len(done) < len(socks) and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=max(0.0, deadline - time.monotonic())):
                sock = key.fileobj
                try:
                    chunk = sock.recv(4096)
                except BlockingIOError:
                    continue
                except ConnectionResetError:
                    chunk = b""
                answers[sock] += chunk
                if not chunk or b"\r\n\r\n" in answers[sock]:
                    done.add(sock)
                    selector.unregister(sock)
    finally:
        selector.close()
        for sock in socks:
            sock.setblocking(True)
    return [answers[sock].split(b"\r\n\r\n", 1)[0] if sock in done else (answers[sock] or None)
            for sock in socks]


def run(settings, report):
    clients = settings.pick(full=1000, short=200)
    with Server(settings.wxhost, settings.module) as server:
        budget = default_of(settings.wxhost, "--max-body-bytes-total")
        expected_held = budget // BODY
        rss_before = server.rss_kib()
        body = b"b" * (BODY - 1)
        socks = []
        started = time.monotonic()
        with PeakMemory(server) as peak:
            for n in range(clients):
                sock = connect_from(CLIENT_ADDRESSES[n % len(CLIENT_ADDRESSES)], server.port, IO_TIMEOUT)
                socks.append(sock)
                try:
                    sock.sendall(head(BODY))
                    sock.sendall(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # refused, and closed after the drain
            sent_seconds = time.monotonic() - started
            answers = answers_of(socks, 1.0)
            rss_held = server.rss_kib()
            held = [sock for sock, answer in zip(socks, answers) if answer is None]
            refused = [answer for answer in answers if answer is not None]
            wrong = [a for a in refused if not (a.startswith(b"HTTP/1.1 503 ") and b"\r\nRetry-After: " in a)]
            # Half of the held requests are finished and answered, the others dropped.
            finished = held[:len(held) // 2]
            for sock in finished:
                sock.sendall(b"b")
            statuses = answers_of(finished, IO_TIMEOUT)
            for sock in socks:
                sock.close()
        ended_at = time.monotonic()
        rss_after = settled_memory(server, rss_before + BASELINE_KIB, within=5)
        settle_seconds = time.monotonic() - ended_at

        # The whole budget is free again: as many bodies are held at once as at first.
        again = []
        try:
            for n in range(expected_held):
                sock = connect_from(CLIENT_ADDRESSES[n % len(CLIENT_ADDRESSES)], server.port, IO_TIMEOUT)
                again.append(sock)
                sock.sendall(head(BODY) + body)
            held_again = sum(answer is None for answer in answers_of(again, 1.0))
        finally:
            for sock in again:
                sock.close()
        check(server.alive(), "wxhost stopped")
        errors = [line for line in server.stderr().splitlines() if "unexpected failure" in line]
        exit_status = server.stop()

    answered = sum(1 for s in statuses if s and s.startswith(b"HTTP/1.1 200 "))
    report(f"{clients} clients with a body of {BODY:,} bytes less its last byte, from "
           f"{len(CLIENT_ADDRESSES)} addresses, sent in {sent_seconds:.1f} s; body budget "
           f"{budget:,} bytes: {len(held)} held, {len(refused)} refused "
           f"({len(refused) - len(wrong)} with 503 and Retry-After)")
    report(f"held requests finished: {len(finished)}, answered 200: {answered}; the others dropped")
    report(f"VmRSS: before {mib(rss_before)}, peak {mib(peak.peak)}, with the bodies held "
           f"{mib(rss_held)}, after {mib(rss_after)} ({settle_seconds:.1f} s after the last "
           f"connection closed); exit status {exit_status}")
    report(f"afterwards {held_again} of {expected_held} bodies held at once again")
    check(len(held) == expected_held, f"{len(held)} bodies held instead of {expected_held}")
    check(not wrong, f"refused without 503 and Retry-After: {wrong[:3]}")
    check(answered == len(finished), f"only {answered} of {len(finished)} finished bodies answered 200")
    check(held_again == expected_held, f"only {held_again} bodies held after the others ended")
    check(not errors, f"failures in server threads: {errors[:3]}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
    settings.check_memory(peak.peak - rss_before <= budget // 1024 + OVERHEAD_KIB,
                          f"resident memory rose from {mib(rss_before)} to {mib(peak.peak)}, "
                          f"beyond the body budget")
    settings.check_memory(rss_after - rss_before <= SETTLED_KIB,
                          f"resident memory stayed at {mib(rss_after)} after the bodies were gone "
                          f"(from {mib(rss_before)})")
