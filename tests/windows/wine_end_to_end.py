#!/usr/bin/env python3
"""End-to-end tests of the Windows build: wxhost.exe serving wxmodule.dll under wine, checked from
the build machine with a real HTTP client on loopback.

    wine_end_to_end.py --wxhost LAUNCHER --module wxmodule.dll

LAUNCHER runs wxhost.exe under wine with the given arguments (the build generates it). Each server
gets a folder of its own holding a copy of the module and its app.cfg, listens on a free loopback
port (--port 0) and is stopped with Ctrl+C (SIGINT, which wine hands to the program as a console
event), after which it must exit with 0.
"""

import argparse
import hashlib
import http.client
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import static_files  # noqa: E402
import wine_support  # noqa: E402

WXHOST = None
MODULE = None
TIMEOUT = 30.0  # wine's first start in a test run takes a few seconds
NOTICE = "如果看到这个提示说明此链接地址可作为微信接口地址使用。".encode()

# Letters only, so that it sorts after any digits-only timestamp and nonce.
TOKEN = "Abcdefghijk"


def signature(*parts_in_order):
    return hashlib.sha1("".join(parts_in_order).encode()).hexdigest()


def settings(token):
    return f"[DB]\nConnStr=unused\n\n[WX]\nToken={token}\n"


