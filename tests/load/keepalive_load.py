"""Signed verification requests over pipelined keep-alive connections: every answer is 200 with
the request's echostr, and the server's resident memory stays flat once it has warmed up."""

import subprocess
import urllib.parse

from loadsupport import (Server, SignedRequests, Stream, check, expect_echo, get_request, mib,
                         run_streams)

CONNECTIONS = 4
WINDOW = 64


def first_request_from_sign_command(settings, server):
    """The URL that `wxhost sign` prints, with the token of the module's app.cfg, is answered with
    its echostr: the signer of this test and the server agree on the token."""
    url = subprocess.run([settings.wxhost, "sign", "--module", server.module,
                          f"http://127.0.0.1:{server.port}/wxapi.php"],
                         capture_output=True, text=True, timeout=10, check=True).stdout.strip()
    parts = urllib.parse.urlsplit(url)
    echostr = urllib.parse.parse_qs(parts.query)["echostr"][0].encode()
    stream = Stream("sign command", lambda: (get_request(f"{parts.path}?{parts.query}"), echostr),
                    expect_echo, connections=1, window=1, total=1)
    run_streams(server.port, [stream], time_limit=10)
    check(stream.errors == 0, f"the URL of `wxhost sign` was not answered: {stream.first_errors}")


def run(settings, report):
    total = settings.pick(full=1_000_000, short=50_000)
    mark = total // 10
    with Server(settings.wxhost, settings.module) as server:
        descriptors_before = server.open_descriptors()
        first_request_from_sign_command(settings, server)
        samples = {0: server.rss_kib()}

        def sample(answered):
            samples[answered] = server.rss_kib()

        stream = Stream("signed", SignedRequests("k"), expect_echo, CONNECTIONS, WINDOW, total)
        seconds = run_streams(server.port, [stream], time_limit=settings.pick(full=600, short=120),
                              on_progress=sample, progress_every=mark)
        descriptors_after = server.settled_descriptors(descriptors_before, within=5)
        check(server.alive(), "wxhost stopped during the run")
        exit_status = server.stop()

    report(f"requests: {stream.answered} over {CONNECTIONS} connections, {WINDOW} pipelined; "
           f"errors: {stream.errors}")
    report(f"time: {seconds:.1f} s ({stream.answered / seconds:,.0f} requests/s)")
    report("VmRSS: " + ", ".join(f"{n:,} → {mib(kib)}" for n, kib in sorted(samples.items())))
    warm, last = samples[mark], samples[total]
    report(f"VmRSS after the first {mark:,}: {mib(warm)}; after the last: {mib(last)} "
           f"({(last - warm) / 1024:+.1f} MiB)")
    report(f"open descriptors: {descriptors_before} before, {descriptors_after} after; exit status {exit_status}")
    check(stream.errors == 0, f"{stream.errors} wrong answers, first: {stream.first_errors}")
    check(stream.answered == total, f"{stream.answered} of {total} answered")
    # Flat: what the first tenth did not reach, the other nine tenths may add only a little of.
    settings.check_memory(last - warm <= max(2048, warm // 20),
                          f"resident memory grew from {mib(warm)} to {mib(last)} after warming up")
    check(descriptors_after == descriptors_before, "descriptors left open after the run")
    check(exit_status == 0, f"wxhost exited with {exit_status}")
