#!/usr/bin/env python3
"""End-to-end tests of `wxhost check URL` on loopback.

    check_end_to_end.py --wxhost PATH --module PATH [GROUP ...]

Groups (default: all):
  Direct   wxhost with the real module, checked directly over HTTP
  Nginx    the same wxhost behind the shipped nginx site (deploy/nginx/wxmodule.conf), over HTTPS
           with a test authority (--ca-file) and over HTTP
  Broken   a table of deliberately broken endpoints (tests/host/check/broken_endpoints.py), each
           expecting its own reason
  Hostile  a table of hostile endpoints (tests/host/check/hostile_endpoints.py): endless or slow
           answers, text that a terminal would act on, interim answers; each over HTTP and HTTPS,
           expecting its own reason within bounds of memory and time

Certificates are made with openssl at run time. Every server started here listens on a free
loopback port and is stopped by its pid.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from broken_endpoints import BrokenEndpoints  # noqa: E402
from hostile_endpoints import DISGUISED_ESCAPED, HostileEndpoints  # noqa: E402
from testcerts import TestCertificates  # noqa: E402
from check_report import CheckReport, CheckTestCase, random_token  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wxhost_process import start_and_wait  # noqa: E402

WXHOST = None
MODULE = None
SOURCE_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
IO_TIMEOUT = 10.0
CHECK_TIMEOUT = 60
# The address space a check is held to where it reads from a hostile source: its own size (some
# 45 MiB, most of it libraries mapped) with room to spare, and far below what reading without a
# bound would take.
CHECK_ADDRESS_SPACE = 128 * 1024 * 1024
# A build under a sanitizer reserves terabytes of address space for its shadow memory at start, so
# no limit of address space is set there (the release build's run holds the bound).
SANITIZED = False
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CheckRun(CheckReport):
    """One `wxhost check` process, read as CheckReport reads it, and the seconds it took; with
    `address_space`, run with that many bytes of address space at most (prlimit sets it and runs
    the check), so that it fails rather than take more."""

    def __init__(self, arguments, secrets=(), wxhost=None, address_space=None):
        limit = ["prlimit", f"--as={address_space}", "--"] if address_space and not SANITIZED else []
        started = time.monotonic()
        result = subprocess.run([*limit, wxhost or WXHOST, "check", *arguments], capture_output=True,
                                timeout=CHECK_TIMEOUT, stdin=subprocess.DEVNULL)
        self.seconds = time.monotonic() - started
        CheckReport.__init__(self, result.returncode, result.stdout, result.stderr, secrets)


class Wxhost:
    """wxhost serving a copy of the module, with `token` in the app.cfg beside it."""

    def __init__(self, folder, token, extra_args=()):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.module = os.path.join(folder, os.path.basename(MODULE))
        shutil.copy(MODULE, self.module)
        self.settings = os.path.join(folder, "app.cfg")
        with open(self.settings, "w") as cfg:
            cfg.write(f"[WX]\nToken={token}\n\n[DB]\nConnStr=\n")
        os.chmod(self.settings, 0o600)
        self.port = None
        first = []

        # The rest of its output (the access log, if asked for) is read and dropped.
        def on_line(line):
            first[:] = first or [line]
            match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match and self.port is None:
                self.port = int(match.group(1))
            return self.port is not None

        # Its diagnostics (and the module's) go to a file that a test may read.
        self.diagnostics = os.path.join(folder, "diagnostics.log")
        with open(self.diagnostics, "wb") as diagnostics:
            self.process = start_and_wait([WXHOST, "--module", self.module, "--port", "0", "--threads",
                                           "2", *extra_args], on_line, IO_TIMEOUT, stderr=diagnostics)
        if self.process is None:
            raise AssertionError(f"wxhost did not start: {first!r}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        return self.process.returncode


class Direct(CheckTestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="wxcheck-direct-")
        cls.token = random_token()
        cls.server = Wxhost(os.path.join(cls.folder, "server"), cls.token)
        cls.url = f"http://127.0.0.1:{cls.server.port}/wxapi.php"

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert status == 0, f"wxhost exited with {status}"

    def test_the_served_module_passes_with_its_own_token(self):
        run = CheckRun([self.url, "--module", self.server.module, "--any-port"], secrets=[self.token])
        self.assertCheck(run, 0, [
            ("warn", "address", "port " + str(self.server.port)),
            ("ok", "token", "the module " + self.server.module),
            ("warn", "resolve", "127.0.0.1 is 127.0.0.1: loopback"),
            ("ok", "connect", f"127.0.0.1 port {self.server.port}"),
            ("ok", "status", "200"),
            ("ok", "time", "answered in"),
            ("ok", "answer", "exactly the echostr"),
            ("ok", "unsigned", "no echostr without a signature"),
            ("ok", "wrong signature", "no echostr with a wrong signature"),
        ])
        self.assertNotIn("tls", {check for _, check, _ in run.lines})

    def test_the_server_logs_the_checks_probes_as_probes(self):
        """The line an operator looks for when the console's check fails never comes from a check
        of ours: the wrongly signed probe is logged as a probe."""
        with open(self.server.diagnostics, "rb") as log:
            log.seek(0, os.SEEK_END)
            run = CheckRun([self.url, "--module", self.server.module, "--any-port"], secrets=[self.token])
            self.assertEqual(run.status, 0, run.describe())
            deadline = time.monotonic() + IO_TIMEOUT
            logged = b""
            while b"from a probe of wxhost check" not in logged and time.monotonic() < deadline:
                time.sleep(0.05)
                logged += log.read()
        self.assertIn(b"a request to wxapi.php from a probe of wxhost check got the notice, as it should",
                      logged)
        self.assertNotIn(b"does not match the configured token", logged)

    def test_the_module_beside_wxhost_is_the_default(self):
        # A copy of wxhost beside a copy of the module with an app.cfg of its own, as an
        # installation has them.
        folder = os.path.join(self.folder, "beside")
        os.makedirs(folder)
        wxhost = os.path.join(folder, "wxhost")
        shutil.copy(WXHOST, wxhost)
        shutil.copy(MODULE, os.path.join(folder, "wxmodule.so"))
        with open(os.path.join(folder, "app.cfg"), "w") as cfg:
            cfg.write(f"[WX]\nToken={self.token}\n")
        run = CheckRun([self.url, "--any-port"], secrets=[self.token], wxhost=wxhost)
        self.assertCheck(run, 0, [("ok", "token", os.path.join(folder, "wxmodule.so")),
                                  ("ok", "answer", "exactly the echostr")])

    def test_another_token_is_named_as_the_reason(self):
        token_file = os.path.join(self.folder, "other-token")
        other = random_token()
        with open(token_file, "w") as f:
            f.write(other + "\n")
        run = CheckRun([self.url, "--token-file", token_file, "--any-port"], secrets=[self.token, other])
        self.assertCheck(run, 1, [
            ("ok", "token", token_file),
            ("ok", "status", "200"),
            ("FAIL", "answer", "does not hold the echostr"),
            ("FAIL", "answer", "did not accept the signature"),
            ("ok", "unsigned", "no echostr"),
        ])

    def test_a_token_the_console_would_refuse_fails(self):
        token_file = os.path.join(self.folder, "odd-token")
        with open(token_file, "w") as f:
            f.write("to_ken-1\n")
        run = CheckRun([self.url, "--token-file", token_file, "--any-port"], secrets=["to_ken-1"])
        self.assertCheck(run, 1, [("FAIL", "token", "other than letters and digits"),
                                  ("FAIL", "answer", "did not accept the signature")])

    def test_a_token_the_console_would_refuse_is_named_everywhere_by_its_rule(self):
        """In the server's log when it starts, and by check and sign on the module's path, where
        only the module reads the token: each names the rule, none the token. The server and its
        own check still agree on the token, so only the token line fails."""
        for token, rule in (("to_ken-1", "other than letters and digits"),
                            ("Ab", "shorter than 3 characters"),
                            ("Tk" + "x" * 40, "longer than 32 characters")):
            with self.subTest(token=token):
                server = Wxhost(os.path.join(self.folder, "odd-" + str(len(token))), token)
                try:
                    url = f"http://127.0.0.1:{server.port}/wxapi.php"
                    run = CheckRun([url, "--module", server.module, "--any-port"], secrets=[token])
                    self.assertCheck(run, 1, [("FAIL", "token", rule),
                                              ("ok", "answer", "exactly the echostr")])
                    sign = subprocess.run([WXHOST, "sign", url, "--module", server.module],
                                          capture_output=True, timeout=CHECK_TIMEOUT)
                    said = (sign.stdout + sign.stderr).decode("utf-8", "replace")
                    self.assertEqual(sign.returncode, 0, said)
                    self.assertIn("wxhost sign: warning: the token in the app.cfg beside", said)
                    self.assertIn(rule, said)
                    self.assertNotIn(token, said)
                finally:
                    self.assertEqual(server.stop(), 0)
                with open(server.diagnostics, "rb") as log:
                    logged = log.read().decode("utf-8", "replace")
                self.assertRegex(logged, r" wxmodule warning: the token of app\.cfg beside the "
                                         r"module .* is not one the platform's console takes: .*"
                                 + re.escape(rule))
                self.assertNotIn(token, logged)

    def test_a_wrong_path_is_named_as_such_not_as_the_token(self):
        """The start page and an error page answer with the server's own token too: the check says
        the path is wrong, not the token."""
        base = f"http://127.0.0.1:{self.server.port}"
        for url, verdict, phrase in ((base, "answer", "this is not the interface: a web page answered"),
                                     (base + "/", "answer", "wxhost serves the interface at /wxapi.php, "
                                                            f"as in {base}/wxapi.php"),
                                     (base + "/wxapi", "status", "404 Not Found: the platform needs "
                                                                 "200; nothing is served at this path "
                                                                 "(wxhost serves the interface at "
                                                                 "/wxapi.php)")):
            with self.subTest(url=url):
                run = CheckRun([url, "--module", self.server.module, "--any-port"], secrets=[self.token])
                self.assertCheck(run, 1, [("FAIL", verdict, phrase)])
                self.assertNotIn("did not accept the signature", run.stdout)

    def test_a_token_file_without_end_is_refused_at_its_bound(self):
        run = CheckRun([self.url, "--token-file", "/dev/zero", "--any-port"],
                       address_space=CHECK_ADDRESS_SPACE)
        self.assertCheck(run, 1, [("FAIL", "token", "/dev/zero holds more than 4096 bytes; it must "
                                                    "hold only the token")])

    def test_without_a_token_the_other_checks_still_run(self):
        missing = os.path.join(self.folder, "no-such-folder", "wxmodule.so")
        run = CheckRun([self.url, "--module", missing, "--any-port"])
        self.assertCheck(run, 1, [("FAIL", "token", "no-such-folder/wxmodule.so"),
                                  ("ok", "connect", "127.0.0.1"),
                                  ("ok", "unsigned", "no echostr"),
                                  ("ok", "wrong signature", "no echostr")])
        self.assertNotIn("answer", {check for _, check, _ in run.lines})

    def test_addresses_the_platform_does_not_call(self):
        token_file = os.path.join(self.folder, "token")
        with open(token_file, "w") as f:
            f.write(self.token)
        cases = [
            (self.url, "port " + str(self.server.port) + ": the platform calls only ports 80 and 443"),
            ("ftp://127.0.0.1/wxapi.php", "scheme ftp"),
        ]
        for url, reason in cases:
            with self.subTest(url=url):
                run = CheckRun([url, "--token-file", token_file], secrets=[self.token])
                self.assertCheck(run, 1, [("FAIL", "address", reason)])
                self.assertEqual(len(run.lines), 1, run.describe())

    def test_a_closed_port_fails_to_connect(self):
        run = CheckRun([f"http://127.0.0.1:{free_port()}/wxapi.php", "--module", self.server.module,
                        "--any-port"], secrets=[self.token])
        self.assertCheck(run, 1, [("FAIL", "connect", "refused")])

    def test_wrong_command_lines_exit_with_2(self):
        for arguments in ([], ["not a url"], [self.url, "--bogus"], [self.url, self.url],
                          [self.url, "--module", "m", "--token-file", "t"]):
            with self.subTest(arguments=arguments):
                run = CheckRun(arguments)
                self.assertEqual(run.status, 2, run.describe())
                self.assertIn("wxhost check --help", run.stderr)


class Nginx(CheckTestCase):
    """The shipped site with the addresses, names and certificate paths changed for loopback."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("nginx") is None:
            raise AssertionError("nginx is not installed (scripts/install-deps.sh bench)")
        cls.folder = tempfile.mkdtemp(prefix="wxcheck-nginx-")
        cls.certificates = TestCertificates(os.path.join(cls.folder, "tls"))
        cls.token = random_token()
        cls.server = Wxhost(os.path.join(cls.folder, "server"), cls.token,
                            ["--trusted-proxy", "127.0.0.1"])
        cls.http_port, cls.https_port = free_port(), free_port()
        cls.nginx = cls.start_nginx()

    @classmethod
    def start_nginx(cls):
        folder = os.path.join(cls.folder, "nginx")
        os.makedirs(os.path.join(folder, "temp"))
        with open(os.path.join(SOURCE_ROOT, "deploy", "nginx", "wxmodule.conf")) as f:
            site = f.read()
        replacements = [
            # One instance, on a TCP port here: the upstream line of the first socket names it.
            (r"server unix:/run/wxhost/a\.sock ", f"server 127.0.0.1:{cls.server.port} "),
            (r"\n *server unix:/run/wxhost/b\.sock [^\n]*", ""),
            (r"\n *listen \[::\]:[^\n]*", ""),
            (r"listen 80;", f"listen 127.0.0.1:{cls.http_port};"),
            (r"listen 443 ssl http2;", f"listen 127.0.0.1:{cls.https_port} ssl http2;"),
            (r"server_name wx\.example\.com;", "server_name localhost;"),
            (r"/etc/ssl/wxmodule/fullchain\.pem", cls.certificates.path("good-chain.pem")),
            (r"/etc/ssl/wxmodule/privkey\.pem", cls.certificates.path("good.key")),
        ]
        for pattern, replacement in replacements:
            site, count = re.subn(pattern, replacement, site)
            assert count > 0, f"the shipped site no longer has {pattern!r}"
        with open(os.path.join(folder, "wxmodule.conf"), "w") as f:
            f.write(site)
        user = "user root root;" if os.getuid() == 0 else ""
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(f"""daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
{user}
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {folder}/temp/body;
    proxy_temp_path {folder}/temp/proxy;
    fastcgi_temp_path {folder}/temp/fastcgi;
    uwsgi_temp_path {folder}/temp/uwsgi;
    scgi_temp_path {folder}/temp/scgi;
    include {folder}/wxmodule.conf;
}}
""")
        process = subprocess.Popen(["nginx", "-p", folder + "/", "-c", os.path.join(folder, "nginx.conf")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                for port in (cls.http_port, cls.https_port):
                    socket.create_connection(("127.0.0.1", port), 1).close()
                return process
            except OSError:
                if process.poll() is not None:
                    break
                threading.Event().wait(0.05)
        process.kill()
        with open(os.path.join(folder, "error.log")) as log:
            raise AssertionError("nginx did not start: " + log.read())

    @classmethod
    def tearDownClass(cls):
        cls.nginx.send_signal(signal.SIGTERM)
        try:
            cls.nginx.wait(20)
        except subprocess.TimeoutExpired:
            cls.nginx.kill()
            cls.nginx.wait(10)
        status = cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert status == 0, f"wxhost exited with {status}"

    def check(self, url, *extra):
        return CheckRun([url, "--module", self.server.module, "--any-port", *extra], secrets=[self.token])

    def test_https_with_the_test_authority_passes(self):
        run = self.check(f"https://localhost:{self.https_port}/wxapi.php",
                         "--ca-file", self.certificates.path("root.pem"))
        self.assertCheck(run, 0, [
            ("ok", "tls", "TLSv1."),
            ("ok", "tls", "certificate for localhost, 127.0.0.1 from CN=wxhost test intermediate"),
            ("ok", "status", "200"),
            ("ok", "answer", "exactly the echostr"),
            ("ok", "unsigned", "no echostr"),
            ("ok", "wrong signature", "no echostr"),
        ])

    def test_https_by_ip_address_matches_the_certificates_address(self):
        run = self.check(f"https://127.0.0.1:{self.https_port}/a/WxApi.php",
                         "--ca-file", self.certificates.path("root.pem"))
        self.assertCheck(run, 0, [("ok", "tls", "TLSv1."), ("ok", "answer", "exactly the echostr")])

    def test_https_without_the_authority_is_not_trusted(self):
        # The server sends its certificate and the intermediate; the root is known to no one here.
        run = self.check(f"https://localhost:{self.https_port}/wxapi.php")
        self.assertCheck(run, 1, [("FAIL", "tls", "the server sends 2 certificate(s), ending with "
                                                  "CN=wxhost test intermediate, issued by CN=wxhost test root"),
                                  ("ok", "answer", "exactly the echostr")])

    def test_http_passes_for_the_verification_document(self):
        run = self.check(f"http://localhost:{self.http_port}/wxapi.php")
        self.assertCheck(run, 0, [("ok", "status", "200"), ("ok", "answer", "exactly the echostr")])

    def test_http_redirect_of_other_documents_is_named(self):
        # The site sends everything but wxapi.php on port 80 to HTTPS: an address in the console
        # that is not wxapi.php fails for that redirect.
        run = self.check(f"http://localhost:{self.http_port}/index.php")
        self.assertCheck(run, 1, [("FAIL", "status", "301 Moved Permanently, a redirect to "
                                                     "https://localhost/index.php")])


class EndpointTable(CheckTestCase):
    """Servers of the test's own on loopback, each answering in its ways at /WAY/wxapi.php,
    checked with a token file and the test authority: a subclass starts them (start_servers)
    and names those that speak plain HTTP (PLAIN). Each check may be held to an address space
    (ADDRESS_SPACE bytes) and a time (TIME_BOUND_SECONDS)."""

    PLAIN = ()
    ADDRESS_SPACE = None
    TIME_BOUND_SECONDS = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix=f"wxcheck-{cls.__name__.lower()}-")
        cls.certificates = TestCertificates(os.path.join(cls.folder, "tls"))
        cls.token = random_token()
        cls.token_file = os.path.join(cls.folder, "token")
        with open(cls.token_file, "w") as f:
            f.write(cls.token + "\n")
        cls.servers = cls.start_servers()

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def check_all(self, cases, time_bound=None):
        """`cases`: (server, way, exit status, expected lines), checked four at a time, each within
        `time_bound` seconds (TIME_BOUND_SECONDS when not given)."""
        time_bound = time_bound or self.TIME_BOUND_SECONDS
        def run(case):
            server, way, _, _ = case
            scheme = "http" if server in self.PLAIN else "https"
            url = f"{scheme}://localhost:{self.servers[server].port}/{way}/wxapi.php"
            return CheckRun([url, "--token-file", self.token_file, "--any-port",
                             "--ca-file", self.certificates.path("root.pem")], secrets=[self.token],
                            address_space=self.ADDRESS_SPACE)

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(run, cases))
        for (server, way, status, expected), result in zip(cases, runs):
            with self.subTest(server=server, way=way):
                self.assertCheck(result, status, expected)
                if time_bound is not None:
                    self.assertLess(result.seconds, time_bound, result.describe())


