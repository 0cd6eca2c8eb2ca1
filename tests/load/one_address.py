"""One address opening thousands of keep-alive connections, each answered once and then left
idle (10,000 in the full version). Only as many as the cap per client address are kept; the
others are closed at once, and clients from other addresses are served all the while."""

import selectors
import socket
import time

from loadsupport import (CLIENT_ADDRESSES, LOOPBACK, PeakMemory, Server, SignedRequests, Stream,
                         check, default_of, expect_echo, get_request, mib, run_streams,
                         settled_memory, signed_target)

IO_TIMEOUT = 10


def open_idle(port, count):
    """`count` connections from 127.0.0.1, each sending one signed request; returns them."""
    socks = []
    for n in range(count):
        sock = socket.create_connection((LOOPBACK, port), timeout=IO_TIMEOUT)
        sock.setblocking(False)
        try:
            sock.send(get_request(signed_target(f"i{n}", 400_000_000 + n)))
        except (BrokenPipeError, ConnectionResetError):
            pass
        socks.append(sock)
    return socks


def outcomes(socks, within):
    """For each connection: "answered" (200 and still open), "closed" (closed without an answer)
    or what else came."""
    result = {sock: b"" for sock in socks}
    decided = {}
    selector = selectors.DefaultSelector()
    for sock in socks:
        selector.register(sock, selectors.EVENT_READ)
    deadline = time.monotonic() + within
    try:
        while len(decided) < len(socks) and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=0.2):
                sock = key.fileobj
                try:
                    chunk = sock.recv(65536)
                except BlockingIOError:
                    continue
                except ConnectionResetError:
                    chunk = b""
                result[sock] += chunk
                if not chunk:
                    decided[sock] = "closed" if not result[sock] else "answered, then closed"
                    selector.unregister(sock)
                elif result[sock].startswith(b"HTTP/1.1 200 ") and b"\r\n\r\n" in result[sock]:
                    decided[sock] = "answered"
                    selector.unregister(sock)
    finally:
        selector.close()
    return [decided.get(sock, "no answer") for sock in socks]


def run(settings, report):
    count = settings.pick(full=10_000, short=1_000)
    with Server(settings.wxhost, settings.module) as server:
        cap = default_of(settings.wxhost, "--max-connections-per-client")
        rss_before = server.rss_kib()
        with PeakMemory(server) as peak:
            started = time.monotonic()
            socks = open_idle(server.port, count)
            opened_seconds = time.monotonic() - started
            found = outcomes(socks, IO_TIMEOUT)
            # Meanwhile another client is served as usual.
            other = Stream("other address", SignedRequests("o"), expect_echo, connections=1, window=1,
                           total=200)
            other_seconds = run_streams(server.port, [other], time_limit=30,
                                        source_address=CLIENT_ADDRESSES[0])
            rss_idle = server.rss_kib()
            for sock in socks:
                sock.close()
        rss_after = settled_memory(server, rss_before + 1024, within=3)
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()

    tally = {kind: found.count(kind) for kind in sorted(set(found))}
    report(f"{count:,} connections from one address opened in {opened_seconds:.1f} s: {tally} "
           f"(cap per address {cap})")
    report(f"another address meanwhile: {other.answered} signed requests answered in "
           f"{other_seconds:.1f} s, errors {other.errors}")
    report(f"VmRSS: before {mib(rss_before)}, peak {mib(peak.peak)}, with {tally.get('answered', 0)} "
           f"idle connections {mib(rss_idle)}, after {mib(rss_after)}; exit status {exit_status}")
    check(tally.get("answered", 0) == cap, f"{tally.get('answered', 0)} connections kept instead of {cap}")
    check(tally.get("closed", 0) == count - cap, f"connections beyond the cap not closed at once: {tally}")
    check(other.errors == 0 and other.answered == 200, f"the other address was not served: {other.first_errors}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
