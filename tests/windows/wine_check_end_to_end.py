#!/usr/bin/env python3
"""End-to-end tests of `wxhost.exe check` under wine: the platform's check of an interface
address made through WinHTTP, against servers of the build machine on loopback.

    wine_check_end_to_end.py --wxhost LAUNCHER --module wxmodule.dll

LAUNCHER runs wxhost.exe under wine with the given arguments (the build generates it). The servers
are the Linux tests' own (tests/host/check/broken_endpoints.py and hostile_endpoints.py, with the
certificates of testcerts.py) and wxhost.exe itself serving wxmodule.dll; each row expects the
lines that the Linux build prints for the same server, but for the TLS version, which WinHTTP does
not name. Rows that wine cannot show are skipped with the reason.
"""

import argparse
import concurrent.futures
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host", "check"))
sys.path.insert(0, HERE)
from broken_endpoints import BrokenEndpoints  # noqa: E402
from hostile_endpoints import DISGUISED_ESCAPED, HostileEndpoints  # noqa: E402
from testcerts import TestCertificates  # noqa: E402
from check_report import CheckReport, CheckTestCase, random_token  # noqa: E402
import wine_end_to_end as served  # noqa: E402
from wine_support import windows_path  # noqa: E402

WXHOST = None
# wine's start, three requests, and the 10 s that a check waits at most for an answer.
CHECK_TIMEOUT = 90


class CheckRun(CheckReport):
    """One `wxhost.exe check`, read as CheckReport reads it, and the seconds it took."""

    def __init__(self, arguments, secrets=()):
        started = time.monotonic()
        result = subprocess.run([WXHOST, "check", *arguments], capture_output=True,
                                timeout=CHECK_TIMEOUT, stdin=subprocess.DEVNULL)
        self.seconds = time.monotonic() - started
        # wine's TLS writes its own errors to stderr.
        CheckReport.__init__(self, result.returncode, result.stdout, result.stderr, secrets)

    def describe(self):
        return f"exit {self.status} after {self.seconds:.1f} s\n{self.stdout}{self.stderr}"