class Broken(EndpointTable):
    PLAIN = ("plain",)

    @classmethod
    def start_servers(cls):
        token, certs = cls.token, cls.certificates
        return {
            "plain": BrokenEndpoints(token),
            "self-signed": BrokenEndpoints(token, certs.path("self-signed.pem"), certs.path("self-signed.key")),
            "other-name": BrokenEndpoints(token, certs.path("other-name-chain.pem"), certs.path("other-name.key")),
            "expired": BrokenEndpoints(token, certs.path("expired-chain.pem"), certs.path("expired.key")),
            "not-yet-valid": BrokenEndpoints(token, certs.path("not-yet-valid-chain.pem"),
                                             certs.path("not-yet-valid.key")),
            "incomplete": BrokenEndpoints(token, certs.path("good.pem"), certs.path("good.key")),
            "tls11": BrokenEndpoints(token, certs.path("good-chain.pem"), certs.path("good.key"),
                                     max_tls=ssl.TLSVersion.TLSv1_1),
        }

    def test_each_broken_endpoint_gets_its_own_reason(self):
        cases = [
            # (server, way, exit status, expected lines)
            ("plain", "ok", 0, [("ok", "answer", "exactly the echostr")]),
            ("plain", "bom", 1, [("FAIL", "answer", "a UTF-8 byte-order mark (EF BB BF) before it")]),
            ("plain", "quotes", 1, [("FAIL", "answer", "quotes (\") around it")]),
            ("plain", "newline", 1, [("FAIL", "answer", "a newline (\\n) after it")]),
            ("plain", "html", 1, [("FAIL", "answer", "HTML around it (before: \"<html><body>\"")]),
            ("plain", "redirect", 1, [("FAIL", "status", "302 Found, a redirect to https://localhost/wxapi.php")]),
            ("plain", "forbidden", 1, [("FAIL", "status", "403 Forbidden: the platform needs 200; a "
                                                          "firewall, an access rule or a framework's CSRF check"),
                                       ("FAIL", "status", "CSRF token mismatch")]),
            ("plain", "slow", 1, [("FAIL", "time", "the platform gives up after 5 s"), ("ok", "answer", "exactly")]),
            ("plain", "unsorted", 1, [("FAIL", "answer", "did not accept the signature")]),
            ("plain", "echo-all", 0, [("ok", "answer", "exactly the echostr"),
                                      ("warn", "unsigned", "UNSAFE: the echostr is answered without a signature"),
                                      ("warn", "wrong signature", "UNSAFE: the echostr is answered with a wrong")]),
            ("self-signed", "ok", 1, [("FAIL", "tls", "self-signed: the server's certificate (CN=localhost)"),
                                      ("ok", "answer", "exactly the echostr")]),
            ("other-name", "ok", 1, [("FAIL", "tls", "wrong name: the certificate is for other.example, not localhost")]),
            ("expired", "ok", 1, [("FAIL", "tls", "expired: the server's certificate expired on 2020-02-01")]),
            ("not-yet-valid", "ok", 1, [("FAIL", "tls", "not yet valid: the server's certificate is valid from "
                                                        "2099-01-01")]),
            ("incomplete", "ok", 1, [("FAIL", "tls", "incomplete chain or untrusted authority: the server sends "
                                                     "1 certificate(s), ending with CN=localhost, issued by "
                                                     "CN=wxhost test intermediate")]),
            ("tls11", "ok", 1, [("FAIL", "tls", "no TLS 1.2 or later")]),
        ]

        # The slow case takes its six seconds once, while the others run.
        self.check_all(cases)


