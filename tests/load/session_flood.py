"""A flood of requests to the start address "/", each opening a session that the client never
returns to, from 4,096 client addresses (X-Forwarded-For, believed from 127.0.0.1 as a trusted
proxy), so that the bound of the whole store is reached before the quota of any one client. The
module keeps at most 100,000 sessions (platform/SessionStore.h): once the store is full each new
session takes the place of the oldest one-request session, so the server's resident memory must
stop growing. Signed verification requests on another connection keep being answered all the
while."""

import re

from loadsupport import (Server, SignedRequests, Stream, check, expect_echo, get_request, mib,
                         percentile, run_streams)

SESSION_BOUND = 100_000
SESSION_KIB = 1  # the store's own estimate of a session's size
USER_AGENT = ("User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0 Safari/537.36")
SESSION_COOKIE = re.compile(rb"\r\nSet-Cookie: WXSESSION=([0-9a-f]{32});")
STEP = 10_000
CLIENTS = 4096  # 64 sessions each would be 262,144: past the store's bound


def client_address(n):
    """The n-th of CLIENTS addresses, as a trusted proxy names it."""
    n %= CLIENTS
    return f"10.0.{n // 256}.{n % 256}"


class StartPageRequests:
    def __init__(self):
        self.ids = set()
        self.count = 0

    def __call__(self):
        self.count += 1
        return get_request("/", [USER_AGENT, f"X-Forwarded-For: {client_address(self.count)}"]), None

    def verify(self, status, head, body, _expected):
        if status != 200:
            return f"status {status} instead of 200"
        match = SESSION_COOKIE.search(head)
        if not match:
            return f"no session cookie in {head[:300]!r}"
        if not body.startswith(b"<!DOCTYPE html>"):
            return f"not the start page: {body[:80]!r}"
        self.ids.add(match.group(1))
        return None


def run(settings, report):
    marks = settings.pick(full=[50_000, 150_000, 300_000, 600_000], short=[50_000, 150_000, 300_000])
    total = marks[-1]
    with Server(settings.wxhost, settings.module, extra_args=("--trusted-proxy", "127.0.0.1")) as server:
        samples = {0: server.rss_kib()}

        def sample(answered):
            if answered in marks:
                samples[answered] = server.rss_kib()

        start_pages = StartPageRequests()
        flood = Stream("start page", start_pages, start_pages.verify, connections=3, window=64,
                       total=total)
        signed = Stream("signed meanwhile", SignedRequests("f"), expect_echo, connections=1, window=1)
        seconds = run_streams(server.port, [flood, signed], time_limit=settings.pick(full=600, short=120),
                              on_progress=sample, progress_every=STEP)
        check(server.alive(), "wxhost stopped during the flood")
        exit_status = server.stop()

    report(f"session-opening requests: {flood.answered:,}, errors {flood.errors}, "
           f"distinct session ids {len(start_pages.ids):,}")
    report(f"signed requests answered meanwhile on another connection: {signed.answered:,}, "
           f"errors {signed.errors}, latency median {percentile(signed.latencies, 0.5) * 1000:.2f} ms, "
           f"p99 {percentile(signed.latencies, 0.99) * 1000:.2f} ms")
    report(f"time: {seconds:.1f} s ({flood.answered / seconds:,.0f} session-opening requests/s)")
    report("VmRSS: " + ", ".join(f"{n:,} → {mib(kib)}" for n, kib in sorted(samples.items())))
    report(f"VmRSS growth: {mib(samples[150_000] - samples[0])} up to 150,000, "
           f"{(samples[total] - samples[150_000]) / 1024:+.1f} MiB from 150,000 to {total:,}")
    check(flood.errors == 0, f"{flood.errors} wrong start pages, first: {flood.first_errors}")
    check(len(start_pages.ids) == total, "a session id was handed out twice")
    check(signed.errors == 0, f"{signed.errors} wrong verification answers: {signed.first_errors}")
    check(signed.answered >= 100, f"only {signed.answered} verification requests were answered")
    # Past the bound the store only replaces sessions: after 1.5 times the bound, growth must have
    # stopped (a little allowance for the allocator's own bookkeeping).
    full_store = samples[150_000]
    for n in marks[marks.index(150_000) + 1:]:
        settings.check_memory(samples[n] - full_store <= max(4096, full_store // 20),
                              f"resident memory still grows past the session bound: "
                              f"{mib(full_store)} at 150,000, {mib(samples[n])} at {n:,}")
    # The bound itself, with room for the allocator's slack.
    grown = max(samples.values()) - samples[0]
    settings.check_memory(grown <= SESSION_BOUND * SESSION_KIB + 32 * 1024,
                          f"resident memory grew by {mib(grown)}, beyond {SESSION_BOUND:,} sessions of 1 KiB")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
