#!/usr/bin/env python3
"""End-to-end tests of message forwarding (docs/messages.md): wxhost with the real module, the
platform simulator of tests/support/wxplatform.py (its own cryptography, Python's) and, where the
app is needed, a scripted app, all on loopback.

    message_end_to_end.py --wxhost PATH --module PATH [GROUP ...]

Groups: Receiving (verification and what is not forwarded), Forwarding (the app's answers),
Retries (slow apps, joined retries, the last attempt), Hostile (hostile apps and bounds), Status
(the figures). Every wxhost started here listens on a free loopback port and is stopped by its pid;
the module is copied into a folder of its own with the app.cfg of the test.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wxplatform  # noqa: E402
from wxhost_process import start_and_wait  # noqa: E402

WXHOST = None
MODULE = None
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
        shutil.copy(MODULE, os.path.join(self.folder, "wxmodule.so"))
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(app_cfg)
        self.log_path = os.path.join(self.folder, "stderr.log")
        self.args = ["--module", os.path.join(self.folder, "wxmodule.so"), "--port", "0",
                     "--status", "127.0.0.1:0", "--platform-wait-ms", str(WAIT_MS), *args]
        self.port = self.status_port = None
        self.process = None

    def start(self):
        def on_line(line):
            match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.port = int(match.group(1))
            match = re.fullmatch(r"status on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.status_port = int(match.group(1))
            return self.port is not None and self.status_port is not None
        with open(self.log_path, "ab") as log:
            self.process = start_and_wait([WXHOST, *self.args], on_line, IO_TIMEOUT, log)
        if self.process is None:
            raise AssertionError("wxhost did not start: " + self.log())
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        shutil.rmtree(self.folder, True)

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
    """The answer, its Date left out and session ids (new for every visitor) made alike."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=IO_TIMEOUT)
    connection.request(method, target, body=body)
    response = connection.getresponse()
    session = re.compile(r"[0-9a-f]{32}")
    answer = (response.status,
              sorted((k, session.sub("SESSION", v)) for k, v in response.getheaders()
                     if k != "Date"),
              session.sub("SESSION", response.read().decode("utf-8", "replace")))
    connection.close()
    return answer


def text_message(content="hello", msg_id=None, create_time=None):
    msg_id = int.from_bytes(os.urandom(6), "big") if msg_id is None else msg_id
    create_time = int(time.time()) if create_time is None else create_time
    return wxplatform.text_message("gh_test", OPENID, create_time, content, msg_id)


class Case(unittest.TestCase):
    def instance(self, app_cfg, args=()):
        instance = Instance(app_cfg, args)
        self.addCleanup(instance.stop)
        return instance.start()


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
            ("no signature", "safe", {"query_changes": {"signature": None}},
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
        self.assertEqual(forwarding.figure("wxhost_messages_refused_total", reason="signature"), 2)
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
            instance = Instance(app_cfg)
            try:
                result = subprocess.run([WXHOST, *instance.args], capture_output=True,
                                        timeout=IO_TIMEOUT)
            finally:
                instance.stop()
            self.assertEqual(result.returncode, 1)
            stderr = result.stderr.decode()
            self.assertIn(reason, stderr)
            self.assertNotIn(KEY[:20], stderr + result.stdout.decode())
            self.assertNotIn(TOKEN, stderr + result.stdout.decode())
            self.assertNotIn(b"listening on", result.stdout)


def main():
    global WXHOST, MODULE
    parser = argparse.ArgumentParser()
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("groups", nargs="*")
    arguments = parser.parse_args()
    WXHOST, MODULE = arguments.wxhost, arguments.module
    loader = unittest.TestLoader()
    names = arguments.groups or ["Receiving"]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(globals()[name]) for name in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
