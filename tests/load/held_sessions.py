"""Clients that come back to every session they open, so that each one is kept for the full
session timeout: once 100,000 such sessions of 2,000 clients (50 each, within their quota;
X-Forwarded-For believed from 127.0.0.1 as a trusted proxy) fill the store, there is no
one-request session left to give way, and the start page of a further client answers 503 with
Retry-After instead of storing more. The verification requests, which open no lasting session,
are answered all the same, and the server's resident memory stays within the bound."""

import itertools

from loadsupport import (Server, SignedRequests, Stream, check, expect_echo, get_request, mib,
                         run_streams)
from session_flood import SESSION_BOUND, SESSION_COOKIE, SESSION_KIB, USER_AGENT

SESSIONS_PER_CLIENT = 50

REFUSED_STARTS = 30_000
SIGNED = 1_000


def run(settings, report):
    with Server(settings.wxhost, settings.module, extra_args=("--trusted-proxy", "127.0.0.1")) as server:
        rss = {"start": server.rss_kib()}
        ids = []

        def opened(status, head, body, _expected):
            match = SESSION_COOKIE.search(head)
            if status != 200 or not match:
                return f"status {status}, cookie {bool(match)}"
            ids.append(match.group(1).decode())
            return None

        clients = itertools.count()

        def opening_request():
            n = next(clients) // SESSIONS_PER_CLIENT
            return get_request("/", [USER_AGENT, f"X-Forwarded-For: 10.1.{n // 256}.{n % 256}"]), None

        opening = Stream("opening", opening_request, opened, connections=3, window=64,
                         total=SESSION_BOUND)
        seconds = run_streams(server.port, [opening], time_limit=180)
        rss["opened"] = server.rss_kib()

        remaining = iter(ids)

        def returning_request():
            return get_request("/", [USER_AGENT, f"Cookie: WXSESSION={next(remaining)}"]), None

        def kept(status, head, body, _expected):
            if status != 200 or b"\r\nSet-Cookie:" in head:
                return f"the session was not found again: status {status}"
            return None

        returning = Stream("returning", returning_request, kept, connections=3, window=64,
                           total=SESSION_BOUND)
        seconds += run_streams(server.port, [returning], time_limit=180)
        rss["held"] = server.rss_kib()

        statuses = {}

        def refused(status, head, body, _expected):
            statuses[status] = statuses.get(status, 0) + 1
            if status != 503 or b"\r\nRetry-After: " not in head or b"Set-Cookie" in head:
                return f"status {status} for a start page with the store full of held sessions"
            return None

        start_page = get_request("/", [USER_AGENT, "X-Forwarded-For: 192.0.2.1"])
        refusing = Stream("refused", lambda: (start_page, None), refused, connections=2, window=64,
                          total=REFUSED_STARTS)
        # The store stays full for the session timeout, so these count whether they are answered
        # during the refusals or after them.
        signed = Stream("signed", SignedRequests("h"), expect_echo, connections=1, window=1,
                        total=SIGNED)
        seconds += run_streams(server.port, [refusing, signed], time_limit=120)
        rss["refusing"] = server.rss_kib()
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()

    report(f"sessions opened: {opening.answered:,} (errors {opening.errors}), each returned to: "
           f"{returning.answered:,} (errors {returning.errors})")
    report(f"with the store full: start pages {refusing.answered:,}, statuses {statuses}; "
           f"signed requests {signed.answered:,}, errors {signed.errors}")
    report(f"VmRSS: at start {mib(rss['start'])}, {SESSION_BOUND:,} sessions opened {mib(rss['opened'])}, "
           f"all held {mib(rss['held'])}, after the refused start pages {mib(rss['refusing'])}; "
           f"time {seconds:.1f} s; exit status {exit_status}")
    check(opening.errors == 0 and returning.errors == 0,
          f"sessions were lost: {opening.first_errors + returning.first_errors}")
    check(refusing.errors == 0, f"start pages past the bound: {refusing.first_errors}")
    check(signed.errors == 0 and signed.answered == SIGNED,
          f"verification failed while the store was full: {signed.answered} answered, {signed.first_errors}")
    grown = rss["refusing"] - rss["start"]
    settings.check_memory(grown <= SESSION_BOUND * SESSION_KIB + 32 * 1024,
                          f"resident memory grew by {mib(grown)}")
    settings.check_memory(rss["refusing"] - rss["held"] <= 2048,
                          "refused start pages still take memory")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
