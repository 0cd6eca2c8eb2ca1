#!/usr/bin/env python3
"""End-to-end tests of wxhost with a real HTTP client on loopback.

    http_end_to_end.py --wxhost PATH --module PATH [--kind fake|real] [GROUP ...]

Groups: Protocol, Framing, Limits, ModuleFailures, Forwarding, UnixSocket, Status, StaticFiles,
Lifecycle (default: all). With --kind real only the
tests that any module answers alike are run, and those of the real module's own (the files of its
document folder): they use signed requests to /wxapi.php, whose answer holds `echostr` for the
real module and the whole query for the stand-in module.
Every server started here listens on a free loopback port and is stopped by its pid.
"""

import argparse
import fcntl
import functools
import grp
import json
import os
import random
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import static_files  # noqa: E402
import wxsignature  # noqa: E402
from wxhost_process import start_and_wait  # noqa: E402

WXHOST = None
MODULE = None
KIND = "fake"
TOKEN = "TestToken42"
IO_TIMEOUT = 10.0


def fake_only(test):
    """Marks a test that needs the stand-in module's behaviours; decided when the test runs."""
    @functools.wraps(test)
    def run(self, *args, **kwargs):
        if KIND != "fake":
            self.skipTest("needs the stand-in module")
        return test(self, *args, **kwargs)
    return run


def real_only(test):
    """Marks a test that needs the real module's behaviours; decided when the test runs."""
    @functools.wraps(test)
    def run(self, *args, **kwargs):
        if KIND != "real":
            self.skipTest("needs the real module")
        return test(self, *args, **kwargs)
    return run


def signed_target(echostr, token=TOKEN):
    timestamp = str(int(time.time()))
    nonce = str(random.randint(100000000, 999999999))
    signature = wxsignature.signature(token, timestamp, nonce)
    return (f"/wxapi.php?signature={signature}&timestamp={timestamp}"
            f"&nonce={nonce}&echostr={echostr}")


class Response:
    def __init__(self, status, reason, headers, body):
        self.status, self.reason, self.headers, self.body = status, reason, headers, body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_all(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]


class Connection:
    """A raw client connection that reads responses one after another (pipelining-safe), to a
    loopback port or to the path of a Unix-domain socket."""

    def __init__(self, port, timeout=IO_TIMEOUT, host="127.0.0.1", source=None):
        if isinstance(port, str):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(port)
        else:
            self.sock = socket.create_connection((host, port), timeout=timeout,
                                                 source_address=source and (source, 0))
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed by the server")
        self.pending += chunk

    def read_response(self, head=False):
        while b"\r\n\r\n" not in self.pending:
            self._fill()
        header_bytes, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = header_bytes.decode("latin-1").split("\r\n")
        version, status, reason = (lines[0].split(" ", 2) + [""])[:3]
        assert version in ("HTTP/1.1", "HTTP/1.0"), lines[0]
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
        response = Response(int(status), reason, headers, b"")
        length = int(response.header("Content-Length") or 0)
        if head or response.status in (204, 304):
            length = 0
        while len(self.pending) < length:
            self._fill()
        response.body, self.pending = self.pending[:length], self.pending[length:]
        return response

    def request(self, target, method="GET", headers=(), body=b"", version="HTTP/1.1"):
        self.send(build_request(target, method, headers, body, version))
        return self.read_response(head=(method == "HEAD"))

    def closed_by_server(self, within=IO_TIMEOUT):
        """True when the server closes the connection (EOF or reset) within `within` seconds."""
        self.sock.settimeout(within)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False

    def read_rest(self, within=IO_TIMEOUT):
        """Every byte after the responses read so far, up to the server's close (None when the
        connection is still open after `within` seconds)."""
        self.sock.settimeout(within)
        rest = self.pending
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return rest
                rest += chunk
        except (ConnectionResetError, BrokenPipeError):
            return rest
        except socket.timeout:
            return None

    def close(self):
        self.sock.close()


