#!/usr/bin/env python3
"""End-to-end tests of message forwarding (docs/messages.md): wxhost with the real module, the
platform simulator of tests/support/wxplatform.py (its own cryptography, Python's) and, where the
app is needed, a scripted app, all on loopback.

    message_end_to_end.py --wxhost PATH --module PATH [--wine] [GROUP ...]

With --wine, PATH is a launcher of wxhost.exe under wine and the module wxmodule.dll: the same
tests, but that an https:// app is refused at start there (the Tls group), and that a server is
stopped with Ctrl+C (SIGINT, which wine hands on as a console event).

Groups: Receiving (verification and what is not forwarded), Forwarding (the app's answers),
Connections (pipelining behind a message, a stop while one waits), Tls
(an https:// app), Retries (slow apps, joined retries, the last attempt), Hostile (an app that never
finishes), Check (`wxhost check --message`). The figures are checked where they are counted. Every wxhost started here listens on a free loopback port and is stopped by its pid;
the module is copied into a folder of its own with the app.cfg of the test.
"""

import argparse
import gzip
import http.client
import json
import socket
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "check"))
import wxplatform  # noqa: E402
from testcerts import TestCertificates  # noqa: E402
from scripted_app import Hold, Raw, Reply, ScriptedApp, Trickle, text_reply  # noqa: E402
from wxhost_process import start_and_wait  # noqa: E402

WXHOST = None
MODULE = None
WINE = False
# wine's first start in a run takes some seconds.
START_TIMEOUT = 10.0
TOKEN = "TestToken42"
KEY = "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR"
OLD_KEY = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"
APP_ID = "wx0123456789abcdef"
OPENID = "o6_bmjrPTlm6_2sgVt7hMZOPfL2M"
IO_TIMEOUT = 10.0
# The platform's wait, shortened for the tests (--platform-wait-ms); never below what a busy
# machine needs to answer a message that the app answers at once.
WAIT_MS = 3000


def settings(key=True, forward="http://127.0.0.1:9/", extra_wx="", extra_forward=""):
    text = f"[WX]\nToken={TOKEN}\nAppID={APP_ID}\n"
    if key:
        text += f"EncodingAESKey={KEY}\n"
    text += extra_wx
    if forward is not None:
        text += f"[Forward]\nURL={forward}\n{extra_forward}"
    return text


