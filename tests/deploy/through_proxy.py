#!/usr/bin/env python3
"""Requests through nginx running the shipped site, in front of two wxhost instances.

Started by tests/deploy/run.sh, which starts the servers. Every wxhost writes its access log to a
file of its own, so the log that holds a request's line tells which instance served it; each
phase marks its requests with a query field of its own that the module ignores.

Phases: verification on both ports, the redirect to HTTPS, the size limits, the spread over the
instances, the start page's session affinity, and failover while one instance is stopped with
SIGTERM in the middle of a run of requests. Prints what each phase showed; exits 1 on a failure.
"""

import argparse
import hashlib
import http.client
import os
import random
import signal
import ssl
import string
import subprocess
import sys
import threading
import time
import urllib.parse

NOTICE = "如果看到这个提示说明此链接地址可作为微信接口地址使用。"
IO_TIMEOUT = 10.0
ACCESS_LINE = " - - ["  # in every line of wxhost's access log, and only there


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Instance:
    def __init__(self, description):
        self.name, pid, self.log, self.module = description.split(":", 3)
        self.pid = int(pid)

    def lines(self, marker):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return [line for line in log if marker in line]


class Client:
    """One kept-alive connection to nginx, opened again after nginx has closed it on purpose
    (Connection: close). Nothing is retried: a request that fails counts as failed."""

    def __init__(self, scheme, port, context):
        self.scheme, self.port, self.context = scheme, port, context
        self.connection = None

    def request(self, target, method="GET", headers=None, body=None):
        if self.connection is None:
            if self.scheme == "https":
                self.connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=IO_TIMEOUT,
                                                              context=self.context)
            else:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=IO_TIMEOUT)
        try:
            self.connection.request(method, target, body=body, headers=headers or {})
            response = self.connection.getresponse()
            response.text = response.read().decode("utf-8", "replace")
        except BaseException:
            self.close()
            raise
        if response.getheader("Connection", "").lower() == "close":
            self.close()
        return response

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


def signed_query(token, echostr):
    timestamp = str(int(time.time()))
    nonce = str(random.randint(100000000, 999999999))
    parts = sorted([token, timestamp, nonce], key=str.lower)
    signature = hashlib.sha1("".join(parts).encode()).hexdigest()
    return urllib.parse.urlencode({"signature": signature, "timestamp": timestamp, "nonce": nonce,
                                   "echostr": echostr})


def random_word(length=12):
    return "".join(random.choice(string.ascii_letters + string.digits) for _ in range(length))


def set_cookies(response):
    """name -> (value, attributes) of every Set-Cookie header."""
    cookies = {}
    for header in response.headers.get_all("Set-Cookie") or []:
        pair, _, attributes = header.partition(";")
        name, _, value = pair.partition("=")
        cookies[name.strip()] = (value.strip(), attributes.strip())
    return cookies


def wait_for_log_lines(instances, marker, expected, within=5.0):
    """Per instance, the access-log lines holding `marker`, once there are `expected` in all
    (wxhost writes a request's line after answering it)."""
    deadline = time.monotonic() + within
    while True:
        counts = {instance.name: len(instance.lines(marker)) for instance in instances}
        if sum(counts.values()) >= expected or time.monotonic() > deadline:
            return counts
        time.sleep(0.05)


def wait_for_nginx_log_lines(path, marker, expected, within=5.0):
    """The lines of nginx's access log holding `marker`, once there are `expected` (nginx too
    writes a request's line after answering it)."""
    deadline = time.monotonic() + within
    while True:
        with open(path, encoding="utf-8", errors="replace") as log:
            lines = [line for line in log if marker in line]
        if len(lines) >= expected or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


def settled_line_count(instances):
    """All requests logged by the instances, once the answers already sent have been logged."""
    count = -1
    while True:
        latest = sum(len(instance.lines(ACCESS_LINE)) for instance in instances)
        if latest == count:
            return count
        count = latest
        time.sleep(0.1)


