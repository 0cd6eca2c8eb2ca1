"""One client that opens sessions and comes back to each one ("GET /" twice per cookie), so that
every session it opens is one in use: without a limit per client it fills the store with
100,000 held sessions and every new visitor gets 503 for the session timeout. The store keeps at
most 64 sessions of one client (the controller's MaxSessionsPerClient): the client gives way
with its own (first those it has not come back to yet, so that its sessions in use stay), other
visitors' start pages are answered with a session of their own all along, their sessions are
kept, and verification is answered. wxhost runs with --trusted-proxy
127.0.0.1, so that the visitors can come from addresses of their own (X-Forwarded-For) while
the client that floods comes from 127.0.0.1 itself."""

from collections import deque

from loadsupport import (Server, SignedRequests, Stream, check, expect_echo, get_request, mib,
                         run_streams)
from session_flood import SESSION_COOKIE, USER_AGENT

QUOTA = 64
SESSION_KIB = 1
VISITOR_ADDRESSES = 250


class HoldingClient:
    """Opens a session, then comes back to it once, as soon as its answer is in."""

    def __init__(self):
        self.open_request = get_request("/", [USER_AGENT])
        self.to_return = deque()
        self.opened = 0
        self.kept = 0  # returns that found their session
        self.replaced = 0  # returns whose session had given way to another of the same client

    def __call__(self):
        if self.to_return:
            return get_request("/", [USER_AGENT, f"Cookie: WXSESSION={self.to_return.popleft()}"]), "return"
        return self.open_request, "open"

    def verify(self, status, head, body, kind):
        if status != 200:
            return f"status {status} for the flooding client's {kind}"
        match = SESSION_COOKIE.search(head)
        if kind == "open":
            if not match:
                return "no session cookie for a new session"
            self.opened += 1
            self.to_return.append(match.group(1).decode())
        elif match:
            self.replaced += 1
        else:
            self.kept += 1
        return None


class Visitors:
    """Start pages from other addresses, each a session of its own; the first one of each address
    is come back to at once, so that it is a session in use, and again after the flood."""

    def __init__(self):
        self.count = 0
        self.first_ids = []
        self.to_return = deque()

    def __call__(self):
        if self.to_return:
            address, session = self.to_return.popleft()
            return get_request("/", [USER_AGENT, f"X-Forwarded-For: {address}",
                                     f"Cookie: WXSESSION={session}"]), (address, True)
        self.count += 1
        address = f"192.0.2.{self.count % VISITOR_ADDRESSES + 1}"
        return get_request("/", [USER_AGENT, f"X-Forwarded-For: {address}"]), (address, False)

    def verify(self, status, head, body, expected):
        address, returning = expected
        match = SESSION_COOKIE.search(head)
        if returning:
            if status != 200 or match:
                return f"visitor {address} lost its session: status {status}"
            return None
        if status != 200 or not match:
            return f"visitor {address}: status {status}, session cookie {bool(match)}"
        if len(self.first_ids) < VISITOR_ADDRESSES:
            self.first_ids.append((address, match.group(1).decode()))
            self.to_return.append(self.first_ids[-1])
        return None


def run(settings, report):
    pairs = settings.pick(full=100_000, short=30_000)
    with Server(settings.wxhost, settings.module, extra_args=("--trusted-proxy", "127.0.0.1")) as server:
        rss = {"start": server.rss_kib()}
        holding = HoldingClient()
        # At most 48 requests in flight, fewer than the quota: under its quota, each session is
        # still there when the client comes back to it.
        flood = Stream("flooding client", holding, holding.verify, connections=3, window=16, total=2 * pairs)
        visitors = Visitors()
        visiting = Stream("visitors", visitors, visitors.verify, connections=1, window=8)
        signed = Stream("signed", SignedRequests("q"), expect_echo, connections=1, window=1)
        seconds = run_streams(server.port, [flood, visiting, signed], time_limit=settings.pick(full=600, short=180))
        rss["flooded"] = server.rss_kib()

        # The visitors come back to their first sessions after the flood.
        remaining = iter(visitors.first_ids)

        def returning():
            address, session = next(remaining)
            return get_request("/", [USER_AGENT, f"X-Forwarded-For: {address}",
                                     f"Cookie: WXSESSION={session}"]), None

        def kept(status, head, body, _expected):
            if status != 200 or b"\r\nSet-Cookie: WXSESSION=" in head:
                return f"a visitor's session was lost: status {status}"
            return None

        back = Stream("visitors back", returning, kept, connections=1, window=16, total=len(visitors.first_ids))
        seconds += run_streams(server.port, [back], time_limit=60)
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()

    report(f"flooding client: {holding.opened:,} sessions opened, each returned to: {holding.kept:,} found, "
           f"{holding.replaced:,} had given way to its others; errors {flood.errors}")
    report(f"meanwhile: visitors' start pages {visiting.answered:,} (errors {visiting.errors}), "
           f"signed requests {signed.answered:,} (errors {signed.errors}); after the flood "
           f"{back.answered:,} visitors found their sessions again (errors {back.errors})")
    report(f"VmRSS: at start {mib(rss['start'])}, after the flood {mib(rss['flooded'])}; time {seconds:.1f} s; "
           f"exit status {exit_status}")
    check(flood.errors == 0, f"the flooding client was refused: {flood.first_errors}")
    check(visiting.errors == 0 and visiting.answered >= 100,
          f"visitors were refused: {visiting.answered} answered, {visiting.first_errors}")
    check(signed.errors == 0 and signed.answered >= 100,
          f"verification failed: {signed.answered} answered, {signed.first_errors}")
    check(back.errors == 0, f"visitors lost their sessions: {back.first_errors}")
    check(holding.kept + holding.replaced + holding.opened == flood.answered, "answers went uncounted")
    check(holding.kept >= QUOTA // 2, f"only {holding.kept:,} sessions of the flooding client were found again")
    # Every address holds at most its quota: the flooding client's and the 250 visitors'.
    bound = (VISITOR_ADDRESSES + 1) * QUOTA * SESSION_KIB + 8 * 1024
    settings.check_memory(rss["flooded"] - rss["start"] <= bound,
                          f"resident memory grew by {mib(rss['flooded'] - rss['start'])}, beyond {mib(bound)}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
