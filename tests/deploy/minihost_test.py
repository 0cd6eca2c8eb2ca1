#!/usr/bin/env python3
"""The example host of docs/hosting.md against the built module.

    minihost_test.py --minihost PATH --module PATH

The module is copied into a temporary folder with an app.cfg that holds a token; minihost loads it
from there, sends one GET request and prints the reply, which is checked here.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wxsignature import signature  # noqa: E402

MINIHOST = None
MODULE = None
TOKEN = "MiniHostTok"
NOTICE = "如果看到这个提示说明此链接地址可作为微信接口地址使用。"


def signed_query(echostr, token=TOKEN):
    timestamp, nonce = str(int(time.time())), "482910375"
    return urllib.parse.urlencode({"signature": signature(token, timestamp, nonce), "timestamp": timestamp,
                                   "nonce": nonce, "echostr": echostr})


class Reply:
    """minihost's output: "status: N", "content-type: ...", further lines, an empty line, the body."""

    def __init__(self, stdout):
        head, _, self.body = stdout.partition("\n\n")
        lines = head.split("\n")
        self.status = int(lines[0].removeprefix("status: "))
        self.content_type = lines[1].removeprefix("content-type: ")
        self.lines = lines[2:]

    def cookie(self, name):
        for line in self.lines:
            if line.startswith(f"set-cookie: {name}="):
                return line.removeprefix(f"set-cookie: {name}=").split(";")[0]
        return None


class MiniHost(unittest.TestCase):
    def module_folder(self, settings):
        folder = tempfile.mkdtemp(prefix="minihost-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(MODULE, os.path.join(folder, "wxmodule.so"))
        if settings is not None:
            with open(os.path.join(folder, "app.cfg"), "w") as cfg:
                cfg.write(settings)
        return folder

    def run_minihost(self, target, settings=f"[WX]\nToken={TOKEN}\n", extra=()):
        folder = self.module_folder(settings)
        return subprocess.run([MINIHOST, *extra, os.path.join(folder, "wxmodule.so"), target],
                              capture_output=True, timeout=30)

    def reply(self, target, **kwargs):
        result = self.run_minihost(target, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return Reply(result.stdout.decode("utf-8"))

    def test_verification(self):
        wrong = urllib.parse.urlencode({"signature": "0" * 40, "timestamp": "1700000000", "nonce": "1",
                                        "echostr": "hello"})
        cases = [
            # (target, settings or None for the default, expected body, expected content type)
            (f"/wxapi.php?{signed_query('hello')}", None, "hello", "text/plain; charset=UTF-8"),
            # The query fields are URL-decoded by the host: "+" and "%XX".
            (f"/wxapi.php?{signed_query('a b&c=d 你好')}", None, "a b&c=d 你好", "text/plain; charset=UTF-8"),
            (f"/some/dir/WXAPI.PHP?{signed_query('x1')}", None, "x1", "text/plain; charset=UTF-8"),
            (f"/wxapi.php?{wrong}", None, NOTICE, "text/html; charset=UTF-8"),
            ("/wxapi.php", None, NOTICE, "text/html; charset=UTF-8"),
            (f"/wxapi.php?{signed_query('hello', token='OtherToken1')}", None, NOTICE,
             "text/html; charset=UTF-8"),
            # Without a token beside the module nothing is signed.
            (f"/wxapi.php?{signed_query('hello')}", "[WX]\nToken=\n", NOTICE, "text/html; charset=UTF-8"),
        ]
        for target, settings, body, content_type in cases:
            with self.subTest(target=target, settings=settings):
                kwargs = {} if settings is None else {"settings": settings}
                reply = self.reply(target, **kwargs)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.content_type, content_type)
                self.assertEqual(reply.body, body)
                # The verification request's session ends with it: its cookie is removed.
                self.assertEqual(reply.cookie("WXSESSION"), "")

    def test_start_page_opens_a_session(self):
        reply = self.reply("/")
        self.assertEqual(reply.status, 200)
        self.assertTrue(reply.body.startswith("<!DOCTYPE html>"), reply.body[:80])
        self.assertRegex(reply.cookie("WXSESSION") or "", r"^[0-9a-f]{32}$")

    def test_reply_larger_than_the_buffer_is_an_error_result(self):
        target = "/wxapi.php"  # a short request, and the notice makes a longer reply
        result = self.run_minihost(target, extra=("--buffer", "200"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        message = result.stderr.decode(errors="replace")
        match = re.search(r"minihost: the module reported: reply needs (\d+) bytes", message)
        self.assertIsNotNone(match, message)
        # The size the message names is exactly enough.
        needed = int(match.group(1))
        self.assertEqual(self.run_minihost(target, extra=("--buffer", str(needed - 1))).returncode, 1)
        self.assertEqual(self.reply(target, extra=("--buffer", str(needed))).body, NOTICE)

    def test_request_that_does_not_fit_is_refused_before_the_call(self):
        result = self.run_minihost("/wxapi.php?" + "a=b&" * 100, extra=("--buffer", "64"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"does not fit a buffer of 64 bytes", result.stderr)

    def test_not_a_module(self):
        folder = self.module_folder(None)
        fake = os.path.join(folder, "notamodule.so")
        with open(fake, "wb") as f:
            f.write(b"not a shared object")
        result = subprocess.run([MINIHOST, fake, "/wxapi.php"], capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot load", result.stderr)

    def test_wrong_command_line(self):
        for arguments in ([], ["only-one"], ["--buffer", "0", "m", "t"], ["--buffer", "x", "m", "t"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([MINIHOST, *arguments], capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: minihost", result.stderr)


def main():
    global MINIHOST, MODULE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minihost", required=True)
    parser.add_argument("--module", required=True)
    args, rest = parser.parse_known_args()
    MINIHOST, MODULE = os.path.abspath(args.minihost), os.path.abspath(args.module)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
