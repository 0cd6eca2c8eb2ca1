"""A module whose IWHttpExecute fails, mixed with requests it serves, over keep-alive connections
(the stand-in module tests/host/fakemodule.so): every failure is answered 500 with a body that
tells nothing of the module's message, the connection stays usable, every other request is
answered, and the server goes on.

The module's failures: it returns -1 with a message (`fail`); its reply does not fit the buffer,
so it returns -1 (`big`); an exception thrown inside it, caught at its boundary and returned as -1
(`status` with a code that is not a number: a C entry point cannot let an exception through);
it returns 0 with no valid reply packet (`garbage`)."""

import itertools
import json
import re

from loadsupport import Server, Stream, check, get_request, mib, run_streams

FAILING = ["/fail?detail=x", "/big", "/status?code=not-a-number", "/garbage"]
SECRET = b"secret-detail-42"  # in the stand-in module's failure message
SUMMARY = re.compile("\u2026 (\\d+) more like this in the second from ")


class MixedRequests:
    """Four failing requests, then one the module serves, in turn."""

    def __init__(self):
        self.counter = itertools.count()
        self.failed = 0
        self.served = 0

    def __call__(self):
        n = next(self.counter)
        if n % 5 < 4:
            return get_request(FAILING[n % 5]), None
        return get_request(f"/echo?n={n}"), str(n)

    def verify(self, status, head, body, expected):
        if expected is None:
            self.failed += 1
            if status != 500:
                return f"a failing module call answered {status} instead of 500"
            if SECRET in body or SECRET in head:
                return "the module's message reached the client"
            return None
        self.served += 1
        if status != 200:
            return f"status {status} for a request the module serves"
        fields = dict(json.loads(body)["queryFields"])
        if fields.get("n") != expected:
            return f"the answer of another request: {body[:120]!r}"
        return None


def run(settings, report):
    total = settings.pick(full=200_000, short=20_000)
    with Server(settings.wxhost, settings.fake_module) as server:
        rss_before = server.rss_kib()
        samples = {}
        mixed = MixedRequests()
        stream = Stream("mixed", mixed, mixed.verify, connections=4, window=16, total=total)
        seconds = run_streams(server.port, [stream], time_limit=settings.pick(full=600, short=120),
                              on_progress=lambda n: samples.__setitem__(n, server.rss_kib()),
                              progress_every=total // 10)
        check(server.alive(), "wxhost stopped")
        exit_status = server.stop()
        log = server.stderr()

    # Three of the four failing kinds are failures of IWHttpExecute, logged from one place: at most
    # ten lines a second of them, the rest counted in summaries ("... N more like this ...").
    failures = [line for line in log.splitlines() if " wxhost error: the module failed to serve " in line]
    summaries = [SUMMARY.search(line) for line in failures]
    written = sum(1 for match in summaries if not match)
    counted = sum(int(match.group(1)) for match in summaries if match)
    secret = sum(1 for line in log.splitlines() if "secret-detail-42" in line)
    report(f"requests: {stream.answered:,} ({mixed.failed:,} failing in the module, {mixed.served:,} "
           f"served) over 4 keep-alive connections; wrong answers: {stream.errors}")
    report(f"time: {seconds:.1f} s; failures of IWHttpExecute: {written:,} logged, {counted:,} counted in "
           f"{len(failures) - written:,} summaries; log {len(log.encode()):,} bytes")
    report(f"VmRSS: before {mib(rss_before)}, after the first tenth {mib(samples[total // 10])}, "
           f"at the end {mib(samples[total])}; exit status {exit_status}")
    check(stream.errors == 0, f"{stream.errors} wrong answers, first: {stream.first_errors}")
    check(stream.answered == total, "not every request was answered")
    check(written + counted == 3 * total // 5,
          f"{written} logged and {counted} counted of {3 * total // 5} failures of IWHttpExecute")
    check(written <= 10 * (int(seconds) + 2), f"{written} lines in {seconds:.1f} s: the log is not limited")
    check(secret >= 1, "the module's message never reached the log")
    warm, last = samples[total // 10], samples[total]
    settings.check_memory(last - warm <= max(2048, warm // 20),
                          f"resident memory grew from {mib(warm)} to {mib(last)}")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