def build_request(target, method="GET", headers=(), body=b"", version="HTTP/1.1"):
    lines = [f"{method} {target} {version}", "Host: 127.0.0.1"]
    lines += [f"{name}: {value}" for name, value in headers]
    if body or method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class Server:
    """One wxhost process on a free loopback port, its module in a folder of its own."""

    def __init__(self, extra_args=(), env=None, settings=None, unix_socket=None, also_port=False,
                 status=None):
        self.folder = tempfile.mkdtemp(prefix="wxhost-e2e-")
        module_copy = os.path.join(self.folder, os.path.basename(MODULE))
        shutil.copy(MODULE, module_copy)
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(settings if settings is not None else
                      f"[DB]\nConnStr=unused\n\n[WX]\nToken={TOKEN}\n")
        self.stderr_path = os.path.join(self.folder, "stderr.log")
        self.stdout_lines = []
        self.module = module_copy
        # A Unix-domain socket (a file name in the server's folder) instead of the port, or as
        # well as the port.
        self.unix_path = unix_socket and os.path.join(self.folder, unix_socket)
        listen = ["--listen", "unix:" + self.unix_path] if self.unix_path else []
        if not self.unix_path or also_port:
            listen += ["--port", "0"]
        self.listeners = 2 if self.unix_path and also_port else 1
        # The status endpoint: "tcp" on a free loopback port, or a socket file name in the folder.
        self.status_port = None
        self.status_path = None
        if status == "tcp":
            listen += ["--status", "127.0.0.1:0"]
        elif status:
            self.status_path = os.path.join(self.folder, status)
            listen += ["--status", "unix:" + self.status_path]
        self.waits_for_status = bool(status)
        self.args = ["--module", module_copy, *listen, "--threads", "2", *extra_args]
        self.env = dict(os.environ, **(env or {}))
        self.process = None
        self.host = None
        self.port = None

    def start(self):
        seen = []
        status_seen = []

        def on_line(line):
            self.stdout_lines.append(line)
            status = re.fullmatch(r"status on (?:127\.0\.0\.1:(\d+)|unix:(.+))", line)
            if status:
                if status.group(1):
                    self.status_port = int(status.group(1))
                status_seen.append(line)
            match = re.fullmatch(r"listening on (?:(127\.0\.0\.1|\[::1\]):(\d+)|unix:(.+))", line)
            if match and len(seen) < self.listeners:
                seen.append(line)
                if match.group(2):
                    self.host = match.group(1).strip("[]")
                    self.port = int(match.group(2))
            return len(seen) == self.listeners and (status_seen or not self.waits_for_status)

        with open(self.stderr_path, "wb") as stderr:
            self.process = start_and_wait([WXHOST, *self.args], on_line, IO_TIMEOUT, stderr, self.env)
        if self.process is None:
            raise AssertionError("wxhost did not start: " + self.stderr())
        return self

    def stop(self, timeout=20):
        """SIGTERM, then the exit status (killed and failed when it does not exit in time)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("wxhost did not stop within %s s" % timeout)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def connect(self, timeout=IO_TIMEOUT, source=None):
        """A connection to the port (from the loopback address `source` when given), or to the
        Unix-domain socket when there is no port."""
        if self.port is None:
            return Connection(self.unix_path, timeout)
        return Connection(self.port, timeout, self.host, source)

    def cleanup(self):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


def run_wxhost(args, env=None, timeout=20):
    return subprocess.run([WXHOST, *args], capture_output=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL)


class ServerTestCase(unittest.TestCase):
    server_args = ()

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.server_args).start()

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        log = cls.server.stderr()
        cls.server.cleanup()
        assert status == 0, f"wxhost exited with {status}; stderr:\n{log}"

    def assertAnswersEchostr(self, response, echostr):
        self.assertEqual(response.status, 200, response.body[:200])
        self.assertIn(echostr.encode(), response.body)

    def assertStillServes(self):
        connection = self.server.connect()
        try:
            self.assertAnswersEchostr(connection.request(signed_target("alive")), "alive")
        finally:
            connection.close()


class Protocol(ServerTestCase):
    server_args = ("--access-log",)

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        connection = self.server.connect()
        try:
            for i in range(100):
                echostr = f"keep{i}"
                response = connection.request(signed_target(echostr))
                self.assertAnswersEchostr(response, echostr)
                self.assertNotEqual((response.header("Connection") or "").lower(), "close")
        finally:
            connection.close()

    def test_fifty_pipelined_requests_are_answered_in_order(self):
        connection = self.server.connect()
        try:
            echostrs = [f"pipe{i:02d}" for i in range(50)]
            connection.send(b"".join(build_request(signed_target(e)) for e in echostrs))
            for echostr in echostrs:
                self.assertAnswersEchostr(connection.read_response(), echostr)
        finally:
            connection.close()

    def test_pipelined_requests_before_a_malformed_one_are_answered_first(self):
        connection = self.server.connect()
        try:
            connection.send(build_request(signed_target("first")) + build_request(signed_target("second"))
                            + b"NOT A REQUEST\r\n\r\n" + build_request(signed_target("never")))
            self.assertAnswersEchostr(connection.read_response(), "first")
            self.assertAnswersEchostr(connection.read_response(), "second")
            bad = connection.read_response()
            self.assertEqual(bad.status, 400)
            self.assertEqual(bad.header("Connection"), "close")
            self.assertTrue(connection.closed_by_server())
        finally:
            connection.close()

    def test_pipelined_requests_split_across_reads_are_answered_in_order(self):
        connection = self.server.connect()
        try:
            stream = b"".join(build_request(signed_target(f"part{i}")) for i in range(6))
            for start in range(0, len(stream), 37):
                connection.send(stream[start:start + 37])
                time.sleep(0.002)
            for i in range(6):
                self.assertAnswersEchostr(connection.read_response(), f"part{i}")
        finally:
            connection.close()

    def test_http_1_0_without_keep_alive_is_closed_after_the_answer(self):
        connection = self.server.connect()
        try:
            response = connection.request(signed_target("old"), version="HTTP/1.0")
            self.assertAnswersEchostr(response, "old")
            self.assertTrue(connection.closed_by_server())
        finally:
            connection.close()

    def test_connection_close_is_honoured(self):
        connection = self.server.connect()
        try:
            response = connection.request(signed_target("bye"), headers=[("Connection", "close")])
            self.assertAnswersEchostr(response, "bye")
            self.assertEqual(response.header("Connection"), "close")
            self.assertTrue(connection.closed_by_server())
        finally:
            connection.close()

    def test_head_has_the_length_but_no_body(self):
        connection = self.server.connect()
        try:
            get = connection.request(signed_target("same"))
            head = connection.request(signed_target("same"), method="HEAD")
            self.assertEqual(head.status, 200)
            self.assertEqual(head.body, b"")
            self.assertGreater(int(head.header("Content-Length")), 0)
            # The connection is still in step after the bodiless answer.
            self.assertAnswersEchostr(connection.request(signed_target("after")), "after")
            self.assertEqual(get.status, 200)
        finally:
            connection.close()

    def test_expect_100_continue_gets_an_interim_answer(self):
        connection = self.server.connect()
        try:
            body = b"a=1"
            connection.send(("POST /wxapi.php HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                             f"Content-Length: {len(body)}\r\n\r\n").encode())
            interim = connection.read_response()
            self.assertEqual(interim.status, 100)
            connection.send(body)
            self.assertEqual(connection.read_response().status, 200)
        finally:
            connection.close()

    def test_every_answer_is_logged_with_quotes_escaped(self):
        connection = self.server.connect()
        try:
            connection.request('/wx"api.php?q=%22')
            connection.request(signed_target("logged"))
        finally:
            connection.close()
        patterns = [
            re.compile(r'127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] '
                       r'"GET /wx\\x22api\.php\?q=%22 HTTP/1\.1" \d{3} (\d+|-)'),
            re.compile(r'.* "GET /wxapi\.php\?signature=\w+&timestamp=\d+&nonce=\d+&echostr=logged '
                       r'HTTP/1\.1" 200 \d+'),
        ]
        logged = lambda pattern: any(pattern.fullmatch(line) for line in self.server.stdout_lines)
        deadline = time.time() + IO_TIMEOUT
        while time.time() < deadline and not all(logged(p) for p in patterns):
            time.sleep(0.05)
        for pattern in patterns:
            self.assertTrue(logged(pattern), "\n".join(self.server.stdout_lines[-5:]))

    @fake_only
    def test_request_fields_reach_the_module(self):
        connection = self.server.connect()
        try:
            body = "name=J%C3%BCrgen+M&bad=%zz%&plus=a+b&empty=&flag".encode()
            response = connection.request(
                "/dir/wx%20api.php?a=1&b=%E4%BD%A0&c=%zz&d=100%&e=x+y&&f",
                method="POST",
                headers=[("X-Custom-Header", "One"), ("Cookie", "sid=abc; theme = dark"),
                         ("x-lower", "two"), ("Cookie", "last=1;;novalue"),
                         ("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8")],
                body=body)
        finally:
            connection.close()
        self.assertEqual(response.status, 200)
        echo = json.loads(response.body.decode("ascii"))
        raw = lambda text: text.encode("latin-1")  # one code point per byte in the echo
        self.assertEqual(echo["method"], "POST")
        self.assertEqual(echo["path"], "/dir/wx%20api.php")
        self.assertEqual(echo["query"], "a=1&b=%E4%BD%A0&c=%zz&d=100%&e=x+y&&f")
        self.assertEqual(echo["protocol"], "HTTP/1.1")
        self.assertEqual(echo["remoteAddress"], "127.0.0.1")
        self.assertFalse(echo["tls"])
        self.assertEqual([name for name, _ in echo["headers"]],
                         ["Host", "X-Custom-Header", "Cookie", "x-lower", "Cookie", "Content-Type",
                          "Content-Length"])
        self.assertEqual(echo["cookies"], [["sid", "abc"], ["theme", "dark"], ["last", "1"],
                                           ["novalue", ""]])
        self.assertEqual([[raw(n), raw(v)] for n, v in echo["queryFields"]],
                         [[b"a", b"1"], [b"b", "你".encode()], [b"c", b"%zz"], [b"d", b"100%"],
                          [b"e", b"x y"], [b"f", b""]])
        self.assertEqual([[raw(n), raw(v)] for n, v in echo["formFields"]],
                         [[b"name", "Jürgen M".encode()], [b"bad", b"%zz%"], [b"plus", b"a b"],
                          [b"empty", b""], [b"flag", b""]])
        self.assertEqual(echo["files"], 0)
        self.assertEqual(raw(echo["body"]), body)

    @fake_only
    def test_form_fields_only_for_url_encoded_post(self):
        cases = [("POST", "text/plain", False), ("PUT", "application/x-www-form-urlencoded", False),
                 ("POST", "Application/X-WWW-Form-URLEncoded", True)]
        connection = self.server.connect()
        try:
            for method, content_type, expect_fields in cases:
                response = connection.request("/echo", method=method, body=b"k=v",
                                              headers=[("Content-Type", content_type)])
                echo = json.loads(response.body)
                self.assertEqual(echo["formFields"], [["k", "v"]] if expect_fields else [],
                                 (method, content_type))
                self.assertEqual(echo["body"], "k=v")
        finally:
            connection.close()

    @fake_only
    def test_reply_headers_cookies_and_statuses(self):
        connection = self.server.connect()
        try:
            response = connection.request("/cookies")
            self.assertEqual(response.body, b"cookies")
            names = [name for name, _ in response.headers]
            self.assertLess(names.index("Cache-Control"), names.index("X-First"))
            self.assertLess(names.index("X-First"), names.index("Pragma"))
            self.assertLess(names.index("Pragma"), names.index("X-Second"))
            self.assertEqual(response.header_all("Set-Cookie"),
                             ["session=; Max-Age=0; Path=/", "plain=v"])
            self.assertEqual(response.header("Content-Type"), "text/plain; charset=UTF-8")
            not_found = connection.request("/status?code=404&body=gone")
            self.assertEqual((not_found.status, not_found.body), (404, b"gone"))
            no_content = connection.request("/status?code=204&body=ignored")
            self.assertEqual((no_content.status, no_content.body), (204, b""))
            large = connection.request("/large?n=1500000")
            self.assertEqual(large.body, b"L" * 1500000)
            self.assertAnswersEchostr(connection.request(signed_target("next")), "next")
        finally:
            connection.close()

def raw(head, body=b""):
    """A request of header lines (the request line first) and a body, with CRLF line ends."""
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


POST = "POST /wxapi.php HTTP/1.1"
HOST = "Host: x"
CHUNKED_BODY = b"3\r\nabc\r\n0\r\n\r\n"
SMUGGLED = b"GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"

# Raw request bytes; the statuses of the answers that come back, in order; whether the server
# then closes the connection (else it answers one more request on it, and nothing else came).
FRAMING_CASES = [
    # Transfer-Encoding (RFC 9112 section 6): exactly "chunked", as the only coding, or nothing.
    ("gzip without Content-Length, a request in the body",
     raw([POST, HOST, "Transfer-Encoding: gzip"], SMUGGLED), [501], True),
    ("identity with Content-Length", raw([POST, HOST, "Transfer-Encoding: identity",
                                          "Content-Length: 3"], b"abc"), [501], True),
    ("gzip before Content-Length", raw([POST, HOST, "Transfer-Encoding: gzip", "Content-Length: 3"],
                                       b"abc"), [501], True),
    ("gzip after Content-Length", raw([POST, HOST, "Content-Length: 3", "Transfer-Encoding: gzip"],
                                      b"abc"), [400], True),
    ("chunked, gzip", raw([POST, HOST, "Transfer-Encoding: chunked, gzip"], CHUNKED_BODY), [501], True),
    ("gzip, chunked", raw([POST, HOST, "Transfer-Encoding: gzip, chunked"], CHUNKED_BODY), [501], True),
    ("quoted chunked", raw([POST, HOST, 'Transfer-Encoding: "chunked"'], CHUNKED_BODY), [501], True),
    ("empty", raw([POST, HOST, "Transfer-Encoding: "], CHUNKED_BODY), [400], True),
    ("chunked with a parameter", raw([POST, HOST, "Transfer-Encoding: chunked;q=1"], CHUNKED_BODY),
     [501], True),
    ("chunked then gzip on two lines", raw([POST, HOST, "Transfer-Encoding: chunked",
                                            "Transfer-Encoding: gzip"], CHUNKED_BODY), [400], True),
    ("gzip then chunked on two lines", raw([POST, HOST, "Transfer-Encoding: gzip",
                                            "Transfer-Encoding: chunked"], CHUNKED_BODY), [501], True),
    ("chunked in capitals", raw([POST, HOST, "Transfer-Encoding: CHUNKED"], CHUNKED_BODY), [200], False),
    ("chunked with a trailer field", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                         b"3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n"), [200], False),
    ("HTTP/1.0, chunked, keep-alive", raw(["POST /wxapi.php HTTP/1.0", HOST, "Connection: keep-alive",
                                           "Transfer-Encoding: chunked"], CHUNKED_BODY), [400], True),
    ("Content-Length and chunked", raw([POST, HOST, "Content-Length: 3", "Transfer-Encoding: chunked"],
                                       CHUNKED_BODY), [400], True),
    ("chunked and Content-Length", raw([POST, HOST, "Transfer-Encoding: chunked", "Content-Length: 3"],
                                       CHUNKED_BODY), [400], True),
    # Content-Length.
    ("two differing Content-Length fields", raw([POST, HOST, "Content-Length: 3", "Content-Length: 4"],
                                                b"abcd"), [400], True),
    ("a list of differing lengths", raw([POST, HOST, "Content-Length: 3, 4"], b"abcd"), [400], True),
    # Chunks.
    ("chunk size beyond 64 bits", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                      b"fffffffffffffffffff\r\nabc\r\n0\r\n\r\n"), [400], True),
    ("chunk size beyond the body limit", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                             b"100001\r\nabc"), [413], True),
    ("chunk extension over 4 KiB", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                       b"1;" + b"e" * 5000 + b"\r\nx\r\n0\r\n\r\n"), [400], True),
    ("trailer section over the header limit", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                                  b"0\r\nX-T: " + b"t" * 9000 + b"\r\n\r\n"), [431], True),
    ("folded trailer field", raw([POST, HOST, "Transfer-Encoding: chunked"],
                                 b"0\r\nX-T: one\r\n two\r\n\r\n"), [400], True),
    # Header section.
    ("folded header field", raw([POST, HOST, "X-Folded: one", " two", "Content-Length: 0"]), [400], True),
    ("folded with a tab", raw(["GET /wxapi.php HTTP/1.1", HOST, "X-Folded: one", "\ttwo"]), [400], True),
    ("HTTP/1.1 without Host", raw(["GET /wxapi.php HTTP/1.1"]), [400], True),
    ("two Host fields", raw(["GET /wxapi.php HTTP/1.1", HOST, "Host: y"]), [400], True),
    ("HTTP/1.0 without Host", raw(["GET /wxapi.php HTTP/1.0", "Connection: keep-alive"]), [200], False),
    ("space before the colon", raw(["GET /wxapi.php HTTP/1.1", "Host : x"]), [400], True),
    ("over 100 fields", raw(["GET /wxapi.php HTTP/1.1", HOST] + ["X: 1"] * 100), [431], True),
    ("control byte in a value", raw(["GET /wxapi.php HTTP/1.1", HOST, "X: a\x01b"]), [400], True),
    ("control byte in the target", raw(["GET /wxapi.php?\x7f HTTP/1.1", HOST]), [400], True),
    ("bare line feeds", b"GET /wxapi.php HTTP/1.1\nHost: x\n\n", [400], True),
    # Empty lines before a request line (RFC 9112 section 2.2).
    ("one empty line first", b"\r\n" + raw(["GET /wxapi.php HTTP/1.1", HOST]), [200], False),
    ("an empty line after a body", raw([POST, HOST, "Content-Length: 3"], b"abc") + b"\r\n"
     + raw(["GET /wxapi.php HTTP/1.1", HOST]), [200, 200], False),
    ("four empty lines first", b"\r\n" * 4 + raw(["GET /wxapi.php HTTP/1.1", HOST]), [200], False),
    ("five empty lines first", b"\r\n" * 5 + raw(["GET /wxapi.php HTTP/1.1", HOST]), [400], True),
    # Pipelined: the answers before the faulty request, then its own.
    ("a good request, then one without Host", raw(["GET /wxapi.php HTTP/1.1", HOST])
     + raw(["GET /wxapi.php HTTP/1.1"]), [200, 400], True),
]


class Framing(ServerTestCase):
    """How requests are framed: which are refused, and what becomes of their connections."""

    def test_each_request_gets_its_answers_and_its_connection_ends_as_due(self):
        for name, request, statuses, closes in FRAMING_CASES:
            with self.subTest(name):
                connection = self.server.connect()
                try:
                    connection.send(request)
                    answers = [connection.read_response() for _ in statuses]
                    self.assertEqual([a.status for a in answers], statuses)
                    if closes:
                        self.assertEqual(answers[-1].header("Connection"), "close")
                        self.assertEqual(connection.read_rest(), b"", "more answers, or left open")
                    else:
                        self.assertAnswersEchostr(connection.request(signed_target("next")), "next")
                        self.assertEqual(connection.pending, b"")
                finally:
                    connection.close()
        self.assertStillServes()

    def test_endless_parts_of_a_request_are_cut_off_early(self):
        # Each part never ends. The server must answer while the client still sends, and stop
        # reading soon after (it drains a few MiB at most before it closes): a server that kept
        # reading would take all 64 MiB.
        endless = 64 * 1024 * 1024
        cases = [
            ("chunk extension", raw([POST, HOST, "Transfer-Encoding: chunked"], b"1;"), b"e" * 4096, 400),
            ("trailer lines", raw([POST, HOST, "Transfer-Encoding: chunked"], b"0\r\n"),
             b"X-T: v\r\n" * 512, 431),
            ("one trailer line", raw([POST, HOST, "Transfer-Encoding: chunked"], b"0\r\nX-T: "),
             b"t" * 4096, 431),
            ("header line", b"GET /wxapi.php HTTP/1.1\r\nX: ", b"h" * 4096, 431),
        ]
        for name, start, more, status in cases:
            with self.subTest(name):
                connection = self.server.connect()
                answers = []

                def read_answer():
                    try:
                        answers.append(connection.read_response())
                    except (ConnectionError, OSError) as error:
                        answers.append(error)

                reader = threading.Thread(target=read_answer)
                try:
                    connection.send(start)
                    reader.start()
                    sent = 0
                    try:
                        while sent < endless:
                            connection.sock.sendall(more)
                            sent += len(more)
                    except (ConnectionResetError, BrokenPipeError):
                        pass
                    reader.join(IO_TIMEOUT)
                    self.assertLess(sent, endless)
                    self.assertTrue(answers and isinstance(answers[0], Response), answers)
                    self.assertEqual(answers[0].status, status)
                finally:
                    connection.close()
                    reader.join(IO_TIMEOUT)
        self.assertStillServes()


class Limits(ServerTestCase):
    server_args = ("--header-timeout-ms", "600", "--idle-timeout-ms", "800",
                   "--body-timeout-ms", "600")

    def answer_to(self, raw_request):
        connection = self.server.connect()
        try:
            connection.send(raw_request)
            response = connection.read_response()
            self.assertEqual(response.header("Connection"), "close")
            self.assertTrue(connection.closed_by_server())
            return response
        finally:
            connection.close()

    def test_each_limit_gets_its_status_and_the_server_goes_on(self):
        big_header = "X-Big: " + "h" * 9000
        cases = [
            ("headers over 8 KiB", b"GET /wxapi.php HTTP/1.1\r\nHost: x\r\n" + big_header.encode()
             + b"\r\n\r\n", 431),
            ("request line over 8 KiB", b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 431),
            ("declared body over 1 MiB", b"POST /wxapi.php HTTP/1.1\r\nHost: x\r\n"
             b"Content-Length: 1048577\r\n\r\n", 413),
            ("chunked body over 1 MiB", b"POST /wxapi.php HTTP/1.1\r\nHost: x\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n" + (b"10000\r\n" + b"b" * 0x10000 + b"\r\n") * 17
             + b"0\r\n\r\n", 413),
            ("malformed request line", b"NOT A REQUEST\r\n\r\n", 400),
            ("malformed header", b"GET / HTTP/1.1\r\nHost x\r\n\r\n", 400),
            ("bad content length", b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400),
        ]
        for name, raw_request, status in cases:
            with self.subTest(name):
                self.assertEqual(self.answer_to(raw_request).status, status)
                self.assertStillServes()

    def test_body_of_exactly_1_mib_is_accepted(self):
        connection = self.server.connect()
        try:
            body = b"z" * (1024 * 1024)
            response = connection.request("/wxapi.php", method="POST", body=body,
                                          headers=[("Content-Type", "application/octet-stream")])
            self.assertEqual(response.status, 200)
        finally:
            connection.close()

    def test_headers_not_finished_in_time_get_408(self):
        connection = self.server.connect()
        try:
            started = time.time()
            connection.send(b"GET /wxapi.php HTTP/1.1\r\nHost: x\r\n")
            response = connection.read_response()
            self.assertEqual(response.status, 408)
            self.assertLess(time.time() - started, 5)
            self.assertTrue(connection.closed_by_server())
        finally:
            connection.close()
        self.assertStillServes()

    def test_body_not_finished_in_time_gets_408(self):
        connection = self.server.connect()
        try:
            connection.send(b"POST /wxapi.php HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc")
            self.assertEqual(connection.read_response().status, 408)
        finally:
            connection.close()
        self.assertStillServes()

    def test_silent_new_connection_is_closed_after_the_header_deadline(self):
        connection = self.server.connect()
        try:
            started = time.time()
            self.assertTrue(connection.closed_by_server(within=5))
            self.assertGreater(time.time() - started, 0.4)
        finally:
            connection.close()

    def test_idle_kept_alive_connection_is_closed(self):
        connection = self.server.connect()
        try:
            self.assertAnswersEchostr(connection.request(signed_target("idle")), "idle")
            time.sleep(0.5)  # still under the idle time-out: the connection is usable
            self.assertAnswersEchostr(connection.request(signed_target("idle2")), "idle2")
            started = time.time()
            self.assertTrue(connection.closed_by_server(within=5))
            self.assertGreater(time.time() - started, 0.6)
        finally:
            connection.close()

    @fake_only
    def test_client_that_does_not_read_is_dropped_after_the_write_time_out(self):
        with Server(extra_args=("--write-timeout-ms", "500")) as server:
            connection = server.connect()
            try:
                count = 40
                connection.send(build_request("/large?n=1900000") * count)
                time.sleep(2.5)  # the answers fill the socket buffers, then a write stalls
                answers = 0
                try:
                    while True:
                        response = connection.read_response()
                        self.assertEqual(len(response.body), 1900000)
                        answers += 1
                except (ConnectionError, OSError):
                    pass
                self.assertLess(answers, count)
            finally:
                connection.close()
            connection = server.connect()
            try:
                self.assertAnswersEchostr(connection.request(signed_target("after")), "after")
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0)

    def test_connections_from_one_client_beyond_its_cap_are_closed_unless_a_trusted_proxy(self):
        # An IPv4 client is its address, an IPv6 client its /64 (as the module's session quota
        # counts them): the log names the client as counted.
        for bind, other_source, client in (("127.0.0.1", "127.0.0.2", "127.0.0.1"),
                                           ("::1", None, "0000:0000:0000:0000::/64")):
            with self.subTest(bind), Server(extra_args=("--bind", bind,
                                                        "--max-connections-per-client", "3")) as server:
                held = []
                try:
                    for i in range(3):
                        held.append(server.connect())
                        self.assertAnswersEchostr(held[-1].request(signed_target(f"own{i}")), f"own{i}")
                    extra = server.connect()
                    try:
                        extra.send(build_request(signed_target("extra")))
                        self.assertEqual(extra.read_rest(), b"")  # closed without an answer
                    except (ConnectionResetError, BrokenPipeError):
                        pass
                    finally:
                        extra.close()
                    # The others are still served, and so is the next IPv4 address.
                    self.assertAnswersEchostr(held[0].request(signed_target("still")), "still")
                    if other_source:
                        held.append(server.connect(source=other_source))
                        self.assertAnswersEchostr(held[-1].request(signed_target("other")), "other")
                finally:
                    for connection in held:
                        connection.close()
                self.assertEqual(server.stop(), 0)
                self.assertIn(f"connection limit of 3 per client reached by {client};",
                              server.stderr())
        with Server(extra_args=("--max-connections-per-client", "3", "--trusted-proxy", "127.0.0.1")) as server:
            held = []
            try:
                for i in range(5):
                    held.append(server.connect())
                    self.assertAnswersEchostr(held[-1].request(signed_target(f"proxy{i}")), f"proxy{i}")
            finally:
                for connection in held:
                    connection.close()
            self.assertEqual(server.stop(), 0)

    def test_a_body_beyond_what_all_requests_may_hold_gets_503_until_room_is_made(self):
        mib = 1024 * 1024
        with Server(extra_args=("--max-body-bytes-total", str(mib))) as server:
            holder = server.connect()
            try:
                # The interim answer comes once the body's share is taken: the budget is full.
                holder.send(("POST /wxapi.php HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                             f"Content-Length: {mib}\r\n\r\n").encode())
                self.assertEqual(holder.read_response().status, 100)
                holder.send(b"h" * (mib // 2))
                refused = [
                    build_request("/wxapi.php", method="POST", body=b"k=v"),
                    raw([POST, HOST, "Transfer-Encoding: chunked"], b"3\r\nk=v\r\n0\r\n\r\n"),
                ]
                for request in refused:
                    connection = server.connect()
                    try:
                        connection.send(request)
                        response = connection.read_response()
                        self.assertEqual(response.status, 503)
                        self.assertEqual(response.header("Retry-After"), "5")
                        self.assertEqual(response.header("Connection"), "close")
                        self.assertEqual(connection.read_rest(), b"")
                    finally:
                        connection.close()
                # Requests without a body need no room.
                self.assertStillServesOn(server)
                holder.send(b"h" * (mib - mib // 2))
                self.assertEqual(holder.read_response().status, 200)
            finally:
                holder.close()
            # Answered: its share is given back.
            connection = server.connect()
            try:
                self.assertEqual(connection.request("/wxapi.php", method="POST", body=b"k=v").status, 200)
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0)

    def assertStillServesOn(self, server):
        connection = server.connect()
        try:
            self.assertAnswersEchostr(connection.request(signed_target("alive")), "alive")
        finally:
            connection.close()

    def test_connections_beyond_the_cap_are_closed(self):
        # A server of its own, so that no other test's connections count against the cap.
        with Server(extra_args=("--max-connections", "4")) as server:
            held = []
            try:
                for i in range(4):
                    held.append(server.connect())
                    self.assertAnswersEchostr(held[-1].request(signed_target(f"held{i}")), f"held{i}")
                extra = server.connect()
                try:
                    extra.send(build_request(signed_target("extra")))
                    self.assertTrue(extra.closed_by_server(within=5))
                except (ConnectionResetError, BrokenPipeError):
                    pass
                finally:
                    extra.close()
                held.pop().close()
                deadline = time.time() + 5
                while True:  # the closed connection leaves the count once the server sees it
                    connection = server.connect()
                    try:
                        self.assertAnswersEchostr(connection.request(signed_target("again")), "again")
                        break
                    except (ConnectionError, OSError):
                        if time.time() > deadline:
                            raise
                        time.sleep(0.1)
                    finally:
                        connection.close()
            finally:
                for connection in held:
                    connection.close()
            self.assertEqual(server.stop(), 0)
            self.assertIn("connection limit of 4 reached", server.stderr())


class ModuleFailures(ServerTestCase):

    def error_answer(self, target):
        connection = self.server.connect()
        try:
            response = connection.request(target)
            # The connection survives an error of the module.
            self.assertAnswersEchostr(connection.request(signed_target("survived")), "survived")
            return response
        finally:
            connection.close()

    @fake_only
    def test_module_error_gives_a_generic_500_and_the_message_goes_to_the_log(self):
        response = self.error_answer("/fail")
        self.assertEqual(response.status, 500)
        self.assertEqual(response.body, b"Internal Server Error\n")
        self.assertIn("fake failure: secret-detail-42", self.server.stderr())

    @fake_only
    def test_unusable_replies_give_500(self):
        for target, logged in [("/big", "needs"), ("/garbage", "malformed"),
                               ("/badheader", "cannot be sent"),
                               ("/status?code=99", "not a final status")]:
            with self.subTest(target):
                response = self.error_answer(target)
                self.assertEqual(response.status, 500)
                self.assertEqual(response.body, b"Internal Server Error\n")
                self.assertNotIn(b"X-Injected", response.body)
                self.assertIsNone(response.header("X-Injected"))
                self.assertIn(logged, self.server.stderr())

    @fake_only
    def test_log_lines_escape_control_characters(self):
        self.assertEqual(self.error_answer("/fail?detail=%0d%0aforged%1b[31m").status, 500)
        log = self.server.stderr()
        self.assertIn("secret-detail-42\\x0D\\x0Aforged\\x1B[31m", log)
        for line in log.splitlines():
            self.assertFalse(line.startswith("forged"), line)

    @fake_only
    def test_client_text_in_a_log_line_is_cut_and_escaped(self):
        # 6 KB of target, a byte that is not UTF-8 and a right-to-left override, and through the
        # stand-in module 2 KB of backslashes and those characters in the module's message.
        detail = "%5C" * 2000 + "%FF%E2%80%AE"
        before = len(self.server.stderr().encode())
        self.assertEqual(self.error_answer("/fail?detail=" + detail).status, 500)
        with open(self.server.stderr_path, "rb") as f:
            logged = f.read()[before:]
        logged.decode("utf-8")  # strict: nothing but UTF-8
        lines = [line for line in logged.split(b"\n") if b"the module failed to serve" in line]
        self.assertEqual(len(lines), 1, logged[:500])
        line = lines[0]
        self.assertRegex(line, rb"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ wxhost error: the module failed to "
                               rb"serve GET /fail\?detail=(%5C){79}%5\[cut: 6029 bytes in all\]: fake failure: "
                               rb"secret-detail-42(\\){994}\[cut: 2036 bytes in all\]$")
        self.assertNotIn("\u202e".encode(), logged)
        self.assertLess(len(line), 256 + 4 * 1024 + 200)

    @real_only
    def test_an_old_browser_with_a_hostile_agent_is_refused_and_logged_cut(self):
        # The platform refuses the browser with its error result, which the host answers 500;
        # neither side's log multiplies the agent's bytes or writes them raw.
        agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1) \xff\xfe \xe2\x80\xae" + "\\" * 7000
        before = len(self.server.stderr().encode())
        for _ in range(50):
            connection = self.server.connect()
            try:
                response = connection.request("/", headers=[("User-Agent", agent)])
                self.assertEqual(response.status, 500)
            finally:
                connection.close()
        connection = self.server.connect()
        try:
            self.assertAnswersEchostr(connection.request(signed_target("after")), "after")
        finally:
            connection.close()
        with open(self.server.stderr_path, "rb") as f:
            logged = f.read()[before:]
        logged.decode("utf-8")
        self.assertNotIn("\u202e".encode(), logged)
        refusals = [line for line in logged.split(b"\n") if b"Unknown browser type" in line]
        # Two lines per request at the most (the module's and the host's), each cut; a flood is
        # summarised.
        self.assertTrue(1 <= len(refusals) <= 100, logged[:500])
        self.assertTrue(all(len(line) < 4 * 1024 + 400 for line in refusals), refusals[0][:300])
        self.assertLess(len(logged), 50 * len(agent), "the log grows by less than the requests' size")


class Forwarding(ServerTestCase):
    """wxhost behind a reverse proxy on this machine: the client named by a trusted proxy."""
    server_args = ("--access-log", "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "10.0.0.0/8")
    forwarded = [("X-Forwarded-For", "192.0.2.66, 198.51.100.23, 10.1.1.1"), ("X-Real-IP", "10.1.1.1"),
                 ("X-Forwarded-Proto", "https")]

    def logged_line(self, server, pattern):
        deadline = time.time() + IO_TIMEOUT
        while time.time() < deadline:
            for line in server.stdout_lines:
                if pattern.fullmatch(line):
                    return line
            time.sleep(0.05)
        self.fail("no access line like %s in:\n%s" % (pattern.pattern, "\n".join(server.stdout_lines[-5:])))

    @fake_only
    def test_client_and_scheme_named_by_a_trusted_proxy_reach_the_module_and_the_log(self):
        connection = self.server.connect()
        try:
            response = connection.request("/forwarded", headers=self.forwarded)
        finally:
            connection.close()
        echo = json.loads(response.body)
        self.assertEqual(echo["remoteAddress"], "198.51.100.23")
        self.assertTrue(echo["tls"])
        # The headers themselves still reach the module as they came.
        self.assertIn(["X-Forwarded-For", "192.0.2.66, 198.51.100.23, 10.1.1.1"], echo["headers"])
        self.logged_line(self.server, re.compile(r'198\.51\.100\.23 - - \[[^]]+\] "GET /forwarded HTTP/1\.1" 200 \d+'))

    @fake_only
    def test_headers_of_an_untrusted_peer_are_passed_on_but_not_believed(self):
        with Server(extra_args=("--access-log", "--trusted-proxy", "10.0.0.0/8")) as server:
            connection = server.connect()
            try:
                response = connection.request("/untrusted", headers=self.forwarded)
            finally:
                connection.close()
            echo = json.loads(response.body)
            self.assertEqual(echo["remoteAddress"], "127.0.0.1")
            self.assertFalse(echo["tls"])
            self.assertIn(["X-Forwarded-Proto", "https"], echo["headers"])
            self.logged_line(server, re.compile(r'127\.0\.0\.1 - - \[[^]]+\] "GET /untrusted HTTP/1\.1" 200 \d+'))
            self.assertEqual(server.stop(), 0)

    @real_only
    def test_session_cookie_is_secure_only_when_the_proxy_says_https(self):
        connection = self.server.connect()
        try:
            over_https = connection.request("/", headers=self.forwarded)
            over_http = connection.request("/", headers=[("X-Forwarded-For", "198.51.100.23"),
                                                         ("X-Forwarded-Proto", "http")])
        finally:
            connection.close()
        session = lambda response: [c for c in response.header_all("Set-Cookie") if c.startswith("WXSESSION=")]
        self.assertTrue(session(over_https) and session(over_http), (over_https.headers, over_http.headers))
        self.assertTrue(all("Secure" in c for c in session(over_https)), session(over_https))
        self.assertFalse(any("Secure" in c for c in session(over_http)), session(over_http))

    @fake_only
    def test_trailer_fields_neither_reach_the_module_nor_name_the_client(self):
        trailer = (b"Cookie: WXSESSION=stolen\r\nHost: evil.example\r\n"
                   b"Content-Type: application/x-www-form-urlencoded\r\n"
                   b"X-Forwarded-For: 203.0.113.99\r\nX-Forwarded-Proto: https\r\n\r\n")
        connection = self.server.connect()
        try:
            connection.send(raw(["POST /trailed HTTP/1.1", HOST, "Transfer-Encoding: chunked",
                                 "X-Forwarded-For: 198.51.100.23"], b"3\r\na=1\r\n0\r\n" + trailer))
            response = connection.read_response()
        finally:
            connection.close()
        self.assertEqual(response.status, 200)
        echo = json.loads(response.body)
        self.assertEqual(echo["headers"], [["Host", "x"], ["Transfer-Encoding", "chunked"],
                                           ["X-Forwarded-For", "198.51.100.23"]])
        self.assertEqual(echo["remoteAddress"], "198.51.100.23")
        self.assertFalse(echo["tls"])
        self.assertEqual(echo["cookies"], [])
        self.assertEqual(echo["formFields"], [])
        self.assertEqual(echo["body"], "a=1")
        self.logged_line(self.server, re.compile(r'198\.51\.100\.23 - - \[[^]]+\] "POST /trailed HTTP/1\.1" 200 \d+'))

    @real_only
    def test_a_session_cookie_or_https_in_a_trailer_is_not_believed(self):
        session = lambda response: [c for c in response.header_all("Set-Cookie") if c.startswith("WXSESSION=")]
        connection = self.server.connect()
        try:
            opened = session(connection.request("/", headers=[("X-Forwarded-For", "198.51.100.23")]))
            self.assertEqual(len(opened), 1, opened)
            cookie = opened[0].split(";", 1)[0]
            # In the header the cookie finds its session: no new one is opened.
            self.assertEqual(session(connection.request("/", headers=[("Cookie", cookie)])), [])
            connection.send(raw(["GET / HTTP/1.1", HOST, "Transfer-Encoding: chunked",
                                 "X-Forwarded-For: 198.51.100.23"],
                                ("0\r\nCookie: " + cookie + "\r\nX-Forwarded-Proto: https\r\n"
                                 "X-Forwarded-For: 203.0.113.99\r\n\r\n").encode()))
            trailed = session(connection.read_response())
        finally:
            connection.close()
        self.assertEqual(len(trailed), 1, trailed)
        self.assertNotEqual(trailed[0].split(";", 1)[0], cookie)
        self.assertNotIn("Secure", trailed[0])

    def test_signed_requests_through_a_trusted_proxy_are_answered(self):
        connection = self.server.connect()
        try:
            for i in range(3):
                response = connection.request(signed_target(f"fwd{i}"), headers=self.forwarded)
                self.assertAnswersEchostr(response, f"fwd{i}")
        finally:
            connection.close()


class UnixSocket(unittest.TestCase):
    """wxhost on a Unix-domain socket: a way in for the reverse proxy that only the processes
    that the socket file's mode lets in can take."""

    SWAP_TRIALS = 10
    TWO_SERVER_TRIALS = 30
    QUEUE_FILLERS = 100

    forwarded = [("X-Forwarded-For", "198.51.100.23"), ("X-Forwarded-Proto", "https")]

    def test_serves_on_the_socket_alone_with_its_mode_and_removes_it_at_exit(self):
        for extra, mode in (((), 0o660), (("--socket-mode", "0600"), 0o600)):
            with self.subTest(mode=oct(mode)), Server(extra_args=extra, unix_socket="a.sock") as server:
                status = os.stat(server.unix_path)
                self.assertTrue(stat.S_ISSOCK(status.st_mode))
                self.assertEqual(stat.S_IMODE(status.st_mode), mode)
                self.assertIsNone(server.port)
                self.assertEqual([l for l in server.stdout_lines if l.startswith("listening")],
                                 [f"listening on unix:{server.unix_path}"])
                connection = server.connect()
                try:
                    response = connection.request(signed_target("local"))
                    self.assertEqual(response.status, 200)
                    self.assertIn(b"local", response.body)
                finally:
                    connection.close()
                self.assertEqual(server.stop(), 0)
                self.assertFalse(os.path.exists(server.unix_path))

    @fake_only
    def test_only_the_socket_peer_is_trusted_with_trusted_proxy_unix(self):
        with Server(extra_args=("--trusted-proxy", "unix"), unix_socket="p.sock", also_port=True) as server:
            self.assertIsNotNone(server.port)
            through_socket = Connection(server.unix_path)
            over_loopback = Connection(server.port)
            try:
                proxied = json.loads(through_socket.request("/who", headers=self.forwarded).body)
                forged = json.loads(over_loopback.request("/who", headers=self.forwarded).body)
            finally:
                through_socket.close()
                over_loopback.close()
            self.assertEqual((proxied["remoteAddress"], proxied["tls"]), ("198.51.100.23", True))
            self.assertEqual((forged["remoteAddress"], forged["tls"]), ("127.0.0.1", False))
            self.assertEqual(server.stop(), 0)
        with Server(extra_args=("--trusted-proxy", "127.0.0.1"), unix_socket="q.sock") as server:
            connection = server.connect()
            try:
                untrusted = json.loads(connection.request("/who", headers=self.forwarded).body)
            finally:
                connection.close()
            self.assertEqual((untrusted["remoteAddress"], untrusted["tls"]), ("unix", False))
            self.assertEqual(server.stop(), 0)

    def test_a_stale_socket_file_is_replaced_and_a_live_one_or_another_file_is_not(self):
        server = Server(unix_socket="s.sock")
        try:
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(server.unix_path)  # left behind: nobody listens on it
            stale.close()
            server.start()
            live = run_wxhost(["--module", server.module, "--listen", "unix:" + server.unix_path])
            self.assertEqual(live.returncode, 1, live.stderr)
            self.assertIn(b"another server listens on", live.stderr)
            connection = server.connect()
            try:
                self.assertEqual(connection.request(signed_target("kept")).status, 200)
            finally:
                connection.close()

            plain = os.path.join(server.folder, "plain.sock")
            with open(plain, "w") as f:
                f.write("not a socket")
            for args, message in ((["--listen", "unix:" + plain], b"is not a socket"),
                                  (["--listen", "unix:" + os.path.join(server.folder, "g.sock"),
                                    "--socket-group", "no-such-group-wx"], b"no group named"),
                                  (["--listen", "unix:/nonexistent-dir/x.sock"], b"cannot listen")):
                with self.subTest(message):
                    result = run_wxhost(["--module", server.module, *args])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(message, result.stderr)
            with open(plain) as f:
                self.assertEqual(f.read(), "not a socket")
            self.assertFalse(os.path.exists(os.path.join(server.folder, "g.sock")))
            self.assertEqual(server.stop(), 0)
        finally:
            server.cleanup()

    def private_folders_left(self, folder):
        """The folders a server makes beside its socket path to bind in, still there."""
        return [name for name in os.listdir(folder) if name.startswith(".wxhost-")]

    def test_a_path_swapped_for_a_link_in_a_tight_loop_never_changes_the_file_it_points_to(self):
        # A file the socket path is swapped for a link to: its mode and group must stay.
        server = Server(unix_socket="swapped.sock")
        swapper = None
        try:
            target = os.path.join(server.folder, "target")
            with open(target, "w") as f:
                f.write("not to be touched")
            os.chmod(target, 0o600)
            before = os.stat(target)
            groups = ([g.gr_gid for g in grp.getgrall()] if os.geteuid() == 0 else os.getgroups())
            other_group = next((gid for gid in groups if gid != before.st_gid), None)
            group_args = ["--socket-group", grp.getgrgid(other_group).gr_name] if other_group is not None else []
            swapper = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "socket_path_swapper.py"),
                 server.unix_path, target, str(self.SWAP_TRIALS * IO_TIMEOUT)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.assertEqual(swapper.stdout.readline().strip(), "swapping")
            listened = refused = untouched = 0
            for trial in range(self.SWAP_TRIALS):
                with self.subTest(trial=trial):
                    process = subprocess.Popen(
                        [WXHOST, "--module", server.module, "--listen", "unix:" + server.unix_path,
                         "--socket-mode", "0666", *group_args],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                    try:
                        first_line = process.stdout.readline()
                        if first_line.startswith(b"listening on"):
                            listened += 1
                            process.send_signal(signal.SIGTERM)
                        out, err = process.communicate(timeout=IO_TIMEOUT)
                        if not first_line.startswith(b"listening on"):
                            refused += 1
                            self.assertEqual(process.returncode, 1, err)
                            self.assertIn(server.unix_path.encode(), err)
                    finally:
                        if process.poll() is None:
                            process.kill()
                            process.wait(IO_TIMEOUT)
                    after = os.stat(target)
                    self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                                     (0o600, before.st_uid, before.st_gid))
                    untouched += 1
            swapper.stdin.close()
            swaps = swapper.stdout.read().strip()
            swapper.wait(IO_TIMEOUT)
            sys.stderr.write(f"\n{self.SWAP_TRIALS} trials with the path swapped in a loop "
                             f"({swaps}): {listened} listened, {refused} refused, the file "
                             f"untouched after {untouched}\n")
            with open(target) as f:
                self.assertEqual(f.read(), "not to be touched")
            self.assertEqual(self.private_folders_left(server.folder), [])
        finally:
            if swapper and swapper.poll() is None:
                swapper.kill()
                swapper.wait(IO_TIMEOUT)
            server.cleanup()

    def test_of_two_servers_started_on_one_path_exactly_one_listens(self):
        server = Server(unix_socket="twice.sock")
        one_listening = 0
        try:
            path = server.unix_path
            for trial in range(self.TWO_SERVER_TRIALS):
                stale = trial % 2 == 1
                with self.subTest(trial=trial, stale=stale):
                    if stale:  # left behind by a server that is gone: either may replace it
                        leftover = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                        leftover.bind(path)
                        leftover.close()
                    processes = [subprocess.Popen([WXHOST, "--module", server.module, "--listen",
                                                   "unix:" + path],
                                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                  stdin=subprocess.DEVNULL) for _ in range(2)]
                    try:
                        first_lines = [None, None]

                        def read_first_line(i):
                            first_lines[i] = processes[i].stdout.readline()
                        readers = [threading.Thread(target=read_first_line, args=(i,)) for i in range(2)]
                        for reader in readers:
                            reader.start()
                        for reader in readers:
                            reader.join(IO_TIMEOUT)
                        listening = [i for i in range(2)
                                     if (first_lines[i] or b"").startswith(b"listening on")]
                        self.assertEqual(len(listening), 1, first_lines)
                        winner, loser = processes[listening[0]], processes[1 - listening[0]]
                        _, err = loser.communicate(timeout=IO_TIMEOUT)
                        self.assertEqual(loser.returncode, 1, err)
                        self.assertIn(path.encode(), err)
                        connection = Connection(path)
                        try:
                            self.assertEqual(connection.request(signed_target("one")).status, 200)
                        finally:
                            connection.close()
                        winner.send_signal(signal.SIGTERM)
                        winner.communicate(timeout=IO_TIMEOUT)
                        self.assertEqual(winner.returncode, 0)
                        self.assertFalse(os.path.exists(path))
                        one_listening += 1
                    finally:
                        for process in processes:
                            if process.poll() is None:
                                process.kill()
                                process.wait(IO_TIMEOUT)
                        if os.path.lexists(path):
                            os.unlink(path)
            sys.stderr.write(f"\n{self.TWO_SERVER_TRIALS} trials of two servers on one path: "
                             f"in {one_listening} exactly one listened, and the other exited 1 "
                             "naming the path\n")
            self.assertEqual(self.private_folders_left(server.folder), [])
        finally:
            server.cleanup()

    def test_a_process_holding_the_folders_lock_delays_but_does_not_stop_a_stale_sockets_removal(self):
        server = Server(unix_socket="locked.sock")
        folder = os.open(server.folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(server.unix_path)
            stale.close()
            fcntl.flock(folder, fcntl.LOCK_EX)
            server.start()
            self.assertIn(f"the folder of {server.unix_path} stays locked by another process",
                          server.stderr())
            connection = server.connect()
            try:
                self.assertEqual(connection.request(signed_target("unlocked")).status, 200)
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0)
        finally:
            os.close(folder)
            server.cleanup()

    def test_a_live_listener_whose_queue_is_full_is_not_taken_for_a_stale_socket(self):
        # A stuck server: it listens with a queue of one and accepts nothing.
        server = Server(unix_socket="stuck.sock")
        stuck = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        waiting = []
        try:
            stuck.bind(server.unix_path)
            stuck.listen(0)
            for _ in range(self.QUEUE_FILLERS):
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                client.setblocking(False)
                waiting.append(client)
                try:
                    client.connect(server.unix_path)
                except BlockingIOError:  # the queue is full
                    break
            else:
                self.fail("the queue never filled")
            for option in ("--listen", "--status"):
                with self.subTest(option):
                    args = ["--module", server.module, option, "unix:" + server.unix_path]
                    if option == "--status":
                        args += ["--port", "0"]
                    result = run_wxhost(args)  # ends within its time-out, or the test fails
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"another server listens on {server.unix_path}".encode(),
                                  result.stderr)
            self.assertTrue(stat.S_ISSOCK(os.lstat(server.unix_path).st_mode))
            self.assertEqual(self.private_folders_left(server.folder), [])
        finally:
            for client in waiting:
                client.close()
            stuck.close()
            server.cleanup()


METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"


def parse_exposition(text):
    """The samples of a Prometheus text exposition as {"name{labels}": value}, after checking its
    form: each family has one HELP and one TYPE line before its samples, and each line is one of
    the three kinds."""
    families = {}
    samples = {}
    for line in text.split("\n")[:-1]:
        comment = re.fullmatch(r"# (HELP|TYPE) ([a-z_]+) (.+)", line)
        if comment:
            kind, name, rest = comment.groups()
            families.setdefault(name, {})
            assert kind not in families[name], f"a second {kind} for {name}"
            families[name][kind] = rest
            continue
        sample = re.fullmatch(r'([a-z_]+)(\{[a-z]+="[^"]*"\})? (\S+)', line)
        assert sample, f"not a line of the text format: {line!r}"
        name, labels, value = sample.groups()
        family = re.sub(r"_(bucket|sum|count)$", "", name) if name not in families else name
        assert set(families.get(family, {})) == {"HELP", "TYPE"}, f"{name} before its HELP and TYPE"
        key = name + (labels or "")
        assert key not in samples, f"{key} twice"
        samples[key] = float(value)
    assert text.endswith("\n")
    return samples


STATUS_CONNECTIONS = 4  # the status endpoint's connections at once (kMaxStatusConnections)


class StatusHog:
    """status_hog.py, a process of its own, holding or flooding the status endpoint at `address`
    (a port or a socket path) for at most `seconds`."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "status_hog.py")

    def __init__(self, address, mode, sending, seconds):
        self.process = subprocess.Popen(
            [sys.executable, self.SCRIPT, str(address), mode, sending, str(STATUS_CONNECTIONS),
             str(seconds)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"
        self.opened = 0

    def stop(self):
        """Ends it; the connections it opened."""
        try:
            self.process.stdin.close()
            match = re.fullmatch(r"opened (\d+)", self.process.stdout.read().strip())
            self.process.wait(IO_TIMEOUT)
            self.opened = int(match.group(1)) if match else 0
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait(IO_TIMEOUT)
            self.process.stdout.close()
        return self.opened


class Status(unittest.TestCase):
    """The status endpoint (--status): the server's figures in the Prometheus text format, on a
    loopback port or a Unix-domain socket of its own."""

    def scrape(self, server):
        connection = Connection(server.status_port if server.status_port else server.status_path)
        try:
            response = connection.request("/metrics")
            self.assertEqual(response.status, 200)
            self.assertEqual(response.header("Content-Type"), METRICS_CONTENT_TYPE)
            return parse_exposition(response.body.decode())
        finally:
            connection.close()

    def wait_for_figure(self, server, key, value):
        """Connections leave the count once the server has closed them: asynchronously."""
        deadline = time.time() + IO_TIMEOUT
        while True:
            figures = self.scrape(server)
            if figures[key] == value or time.time() > deadline:
                self.assertEqual(figures[key], value, key)
                return figures
            time.sleep(0.05)

    def refused_answer(self, server, raw_request, status):
        connection = server.connect()
        try:
            connection.send(raw_request)
            self.assertEqual(connection.read_response().status, status)
            self.assertTrue(connection.closed_by_server())
        finally:
            connection.close()

    @fake_only
    def test_the_figures_after_a_known_mix_of_requests_are_exact(self):
        with Server(extra_args=("--max-connections-per-client", "2", "--header-timeout-ms", "600"),
                    status="tcp") as server:
            self.assertEqual(self.scrape(server)['wxhost_http_requests_total{code="2xx"}'], 0)
            kept = server.connect()
            served = None
            try:
                for i in range(3):
                    self.assertEqual(kept.request(signed_target(f"mix{i}")).status, 200)
                self.assertEqual(kept.request("/status?code=404&body=gone").status, 404)
                for failing in ("/fail", "/garbage", "/badheader"):
                    self.assertEqual(kept.request(failing).status, 500, failing)
                refusals = [
                    (b"GET /wxapi.php HTTP/1.1\r\nHost: x\r\nX-Big: " + b"h" * 9000 + b"\r\n\r\n", 431),
                    (b"POST /wxapi.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n", 413),
                    (b"NOT A REQUEST\r\n\r\n", 400),
                    (raw([POST, HOST, "Transfer-Encoding: gzip"], b"abc"), 501),
                    (b"GET /wxapi.php HTTP/1.1\r\nHost: x\r\n", 408),  # the rest never comes
                ]
                # Each on a connection of its own beside `kept`, once the one before has gone:
                # with `kept`, it fills the cap per client.
                for raw_request, status in refusals:
                    with self.subTest(status=status):
                        self.wait_for_figure(server, "wxhost_connections_open", 1)
                        self.refused_answer(server, raw_request, status)
                # One more fills the cap, the next is refused.
                self.wait_for_figure(server, "wxhost_connections_open", 1)
                served = server.connect()
                self.assertEqual(served.request(signed_target("second")).status, 200)
                refused = server.connect()
                try:
                    refused.send(build_request(signed_target("third")))
                    self.assertEqual(refused.read_rest(), b"")
                except (ConnectionResetError, BrokenPipeError):
                    pass
                finally:
                    refused.close()
                figures = self.scrape(server)
            finally:
                kept.close()
                if served:
                    served.close()
            version = run_wxhost(["--version"]).stdout.decode().split()[-1]
            durations = {key: value for key, value in figures.items()
                         if key.startswith("wxhost_request_duration_seconds")}
            counts = {key: value for key, value in figures.items() if key not in durations}
            self.maxDiff = None
            self.assertEqual(counts, {
                f'wxhost_build_info{{version="{version}"}}': 1,
                'wxhost_http_requests_total{code="1xx"}': 0,
                'wxhost_http_requests_total{code="2xx"}': 4,
                'wxhost_http_requests_total{code="3xx"}': 0,
                'wxhost_http_requests_total{code="4xx"}': 5,
                'wxhost_http_requests_total{code="5xx"}': 4,
                'wxhost_limit_answers_total{code="400"}': 1,
                'wxhost_limit_answers_total{code="408"}': 1,
                'wxhost_limit_answers_total{code="413"}': 1,
                'wxhost_limit_answers_total{code="431"}': 1,
                'wxhost_limit_answers_total{code="501"}': 1,
                'wxhost_limit_answers_total{code="503"}': 0,
                'wxhost_module_failures_total{reason="error"}': 1,
                'wxhost_module_failures_total{reason="malformed_reply"}': 1,
                'wxhost_module_failures_total{reason="unusable_reply"}': 1,
                "wxhost_connections_open": 2,
                "wxhost_connections_accepted_total": 7,
                'wxhost_connections_refused_total{reason="connection_cap"}': 0,
                'wxhost_connections_refused_total{reason="client_cap"}': 1,
                # Both open connections wait for their next request, holding no buffer.
                "wxhost_connections_resting": 2,
            })
            # The requests the module was asked: each is timed once; the buckets add up.
            buckets = [value for key, value in durations.items() if "_bucket" in key]
            self.assertEqual(len(buckets), 18)
            self.assertEqual(buckets, sorted(buckets))
            self.assertEqual(durations['wxhost_request_duration_seconds_bucket{le="+Inf"}'], 8)
            self.assertEqual(durations["wxhost_request_duration_seconds_count"], 8)
            self.assertGreater(durations["wxhost_request_duration_seconds_sum"], 0)
            self.assertEqual(server.stop(), 0)

    def test_only_metrics_is_answered_and_never_on_the_public_port(self):
        with Server(status="tcp") as server:
            self.assertNotEqual(server.status_port, server.port)
            connection = Connection(server.status_port)
            try:
                get = connection.request("/metrics")
            finally:
                connection.close()
            cases = [("HEAD", "/metrics", 200), ("GET", "/metrics?x=1", 200), ("POST", "/metrics", 405),
                     ("GET", "/", 404), ("GET", "/wxapi.php", 404)]
            for method, target, status in cases:
                with self.subTest(method=method, target=target):
                    connection = Connection(server.status_port)
                    try:
                        response = connection.request(target, method=method)
                        self.assertEqual(response.status, status)
                        # One request per connection.
                        self.assertEqual(response.header("Connection"), "close")
                        self.assertTrue(connection.closed_by_server())
                    finally:
                        connection.close()
                    if method == "HEAD":
                        self.assertEqual(response.header("Content-Length"), str(len(get.body)))
                        self.assertEqual(response.header("Content-Type"), METRICS_CONTENT_TYPE)
                    if status == 405:
                        self.assertEqual(response.header("Allow"), "GET, HEAD")
            # The public port hands /metrics to the module like any other path.
            connection = server.connect()
            try:
                public = connection.request("/metrics")
            finally:
                connection.close()
            self.assertNotIn(b"wxhost_", public.body)
            self.assertNotEqual(public.header("Content-Type"), METRICS_CONTENT_TYPE)
            self.assertEqual(server.stop(), 0)

    def test_status_connections_have_a_bound_of_their_own_and_a_deadline(self):
        # One public connection at most: the status connections must not take it.
        with Server(extra_args=("--max-connections", "1"), status="tcp") as server:
            # Each sends the start of a request: the system hands over a silent TCP connection
            # only after the endpoint's deadline.
            held = []
            try:
                for _ in range(STATUS_CONNECTIONS):
                    held.append(Connection(server.status_port))
                    held[-1].send(b"GET /metrics HTTP/1.1\r\n")
                    time.sleep(0.05)  # taken in this order
                # One more takes the place of the one that has waited longest for its request.
                held.append(Connection(server.status_port))
                held[-1].send(b"GET /metrics HTTP/1.1\r\n")
                self.assertTrue(held[0].closed_by_server(within=2))  # well before the deadline
                connection = server.connect()
                try:
                    self.assertAnswersEchostr(connection.request(signed_target("public")), "public")
                finally:
                    connection.close()
                # Connections that send nothing are closed at the endpoint's deadline.
                for connection in held[1:]:
                    self.assertTrue(connection.closed_by_server(within=IO_TIMEOUT))
            finally:
                for connection in held:
                    connection.close()
            figures = self.scrape(server)
            self.assertEqual(figures["wxhost_connections_accepted_total"], 1)
            self.assertEqual(figures['wxhost_connections_refused_total{reason="connection_cap"}'], 0)
            self.assertEqual(server.stop(), 0)

    SCRAPES = 40
    SCRAPE_INTERVAL = 0.05
    SCRAPING_TIME = 20.0

    def test_scrapes_are_answered_while_a_local_process_holds_every_connection(self):
        # A silent TCP connection is handed over only after the endpoint's deadline: it pushes no
        # one out and is pushed out by no one. Flooding a Unix-domain socket fills the system's
        # queue of connections not yet accepted, where a scraper's connect fails at once (EAGAIN)
        # whatever the server does: no flood there. A TCP connect waits and tries again.
        cases = (("tcp", "hold", "silent", False), ("tcp", "hold", "partial", True),
                 ("tcp", "flood", "partial", True), ("hog.sock", "hold", "silent", True),
                 ("hog.sock", "hold", "partial", True))
        for status, mode, sending, pushes_out in cases:
            with self.subTest(status=status, mode=mode, sending=sending), \
                    Server(status=status) as server:
                address = server.status_port or server.status_path
                hog = StatusHog(address, mode, sending, self.SCRAPING_TIME + IO_TIMEOUT)
                answered = 0
                try:
                    self.assertTrue(hog.ready)
                    deadline = time.time() + self.SCRAPING_TIME
                    for _ in range(self.SCRAPES):
                        left = deadline - time.time()
                        if left <= 0:
                            break
                        try:
                            connection = Connection(address, timeout=min(left, IO_TIMEOUT))
                            try:
                                answered += connection.request("/metrics").status == 200
                            finally:
                                connection.close()
                        except (OSError, ConnectionError):
                            pass
                        time.sleep(self.SCRAPE_INTERVAL)
                finally:
                    hog.stop()
                sys.stderr.write(f"\nstatus on {status}, {mode} ({sending}): {answered} of "
                                 f"{self.SCRAPES} scrapes answered; the other process opened "
                                 f"{hog.opened} connections\n")
                if pushes_out:  # it did take the places back
                    self.assertGreater(hog.opened, STATUS_CONNECTIONS)
                self.assertEqual(answered, self.SCRAPES)
                self.assertEqual(server.stop(), 0)

    def test_a_connection_waits_without_buffers_and_serves_on_when_woken(self):
        with Server(status="tcp") as server:
            idle = server.connect()
            busy = server.connect()
            gone = server.connect()
            try:
                for connection, name in ((idle, "idle"), (busy, "busy"), (gone, "gone")):
                    self.assertAnswersEchostr(connection.request(signed_target(name)), name)
                self.wait_for_figure(server, "wxhost_connections_resting", 3)
                # Woken by a request: answered as before, and no longer resting.
                self.assertAnswersEchostr(idle.request(signed_target("again")), "again")
                # Woken by two requests sent at once: both answered, in order.
                busy.send(build_request(signed_target("first")) + build_request(signed_target("second")))
                self.assertAnswersEchostr(busy.read_response(), "first")
                self.assertAnswersEchostr(busy.read_response(), "second")
                # Woken by the client going away: the connection ends.
                gone.close()
                self.wait_for_figure(server, "wxhost_connections_open", 2)
                # The two left rest again (a count that missed a wake would never come down to 2),
                # and a stop ends their rest.
                self.wait_for_figure(server, "wxhost_connections_resting", 2)
                self.assertEqual(server.stop(), 0)
            finally:
                for connection in (idle, busy, gone):
                    connection.close()

    def test_on_a_unix_socket_with_its_mode_removed_at_exit(self):
        with Server(status="status.sock") as server:
            self.assertEqual(stat.S_IMODE(os.stat(server.status_path).st_mode), 0o660)
            self.assertIn(f"status on unix:{server.status_path}", server.stdout_lines)
            connection = server.connect()
            try:
                self.assertAnswersEchostr(connection.request(signed_target("sock")), "sock")
            finally:
                connection.close()
            figures = self.scrape(server)
            self.assertEqual(figures['wxhost_http_requests_total{code="2xx"}'], 1)
            self.assertEqual(figures["wxhost_request_duration_seconds_count"], 1)
            self.assertEqual(server.stop(), 0)
            self.assertFalse(os.path.exists(server.status_path))

    def test_an_address_other_than_loopback_or_one_in_use_is_refused(self):
        result = run_wxhost(["--module", MODULE, "--port", "0", "--status", "0.0.0.0:9100"])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(b"loopback", result.stderr)
        taken = socket.socket()
        try:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = run_wxhost(["--module", MODULE, "--port", "0", "--status", f"127.0.0.1:{port}"])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(f"cannot serve the status on 127.0.0.1:{port}".encode(), result.stderr)
            self.assertNotIn(b"listening on", result.stdout)
        finally:
            taken.close()

    def assertAnswersEchostr(self, response, echostr):
        self.assertEqual(response.status, 200)
        self.assertIn(echostr.encode(), response.body)


class StaticFiles(unittest.TestCase):
    """Files of the document folder beside the module, through wxhost."""

    SETTINGS = f"[DB]\nConnStr=unused\n\n[WX]\nToken={TOKEN}\n\n" + static_files.SETTINGS_LINES

    @staticmethod
    def ask(connection):
        def request(method, target, headers):
            response = connection.request(target, method=method, headers=headers)
            return static_files.Answer(response.status, response.headers, response.body)
        return request

    @real_only
    def test_the_table(self):
        server = Server(settings=self.SETTINGS)
        layout = static_files.lay_out(server.folder)
        with server:
            # One kept-alive connection: it stays in step after HEAD and 304 answers.
            connection = server.connect()
            try:
                static_files.check_table(self, self.ask(connection), layout)
                self.assertAnswersEchostr(connection.request(signed_target("after")), "after")
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0)
        self.assertTrue(layout.symlinks and layout.unicode_names, "every case ran here")

    @real_only
    def test_without_a_document_folder_there_are_no_files(self):
        with Server(settings=self.SETTINGS) as server:
            connection = server.connect()
            try:
                self.assertEqual(connection.request("/" + static_files.FILE_NAME).status, 404)
                self.assertEqual(connection.request("/").status, 200)
                os.makedirs(os.path.join(server.folder, "wwwroot"))
                with open(os.path.join(server.folder, "wwwroot", static_files.FILE_NAME), "wb") as f:
                    f.write(static_files.FILE_CONTENT)
                found = connection.request("/" + static_files.FILE_NAME)
                self.assertEqual((found.status, found.body), (200, static_files.FILE_CONTENT))
            finally:
                connection.close()

    @real_only
    def test_a_file_over_the_bound_is_logged_with_its_name_escaped(self):
        server = Server(settings=self.SETTINGS)
        os.makedirs(os.path.join(server.folder, "wwwroot"))
        name = "large\u202egnp.bin"  # a right-to-left override would show it as "large.png"
        with open(os.path.join(server.folder, "wwwroot", name), "wb") as f:
            f.write(b"x" * (static_files.MAX_FILE_BYTES + 1))
        with server:
            connection = server.connect()
            try:
                response = connection.request("/large%E2%80%AEgnp.bin")
            finally:
                connection.close()
            self.assertEqual(response.status, 500)
            self.assertEqual(server.stop(), 0)
            log = server.stderr()
        self.assertIn(f"is {static_files.MAX_FILE_BYTES + 1} bytes, more than the "
                      f"{static_files.MAX_FILE_BYTES}", log)
        self.assertIn("large\\u202Egnp.bin", log)
        self.assertNotIn("\u202e", log)

    def assertAnswersEchostr(self, response, echostr):
        self.assertEqual(response.status, 200)
        self.assertIn(echostr.encode(), response.body)


class Lifecycle(unittest.TestCase):

    def test_bad_arguments_exit_with_2_and_a_message(self):
        for args in (["--port", "70000"], ["--port", "x"], ["--threads", "0"], ["--bind", "nowhere"],
                     ["--no-such-option"], ["stray"], ["--port"], ["--access-log=yes"], ["sign"],
                     ["sign", "http://a/", "http://b/"], ["--header-timeout-ms", "0"],
                     ["--trusted-proxy", "proxy.example"], ["--trusted-proxy", "10.0.0.0/33"],
                     ["--listen", "/run/a.sock"], ["--max-body-bytes-total", "1"],
                     ["--socket-mode", "0600"]):
            with self.subTest(args):
                result = run_wxhost(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"wxhost:", result.stderr)
                self.assertIn(b"--help", result.stderr)

    def test_help_and_version(self):
        result = run_wxhost(["--help"])
        self.assertEqual(result.returncode, 0)
        for word in (b"--module", b"--bind", b"--port", b"--threads", b"--access-log", b"sign",
                     b"127.0.0.1", b"8888", b"--listen unix:PATH", b"--max-connections-per-client",
                     b"--max-body-bytes-total"):
            self.assertIn(word, result.stdout)
        result = run_wxhost(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, rb"^wxhost \d+\.\d+\.\d+\n$")

    def test_missing_module_is_refused(self):
        result = run_wxhost(["--module", "/nonexistent/wxmodule.so", "--port", "0"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot load", result.stderr)

    @fake_only
    def test_module_that_fails_ping_is_refused(self):
        server = Server(env={"FAKEMODULE_PING": "21"})
        try:
            result = run_wxhost(server.args, env=server.env)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"not a compatible module", result.stderr)
            self.assertNotIn(b"listening", result.stdout)
        finally:
            server.cleanup()

    @fake_only
    def test_module_whose_initialization_fails_is_refused(self):
        server = Server(env={"FAKEMODULE_INIT": "fail"})
        try:
            result = run_wxhost(server.args, env=server.env)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"IWAppInit", result.stderr)
            self.assertIn(b"fakemodule: initialization refused", result.stderr)
        finally:
            server.cleanup()

    def test_port_in_use_is_reported(self):
        with Server() as first:
            result = run_wxhost(["--module", first.module, "--port", str(first.port)])
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"cannot listen", result.stderr)
            self.assertEqual(first.stop(), 0)

    @fake_only
    def test_stop_lets_the_request_in_flight_finish_then_unloads_and_exits_0(self):
        with Server() as server:
            idle = server.connect()
            self.assertAnswersEchostr(idle.request(signed_target("idle")))
            results = {}

            def slow_request():
                connection = server.connect()
                try:
                    results["response"] = connection.request("/slow?ms=1500")
                finally:
                    connection.close()

            client = threading.Thread(target=slow_request)
            client.start()
            time.sleep(0.5)  # the request is inside the module now
            started = time.time()
            server.process.send_signal(signal.SIGTERM)
            self.assertTrue(idle.closed_by_server(within=5))
            idle.close()
            time.sleep(0.2)
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", server.port), timeout=2).close()
            client.join(IO_TIMEOUT)
            self.assertEqual(results["response"].status, 200)
            self.assertEqual(results["response"].header("Connection"), "close")
            self.assertEqual(server.stop(), 0)
            self.assertLess(time.time() - started, 8)
            self.assertIn("fakemodule: unloaded", server.stderr())

    @fake_only
    def test_a_log_file_gets_every_line_within_its_bound_and_the_console_keeps_them(self):
        folder = tempfile.mkdtemp(prefix="wxhost-e2e-log-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "wxhost.log")
        with Server(extra_args=("--log-file", log, "--log-file-max-bytes", "1024")) as server:
            connection = server.connect()
            try:
                # About 200 bytes a line; under the limit of lines a second from one place.
                for n in range(8):
                    target = f"/fail?detail={n}-" + "d" * 80
                    self.assertEqual(connection.request(target).status, 500)
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0)
            console = server.stderr()
        failures = [line for line in console.splitlines() if "the module failed to serve" in line]
        self.assertEqual(len(failures), 8, console)
        generations = [g for g in (log + ".3", log + ".2", log + ".1", log) if os.path.exists(g)]
        self.assertGreaterEqual(len(generations), 2, "the file was renamed at its bound")
        logged = ""
        for generation in generations:
            self.assertLessEqual(os.path.getsize(generation), 1024, generation)
            with open(generation, encoding="utf-8") as f:
                logged += f.read()
        # The lines as the console shows them, in their order.
        self.assertEqual([line for line in logged.splitlines() if "the module failed" in line],
                         failures)

    def test_a_log_file_that_cannot_be_opened_is_refused(self):
        result = run_wxhost(["--port", "0", "--log-file", "/nonexistent/wxhost.log"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open the log file /nonexistent/wxhost.log", result.stderr)

    def test_stop_gives_up_on_a_stuck_client_after_the_grace_period(self):
        with Server(extra_args=("--shutdown-grace-ms", "700", "--header-timeout-ms", "60000")) as server:
            stuck = server.connect()
            stuck.send(b"GET /wxapi.php HTTP/1.1\r\n")  # headers never finished
            time.sleep(0.2)
            started = time.time()
            self.assertEqual(server.stop(), 0)
            self.assertLess(time.time() - started, 5)
            self.assertIn("still open", server.stderr())
            stuck.close()

    @real_only
    def test_sign_prints_a_url_the_module_accepts(self):
        with Server() as server:
            module = server.module
            result = run_wxhost(["sign", f"http://127.0.0.1:{server.port}/wxapi.php?x=1",
                                 "--module", module])
            self.assertEqual(result.returncode, 0, result.stderr)
            url = result.stdout.decode().strip()
            self.assertNotIn(TOKEN, url)
            match = re.fullmatch(rf"http://127\.0\.0\.1:{server.port}(/wxapi\.php\?x=1&signature="
                                 r"([0-9a-f]{40})&timestamp=(\d+)&nonce=(\d+)&echostr=(\w+))", url)
            self.assertIsNotNone(match, url)
            target, signature, timestamp, nonce, echostr = match.groups()
            self.assertLess(abs(int(timestamp) - time.time()), 60)
            self.assertEqual(signature, wxsignature.signature(TOKEN, timestamp, nonce))
            connection = server.connect()
            try:
                self.assertAnswersEchostr(connection.request(target), echostr)
            finally:
                connection.close()

    @real_only
    def test_sign_answers_for_every_settings_file_as_the_server_does(self):
        # (name, app.cfg bytes, whether the module finds a token in it)
        cases = [
            ("second [WX] section", b"[WX]\nOther=1\n[DB]\nConnStr=x\n[WX]\nToken=Second42\n", False),
            ("form feed", b"[WX]\n\x0cToken=FormFeed42\n", True),
            ("punctuation token", b"[WX]\nToken=_abc-def.ghi\n", True),
            ("CR-only line ends", b"[DB]\rConnStr=x\r[WX]\rToken=CrOnly42\r", True),
            ("UTF-16 file", "\ufeff[DB]\r\nConnStr=x\r\n[WX]\r\nToken=Utf16Token42\r\n"
                            .encode("utf-16-le"), True),
            ("no token", b"[DB]\nConnStr=x\n", False),
            ("commented token", b"[WX]\n;Token=commented\n", False),
        ]
        for name, settings, has_token in cases:
            with self.subTest(name):
                server = Server()
                with open(os.path.join(server.folder, "app.cfg"), "wb") as cfg:
                    cfg.write(settings)
                with server:
                    result = run_wxhost(["sign", f"http://127.0.0.1:{server.port}/wxapi.php",
                                         "--module", server.module])
                    if has_token is not None:
                        self.assertEqual(result.returncode, 0 if has_token else 1, result.stderr)
                    if result.returncode != 0:
                        self.assertEqual(result.returncode, 1)
                        self.assertEqual(result.stdout, b"")
                        self.assertIn(b"wxhost sign: ", result.stderr)
                        continue
                    url = result.stdout.decode().strip()
                    match = re.fullmatch(rf"http://127\.0\.0\.1:{server.port}(/wxapi\.php\?.*&echostr=(\w+))",
                                         url)
                    self.assertIsNotNone(match, url)
                    connection = server.connect()
                    try:
                        response = connection.request(match.group(1))
                        self.assertEqual(response.status, 200)
                        self.assertEqual(response.body, match.group(2).encode())
                    finally:
                        connection.close()

    @real_only
    def test_sign_without_a_token_says_so(self):
        for settings in ("[DB]\nConnStr=x\n", "[WX]\n;Token=commented\n", None):
            with self.subTest(settings):
                server = Server(settings=settings or "")
                try:
                    if settings is None:
                        os.remove(os.path.join(server.folder, "app.cfg"))
                    module = server.module
                    result = run_wxhost(["sign", "http://127.0.0.1/wxapi.php", "--module", module])
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"Token", result.stderr)
                    self.assertIn(b"no verification token", result.stderr)
                    self.assertEqual(result.stdout, b"")
                finally:
                    server.cleanup()

    @fake_only
    def test_sign_with_a_module_that_cannot_sign_says_so(self):
        server = Server()
        try:
            result = run_wxhost(["sign", "http://127.0.0.1/wxapi.php", "--module", server.module])
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"cannot sign", result.stderr)
            self.assertIn(b"WXSignVerification", result.stderr)
            self.assertEqual(result.stdout, b"")
        finally:
            server.cleanup()

    def assertAnswersEchostr(self, response, echostr="idle"):
        self.assertEqual(response.status, 200)
        self.assertIn(echostr.encode(), response.body)


def main():
    global WXHOST, MODULE, KIND
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--kind", choices=("fake", "real"), default="fake")
    parser.add_argument("groups", nargs="*")
    options = parser.parse_args()
    WXHOST, MODULE, KIND = (os.path.abspath(options.wxhost), os.path.abspath(options.module),
                            options.kind)
    loader = unittest.TestLoader()
    groups = options.groups or ["Protocol", "Framing", "Limits", "ModuleFailures", "Forwarding",
                                "UnixSocket", "Status", "StaticFiles", "Lifecycle"]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(globals()[g]) for g in groups)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