def wait_until_exited(pid, within):
    """True once `pid` has exited (gone, or a zombie waiting for run.sh to collect it)."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rpartition(")")[2].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def verification(args, https, http_):
    cases = [
        # (client, path, signed, expected body)
        (https, "/wxapi.php", True, "echo"),
        (http_, "/wxapi.php", True, "echo"),
        (http_, "/Some/Dir/WXAPI.PHP", True, "echo"),
        (https, "/a/WxApi.php", True, "echo"),
        (https, "/wxapi.php", False, NOTICE),
        (http_, "/wxapi.php", False, NOTICE),
    ]
    for client, path, signed, expected in cases:
        echostr = random_word()
        if signed:
            query = signed_query(args.token, echostr)
        else:
            query = urllib.parse.urlencode({"signature": "0" * 40, "timestamp": str(int(time.time())),
                                            "nonce": "123456789", "echostr": echostr})
        response = client.request(f"{path}?{query}&phase=verify")
        want = echostr if expected == "echo" else expected
        check(response.status == 200 and response.text == want,
              f"{client.scheme} {path} signed={signed}: {response.status} {response.text[:80]!r}, "
              f"expected {want!r}")
        hsts = response.getheader("Strict-Transport-Security")
        check((hsts is not None) == (client.scheme == "https"),
              f"{client.scheme} {path}: Strict-Transport-Security is {hsts!r}")

    # The check command a deployer uses: `wxhost sign URL` with the token beside the module.
    for client in (https, http_):
        url = subprocess.run([args.wxhost, "sign", f"{client.scheme}://127.0.0.1:{client.port}/wxapi.php",
                              "--module", args.instances[0].module],
                             check=True, capture_output=True, text=True, timeout=IO_TIMEOUT).stdout.strip()
        parsed = urllib.parse.urlsplit(url)
        echostr = urllib.parse.parse_qs(parsed.query)["echostr"][0]
        response = client.request(f"{parsed.path}?{parsed.query}")
        check(response.status == 200 and response.text == echostr,
              f"wxhost sign, {client.scheme}: {response.status} {response.text[:80]!r}")
    print(f"verification: signed requests echoed and unsigned ones got the notice over HTTPS and HTTP "
          f"({len(cases) + 2} cases, 2 of them signed by `wxhost sign`)")


def redirects(https, http_):
    for target in ["/", "/?a=1", "/index.html", "/wxapi.php.bak", "/wxapi.phpx?b=2"]:
        response = http_.request(target)
        check(response.status in (301, 308), f"HTTP {target}: {response.status}, expected a redirect")
        location = response.getheader("Location")
        check(location == "https://127.0.0.1" + target, f"HTTP {target}: Location {location!r}")
    response = https.request("/?phase=redirect")
    check(response.status == 200, f"HTTPS /: {response.status}")
    print("plain HTTP: / and other documents redirect to HTTPS (301); wxapi.php is answered on HTTP")


def limits(args, https):
    mib = 1024 * 1024
    cases = [
        # (body bytes, extra header bytes, expected status, passed on to an instance)
        (mib, 0, 200, True),
        (mib + 1, 0, 413, False),
        (0, 7000, 200, True),
        (0, 9000, 400, False),
    ]
    for body_size, header_size, expected, passed_on in cases:
        headers = {"Content-Type": "application/octet-stream"}
        if header_size:
            headers["X-Filler"] = "x" * header_size
        # wxhost logs a request that it refuses while reading it without its request line: count
        # every request line that the instances log.
        before = settled_line_count(args.instances)
        response = https.request("/wxapi.php?phase=limits", method="POST", headers=headers,
                                 body=b"b" * body_size)
        what = f"POST with a body of {body_size} bytes and a header of {header_size} bytes"
        check(response.status == expected, f"{what}: {response.status}, expected {expected}")
        # nginx itself refuses what wxhost would refuse, before anything reaches an instance.
        logged = sum(wait_for_log_lines(args.instances, ACCESS_LINE, before + 1,
                                        within=1.0 if passed_on else 0.3).values()) - before
        check(logged == (1 if passed_on else 0),
              f"{what}: logged by {logged} instance(s), expected {1 if passed_on else 0}")
    print("limits: a 1 MiB body passes and one byte more gets 413 from nginx; a 7000-byte header "
          "passes, a 9000-byte one gets 400 from nginx")


def spread(args, https, http_, count=100):
    for i in range(count):
        client = https if i % 2 == 0 else http_
        echostr = random_word()
        response = client.request(f"/wxapi.php?{signed_query(args.token, echostr)}&phase=spread")
        check(response.status == 200 and response.text == echostr, f"spread request {i}: {response.status}")
    counts = wait_for_log_lines(args.instances, "phase=spread", count)
    check(sum(counts.values()) == count, f"spread: {counts} logged, expected {count} in all")
    for name, served in counts.items():
        check(served >= count // 10, f"spread: wxhost {name} served {served} of {count}")
    print(f"spread: {count} verification requests, served by " +
          ", ".join(f"wxhost {name}: {served}" for name, served in counts.items()))


def affinity(args, context, clients=16, follow_ups=4):
    holders = {instance.name: 0 for instance in args.instances}
    for client_number in range(clients):
        browser = Client("https", args.https_port, context)
        marker = f"client={client_number}-{random_word(6)}"
        first = browser.request(f"/?{marker}")
        cookies = set_cookies(first)
        check(first.status == 200 and "WXSESSION" in cookies and "WXAFFINITY" in cookies,
              f"start page: {first.status}, cookies {sorted(cookies)}")
        session, session_attributes = cookies["WXSESSION"]
        check("secure" in session_attributes.lower().split("; "),
              f"the session cookie over HTTPS is not Secure: {session_attributes!r}")
        cookie_header = f"WXSESSION={session}; WXAFFINITY={cookies['WXAFFINITY'][0]}"
        for _ in range(follow_ups):
            # A new connection each time, as a browser may open: affinity must not rest on it.
            browser.close()
            again = browser.request(f"/?{marker}", headers={"Cookie": cookie_header})
            check(again.status == 200, f"start page with its session: {again.status}")
            check("WXSESSION" not in set_cookies(again),
                  "the start page's session was not found on the next request (a new session began)")
        browser.close()
        counts = wait_for_log_lines(args.instances, marker, 1 + follow_ups)
        serving = [name for name, served in counts.items() if served]
        check(len(serving) == 1 and counts[serving[0]] == 1 + follow_ups,
              f"session {client_number}: requests per instance {counts}")
        holders[serving[0]] += 1
    check(all(holders.values()), f"affinity: every session on one instance: {holders}")
    print(f"affinity: {clients} start-page sessions, {1 + follow_ups} requests each, every session "
          f"kept on its instance (sessions per instance: " +
          ", ".join(f"wxhost {name}: {count}" for name, count in holders.items()) + ")")


def failover(args, context, stop_after=150, after_exit=200, threads=4, cap=5000):
    """Requests from several connections without a pause; the instance named by --stop gets SIGTERM
    after `stop_after` of them, and they go on until `after_exit` more have been answered after it
    has exited (at most `cap` in all)."""
    victim = next(instance for instance in args.instances if instance.name == args.stop)
    lock = threading.Lock()
    state = {"done": 0, "failed": []}
    progress = threading.Condition(lock)
    finish = threading.Event()

    def worker(index):
        client = Client("https", args.https_port, context)
        request = 0
        while not finish.is_set():
            echostr = random_word()
            try:
                response = client.request(f"/wxapi.php?{signed_query(args.token, echostr)}&phase=failover")
                ok = response.status == 200 and response.text == echostr
                outcome = f"{response.status} {response.text[:60]!r}"
            except (OSError, http.client.HTTPException) as error:
                ok, outcome = False, repr(error)
            request += 1
            with progress:
                state["done"] += 1
                if not ok:
                    state["failed"].append(f"connection {index} request {request}: {outcome}")
                if state["done"] >= cap:
                    finish.set()
                progress.notify_all()
        client.close()

    def done():
        with lock:
            return state["done"]

    def wait_for_done(count):
        with progress:
            progress.wait_for(lambda: state["done"] >= count or finish.is_set(), timeout=20)

    workers = [threading.Thread(target=worker, args=(n,)) for n in range(threads)]
    started = time.monotonic()
    for thread in workers:
        thread.start()
    try:
        wait_for_done(stop_after)
        before = {instance.name: len(instance.lines("phase=failover")) for instance in args.instances}
        os.kill(victim.pid, signal.SIGTERM)
        signalled_at = done()
        # The stopped instance ends by itself within its grace period; run.sh collects its exit status.
        exited = wait_until_exited(victim.pid, within=15)
        exited_at = done()
        wait_for_done(exited_at + after_exit)
    finally:
        finish.set()
        for thread in workers:
            thread.join(30)
    elapsed = time.monotonic() - started
    total = state["done"]
    check(exited, f"wxhost {victim.name} still ran 15 s after SIGTERM")

    counts = wait_for_log_lines(args.instances, "phase=failover", total)
    routed = wait_for_nginx_log_lines(args.nginx_log, "phase=failover", total)
    retried = [line for line in routed if ", " in line.split("upstreams=")[1]]

    print(f"failover: {total} requests from {threads} connections in {elapsed:.1f} s; wxhost {victim.name} "
          f"got SIGTERM after {signalled_at} and had exited after {exited_at}, {total - exited_at} more "
          f"followed; {len(state['failed'])} failed; served by " +
          ", ".join(f"wxhost {name}: {served}" for name, served in counts.items()) +
          f"; {len(retried)} request(s) retried on the other instance by nginx")
    for line in retried[:5]:
        print(f"  retried: status {line.split()[0]}, " + line.rsplit('" ', 1)[1].strip())
    check(not state["failed"], "failed requests:\n  " + "\n  ".join(state["failed"][:10]))
    check(total >= exited_at + after_exit and total < cap, f"{total} requests made")
    check(len(routed) == total, f"nginx logged {len(routed)} of {total} requests")
    check(sum(counts.values()) == total, f"the instances logged {counts}, expected {total} in all")
    check(before[victim.name] > 0, f"wxhost {victim.name} served nothing before it was stopped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--ca", required=True, help="the certificate nginx serves, trusted as the only authority")
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--https-port", type=int, required=True)
    parser.add_argument("--instance", action="append", required=True, dest="instances",
                        help="NAME:PID:ACCESS_LOG:MODULE, one per wxhost")
    parser.add_argument("--stop", required=True, help="the instance to stop during the failover phase")
    parser.add_argument("--nginx-log", required=True)
    args = parser.parse_args()
    args.instances = [Instance(description) for description in args.instances]

    context = ssl.create_default_context(cafile=args.ca)
    https = Client("https", args.https_port, context)
    http_ = Client("http", args.http_port, None)
    try:
        response = https.request("/wxapi.php")
        print(f"TLS: {https.connection.sock.version()}, certificate for 127.0.0.1 verified")
        check(response.status == 200 and response.text == NOTICE, f"first request: {response.status}")
        verification(args, https, http_)
        redirects(https, http_)
        limits(args, https)
        spread(args, https, http_)
        affinity(args, context)
        failover(args, context)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
