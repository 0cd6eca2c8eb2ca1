#!/usr/bin/env python3
"""Requests through nginx running the shipped site, in front of two wxhost instances.

Started by tests/deploy/run.sh, which starts the servers. Every wxhost writes its access log to a
file of its own, so the log that holds a request's line tells which instance served it; each
phase marks its requests with a query field of its own that the module ignores.

Phases: verification on both ports, the redirect to HTTPS, the files that prove the domain
(answered by nginx itself from the instances' document folder on both ports), the size limits, the spread over the
instances, the start page's session affinity, the client's address as the instances see it, the
per-client limits, full session stores, and failover while one instance is stopped with SIGTERM in
the middle of a run of requests. Prints what each phase showed; exits 1 on a failure.
With forwarding on in both instances, messages go to the operator's app, played here: each
follower's on one instance, a retry meeting its first attempt there, and after the failover every
follower's messages answered by the other instance.

Clients that must not share the per-client limits connect from addresses of their own in
127.0.0.0/8 (all of it is loopback on Linux), as browsers behind different addresses would.
"""

import argparse
import http.client
import os
import random
import re
import select
import signal
import socket
import ssl
import string
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wxsignature import signature  # noqa: E402
import wxplatform  # noqa: E402
from scripted_app import Reply, ScriptedApp  # noqa: E402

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
        self.name, pid, self.socket, self.log, self.module = description.split(":", 4)
        self.pid = int(pid)

    def resident_kib(self):
        with open(f"/proc/{self.pid}/status") as status:
            return int(status.read().split("VmRSS:")[1].split()[0])

    def lines(self, marker):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return [line for line in log if marker in line]