class Server:
    """wxhost.exe under wine, its module and app.cfg in a folder of their own."""

    def __init__(self, token=TOKEN, cwd=None, more_settings="", more_args=()):
        self.folder = tempfile.mkdtemp(prefix="wxhost-wine-")
        self.module = os.path.join(self.folder, os.path.basename(MODULE))
        shutil.copy(MODULE, self.module)
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(settings(token) + more_settings)
        self.stderr_path = os.path.join(self.folder, "stderr.log")
        self.cwd = cwd
        self.more_args = list(more_args)
        self.process = None
        self.port = None

    def start(self):
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [WXHOST, "--module", self.module, "--port", "0", "--threads", "2",
                 *self.more_args],
                stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL, cwd=self.cwd)
        listening = threading.Event()

        def pump():
            for raw in self.process.stdout:
                # The Windows C library ends lines with CR LF.
                match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", raw.decode().rstrip("\r\n"))
                if match and self.port is None:
                    self.port = int(match.group(1))
                    listening.set()
            listening.set()

        threading.Thread(target=pump, daemon=True).start()
        if not listening.wait(TIMEOUT) or self.port is None:
            self.cleanup()
            raise AssertionError("wxhost.exe did not start: " + self.stderr())
        return self

    def get(self, target):
        return wine_support.get(self.port, target, TIMEOUT)

    def verify(self, echostr, timestamp, nonce, signed):
        query = {"timestamp": timestamp, "nonce": nonce, "echostr": echostr}
        if signed is not None:
            query = {"signature": signed, **query}
        return self.get("/wxapi.php?" + urllib.parse.urlencode(query))

    def stop(self):
        """Ctrl+C, then the exit status."""
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(TIMEOUT)
            raise AssertionError("wxhost.exe did not stop after Ctrl+C")

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def cleanup(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        shutil.rmtree(self.folder, ignore_errors=True)


class ServedModule:
    """A test class's wxhost.exe serving wxmodule.dll (`cls.server`), which must stop cleanly."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server().start()

    @classmethod
    def tearDownClass(cls):
        try:
            status = cls.server.stop()
            assert status == 0, f"wxhost.exe exited with {status}:\n{cls.server.stderr()}"
        finally:
            cls.server.cleanup()


class Verification(ServedModule, unittest.TestCase):
    def test_signed_requests_are_answered_with_echostr(self):
        # Digits sort before the letters of the token, and digit strings compare as text: a
        # longer number can come first ("1700000000" < "987654321").
        cases = [("1700000000", "123456789", ["123456789", "1700000000", TOKEN]),
                 ("1700000000", "987654321", ["1700000000", "987654321", TOKEN]),
                 ("1700000000", "1700000000", ["1700000000", "1700000000", TOKEN]),
                 ("42", "4", ["4", "42", TOKEN])]
        for i, (timestamp, nonce, order) in enumerate(cases):
            with self.subTest(timestamp=timestamp, nonce=nonce):
                echostr = f"echo{i}"
                status, body = self.server.verify(echostr, timestamp, nonce, signature(*order))
                self.assertEqual((status, body), (200, echostr.encode()))

    def test_unsigned_and_wrongly_signed_requests_get_the_notice(self):
        timestamp, nonce = "1700000000", "987654321"
        cases = {"no signature": None,
                 "empty signature": "",
                 "numbers in numeric order": signature(nonce, timestamp, TOKEN),
                 "token first": signature(TOKEN, timestamp, nonce),
                 "another token": signature(timestamp, nonce, "Zyxwvutsrqp"),
                 "upper-case hex": signature(timestamp, nonce, TOKEN).upper()}
        for what, signed in cases.items():
            with self.subTest(what):
                status, body = self.server.verify("secret", timestamp, nonce, signed)
                self.assertEqual(status, 200)
                self.assertEqual(body, NOTICE)

    def test_each_new_session_gets_its_own_random_id(self):
        # Session ids come from BCryptGenRandom: 128 bits as hex, never the same twice.
        ids = set()
        for _ in range(5):
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=TIMEOUT)
            try:
                connection.request("GET", "/")
                response = connection.getresponse()
                response.read()
            finally:
                connection.close()
            self.assertEqual(response.status, 200)
            match = re.match(r"WXSESSION=([0-9a-f]{32});", response.getheader("Set-Cookie") or "")
            self.assertIsNotNone(match, response.getheaders())
            ids.add(match.group(1))
        self.assertEqual(len(ids), 5)


class StaticFiles(unittest.TestCase):
    """Files of the document folder beside the module: the table the Linux build is checked
    with. The links are made on the Linux side, where wine finds them as it opens a file."""

    def test_the_table(self):
        server = Server(more_settings="\n" + static_files.SETTINGS_LINES)
        # Wine under the C locale that the tests run in takes no names outside ASCII.
        layout = static_files.lay_out(server.folder, unicode_names=False)
        try:
            server.start()
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=TIMEOUT)

            def request(method, target, headers):
                connection.request(method, target, headers=dict(headers))
                response = connection.getresponse()
                return static_files.Answer(response.status, response.getheaders(), response.read())

            try:
                static_files.check_table(self, request, layout)
            finally:
                connection.close()
            self.assertEqual(server.stop(), 0, server.stderr())
        finally:
            server.cleanup()
        self.assertTrue(layout.symlinks, "the links were made")


class LogFile(unittest.TestCase):
    def test_the_lines_on_stderr_go_to_the_log_file_too(self):
        folder = tempfile.mkdtemp(prefix="wxhost-wine-log-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "wxhost.log")
        server = Server(more_args=["--log-file", log])
        try:
            server.start()
            timestamp, nonce = "1700000000", "123456789"
            for n in range(3):
                status, body = server.verify(f"wrong{n}", timestamp, nonce,
                                             signature(nonce, timestamp, "Wrongtoken"))
                self.assertEqual((status, body), (200, NOTICE))
            self.assertEqual(server.stop(), 0, server.stderr())
            console = [line for line in server.stderr().splitlines() if "signature" in line]
        finally:
            server.cleanup()
        self.assertEqual(len(console), 3, console)
        for line in console:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ wxmodule warning: ")
        with open(log, encoding="utf-8") as f:
            logged = [line for line in f.read().splitlines() if "signature" in line]
        self.assertEqual(logged, console)


class SettingsBesideTheModule(unittest.TestCase):
    def test_found_whatever_the_working_directory(self):
        # The working directory holds a decoy app.cfg with another token; the module must read
        # the one beside itself.
        elsewhere = tempfile.mkdtemp(prefix="wxhost-wine-cwd-")
        with open(os.path.join(elsewhere, "app.cfg"), "w") as decoy:
            decoy.write(settings("Decoytoken"))
        server = Server(cwd=elsewhere)
        try:
            server.start()
            timestamp, nonce = "1700000000", "123456789"
            status, body = server.verify("found", timestamp, nonce, signature(nonce, timestamp, TOKEN))
            self.assertEqual((status, body), (200, b"found"))
            status, body = server.verify("decoy", timestamp, nonce,
                                         signature(nonce, timestamp, "Decoytoken"))
            self.assertEqual((status, body), (200, NOTICE))
            self.assertEqual(server.stop(), 0, server.stderr())
        finally:
            server.cleanup()
            shutil.rmtree(elsewhere, ignore_errors=True)


def main():
    global WXHOST, MODULE
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    options = parser.parse_args()
    WXHOST, MODULE = os.path.abspath(options.wxhost), os.path.abspath(options.module)
    suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