class Instance:
    """wxhost serving a copy of the module with `app_cfg` beside it."""

    def __init__(self, app_cfg, args=()):
        self.folder = tempfile.mkdtemp(prefix="wx-message-")
        module = os.path.join(self.folder, os.path.basename(MODULE))
        shutil.copy(MODULE, module)
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(app_cfg)
        self.log_path = os.path.join(self.folder, "stderr.log")
        self.args = ["--module", module, "--port", "0",
                     "--status", "127.0.0.1:0", "--platform-wait-ms", str(WAIT_MS), *args]
        self.port = self.status_port = None
        self.process = None
        self.stdout_lines = []  # the access log, with --access-log

    def start(self):
        def on_line(line):
            self.stdout_lines.append(line)
            match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.port = int(match.group(1))
            match = re.fullmatch(r"status on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.status_port = int(match.group(1))
            return self.port is not None and self.status_port is not None
        with open(self.log_path, "ab") as log:
            self.process = start_and_wait([WXHOST, *self.args], on_line, START_TIMEOUT, log)
        if self.process is None:
            raise AssertionError("wxhost did not start: " + self.log())
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGINT if WINE else signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        # Under the sanitizers (make test-asan), what they found is in the log.
        log = self.log() if os.path.exists(self.log_path) else ""
        shutil.rmtree(self.folder, True)
        for finding in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            if finding in log:
                raise AssertionError("wxhost: " + log[log.index(finding):][:3000])

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def platform(self, key=KEY, **kwargs):
        return wxplatform.Platform("127.0.0.1", self.port, TOKEN, key, APP_ID,
                                   wait=WAIT_MS / 1000, **kwargs)

    def metrics(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.status_port, timeout=IO_TIMEOUT)
        connection.request("GET", "/metrics")
        text = connection.getresponse().read().decode()
        connection.close()
        return text

    def figure(self, name, **labels):
        """One sample of the figures, 0 when it is not there."""
        wanted = ",".join(f'{k}="{v}"' for k, v in labels.items())
        pattern = re.escape(name) + (r"\{" + re.escape(wanted) + r"\}" if labels else "") + r" (\S+)"
        match = re.search("^" + pattern + "$", self.metrics(), re.M)
        return float(match.group(1)) if match else 0.0


def request(port, method, target, body=None):
    """The answer, its Date left out and the random ids of 32 hexadecimal digits that the module
    hands each new visitor made alike."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=IO_TIMEOUT)
    connection.request(method, target, body=body)
    response = connection.getresponse()
    random_id = re.compile(r"[0-9a-f]{32}")
    answer = (response.status,
              sorted((k, random_id.sub("ID", v)) for k, v in response.getheaders()
                     if k != "Date"),
              random_id.sub("ID", response.read().decode("utf-8", "replace")))
    connection.close()
    return answer


def text_message(content="hello", msg_id=None, create_time=None):
    msg_id = int.from_bytes(os.urandom(6), "big") if msg_id is None else msg_id
    create_time = int(time.time()) if create_time is None else create_time
    return wxplatform.text_message("gh_test", OPENID, create_time, content, msg_id)


class Case(unittest.TestCase):
    def refused_start(self, app_cfg):
        """wxhost started with `app_cfg` exits with 1; what it printed."""
        instance = Instance(app_cfg)
        try:
            result = subprocess.run([WXHOST, *instance.args], capture_output=True,
                                    timeout=START_TIMEOUT * 3)
        finally:
            instance.stop()
        self.assertEqual(result.returncode, 1)
        return result

    def instance(self, app_cfg, args=()):
        instance = Instance(app_cfg, args)
        self.addCleanup(instance.stop)
        return instance.start()

    def app(self, behaviour=None):
        app = ScriptedApp(behaviour)
        self.addCleanup(app.stop)
        return app

    def forwarding(self, behaviour=None, key=True, extra_forward="", **settings_args):
        """A scripted app and a wxhost that forwards to it."""
        app = self.app(behaviour)
        return app, self.instance(settings(key=key, forward=app.url, extra_forward=extra_forward,
                                           **settings_args))

    def wait_for(self, condition, what, timeout=IO_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail("waited in vain for " + what)
            time.sleep(0.05)


def echo_reply(request):
    """The app's reply, as an app makes it: a text message to the sender that quotes the
    message's Content."""
    text = request.body.decode()
    content = wxplatform.element(text, "Content") or "(event)"
    return Reply(200, text_reply(wxplatform.element(text, "FromUserName") or OPENID,
                                 wxplatform.element(text, "ToUserName") or "gh_test",
                                 "you said: " + content),
                 [("Content-Type", "application/xml")])


class Receiving(Case):
    """A message POST with forwarding configured is verified; what fails, and everything that is
    not a message, gets the module's answer as without forwarding."""

    def test_verified_messages_are_answered_in_every_mode(self):
        plain = self.instance(settings(key=False))
        keyed = self.instance(settings())
        for instance, mode in ((plain, "plain"), (keyed, "compatible"), (keyed, "safe")):
            attempts = instance.platform().deliver(mode, text_message(), OPENID)
            self.assertEqual(len(attempts), 1, mode)
            self.assertEqual(attempts[0].status, 200, mode)
            self.assertEqual(instance.platform().reply_of(mode, attempts[0].body), "", mode)
        self.assertEqual(keyed.figure("wxhost_message_attempts_total", answer="empty"), 2)

    def test_refused_messages_get_the_answer_of_the_module_as_without_forwarding(self):
        forwarding = self.instance(settings())
        before = self.instance(settings(forward=None))
        platform = forwarding.platform()
        stale = str(int(time.time()) - 400)
        cases = [
            # (what, mode, request arguments, the reason the log names)
            ("a wrong signature", "safe", {"query_changes": {"signature": "0" * 40}},
             "the signature does not match"),
            ("no nonce", "safe", {"query_changes": {"nonce": None}},
             "signature, timestamp or nonce is missing"),
            ("an old timestamp", "safe", {"timestamp": stale}, "s old, more than 300 s"),
            ("a wrong msg_signature", "safe", {"query_changes": {"msg_signature": "1" * 40}},
             "msg_signature does not match"),
            ("plain while a key is set", "plain", {}, "it came in plain mode"),
            ("a body that is not XML", "plain", {"body": b"hello"}, "not the XML of a message"),
        ]
        for what, mode, arguments, reason in cases:
            target, body = platform.request(mode, text_message(), OPENID, **arguments)
            got = request(forwarding.port, "POST", target, body)
            expected = request(before.port, "POST", target, body)
            self.assertEqual(got, expected, what)
            self.assertIn(reason, forwarding.log(), what)
        # Another AppID and another key: the envelope is judged.
        for what, other, reason in (
                ("another AppID", wxplatform.Platform("127.0.0.1", forwarding.port, TOKEN, KEY,
                                                      "wxOTHER"), "another AppID"),
                ("another key", wxplatform.Platform("127.0.0.1", forwarding.port, TOKEN, OLD_KEY,
                                                    APP_ID), "does not open")):
            target, body = other.request("safe", text_message(), OPENID)
            self.assertEqual(request(forwarding.port, "POST", target, body),
                             request(before.port, "POST", target, body), what)
            self.assertIn(reason, forwarding.log(), what)
        # A POST without a signature (a browser, a form) is no one's failed message: not logged.
        lines = forwarding.log().count("\n")
        target, body = platform.request("safe", text_message(), OPENID,
                                        query_changes={"signature": None})
        self.assertEqual(request(forwarding.port, "POST", target, body),
                         request(before.port, "POST", target, body))
        self.assertEqual(forwarding.log().count("\n"), lines)
        self.assertEqual(forwarding.figure("wxhost_messages_refused_total", reason="signature"), 3)
        self.assertEqual(forwarding.figure("wxhost_messages_refused_total", reason="app_id"), 1)
        log = forwarding.log()
        self.assertNotIn(OPENID, log)
        self.assertNotIn("hello", log)
        self.assertNotIn(TOKEN, log)

    def test_what_is_not_a_message_is_answered_as_without_forwarding(self):
        forwarding = self.instance(settings())
        before = self.instance(settings(forward=None))
        timestamp, nonce = str(int(time.time())), "13579"
        check = "/wxapi.php?" + urllib.parse.urlencode(
            {"signature": wxplatform.signature(TOKEN, timestamp, nonce), "timestamp": timestamp,
             "nonce": nonce, "echostr": "4711"})
        for method, target, body in (("GET", check, None), ("GET", "/wxapi.php", None),
                                     ("GET", "/", None), ("POST", "/other.php", b"<xml/>"),
                                     ("HEAD", check, None), ("PUT", check, b"x")):
            self.assertEqual(request(forwarding.port, method, target, body),
                             request(before.port, method, target, body), (method, target))

    def test_the_previous_key_is_taken_after_a_change(self):
        instance = self.instance(settings(extra_wx=f"PreviousEncodingAESKey={OLD_KEY}\n"))
        for key in (KEY, OLD_KEY):
            attempts = instance.platform(key=key).deliver("safe", text_message(), OPENID)
            self.assertEqual([a.status for a in attempts], [200], key)
            self.assertEqual(attempts[0].body, b"")

    def test_settings_that_cannot_be_used_stop_the_start_with_the_reason(self):
        for app_cfg, reason in (
                (settings(extra_wx="").replace(KEY, KEY[:-1]),
                 "[WX] EncodingAESKey must be the console's 43 characters, not 42"),
                (settings().replace(KEY, KEY[:-1] + "-"), "holds a character that is not Base64"),
                (settings().replace(f"AppID={APP_ID}\n", ""), "AppID is empty"),
                (settings(extra_forward="Format=yaml\n"), "[Forward] Format must be xml or json")):
            result = self.refused_start(app_cfg)
            stderr = result.stderr.decode()
            self.assertIn(reason, stderr)
            self.assertNotIn(KEY[:20], stderr + result.stdout.decode())
            self.assertNotIn(TOKEN, stderr + result.stdout.decode())
            self.assertNotIn(b"listening on", result.stdout)


class Forwarding(Case):
    """The app receives each message once, decrypted, and its answer, whatever it is, becomes the
    platform's."""

    def test_the_app_receives_each_message_once_in_plain_text_and_its_reply_goes_back(self):
        for key, modes in ((False, ("plain",)), (True, ("compatible", "safe"))):
            app, instance = self.forwarding(echo_reply, key=key)
            platform = instance.platform()
            for mode in modes:
                message = text_message("hi " + mode)
                before = len(app.received())
                attempts = platform.deliver(mode, message, OPENID)
                self.assertEqual([a.status for a in attempts], [200], mode)
                reply = platform.reply_of(mode, attempts[0].body)
                self.assertIn("<Content><![CDATA[you said: hi " + mode + "]]></Content>", reply)
                received = app.received()[before:]
                self.assertEqual(len(received), 1, mode)
                self.assertEqual(received[0].method, "POST")
                self.assertEqual(received[0].target, "/messages?from=wxhost")
                self.assertEqual(received[0].body, message, mode)
                self.assertEqual(received[0].header("X-WX-OpenID"), OPENID)
                self.assertEqual(received[0].header("X-WX-Mode"), mode)
                self.assertEqual(received[0].header("Content-Type"),
                                 "application/xml; charset=utf-8")
            for mode in modes:
                self.assertEqual(instance.figure("wxhost_messages_total", mode=mode,
                                                 outcome="reply"), 1, mode)

    def test_the_access_log_shows_only_the_start_of_the_openid(self):
        app = self.app(echo_reply)
        instance = self.instance(settings(forward=app.url), args=["--access-log"])
        platform = instance.platform()
        platform.deliver("safe", text_message(), OPENID)
        target, body = platform.request("safe", text_message(), OPENID,
                                        query_changes={"signature": "0" * 40})
        request(instance.port, "POST", target, body)
        self.wait_for(lambda: sum('"POST /wxapi.php?' in line for line in instance.stdout_lines) == 2,
                      "the access log's lines")
        logged = [line for line in instance.stdout_lines if "/wxapi.php?" in line]
        self.assertTrue(all(f"openid={OPENID[:4]}..." in line for line in logged), logged)
        self.assertFalse(any(OPENID in line for line in instance.stdout_lines + [instance.log()]))

    def test_events_and_the_json_form(self):
        app, instance = self.forwarding(lambda request: Reply(200, b"success"),
                                        extra_forward="Format=json\n")
        event = wxplatform.event_message("gh_test", OPENID, int(time.time()), "subscribe")
        attempts = instance.platform().deliver("safe", event, OPENID)
        self.assertEqual([(a.status, a.body) for a in attempts], [(200, b"")])
        [received] = app.received()
        self.assertEqual(received.header("Content-Type"), "application/json; charset=utf-8")
        self.assertEqual(json.loads(received.body),
                         {"ToUserName": "gh_test", "FromUserName": OPENID,
                          "CreateTime": wxplatform.element(event.decode(), "CreateTime"),
                          "MsgType": "event", "Event": "subscribe"})

    def test_no_reply_in_any_of_its_forms(self):
        for action in (Reply(200, b""), Reply(200, b"success"), Reply(200, b" success\r\n"),
                       Reply(204)):
            app, instance = self.forwarding(lambda request, action=action: action)
            attempts = instance.platform().deliver("safe", text_message(), OPENID)
            self.assertEqual([(a.status, a.body) for a in attempts], [(200, b"")], action.body)
            self.assertEqual(len(app.received()), 1)
            self.assertEqual(instance.figure("wxhost_messages_total", mode="safe",
                                             outcome="no_reply"), 1)
            self.assertNotIn("the app failed", instance.log())

    def test_a_failing_app_gives_an_empty_answer_and_a_line_with_the_cause(self):
        big = b"<xml><A>" + b"x" * (64 * 1024) + b"</A></xml>"
        cases = [
            (Reply(500, b"<xml/>", reason="Internal Server Error"),
             "the app answered 500 Internal Server Error", "status"),
            (Reply(404, reason="Not Found"), "the app answered 404 Not Found", "status"),
            (Reply(302, headers=[("Location", "http://elsewhere/")], reason="Found"),
             "the app answered 302 Found", "status"),
            (Reply(200, b"hello there"), "the app's reply is not the XML of a message", "not_xml"),
            (Reply(200, b"<xml><A>1</A>"), "the app's reply is not the XML of a message", "not_xml"),
            (Reply(200, big), "the answer is longer than 65536 bytes", "too_large"),
            (Reply(200, gzip.compress(b"<xml/>"), [("Content-Encoding", "gzip")]),
             "the app's answer is encoded", "malformed_answer"),
            (Raw(b"HTTP/1.1 200 OK\r\n" + b"X-Pad: " + b"p" * 9000 + b"\r\n\r\n"),
             "the answer's header is over 8192 bytes", "too_large"),
            (Raw(b"not http at all\r\n\r\n"), "the app's answer: the answer is not valid HTTP",
             "malformed_answer"),
            (Raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<xml>"),
             "closed the connection without a complete answer", "malformed_answer"),
        ]
        for action, cause, counted in cases:
            app, instance = self.forwarding(lambda request, action=action: action)
            attempts = instance.platform().deliver("safe", text_message(), OPENID)
            self.assertEqual([(a.status, a.body) for a in attempts], [(200, b"")], cause)
            self.wait_for(lambda: cause in instance.log(), "the cause: " + cause)
            self.assertIn("the platform gets no reply", instance.log())
            self.assertEqual(instance.figure("wxhost_app_failures_total", cause=counted), 1, cause)
            self.assertEqual(instance.figure("wxhost_messages_total", mode="safe",
                                             outcome="app_failed"), 1, cause)
            self.assertNotIn("hello there", instance.log())

    def test_an_app_that_cannot_be_reached(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        instance = self.instance(settings(forward=f"http://127.0.0.1:{port}/"))
        started = time.monotonic()
        attempts = instance.platform().deliver("safe", text_message(), OPENID)
        self.assertEqual([(a.status, a.body) for a in attempts], [(200, b"")])
        self.assertLess(time.monotonic() - started, WAIT_MS / 1000)
        self.wait_for(lambda: "the app cannot be reached" in instance.log(), "the cause")
        self.assertEqual(instance.figure("wxhost_app_failures_total", cause="connect"), 1)

    def test_the_openid_reaches_the_app_only_as_an_openid(self):
        app, instance = self.forwarding(lambda request: Reply(204))
        platform = instance.platform()
        for openid in ("o6_bm\r\nX-Injected: 1", "o6 bm", ""):
            target, body = platform.request("safe", text_message(), OPENID,
                                            query_changes={"openid": openid})
            self.assertEqual(request(instance.port, "POST", target, body)[0], 200, openid)
        for received in app.received():
            self.assertIsNone(received.header("X-WX-OpenID"))
            self.assertIsNone(received.header("X-Injected"))
        self.assertEqual(len(app.received()), 3)


class Connections(Case):
    """A connection with a message at the gate: requests pipelined behind it are answered after
    it, in order; a server asked to stop lets it end."""

    def test_requests_pipelined_behind_a_message_are_answered_in_order(self):
        app, instance = self.forwarding(lambda request: Reply(200, text_reply(OPENID, "gh", "first"),
                                                              delay=0.3))
        target, body = instance.platform().request("safe", text_message(), OPENID)
        timestamp, nonce = str(int(time.time())), "86420"
        check = "/wxapi.php?" + urllib.parse.urlencode(
            {"signature": wxplatform.signature(TOKEN, timestamp, nonce), "timestamp": timestamp,
             "nonce": nonce, "echostr": "2468"})
        pipelined = (f"POST {target} HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\n\r\n"
                     .encode() + body + f"GET {check} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                     .encode())
        with socket.create_connection(("127.0.0.1", instance.port), timeout=IO_TIMEOUT) as connection:
            connection.sendall(pipelined)
            received = b""
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                received += chunk
        first, _, second = received.partition(b"\r\n\r\n")
        self.assertTrue(first.startswith(b"HTTP/1.1 200"), received[:200])
        self.assertIn(b"<Encrypt>", second)
        self.assertTrue(received.rstrip().endswith(b"2468"), received[-200:])
        self.assertLess(received.index(b"<Encrypt>"), received.rindex(b"HTTP/1.1 200"))

    def test_a_server_asked_to_stop_lets_a_waiting_message_end(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(lambda request: Hold())
        platform = instance.platform()
        target, body = platform.request("safe", text_message(), OPENID)
        results = []
        sender = threading.Thread(target=lambda: results.append(platform.send(target, body,
                                                                              timeout=wait + 5)))
        sender.start()
        self.wait_for(lambda: app.received(), "the message at the app")
        stopped = time.monotonic()
        os.kill(instance.process.pid, signal.SIGINT if WINE else signal.SIGTERM)
        self.assertEqual(instance.process.wait(wait + 10 + START_TIMEOUT), 0)
        sender.join(IO_TIMEOUT)
        # The attempt was left for a retry, as without the stop, and the server then ended.
        self.assertEqual([r.answered() for r in results], [False])
        self.assertLess(time.monotonic() - stopped, wait + 2 + START_TIMEOUT / 10)


class Tls(Case):
    """An https:// app: its certificate verified against the system's authorities and those of
    [Forward] CAFile, for the URL's host."""

    def test_an_https_app_on_windows_is_refused_at_start(self):
        if not WINE:
            self.skipTest("Windows only")
        self.assertIn("an https:// app is not available on Windows",
                      self.refused_start(settings(forward="https://127.0.0.1:9/")).stderr.decode())

    def test_an_https_app_with_an_authority_of_its_own(self):
        if WINE:
            self.skipTest("Linux only: Windows refuses an https:// app")
        folder = tempfile.mkdtemp(prefix="wx-message-certs-")
        self.addCleanup(shutil.rmtree, folder, True)
        certificates = TestCertificates(folder)
        cases = [
            ("good-chain.pem", "good.key", f"CAFile={certificates.path('root.pem')}\n", True),
            ("good-chain.pem", "good.key", "", False),
            ("other-name-chain.pem", "other-name.key",
             f"CAFile={certificates.path('root.pem')}\n", False),
        ]
        for chain, key, ca_file, trusted in cases:
            app = ScriptedApp(echo_reply, tls=(certificates.path(chain), certificates.path(key)))
            self.addCleanup(app.stop)
            instance = self.instance(settings(forward=app.url, extra_forward=ca_file))
            platform = instance.platform()
            attempts = platform.deliver("safe", text_message("over tls"), OPENID)
            self.assertEqual([a.status for a in attempts], [200], chain)
            reply = platform.reply_of("safe", attempts[0].body)
            if trusted:
                self.assertIn("you said: over tls", reply)
                self.assertEqual(len(app.received()), 1)
            else:
                self.assertEqual(reply, "")
                self.wait_for(lambda: "the TLS handshake with the app failed" in instance.log(),
                              "the handshake's failure")
                self.assertEqual(app.received(), [])

    def test_a_ca_file_that_cannot_be_read_stops_the_start(self):
        if WINE:
            self.skipTest("Linux only: Windows refuses an https:// app")
        instance = Instance(settings(forward="https://127.0.0.1:9/",
                                     extra_forward="CAFile=/nonexistent/ca.pem\n"))
        try:
            result = subprocess.run([WXHOST, *instance.args], capture_output=True,
                                    timeout=IO_TIMEOUT)
        finally:
            instance.stop()
        self.assertEqual(result.returncode, 1)
        self.assertIn("[Forward] CAFile cannot be used", result.stderr.decode())


class Retries(Case):
    """A slow app: the platform's retries join the call under way, earlier attempts may be left
    silent, and the last one is answered in time."""

    def test_a_retry_gets_the_reply_that_was_not_ready_for_the_first_attempt(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(
            lambda request: Reply(200, text_reply(OPENID, "gh_test", "late but fine"),
                                  delay=wait * 1.2))
        platform = instance.platform()
        attempts = platform.deliver("safe", text_message(), OPENID)
        self.assertEqual([a.answered() for a in attempts], [False, True])
        self.assertGreaterEqual(attempts[0].ended - attempts[0].started, wait * 0.9)
        self.assertEqual(attempts[-1].status, 200)
        self.assertIn("late but fine", platform.reply_of("safe", attempts[-1].body))
        self.assertEqual(len(app.received()), 1)
        self.assertEqual(instance.figure("wxhost_message_retries_joined_total"), 1)
        self.assertEqual(instance.figure("wxhost_message_attempts_total", answer="silent"), 1)
        self.assertEqual(instance.figure("wxhost_message_attempts_total", answer="reply"), 1)

    def test_the_last_attempt_is_answered_in_time_and_a_later_reply_is_logged_as_late(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(
            lambda request: Reply(200, text_reply(OPENID, "gh_test", "too slow"),
                                  delay=wait * 2.95))
        attempts = instance.platform().deliver("safe", text_message(msg_id=77), OPENID)
        self.assertEqual([a.answered() for a in attempts], [False, False, True])
        last = attempts[-1]
        self.assertEqual((last.status, last.body), (200, b""))
        self.assertLess(last.ended - last.started, wait)
        self.assertEqual(len(app.received()), 1)
        self.assertIn("the last attempt of message 77 is answered empty", instance.log())
        self.wait_for(lambda: "the app's reply to message 77 came too late" in instance.log(),
                      "the late reply's line")
        self.assertEqual(instance.figure("wxhost_messages_total", mode="safe", outcome="late"), 1)

    def test_without_waiting_across_retries_every_attempt_is_answered_in_its_own_time(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(
            lambda request: Reply(200, text_reply(OPENID, "gh_test", "slow"), delay=wait * 1.2),
            extra_forward="WaitAcrossRetries=no\n")
        attempts = instance.platform().deliver("safe", text_message(msg_id=78), OPENID)
        self.assertEqual([(a.status, a.body) for a in attempts], [(200, b"")])
        self.assertLess(attempts[0].ended - attempts[0].started, wait)
        self.wait_for(lambda: "the app's reply to message 78 came too late" in instance.log(),
                      "the late reply's line")

    def test_attempts_side_by_side_reach_the_app_once(self):
        app, instance = self.forwarding(lambda request: Reply(200, text_reply(OPENID, "gh", "one"),
                                                              delay=0.5))
        platform = instance.platform()
        target, body = platform.request("safe", text_message(), OPENID)
        results = []
        threads = [threading.Thread(target=lambda: results.append(platform.send(target, body)))
                   for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(IO_TIMEOUT)
        self.assertEqual(sorted(r.status for r in results), [200] * 4)
        for result in results:
            self.assertIn("<![CDATA[one]]>", platform.reply_of("safe", result.body))
        self.assertEqual(len(app.received()), 1)
        self.assertEqual(instance.figure("wxhost_message_retries_joined_total"), 3)

    def test_an_attempt_whose_earlier_attempts_went_elsewhere_is_answered_as_the_last(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(lambda request: Hold())
        # Created two waits ago: the platform's time for two attempts has passed.
        message = text_message(msg_id=79, create_time=int(time.time() - 2 * wait))
        platform = instance.platform()
        target, body = platform.request("safe", message, OPENID)
        attempt = platform.send(target, body)
        self.assertEqual((attempt.status, attempt.body), (200, b""))
        self.assertLess(attempt.ended - attempt.started, wait)
        self.assertIn("the last attempt of message 79 is answered empty", instance.log())

    def test_a_retry_after_the_reply_gets_it_again_encrypted_afresh(self):
        app, instance = self.forwarding(echo_reply)
        platform = instance.platform()
        target, body = platform.request("safe", text_message("again"), OPENID)
        first = platform.send(target, body)
        second = platform.send(target, body)
        self.assertEqual(platform.reply_of("safe", first.body), platform.reply_of("safe", second.body))
        self.assertNotEqual(first.body, second.body)
        self.assertEqual(len(app.received()), 1)


class Hostile(Case):
    """An app that never ends its answer, or answers nothing, costs an attempt its time and no
    more; wxhost goes on serving."""

    def test_an_app_that_never_finishes_is_bounded_by_the_time_of_the_attempts(self):
        wait = WAIT_MS / 1000
        for behaviour in (lambda r: Hold(), lambda r: Trickle(b"HTTP/1.1 200 OK\r\nX-A: b"),
                          lambda r: Raw(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<xml>",
                                        then_hold=True)):
            app, instance = self.forwarding(behaviour)
            started = time.monotonic()
            attempts = instance.platform().deliver("safe", text_message(), OPENID)
            self.assertEqual([a.answered() for a in attempts], [False, False, True])
            self.assertEqual((attempts[-1].status, attempts[-1].body), (200, b""))
            self.assertLess(time.monotonic() - started, 3 * wait + 2)
            self.wait_for(lambda: instance.figure("wxhost_app_failures_total", cause="timeout")
                          == 1, "the call's end", timeout=2 * wait + IO_TIMEOUT)
            # Meanwhile and after, the address check is answered as always.
            timestamp, nonce = str(int(time.time())), "97531"
            check = "/wxapi.php?" + urllib.parse.urlencode(
                {"signature": wxplatform.signature(TOKEN, timestamp, nonce),
                 "timestamp": timestamp, "nonce": nonce, "echostr": "31337"})
            self.assertEqual(request(instance.port, "GET", check)[2], "31337")
            self.assertEqual(len(app.received()), 1)


class Check(Case):
    """`wxhost check URL --message` against wxhost forwarding to apps that answer well and badly,
    and against the module alone."""

    def check(self, instance, mode=None):
        settings_file = os.path.join(instance.folder, "app.cfg")
        args = [WXHOST, "check", f"http://127.0.0.1:{instance.port}/wxapi.php", "--any-port",
                "--message", "--settings", settings_file]
        if mode:
            args += ["--mode", mode]
        result = subprocess.run(args, capture_output=True, timeout=30 + START_TIMEOUT * 3)
        return result.returncode, result.stdout.decode("utf-8", "replace")

    def test_a_message_and_its_reply_in_every_mode(self):
        for key, mode in ((False, None), (True, "compatible"), (True, None)):
            app, instance = self.forwarding(echo_reply, key=key)
            status, report = self.check(instance, mode)
            self.assertEqual(status, 0, report)
            expected_mode = mode or ("safe" if key else "plain")
            self.assertIn(f"{expected_mode} mode", report)
            self.assertIn("a reply of MsgType text to the sender", report)
            if key:
                self.assertIn("signed with the token, sealed with the key for the AppID", report)
            [received] = app.received()
            self.assertIn(b"<Content><![CDATA[wxhost check]]></Content>", received.body)
            self.assertNotIn(TOKEN, report)
            self.assertNotIn(KEY, report)

    def test_what_is_wrong_with_the_answer_is_named(self):
        cases = [
            (lambda request: Reply(200, b"not xml"), "the reply is not the XML of a message"),
            (lambda request: Reply(200, text_reply("someone else", "gh_test", "hi")),
             "the reply's ToUserName is not the sender's openid"),
        ]
        for behaviour, named in cases:
            app, instance = self.forwarding(behaviour, key=False)
            # The app's reply passes on as it is in plain mode: the check names its fault.
            status, report = self.check(instance)
            if "not the XML" in named:
                # wxhost gives the platform no reply for it; the check sees none, and the log why.
                self.assertEqual(status, 0, report)
                self.assertIn("no reply", report)
                self.assertIn("the app's reply is not the XML of a message", instance.log())
            else:
                self.assertEqual(status, 1, report)
                self.assertIn(named, report)

    def test_a_slow_answer_and_the_module_alone(self):
        wait = WAIT_MS / 1000
        app, instance = self.forwarding(lambda request: Reply(204, delay=wait + 3), key=False)
        status, report = self.check(instance)
        self.assertEqual(status, 1, report)
        self.assertIn("FAIL", report)
        before = self.instance(settings(key=False, forward=None))
        status, report = self.check(before)
        self.assertEqual(status, 0, report)
        self.assertIn("no reply (an empty answer)", report)


def main():
    global WXHOST, MODULE, WINE, START_TIMEOUT
    parser = argparse.ArgumentParser()
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("groups", nargs="*")
    arguments = parser.parse_args()
    WXHOST, MODULE, WINE = arguments.wxhost, arguments.module, arguments.wine
    if WINE:
        START_TIMEOUT = 60.0
    loader = unittest.TestLoader()
    names = arguments.groups or ["Receiving", "Forwarding", "Connections", "Tls", "Retries", "Hostile",
                                  "Check"]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(globals()[name]) for name in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
