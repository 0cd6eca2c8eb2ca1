"""Clients that go away at every point of an exchange: before sending anything, in the request
line, in the headers, in a body (by length or chunked), after a 100 Continue, in a pipeline, in
the middle of a response; clients that stop reading, and refused clients that go on sending.
The server must not stop, must close every one of these connections (its open descriptors come
back to where they were) and must forget them: with a small connection cap, as many clients as
the cap are still admitted afterwards."""

import socket
import struct
import time
from concurrent.futures import ThreadPoolExecutor

from loadsupport import (LOOPBACK, Server, check, get_request, mib, signed_target)

MAX_CONNECTIONS = 64
WRITE_TIMEOUT_MS = 3000
LINGER_SECONDS = 2  # host/base/Limits.h, kLingerTimeout
IO_TIMEOUT = 10
BIG_ECHO = "e" * 4000  # a long echostr makes each answer about 4 KB


def connect(port):
    sock = socket.create_connection((LOOPBACK, port), timeout=IO_TIMEOUT)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def reset(sock):
    """Closes with a reset instead of an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def signed(n, echostr=None):
    return get_request(signed_target(echostr or f"b{n}", 300_000_000 + n))


def post_head(length, extra=()):
    lines = [f"POST /wxapi.php HTTP/1.1", "Host: 127.0.0.1",
             "Content-Type: application/x-www-form-urlencoded", *extra]
    if length is not None:
        lines.append(f"Content-Length: {length}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def read_until_closed(sock, limit=1 << 24):
    data = b""
    while len(data) < limit:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    return data


# Each case opens its own connection, breaks it off, and returns None or what went wrong.

def nothing_sent(port, n):
    connect(port).close()


def nothing_sent_reset(port, n):
    reset(connect(port))


def in_request_line(port, n):
    sock = connect(port)
    sock.sendall(signed(n)[:25])
    sock.close()


def in_headers(port, n):
    sock = connect(port)
    request = signed(n)
    sock.sendall(request[:len(request) - 10])
    reset(sock) if n % 2 else sock.close()


def in_body(port, n):
    sock = connect(port)
    sock.sendall(post_head(1000) + b"a=" + b"x" * 498)
    reset(sock) if n % 2 else sock.close()


def in_chunked_body(port, n):
    sock = connect(port)
    sock.sendall(post_head(None, ["Transfer-Encoding: chunked"]) + b"100\r\n" + b"x" * 100)
    sock.close()


def after_continue(port, n):
    sock = connect(port)
    sock.sendall(post_head(1000, ["Expect: 100-continue"]))
    interim = sock.recv(100)
    sock.close()
    if not interim.startswith(b"HTTP/1.1 100"):
        return f"no 100 Continue: {interim!r}"


def pipeline_cut_and_answers_read(port, n):
    """20 whole requests and part of one more, then the sending side is shut: the 20 are
    answered in order and the connection is closed."""
    sock = connect(port)
    whole = [signed(n * 100 + i) for i in range(20)]
    sock.sendall(b"".join(whole) + signed(n * 100 + 20)[:40])
    sock.shutdown(socket.SHUT_WR)
    data = read_until_closed(sock)
    sock.close()
    bodies = [part.split(b"\r\n\r\n", 1)[1] for part in data.split(b"HTTP/1.1 ")[1:]]
    expected = [f"b{n * 100 + i}".encode() for i in range(20)]
    if [body[:len(e)] for body, e in zip(bodies, expected)] != expected or len(bodies) != 20:
        return f"the pipeline's answers are wrong: {len(bodies)} answers"


def pipeline_cut_unread(port, n):
    sock = connect(port)
    sock.sendall(b"".join(signed(n * 100 + i) for i in range(20)) + signed(n)[:40])
    reset(sock) if n % 2 else sock.close()


def in_response(port, n):
    """Asks for about 1.2 MB of answers, reads a little of them, and leaves."""
    sock = connect(port)
    sock.sendall(b"".join(signed(n * 1000 + i, BIG_ECHO) for i in range(300)))
    received = 0
    while received < 10_000:
        chunk = sock.recv(4096)
        if not chunk:
            return "closed before the answers"
        received += len(chunk)
    reset(sock) if n % 2 else sock.close()


def stops_reading(port, n):
    """Pipelines requests for long answers and never reads; the server's write deadline must end
    the connection. Returns what went wrong, and the seconds from the stall to the end."""
    sock = connect(port)
    sock.setblocking(False)
    request = signed(n, BIG_ECHO)
    outbox = b""
    stalled_since = None
    give_up = time.monotonic() + WRITE_TIMEOUT_MS / 1000 + IO_TIMEOUT
    closed = False
    while time.monotonic() < give_up:
        try:
            outbox = outbox or request  # a request sent in part is finished before the next one
            outbox = outbox[sock.send(outbox):]
            stalled_since = None
        except BlockingIOError:
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 0.5:
                break
            time.sleep(0.01)
        except (BrokenPipeError, ConnectionResetError):
            closed = True
            break
    sock.setblocking(True)
    sock.settimeout(1)
    # Waits, without reading, for the server to give up; then drains to see the end.
    while not closed and time.monotonic() < give_up:
        time.sleep(0.5)
        try:
            sock.send(b"x")
        except (BrokenPipeError, ConnectionResetError):
            closed = True
        except socket.timeout:
            pass
    sock.close()
    waited = time.monotonic() - (stalled_since or time.monotonic())
    if not closed:
        return "the server kept a connection that stopped reading past its write deadline", waited
    return None, waited


def error_answer_then_held(port, n):
    """A request refused with 400, 431 or 413 whose client neither reads to the end nor closes
    but goes on sending: the server answers, then drops what arrives for at most its linger time,
    and closes. Returns what went wrong, and the seconds from the answer to the end."""
    sock = connect(port)
    kind = n % 3
    if kind == 0:
        sock.sendall(b"NOT AN HTTP REQUEST\r\n\r\n")
        expected = b"HTTP/1.1 400 "
    elif kind == 1:
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + b"f" * 9000 + b"\r\n\r\n")
        expected = b"HTTP/1.1 431 "
    else:
        sock.sendall(post_head(2_000_000) + b"x" * 1000)
        expected = b"HTTP/1.1 413 "
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = sock.recv(4096)
        if not chunk:
            break
        answer += chunk
    answered_at = time.monotonic()
    closed = False
    while not closed and time.monotonic() - answered_at < LINGER_SECONDS + IO_TIMEOUT:
        try:
            sock.sendall(b"y" * 1000)
        except (BrokenPipeError, ConnectionResetError):
            closed = True
        time.sleep(0.05)
    sock.close()
    waited = time.monotonic() - answered_at
    if not answer.startswith(expected):
        return f"{answer[:40]!r} instead of {expected!r}", waited
    if not closed:
        return "the server kept a refused connection open", waited
    return None, waited


CASES = [nothing_sent, nothing_sent_reset, in_request_line, in_headers, in_body, in_chunked_body,
         after_continue, pipeline_cut_and_answers_read, pipeline_cut_unread, in_response]


def run_round(port, repeats, pool):
    jobs = [(case, n) for n in range(repeats) for case in CASES]
    problems = [f"{case.__name__}: {problem}" for (case, _), problem in
                zip(jobs, pool.map(lambda job: job[0](port, job[1]), jobs)) if problem]
    return len(jobs), problems


def admits_up_to_the_cap(port):
    """As many clients as the cap, all open at once, each served."""
    socks = [connect(port) for _ in range(MAX_CONNECTIONS)]
    try:
        served = 0
        for i, sock in enumerate(socks):
            sock.sendall(signed(900_000 + i))
        for i, sock in enumerate(socks):
            data = b""
            expected = f"b{900_000 + i}".encode()
            while not data.endswith(expected):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
            served += data.startswith(b"HTTP/1.1 200 ") and data.endswith(expected)
        return served
    finally:
        for sock in socks:
            sock.close()


def run(settings, report):
    rounds, repeats = settings.pick(full=(5, 200), short=(2, 30))
    stalled_readers = settings.pick(full=20, short=5)
    held_refusals = settings.pick(full=48, short=12)
    extra = ["--max-connections", str(MAX_CONNECTIONS), "--write-timeout-ms", str(WRITE_TIMEOUT_MS)]
    started = time.monotonic()
    with Server(settings.wxhost, settings.module, extra) as server:
        descriptors = [server.open_descriptors()]
        rss = [server.rss_kib()]
        exchanges = 0
        problems = []
        with ThreadPoolExecutor(max_workers=16) as pool:
            for _ in range(rounds):
                count, found = run_round(server.port, repeats, pool)
                exchanges += count
                problems += found
                descriptors.append(server.settled_descriptors(descriptors[0], within=LINGER_SECONDS + 8))
                rss.append(server.rss_kib())
            stalled = list(pool.map(lambda n: stops_reading(server.port, n), range(stalled_readers)))
            refused = list(pool.map(lambda n: error_answer_then_held(server.port, n), range(held_refusals)))
        problems += [f"stops_reading: {p}" for p, _ in stalled if p]
        problems += [f"error_answer_then_held: {p}" for p, _ in refused if p]
        stall_seconds = [seconds for _, seconds in stalled]
        linger_seconds = [seconds for _, seconds in refused]
        descriptors.append(server.settled_descriptors(descriptors[0], within=LINGER_SECONDS + 8))
        admitted = admits_up_to_the_cap(server.port)
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()
    seconds = time.monotonic() - started

    report(f"broken exchanges: {exchanges:,} ({len(CASES)} kinds × {repeats} × {rounds} rounds, 16 at a time) "
           f"+ {stalled_readers} clients that stop reading + {held_refusals} refused clients that go on "
           f"sending; problems: {len(problems)}")
    report(f"clients that stop reading closed {min(stall_seconds):.1f} to {max(stall_seconds):.1f} s "
           f"after they stalled (write deadline {WRITE_TIMEOUT_MS} ms)")
    report(f"refused clients that go on sending closed {min(linger_seconds):.1f} to "
           f"{max(linger_seconds):.1f} s after the answer (linger {LINGER_SECONDS} s)")
    report(f"open descriptors: {descriptors[0]} before, after each round {descriptors[1:-1]}, "
           f"after the stalled readers {descriptors[-1]}")
    report("VmRSS: before " + mib(rss[0]) + ", after each round " + ", ".join(mib(k) for k in rss[1:]))
    report(f"afterwards {admitted} of {MAX_CONNECTIONS} clients (the connection cap) admitted at once "
           f"and served; time {seconds:.1f} s; exit status {exit_status}")
    check(not problems, f"{len(problems)} problems, first: {problems[:5]}")
    # The stall is seen a little after the write that blocks has begun.
    check(min(stall_seconds) >= WRITE_TIMEOUT_MS / 1000 - 1.0,
          f"a client that stopped reading was closed after {min(stall_seconds):.1f} s")
    check(max(linger_seconds) <= LINGER_SECONDS + 1.5,
          f"a refused client was kept {max(linger_seconds):.1f} s after its answer")
    check(all(d == descriptors[0] for d in descriptors), "connections were left open")
    check(admitted == MAX_CONNECTIONS, "closed connections still count against the connection cap")
    settings.check_memory(rss[-1] - rss[1] <= max(2048, rss[1] // 10),
                          f"resident memory grows with each round: {[mib(k) for k in rss]}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