class Client:
    """One kept-alive connection to nginx, opened again after nginx has closed it on purpose
    (Connection: close). Nothing is retried: a request that fails counts as failed."""

    def __init__(self, scheme, port, context, source="127.0.0.1"):
        self.scheme, self.port, self.context, self.source = scheme, port, context, source
        self.connection = None

    def request(self, target, method="GET", headers=None, body=None):
        if self.connection is None:
            if self.scheme == "https":
                self.connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=IO_TIMEOUT,
                                                              context=self.context,
                                                              source_address=(self.source, 0))
            else:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=IO_TIMEOUT,
                                                             source_address=(self.source, 0))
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
    return urllib.parse.urlencode({"signature": signature(token, timestamp, nonce), "timestamp": timestamp, "nonce": nonce,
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


def fetch_from_socket(path, target):
    """(status, body) of a GET of `target` sent straight to an instance's socket."""
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(IO_TIMEOUT)
    try:
        connection.connect(path)
        connection.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        received = b""
        while len(received) < 1 << 20:
            data = connection.recv(65536)
            if not data:
                break
            received += data
    finally:
        connection.close()
    head, _, body = received.partition(b"\r\n\r\n")
    return int(head[9:12]), body


def domain_files(args, https, http_):
    """The platform's verification file and an ACME challenge, put into the document folder as the
    operator and certbot --webroot put them, are answered on both ports by nginx itself, without a
    redirect and without reaching an instance; a link or a folder among them is nginx's 404. Any
    other file of the folder is not nginx's to serve: on HTTP it is redirected, on HTTPS the
    instance answers by its own rules. The instances serve the same folder."""
    verify_name = f"MP_verify_{random_word(16)}.txt"
    verify_body = random_word(16).encode()
    token = f"{random_word(20)}-_{random_word(21)}"
    answer = f"{token}.{random_word(43)}".encode()
    challenges = os.path.join(args.documents, ".well-known", "acme-challenge")
    os.makedirs(challenges, mode=0o755)
    outside = os.path.join(os.path.dirname(args.documents), "outside.txt")
    for path, data in ((os.path.join(args.documents, verify_name), verify_body),
                       (os.path.join(challenges, token), answer),
                       (os.path.join(challenges, "web.config"), b"<configuration/>"),
                       (outside, b"outside the document folder")):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
    os.symlink(outside, os.path.join(challenges, "Linked_token-1"))
    os.mkdir(os.path.join(challenges, "Folder_token-1"), mode=0o755)

    marker = f"phase=domain-{random_word(6)}"
    challenge = "/.well-known/acme-challenge/"
    by_nginx = [
        # (target, status, body)
        (f"/{verify_name}", 200, verify_body),
        (f"{challenge}{token}", 200, answer),
        (f"{challenge}Missing_token-1", 404, None),
        (f"{challenge}Linked_token-1", 404, None),
        (f"{challenge}Folder_token-1", 404, None),
    ]
    for client in (http_, https):
        for target, status, body in by_nginx:
            response = client.request(f"{target}?{marker}")
            what = f"{client.scheme} {target}"
            check(response.status == status, f"{what}: {response.status}, expected {status}")
            raw = response.text.encode()
            check(raw == body if body is not None else b"outside" not in raw and answer not in raw,
                  f"{what}: {response.text[:80]!r}")
            if status == 200:
                check(response.getheader("Content-Type") == "text/plain; charset=utf-8" and
                      response.getheader("X-Content-Type-Options") == "nosniff",
                      f"{what}: Content-Type {response.getheader('Content-Type')!r}, "
                      f"X-Content-Type-Options {response.getheader('X-Content-Type-Options')!r}")
            hsts = response.getheader("Strict-Transport-Security")
            check((hsts is not None) == (client.scheme == "https"), f"{what}: Strict-Transport-Security is {hsts!r}")
    routed = wait_for_nginx_log_lines(args.nginx_log, marker, 2 * len(by_nginx))
    upstreams = {line.split('upstreams="')[1].split('"')[0] for line in routed}
    check(len(routed) == 2 * len(by_nginx) and upstreams == {"-"},
          f"the domain's files: nginx logged {len(routed)} of {2 * len(by_nginx)}, passed on to {upstreams}")
    logged = wait_for_log_lines(args.instances, marker, 1, within=0.5)
    check(sum(logged.values()) == 0, f"the domain's files reached the instances: {logged}")

    # Other files of the folder go the way of any other document.
    for target in (f"{challenge}web.config", f"/sub/{verify_name}"):
        response = http_.request(target)
        check(response.status == 301 and response.getheader("Location") == "https://127.0.0.1" + target,
              f"HTTP {target}: {response.status} {response.getheader('Location')!r}, expected the redirect")
    response = https.request(f"{challenge}web.config?{marker}-other")
    check(response.status == 404 and "configuration" not in response.text,
          f"HTTPS {challenge}web.config: {response.status} {response.text[:80]!r}")
    check(sum(wait_for_log_lines(args.instances, f"{marker}-other", 1).values()) == 1,
          f"HTTPS {challenge}web.config was not passed to an instance")

    # The instances serve the same folder, through the link beside their module.
    for instance in args.instances:
        for target, body in ((f"/{verify_name}", verify_body), (f"{challenge}{token}", answer)):
            status, got = fetch_from_socket(instance.socket, target)
            check((status, got) == (200, body), f"wxhost {instance.name} {target}: {status} {got[:80]!r}")
    print(f"domain files: /{verify_name} and {challenge}<token> answered by nginx itself over HTTP and HTTPS "
          f"(text/plain, no redirect, no instance reached); a link, a folder and a missing token among them "
          f"404 from nginx; web.config beside them redirected on HTTP, the instance's 404 on HTTPS; both "
          f"instances serve the same files from the folder")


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
        browser = Client("https", args.https_port, context, source=f"127.0.1.{client_number + 1}")
        marker = f"client={client_number}-{random_word(6)}"
        first = browser.request(f"/?{marker}")
        cookies = set_cookies(first)
        check(first.status == 200 and "WXSESSION" in cookies and "WXAFFINITY" in cookies,
              f"start page: {first.status}, cookies {sorted(cookies)}")
        # No other site may show the start page in a frame.
        check(first.headers.get_all("X-Frame-Options") == ["DENY"] and
              first.headers.get_all("Content-Security-Policy") == ["frame-ancestors 'none'"],
              f"start page: X-Frame-Options {first.headers.get_all('X-Frame-Options')}, "
              f"Content-Security-Policy {first.headers.get_all('Content-Security-Policy')}")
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
          f"kept on its instance, the page sent with X-Frame-Options: DENY and frame-ancestors 'none' "
          f"(sessions per instance: " +
          ", ".join(f"wxhost {name}: {count}" for name, count in holders.items()) + ")")


def site_setting(args, pattern):
    """A number from the site that nginx runs (the shipped one, paths and ports changed)."""
    with open(args.site, encoding="utf-8") as site:
        match = re.search(pattern, site.read())
    check(match is not None, f"the site has no line matching {pattern!r}")
    return int(match.group(1))


def new_log_lines(path, start):
    """The lines of a log file after its first `start` bytes, and its size now."""
    with open(path, "rb") as log:
        log.seek(start)
        text = log.read()
    return text.decode("utf-8", "replace").splitlines(), start + len(text)


def forwarded_address(args, context):
    """The instances believe the forwarding headers of their socket's peers only: nginx's. A request
    logged by wxhost names the address nginx saw, whatever the client claims."""
    source = "127.0.3.7"
    client = Client("https", args.https_port, context, source=source)
    marker = f"phase=forwarded-{random_word(6)}"
    echostr = random_word()
    response = client.request(f"/wxapi.php?{signed_query(args.token, echostr)}&{marker}",
                              headers={"X-Forwarded-For": "203.0.113.9", "X-Real-IP": "203.0.113.9"})
    client.close()
    check(response.status == 200 and response.text == echostr, f"request from {source}: {response.status}")
    wait_for_log_lines(args.instances, marker, 1)
    lines = [line for instance in args.instances for line in instance.lines(marker)]
    check(len(lines) == 1 and lines[0].startswith(f"{source} - - ["),
          f"the instance logged {lines!r}, expected one line for {source}")
    print(f"client address: a request from {source} through nginx and the socket, claiming X-Forwarded-For "
          f"203.0.113.9, is logged by wxhost as {source}")


def flood(args, context, source, next_request, enough, threads=4):
    """Requests from `threads` kept-alive connections from `source`, without a pause, until
    enough(statuses) holds. next_request() gives (target, the body a 200 answer must have or None).
    Returns {status: count}, the seconds it took and the wrong answers."""
    lock = threading.Lock()
    statuses, wrong = {}, []
    finish = threading.Event()

    def worker():
        client = Client("https", args.https_port, context, source=source)
        while not finish.is_set():
            target, expected = next_request()
            try:
                response = client.request(target)
                status = response.status
                if status == 200 and expected is not None and response.text != expected:
                    with lock:
                        wrong.append(f"{target}: {response.text[:60]!r}")
            except (OSError, http.client.HTTPException) as error:
                status = repr(error)
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
                if enough(statuses):
                    finish.set()
        client.close()

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    started = time.monotonic()
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join(60)
    finish.set()
    return statuses, time.monotonic() - started, wrong


def hold_requests(args, context, source, path, count):
    """`count` connections from `source`, each sending the headers of a POST to `path` and holding
    back its 5-byte body: nginx counts such a request as in progress until the body has come."""
    held = []
    for _ in range(count):
        raw = socket.create_connection(("127.0.0.1", args.https_port), timeout=IO_TIMEOUT,
                                       source_address=(source, 0))
        connection = context.wrap_socket(raw, server_hostname="127.0.0.1")
        connection.sendall(f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                           f"Content-Length: 5\r\n\r\n".encode())
        held.append(connection)
    return held


def answered_now(connections, expected, within):
    """The connections among `connections` that got an answer, with its status, once `expected` of
    them have or `within` seconds have passed. (A TLS connection also becomes readable for records
    that carry no data, such as session tickets: only an answer's status line counts.)"""
    received = {connection: b"" for connection in connections}
    answered = {}
    deadline = time.monotonic() + within
    for connection in connections:
        connection.setblocking(False)
    try:
        while len(answered) < expected and time.monotonic() < deadline:
            waiting = [c for c in connections if c not in answered]
            readable, _, _ = select.select(waiting, [], [], max(0.0, deadline - time.monotonic()))
            for connection in readable:
                try:
                    data = connection.recv(65536)
                except ssl.SSLWantReadError:
                    continue
                received[connection] += data
                if b"\r\n" in received[connection] or not data:
                    status_line = received[connection].split(b"\r\n", 1)[0]
                    answered[connection] = int(status_line[9:12]) if status_line else "closed"
    finally:
        for connection in connections:
            connection.setblocking(True)
            connection.settimeout(IO_TIMEOUT)
    return answered


def finish_held(held):
    """Sends the held bodies; the status of each answer."""
    statuses = []
    for connection in held:
        connection.sendall(b"hello")
    for connection in held:
        response = http.client.HTTPResponse(connection)
        response.begin()
        response.read()
        statuses.append(response.status)
        connection.close()
    return statuses


def per_client_limits(args, context):
    rate = site_setting(args, r"zone=wx_pages:\S+ rate=(\d+)r/s;")
    burst = site_setting(args, r"limit_req zone=wx_pages burst=(\d+) nodelay;")
    in_progress = site_setting(args, r"limit_conn wx_conn (\d+);")

    # A flood of the start page from one address: the burst is answered at once, then the rate.
    source, throttled_wanted, cap = "127.0.4.1", 50, 3000
    marker = f"phase=flood-{random_word(6)}"
    statuses, elapsed, _ = flood(args, context, source, lambda: (f"/?{marker}", None),
                                 lambda s: s.get(429, 0) >= throttled_wanted or sum(s.values()) >= cap)
    passed, throttled, sent = statuses.get(200, 0), statuses.get(429, 0), sum(statuses.values())
    check(set(statuses) <= {200, 429}, f"flood of /: statuses {statuses}")
    check(throttled >= throttled_wanted, f"flood of /: {statuses} in {elapsed:.1f} s, too few throttled")
    check(passed >= burst + 1, f"flood of /: {passed} answered, fewer than the burst of {burst} and one")
    check(passed <= burst + 1 + rate * (elapsed + 1),
          f"flood of /: {passed} answered in {elapsed:.1f} s, more than a rate of {rate}/s with a burst of {burst} allow")
    logged = sum(wait_for_log_lines(args.instances, marker, passed).values())
    check(logged == passed, f"flood of /: the instances logged {logged} requests, {passed} were answered")
    # The limit is the address's, not everyone's.
    other = Client("https", args.https_port, context, source="127.0.4.9")
    response = other.request(f"/?{marker}-other")
    other.close()
    check(response.status == 200, f"another address during the flood of /: {response.status}")

    # The same address, right after, floods wxapi.php with the platform's signed calls: all answered.
    calls = max(sent, 500)

    def signed_call():
        echostr = random_word()
        return f"/wxapi.php?{signed_query(args.token, echostr)}&phase=flood-api", echostr

    api_statuses, api_elapsed, wrong = flood(args, context, source, signed_call,
                                             lambda s: sum(s.values()) >= calls)
    api_sent = sum(api_statuses.values())
    check(api_statuses.get(200, 0) == api_sent and not wrong,
          f"flood of wxapi.php: {api_statuses}, wrong answers {wrong[:3]}")
    print(f"per-client rate: a flood of / from one address: {sent} requests in {elapsed:.2f} s, {passed} "
          f"answered (burst {burst} at once, then {rate}/s), {throttled} refused with 429 before reaching "
          f"an instance; another address meanwhile answered; then {api_sent} signed wxapi.php calls from "
          f"the same address in {api_elapsed:.2f} s: all {api_statuses.get(200, 0)} answered with their echostr")

    # Requests in progress at once from one address: the start page's are limited, wxapi.php's not.
    count = in_progress + 5
    check(count <= burst + 1, "the connection test needs a burst above the connection limit")
    held = hold_requests(args, context, "127.0.4.2", "/?phase=held", count)
    refused = answered_now(held, count - in_progress, within=10.0)
    check(len(refused) == count - in_progress and set(refused.values()) == {429},
          f"{count} POSTs to / held at once: answered before their bodies came: {sorted(refused.values())}")
    for connection in refused:
        connection.close()
    rest = finish_held([c for c in held if c not in refused])
    check(rest == [200] * in_progress, f"the held POSTs to / that were let in: {rest}")

    held = hold_requests(args, context, "127.0.4.3", "/wxapi.php?phase=held", count)
    early = answered_now(held, 1, within=1.0)
    check(not early, f"{count} POSTs to wxapi.php held at once: {len(early)} answered before their bodies came")
    statuses = finish_held(held)
    check(statuses == [200] * count, f"the held POSTs to wxapi.php: {statuses}")
    print(f"per-client connections: of {count} POSTs to / in progress at once from one address, "
          f"{in_progress} were let in and {count - in_progress} refused with 429 at once; {count} to "
          f"wxapi.php were all let in and answered")


SESSION_COOKIE = re.compile(rb"\r\nSet-Cookie: WXSESSION=([0-9a-f]+)", re.IGNORECASE)


class SocketPeer:
    """A connection to an instance's socket, speaking as nginx does (the instance believes its
    X-Forwarded-For), with requests sent back to back and their answers read in order."""

    def __init__(self, path):
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connection.settimeout(IO_TIMEOUT)
        self.connection.connect(path)
        self.buffer = b""

    @staticmethod
    def request(client, session=None):
        cookie = f"Cookie: WXSESSION={session}\r\n" if session else ""
        return (f"GET /?phase=fill HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: {client}\r\n"
                f"X-Forwarded-Proto: https\r\n{cookie}\r\n").encode()

    def exchange(self, requests):
        """(status, head) of the answer to each request."""
        self.connection.sendall(b"".join(requests))
        answers = []
        while len(answers) < len(requests):
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                head = self.buffer[:end]
                length = re.search(rb"\r\nContent-Length: (\d+)", head, re.IGNORECASE)
                total = end + 4 + (int(length.group(1)) if length else 0)
                if len(self.buffer) >= total:
                    answers.append((int(head[9:12]), head))
                    self.buffer = self.buffer[total:]
                    continue
            data = self.connection.recv(1 << 20)
            check(data, "the instance closed the connection while filling its store")
            self.buffer += data
        return answers

    def close(self):
        self.connection.close()


def fill_store(instance, per_client=32, batch=500, cap=400_000):
    """Opens sessions on the instance and sends each a second request (which keeps it: the store
    makes room only with sessions that have seen a single request) until a new session is refused.
    They come from clients 10.x.y.z, `per_client` each, below the module's quota per client: the
    state that as many addresses would reach through nginx, here reached without nginx's per-client
    rate limit in the way. Returns the sessions opened, the refusal's status and its head."""
    peer = SocketPeer(instance.socket)
    opened = 0

    def client(number):
        number //= per_client
        return f"10.{number >> 16 & 255}.{number >> 8 & 255}.{number & 255}"

    try:
        # In batches while there is room.
        while opened < cap:
            clients = [client(opened + i) for i in range(batch)]
            firsts = peer.exchange([SocketPeer.request(c) for c in clients])
            if any(status != 200 for status, _ in firsts):
                break
            sessions = [SESSION_COOKIE.search(head).group(1).decode() for _, head in firsts]
            seconds = peer.exchange([SocketPeer.request(c, s) for c, s in zip(clients, sessions)])
            check(all(status == 200 for status, _ in seconds), "a session's second request was refused")
            opened += batch
            # A second request that opened a session anew found its own pushed out by the batch:
            # the store is at its bound. One at a time from here.
            if any(SESSION_COOKIE.search(head) for _, head in seconds):
                break
        # One at a time: each new session pushes out one that has seen a single request, and is
        # then kept, until there is none to push out.
        while opened < cap:
            name = client(opened)
            (status, head), = peer.exchange([SocketPeer.request(name)])
            if status != 200:
                return opened, status, head
            session = SESSION_COOKIE.search(head).group(1).decode()
            (status, _), = peer.exchange([SocketPeer.request(name, session)])
            check(status == 200, "a session's second request was refused")
            opened += 1
        raise Failure(f"the store of wxhost {instance.name} was not full after {cap} sessions")
    finally:
        peer.close()


def affinity_keys(args):
    """A WXAFFINITY value that nginx hashes to each instance, found with calls to wxapi.php."""
    keys = {}
    client = Client("http", args.http_port, None, source="127.0.5.1")
    for attempt in range(64):
        key = f"pin{attempt}{random_word(8)}"
        response = client.request(f"/wxapi.php?phase=pin-{key}", headers={"Cookie": f"WXAFFINITY={key}"})
        check(response.status == 200, f"finding affinity keys: {response.status}")
        counts = wait_for_log_lines(args.instances, f"phase=pin-{key}", 1)
        name = next(name for name, count in counts.items() if count)
        keys.setdefault(name, key)
        if len(keys) == len(args.instances):
            break
    client.close()
    check(len(keys) == len(args.instances), f"affinity keys found for {sorted(keys)} only")
    return keys


def new_visitors(args, context, count, key, marker, first_source):
    """`count` start-page requests without a session, each from an address of its own, with the
    affinity cookie `key` (or none): their statuses, Retry-After values and the instances nginx
    passed them to (from its access log)."""
    statuses, retry_after = [], set()
    for i in range(count):
        browser = Client("https", args.https_port, context, source=f"127.0.{first_source}.{i + 1}")
        headers = {"Cookie": f"WXAFFINITY={key}"} if key else {}
        response = browser.request(f"/?{marker}", headers=headers)
        browser.close()
        statuses.append(response.status)
        retry_after.add(response.getheader("Retry-After"))
    routed = wait_for_nginx_log_lines(args.nginx_log, marker, count)
    upstreams = [line.split('upstreams="')[1].split('"')[0] for line in routed]
    return statuses, retry_after, upstreams


def signed_calls(args, context, count, marker, source):
    """`count` signed wxapi.php calls without an affinity cookie, spread by nginx: the number
    answered with their echostr and the calls each instance logged."""
    client = Client("https", args.https_port, context, source=source)
    answered = 0
    for _ in range(count):
        echostr = random_word()
        response = client.request(f"/wxapi.php?{signed_query(args.token, echostr)}&{marker}")
        answered += response.status == 200 and response.text == echostr
    client.close()
    return answered, wait_for_log_lines(args.instances, marker, count)


def full_store(args, context, visitors=10, calls=100):
    """A full session store answers new visitors 503 with Retry-After, and nginx takes that answer
    to the client without counting it as the instance's failure: the instance stays in rotation
    and answers the platform's signed calls; with every store full, still no 502."""
    first, second = args.instances
    keys = affinity_keys(args)
    _, error_log_start = new_log_lines(args.nginx_error_log, 0)

    before = first.resident_kib()
    started = time.monotonic()
    opened, status, head = fill_store(first)
    filled_in = time.monotonic() - started
    check(status == 503 and b"\r\nRetry-After: 60" in head,
          f"the full store of wxhost {first.name} answered {status}: {head[:200]!r}")
    print(f"full store: wxhost {first.name} opened {opened} sessions before it refused one, over its socket in {filled_in:.1f} s "
          f"(resident memory {before // 1024} MiB before, {first.resident_kib() // 1024} MiB after); "
          f"a new session there gets 503 with Retry-After: 60")

    marker = f"phase=full-{random_word(6)}"
    statuses, retry_after, upstreams = new_visitors(args, context, visitors, keys[first.name], f"{marker}-pinned", 6)
    check(statuses == [503] * visitors and retry_after == {"60"},
          f"new visitors kept on the full wxhost {first.name}: {statuses}, Retry-After {retry_after}")
    check(upstreams == [f"unix:{first.socket}"] * visitors,
          f"new visitors kept on the full wxhost {first.name} were passed to {upstreams}")
    statuses, _, _ = new_visitors(args, context, visitors, keys[second.name], f"{marker}-other", 7)
    check(statuses == [200] * visitors, f"new visitors kept on wxhost {second.name}: {statuses}")

    answered, counts = signed_calls(args, context, calls, f"{marker}-calls", "127.0.8.1")
    check(answered == calls, f"signed calls with wxhost {first.name} full: {answered} of {calls} answered")
    check(counts[first.name] >= calls // 10,
          f"signed calls with wxhost {first.name} full: served {counts} (out of rotation?)")
    statuses, _, upstreams = new_visitors(args, context, visitors, keys[first.name], f"{marker}-again", 9)
    check(statuses == [503] * visitors and upstreams == [f"unix:{first.socket}"] * visitors,
          f"new visitors kept on wxhost {first.name} after the calls: {statuses} from {upstreams}")
    print(f"full store: {visitors} new visitors kept on the full wxhost {first.name} got its 503 "
          f"(Retry-After: 60), passed on once each, not retried elsewhere; {visitors} kept on wxhost "
          f"{second.name} got 200; {calls} signed wxapi.php calls: {answered} answered, served by " +
          ", ".join(f"wxhost {name}: {served}" for name, served in counts.items()) +
          f"; {visitors} more on wxhost {first.name}: 503 again from it")

    opened_second, status, _ = fill_store(second)
    check(status == 503, f"the full store of wxhost {second.name} answered {status}")
    statuses, _, _ = new_visitors(args, context, 2 * visitors, None, f"{marker}-all", 10)
    check(statuses == [503] * (2 * visitors), f"new visitors with every store full: {statuses}")
    answered, counts = signed_calls(args, context, calls, f"{marker}-all-calls", "127.0.8.2")
    check(answered == calls and all(served >= calls // 10 for served in counts.values()),
          f"signed calls with every store full: {answered} of {calls} answered, served by {counts}")
    lines, _ = new_log_lines(args.nginx_error_log, error_log_start)
    marked_down = [line for line in lines if "temporarily disabled" in line or "no live upstreams" in line]
    check(not marked_down, "nginx took an instance out of rotation:\n  " + "\n  ".join(marked_down[:5]))
    print(f"every store full (wxhost {second.name} too, after {opened_second} sessions): {2 * visitors} new visitors "
          f"got 503, none 502; {calls} signed wxapi.php calls: {answered} answered, served by " +
          ", ".join(f"wxhost {name}: {served}" for name, served in counts.items()) +
          "; nginx's error log names no instance taken out of rotation")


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


def app_reply(request):
    """The app's reply: to the sender, quoting the message's Content."""
    text = request.body.decode()
    return Reply(200, ("<xml><ToUserName><![CDATA[" + wxplatform.element(text, "FromUserName")
                       + "]]></ToUserName><FromUserName><![CDATA[" + wxplatform.element(text, "ToUserName")
                       + "]]></FromUserName><CreateTime>1</CreateTime><MsgType><![CDATA[text]]></MsgType>"
                       + "<Content><![CDATA[re: " + wxplatform.element(text, "Content")
                       + "]]></Content></xml>").encode())


def followers(count=16):
    return [f"oFollower{index:02d}_" + random_word(8) for index in range(count)]


def deliver(platform, follower, content):
    """One message of `follower` delivered through nginx: its attempts, and the reply read."""
    message = wxplatform.text_message("gh_deploy", follower, int(time.time()), content,
                                      random.randint(10**15, 10**16))
    attempts = platform.deliver("safe", message, follower)
    answered = [attempt for attempt in attempts if attempt.answered()]
    check(answered and answered[-1].status == 200,
          f"message of {follower}: {[(a.status, a.failure) for a in attempts]}")
    return attempts, platform.reply_of("safe", answered[-1].body)


def messages(args, context, app):
    """Each follower's messages on one instance, and a retry of a slow message meeting its first
    attempt there: the app receives it once."""
    platform = wxplatform.Platform("127.0.0.1", args.https_port, args.token, args.aes_key,
                                   args.app_id, to_user="gh_deploy", tls_context=context)
    people = followers()
    for follower in people:
        for round_ in range(2):
            _, reply = deliver(platform, follower, f"hello {round_}")
            check(f"re: hello {round_}" in reply, f"reply to {follower}: {reply[:200]!r}")
    # wxhost's access log shows only the start of an openid: nginx's shows which instance got each.
    by_socket = {f"unix:{instance.socket}": instance.name for instance in args.instances}
    placed = {}
    with open(args.nginx_log, encoding="utf-8") as log:
        routed = [line for line in log if "openid=" in line]
    for follower in people:
        served = {by_socket.get(line.split('upstreams="')[1].split('"')[0])
                  for line in routed if f"openid={follower}" in line}
        check(len(served) == 1, f"the messages of {follower} were served by {served}")
        placed[follower] = served.pop()
        check(not any(instance.lines(follower) for instance in args.instances),
              f"a wxhost access log holds the whole openid {follower}")
    check(len(app.received()) == 2 * len(people), f"the app received {len(app.received())} messages")
    spread = {instance.name: list(placed.values()).count(instance.name) for instance in args.instances}
    check(all(spread.values()), f"the followers were not spread over the instances: {spread}")

    # A slow app: the first attempt gets no answer within the platform's wait; nginx sends the
    # retry to the same instance, which gives it the reply of the one call.
    slow = people[0]
    before = len(app.received())
    app.behaviour = lambda request: Reply(app_reply(request).status, app_reply(request).body,
                                          delay=platform.wait * 1.2)
    try:
        attempts, reply = deliver(platform, slow, "slowly")
    finally:
        app.behaviour = app_reply
    check([attempt.answered() for attempt in attempts] == [False, True],
          f"slow message: {[(a.status, a.failure) for a in attempts]}")
    check("re: slowly" in reply, f"slow message's reply: {reply[:200]!r}")
    check(len(app.received()) == before + 1, "the slow message reached the app more than once")
    routed = [line for line in open(args.nginx_log, encoding="utf-8") if slow in line and "POST" in line]
    upstreams = {line.split('upstreams="')[1].split('"')[0] for line in routed[-2:]}
    check(len(upstreams) == 1, f"the slow message's attempts went to {upstreams}")
    print(f"messages: {2 * len(people)} messages of {len(people)} followers, each follower's on one "
          f"instance ({', '.join(f'wxhost {n}: {c} followers' for n, c in spread.items())}), the app "
          f"received each once; a slow message's retry met its first attempt on {upstreams.pop()}")
    return people, placed


def messages_after_failover(args, context, app, people, placed):
    """With one instance stopped, every follower's messages are answered by the other."""
    platform = wxplatform.Platform("127.0.0.1", args.https_port, args.token, args.aes_key,
                                   args.app_id, to_user="gh_deploy", tls_context=context)
    moved = [follower for follower in people if placed[follower] == args.stop]
    for follower in people:
        _, reply = deliver(platform, follower, "after failover")
        check("re: after failover" in reply, f"reply to {follower} after failover: {reply[:200]!r}")
    print(f"messages after failover: all {len(people)} followers answered, {len(moved)} of them "
          f"moved from the stopped wxhost {args.stop}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--ca", required=True, help="the certificate nginx serves, trusted as the only authority")
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--https-port", type=int, required=True)
    parser.add_argument("--instance", action="append", required=True, dest="instances",
                        help="NAME:PID:SOCKET:ACCESS_LOG:MODULE, one per wxhost (two)")
    parser.add_argument("--stop", required=True, help="the instance to stop during the failover phase")
    parser.add_argument("--nginx-log", required=True)
    parser.add_argument("--nginx-error-log", required=True)
    parser.add_argument("--site", required=True, help="the site file nginx runs")
    parser.add_argument("--documents", required=True, help="the document folder of nginx and the instances")
    parser.add_argument("--app-port", type=int, required=True,
                        help="the port of the app that the instances forward messages to")
    parser.add_argument("--aes-key", required=True, help="the instances' EncodingAESKey")
    parser.add_argument("--app-id", required=True, help="the instances' AppID")
    args = parser.parse_args()
    args.instances = [Instance(description) for description in args.instances]

    context = ssl.create_default_context(cafile=args.ca)
    app = ScriptedApp(app_reply, port=args.app_port)
    https = Client("https", args.https_port, context)
    http_ = Client("http", args.http_port, None)
    try:
        response = https.request("/wxapi.php")
        print(f"TLS: {https.connection.sock.version()}, certificate for 127.0.0.1 verified")
        check(response.status == 200 and response.text == NOTICE, f"first request: {response.status}")
        verification(args, https, http_)
        redirects(https, http_)
        domain_files(args, https, http_)
        limits(args, https)
        spread(args, https, http_)
        affinity(args, context)
        forwarded_address(args, context)
        per_client_limits(args, context)
        full_store(args, context)
        people, placed = messages(args, context, app)
        failover(args, context)
        messages_after_failover(args, context, app, people, placed)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        app.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