class ServedModule(served.ServedModule, CheckTestCase):
    """wxhost.exe serving wxmodule.dll, checked by wxhost.exe over plain HTTP."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = f"http://127.0.0.1:{cls.server.port}/wxapi.php"

    def test_the_served_module_passes(self):
        # Signed by the module with the token of its app.cfg, and apart from it with the token
        # of a file and the system's SHA-1.
        token_file = os.path.join(self.server.folder, "token")
        with open(token_file, "w") as f:
            f.write(served.TOKEN + "\n")
        for source in (["--module", windows_path(self.server.module)],
                       ["--token-file", windows_path(token_file)]):
            with self.subTest(source=source[0]):
                run = CheckRun([self.url, *source, "--any-port"], secrets=[served.TOKEN])
                self.assertCheck(run, 0, [
                    ("warn", "address", f"port {self.server.port}"),
                    ("ok", "connect", f"127.0.0.1 port {self.server.port}"),
                    ("ok", "status", "200 OK"),
                    ("ok", "time", "answered in"),
                    ("ok", "answer", "exactly the echostr (19 bytes)"),
                    ("ok", "unsigned", "no echostr without a signature"),
                    ("ok", "wrong signature", "no echostr with a wrong signature"),
                ])

    def test_another_token_is_named_as_the_reason(self):
        token_file = os.path.join(self.server.folder, "other-token")
        other = random_token()
        with open(token_file, "w") as f:
            f.write(other + "\n")
        run = CheckRun([self.url, "--token-file", windows_path(token_file), "--any-port"],
                       secrets=[served.TOKEN, other])
        self.assertCheck(run, 1, [("ok", "status", "200"),
                                  ("FAIL", "answer", "did not accept the signature")])


class Endpoints(CheckTestCase):
    """The Linux tests' broken and hostile endpoints, each checked with a token file and the
    test authority (--ca-file), four checks at a time. A check makes three requests of at most
    GIVE_UP_SECONDS each, and none after a first one that got no answer in that time: the time
    bounds are safety nets with room for wine's start, not measures."""

    GIVE_UP_SECONDS = 10
    TIME_BOUND_SECONDS = 3 * GIVE_UP_SECONDS + 15
    NO_ANSWER_TIME_BOUND_SECONDS = GIVE_UP_SECONDS + 15
    NO_ANSWER = f"no answer within {GIVE_UP_SECONDS} s"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="wxcheck-wine-")
        cls.certificates = certs = TestCertificates(os.path.join(cls.folder, "tls"))
        cls.token = token = random_token()
        cls.token_file = os.path.join(cls.folder, "token")
        with open(cls.token_file, "w") as f:
            f.write(token + "\n")
        # What a server sends that ends in its authority's root: the untrusted root is in sight.
        with open(certs.path("good-fullchain.pem"), "w") as out:
            for part in ("good-chain.pem", "root.pem"):
                with open(certs.path(part)) as source:
                    out.write(source.read())

        def tls(name, chain=None, **options):
            return BrokenEndpoints(token, certs.path(chain or name + "-chain.pem"),
                                   certs.path(name + ".key"), **options)

        cls.servers = {
            "plain": BrokenEndpoints(token),
            "hostile": HostileEndpoints(token),
            "good": tls("good"),
            "full-chain": tls("good", "good-fullchain.pem"),
            "self-signed": tls("self-signed", "self-signed.pem"),
            "other-name": tls("other-name"),
            "expired": tls("expired"),
            "not-yet-valid": tls("not-yet-valid"),
            "incomplete": tls("good", "good.pem"),
            "tls11": tls("good", max_tls=ssl.TLSVersion.TLSv1_1),
            "hostile-tls": HostileEndpoints(token, certs.path("hostile-names-chain.pem"),
                                            certs.path("hostile-names.key")),
        }

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def check_all(self, cases):
        """`cases`: (server, way, ca-file or not, exit status, expected lines)."""
        def run(case):
            server, way, with_ca, _, _ = case
            scheme = "http" if server in ("plain", "hostile") else "https"
            url = f"{scheme}://localhost:{self.servers[server].port}/{way}/wxapi.php"
            ca = ["--ca-file", windows_path(self.certificates.path("root.pem"))] if with_ca else []
            return CheckRun([url, "--token-file", windows_path(self.token_file), "--any-port", *ca],
                            secrets=[self.token])

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(run, cases))
        for (server, way, with_ca, status, expected), result in zip(cases, runs):
            with self.subTest(server=server, way=way, ca_file=with_ca):
                self.assertCheck(result, status, expected)
                no_answer = any(check == "time" and text.startswith(self.NO_ANSWER)
                                for _, check, text in expected)
                bound = self.NO_ANSWER_TIME_BOUND_SECONDS if no_answer else self.TIME_BOUND_SECONDS
                self.assertLess(result.seconds, bound, result.describe())

    def test_each_answer_gets_its_own_reason(self):
        self.check_all([
            ("plain", "ok", False, 0, [("ok", "status", "200 OK"),
                                       ("ok", "answer", "exactly the echostr")]),
            ("plain", "forbidden", False, 1, [("FAIL", "status", "403 Forbidden: the platform needs 200; a "
                                                                 "firewall, an access rule or a framework's CSRF check"),
                                              ("FAIL", "status", "(answer: \"CSRF token mismatch\")")]),
            ("plain", "redirect", False, 1, [("FAIL", "status", "302 Found, a redirect to "
                                                                "https://localhost/wxapi.php: the platform "
                                                                "follows no redirects")]),
            ("plain", "unsorted", False, 1, [("FAIL", "answer", "does not hold the echostr: \"signature mismatch\""),
                                             ("FAIL", "answer", "did not accept the signature")]),
            ("plain", "bom", False, 1, [("FAIL", "answer", "a UTF-8 byte-order mark (EF BB BF) before it")]),
            ("plain", "html", False, 1, [("FAIL", "answer", "HTML around it (before: \"<html><body>\"")]),
            ("plain", "slow", False, 1, [("FAIL", "time", "answered after 6."),
                                         ("FAIL", "time", "the platform gives up after 5 s"),
                                         ("ok", "answer", "exactly the echostr")]),
            ("plain", "echo-all", False, 0, [("warn", "unsigned", "UNSAFE: the echostr is answered without"),
                                             ("warn", "wrong signature", "UNSAFE: the echostr is answered with")]),
            ("hostile", "endless-body", False, 1, [("FAIL", "answer", "the answer is longer than 65536 bytes"),
                                                   ("warn", "unsigned", "not checked: the answer is longer")]),
            ("hostile", "drip", False, 1, [("FAIL", "time", "no answer within 10 s; the platform waits 5 s")]),
            ("hostile", "drip-body", False, 1, [("FAIL", "time", "no answer within 10 s; the platform "
                                                                 "waits 5 s")]),
            ("hostile", "drip-chunk-line", False, 1, [("FAIL", "time", "no answer within 10 s; the "
                                                                       "platform waits 5 s")]),
            ("hostile", "reason", False, 1, [("FAIL", "status", "403 Forbidden " + DISGUISED_ESCAPED +
                                                                ": the platform needs 200")]),
            ("hostile", "location", False, 1, [("FAIL", "status", "302 Found, a redirect to https://h/" +
                                                                  DISGUISED_ESCAPED)]),
            ("hostile", "encoding", False, 1, [("FAIL", "answer", "the answer is compressed (Content-Encoding: gzip" +
                                                                  DISGUISED_ESCAPED + ")")]),
        ])

    def test_each_certificate_gets_its_own_reason(self):
        intermediate = "CN=wxhost test intermediate"
        self.check_all([
            ("good", "ok", True, 0, [("ok", "tls", "TLS 1.2 or later, certificate for localhost, 127.0.0.1 "
                                                   "from " + intermediate + ", valid until"),
                                     ("ok", "answer", "exactly the echostr")]),
            ("good", "ok", False, 1, [("FAIL", "tls", "incomplete chain or untrusted authority: the server sends "
                                                      "2 certificate(s), ending with " + intermediate +
                                                      ", issued by CN=wxhost test root"),
                                      ("ok", "answer", "exactly the echostr")]),
            ("full-chain", "ok", False, 1, [("FAIL", "tls", "untrusted root: the chain ends in CN=wxhost test root, "
                                                            "a self-signed authority that is not trusted here")]),
            ("self-signed", "ok", True, 1, [("FAIL", "tls", "self-signed: the server's certificate (CN=localhost) "
                                                            "is signed by itself"),
                                            ("ok", "answer", "exactly the echostr")]),
            ("other-name", "ok", True, 1, [("FAIL", "tls", "wrong name: the certificate is for other.example, "
                                                           "not localhost")]),
            ("expired", "ok", True, 1, [("FAIL", "tls", "expired: the server's certificate expired on 2020-02-01")]),
            ("not-yet-valid", "ok", True, 1, [("FAIL", "tls", "not yet valid: the server's certificate is valid "
                                                              "from 2099-01-01")]),
            ("incomplete", "ok", True, 1, [("FAIL", "tls", "incomplete chain or untrusted authority: the server "
                                                           "sends 1 certificate(s), ending with CN=localhost, "
                                                           "issued by " + intermediate)]),
            ("tls11", "ok", True, 1, [("FAIL", "tls", "no TLS 1.2 or later: the server offers only older TLS "
                                                      "versions")]),
            ("hostile-tls", "ok", True, 0, [("ok", "tls", "certificate for localhost, 127.0.0.1, "
                                                          "evil\\x1B[31m.example, \\x1B]52;c;aGk=\\x07 from")]),
        ])

    def test_an_endless_header_is_held_to_its_bound(self):
        self.skipTest("wine's WinHTTP takes no bound for the answer's header "
                      "(WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE) and reads an endless header field as "
                      "an empty answer; Windows fails it with ERROR_WINHTTP_HEADER_SIZE_OVERFLOW")

    def test_a_revoked_certificate_is_named(self):
        self.skipTest("not shown: the test authority names no revocation list in its certificates "
                      "and issues none, so the certificate store finds nothing revoked; a revoked "
                      "certificate needs a list served where the store looks for it")


def main():
    global WXHOST
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    options = parser.parse_args()
    WXHOST = os.path.abspath(options.wxhost)
    served.WXHOST, served.MODULE = WXHOST, os.path.abspath(options.module)
    suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