class Hostile(EndpointTable):
    """Each way of tests/host/check/hostile_endpoints.py, over HTTP and HTTPS: its own line and
    exit status, within a bound of memory and of time. The check holds some 8 KiB of an answer's
    framing and 64 KiB of its body, and runs in CHECK_ADDRESS_SPACE, beyond which it would fail.
    It makes three requests of at most 10 s each: TIME_BOUND_SECONDS is a safety net with room,
    not a measure."""

    PLAIN = ("http",)
    ADDRESS_SPACE = CHECK_ADDRESS_SPACE
    TIME_BOUND_SECONDS = 40
    BOTH = ("http", "https")

    @classmethod
    def start_servers(cls):
        token, certs = cls.token, cls.certificates

        def tls(name):
            return HostileEndpoints(token, certs.path(name + "-chain.pem"), certs.path(name + ".key"))

        return {"http": HostileEndpoints(token), "https": tls("good"), "hostile-names": tls("hostile-names"),
                "hostile-dns": tls("hostile-dns"), "hostile-cn": tls("hostile-cn")}

    def check_each(self, cases, time_bound=None):
        """`cases`: (servers, way, exit status, expected lines), checked against each server."""
        self.check_all([(server, way, status, expected)
                        for servers, way, status, expected in cases for server in servers], time_bound)

    def test_every_part_of_an_answer_is_bounded(self):
        framing = "the answer's chunk framing (chunk lines and trailer) is over 8192 bytes"
        self.check_each([
            (self.BOTH, "endless-header", 1, [("FAIL", "answer", "the answer's header is over 8192 bytes"),
                                              ("warn", "unsigned", "not checked: the answer's header is over")]),
            (self.BOTH, "endless-body", 1, [("FAIL", "answer", "the answer is longer than 65536 bytes")]),
            (self.BOTH, "endless-chunk-extension", 1, [("FAIL", "answer", framing)]),
            (self.BOTH, "endless-trailer", 1, [("FAIL", "answer", framing)]),
            (self.BOTH, "endless-zeros", 1, [("FAIL", "answer", framing)]),
            (self.BOTH, "endless-trailer-fields", 1, [("FAIL", "answer", framing)]),
            (self.BOTH, "drip", 1, [("FAIL", "time", "no answer within 10 s; the platform waits 5 s")]),
            (self.BOTH, "drip-body", 1, [("FAIL", "time", "no answer within 10 s; the platform waits 5 s")]),
            (self.BOTH, "drip-chunk-line", 1, [("FAIL", "time", "no answer within 10 s; the platform waits 5 s")]),
        ])

    def test_the_requests_share_one_budget(self):
        """Requests that are never answered take the check's 10 s once, not 10 s each (20 s): the
        bound leaves room for starting and connecting, not for a second wait."""
        not_answered = "not checked: not answered within the check's 10 s"
        self.check_each([
            (self.BOTH, "silent-to-probes", 0, [("ok", "answer", "exactly the echostr"),
                                                ("warn", "unsigned", not_answered),
                                                ("warn", "wrong signature", not_answered)]),
        ], time_bound=16)

    def test_server_text_is_escaped_before_it_is_printed(self):
        names = "evil\\x1B[31m.example, \\x1B]52;c;aGk=\\x07"
        self.check_each([
            (("hostile-names",), "ok", 0, [("ok", "tls", "certificate for localhost, 127.0.0.1, " + names +
                                         " from CN=wxhost test intermediate")]),
            (("hostile-dns",), "ok", 1, [("FAIL", "tls", "wrong name: the certificate is for " + names +
                                       ", not localhost")]),
            (("hostile-cn",), "ok", 1, [("FAIL", "tls", "wrong name: the certificate is for common name "
                                                     "\\x1B[31mred\\u202E\\u009B, not localhost")]),
            (self.BOTH, "reason", 1, [("FAIL", "status", "403 Forbidden " + DISGUISED_ESCAPED +
                                  ": the platform needs 200"),
                                 ("ok", "unsigned", "(403 Forbidden " + DISGUISED_ESCAPED + ")")]),
            (self.BOTH, "location", 1, [("FAIL", "status", "302 Found, a redirect to https://h/" +
                                    DISGUISED_ESCAPED + ": the platform follows no redirects")]),
            (self.BOTH, "encoding", 1, [("FAIL", "answer", "the answer is compressed (Content-Encoding: gzip" +
                                    DISGUISED_ESCAPED + ")")]),
            (self.BOTH, "body", 1, [("FAIL", "status", '(answer: "\\x1B[31m' + DISGUISED_ESCAPED + '")')]),
        ])

    def test_interim_answers_are_skipped_a_few_of_them(self):
        self.check_each([
            (self.BOTH, "continue", 0, [("ok", "status", "200 OK"), ("ok", "answer", "exactly the echostr"),
                                   ("ok", "unsigned", "no echostr without a signature (200 OK)")]),
            (self.BOTH, "early-hints", 0, [("ok", "status", "200 OK"), ("ok", "answer", "exactly the echostr")]),
            (self.BOTH, "many-interim", 1, [("FAIL", "answer", "more than 5 interim answers (1xx) before the answer"),
                                       ("warn", "unsigned", "not checked: more than 5 interim answers")]),
            (self.BOTH, "continue-echo-all", 0, [
                ("ok", "answer", "exactly the echostr"),
                ("warn", "unsigned", "UNSAFE: the echostr is answered without a signature"),
                ("warn", "wrong signature", "UNSAFE: the echostr is answered with a wrong signature")]),
        ])


def main():
    global WXHOST, MODULE, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--sanitized", action="store_true",
                        help="the build runs under a sanitizer: no limit of address space")
    parser.add_argument("groups", nargs="*")
    args = parser.parse_args()
    SANITIZED = args.sanitized
    WXHOST, MODULE = os.path.abspath(args.wxhost), os.path.abspath(args.module)
    loader = unittest.defaultTestLoader
    groups = args.groups or ["Direct", "Nginx", "Broken", "Hostile"]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(globals()[group]) for group in groups)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
