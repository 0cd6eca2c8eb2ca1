#!/usr/bin/env python3
"""wxhost.exe as a Windows service under wine's service manager, checked from the build machine.

    wine_service.py --wine-run scripts/wine-run.sh --prefix PREFIX --wxhost wxhost.exe
                    --module wxmodule.dll --example app.cfg.example [unittest arguments]

The services run in a wine prefix of their own (PREFIX), whose server is started afresh for the
run so that its services' reports to the Event Log are recorded: wine's ReportEventW writes each
event's text to its debug channel "eventlog" (an error as err:, a warning as warn:, information
as trace:), which the services write to a file here. Each service gets a folder of its own with a
copy of wxhost.exe and, unless a test leaves it out, of the module; app.cfg is made there by
`service install` itself. The services are named wxtest-*, and any left by an earlier run are
removed first.

What wine cannot show is left to the unit tests of the code behind it and said where it matters:
its files keep no access list (one is read back as made up from the Unix mode), it runs every
service as the one user of the prefix, and it keeps neither the restarts after a failure nor the
service's SID type or privileges.
"""

import argparse
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wxsignature import signature  # noqa: E402
from wine_support import free_port, windows_path  # noqa: E402
import wine_support  # noqa: E402

WINE_RUN = PREFIX = WXHOST = MODULE = EXAMPLE = None
TRACE = None  # the services' eventlog channel, written by wine
TIMEOUT = 60  # one wine program; wine's first start in a run takes a few seconds
STATE_TIMEOUT = 45
NOTICE = "如果看到这个提示说明此链接地址可作为微信接口地址使用。".encode()
NAMES = ["wxtest-a", "wxtest-b", "wxtest-c", "wxtest-token", "wxtest-module", "wxtest-port",
         "wxtest-log", "wxtest-other", "wxtest-folder", "wxtest-stop"]
EVENT_SOURCES = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application"

STOPPED, START_PENDING, STOP_PENDING, RUNNING = 1, 2, 3, 4
ERROR_SERVICE_SPECIFIC_ERROR = 1066


def wine(*args, timeout=TIMEOUT):
    """Runs a program in the prefix: (exit status, stdout, stderr), line breaks as \\n."""
    result = subprocess.run([WINE_RUN, PREFIX, *args], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)

    def text(data):
        return data.decode("utf-8", "replace").replace("\r\n", "\n")

    return result.returncode, text(result.stdout), text(result.stderr)


def query(name):
    """The service's state from `sc query`, or None when there is no such service."""
    status, out, _ = wine("sc", "query", name)
    fields = dict(re.findall(r"^\s*(\w+)\s*:\s*(\w+)", out, re.MULTILINE))
    if status != 0 or "STATE" not in fields:
        return None
    return {"state": int(fields["STATE"]), "win32": int(fields["WIN32_EXIT_CODE"]),
            "exit": int(fields["SERVICE_EXIT_CODE"]), "checkpoint": int(fields["CHECKPOINT"], 16),
            "wait_hint": int(fields["WAIT_HINT"], 16)}


def wait_for(name, states, timeout=STATE_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        status = query(name)
        if status and status["state"] in states:
            return status
        if time.monotonic() > deadline:
            raise AssertionError(f"{name} did not reach {states}: {status}")
        time.sleep(0.3)


def registry_values(key):
    """The values of a registry key (name: data), or None when it is not there."""
    status, out, _ = wine("reg", "query", key)
    if status != 0:
        return None
    return {m.group(1): m.group(3) for m in
            re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", out, re.MULTILINE)}


def unescape_wine(text):
    """The text of wine's debugstr_w: \\\\, \\", \\n, \\r, \\t and \\hhhh."""
    return re.sub(r'\\(u?[0-9a-fA-F]{4}|[\\"nrt])',
                  lambda m: {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}.get(
                      m.group(1)) or chr(int(m.group(1)[-4:], 16)), text)


class Events:
    """The events the services reported since this was made: (kind, text), kind err, warn or
    trace (wine's classes for error, warning and information)."""

    LINE = re.compile(r'^[0-9a-f]+:(err|warn|trace):eventlog:ReportEventW L"(.*)"(\.\.\.)?$')
    # What wine, or the C++ run-time, writes to a program's standard error as it ends it.
    FAULT = re.compile(r"^wine: Unhandled |^terminate called")

    def __init__(self):
        self.start = os.path.getsize(TRACE)

    def lines(self):
        """Everything the services wrote to standard error since then, their events included."""
        with open(TRACE, "rb") as trace:
            trace.seek(self.start)
            return trace.read().decode("utf-8", "replace").splitlines()

    def all(self):
        return [(m.group(1), unescape_wine(m.group(2)))
                for m in map(self.LINE.match, self.lines()) if m]

    def faults(self):
        """The lines that say a service's process was ended by a fault since then."""
        return [line for line in self.lines() if self.FAULT.match(line)]

    def wait_for(self, kind, pattern, timeout=15):
        """The first event of that kind matching the pattern; fails after the timeout."""
        deadline = time.monotonic() + timeout
        while True:
            for found_kind, text in self.all():
                if found_kind == kind and re.search(pattern, text):
                    return text
            if time.monotonic() > deadline:
                raise AssertionError(f"no {kind} event like {pattern!r} in {self.all()}")
            time.sleep(0.2)


class Folder:
    """A folder with wxhost.exe and, unless left out, the module."""

    def __init__(self, with_module=True):
        self.path = tempfile.mkdtemp(prefix="wxhost-service-")
        shutil.copy(WXHOST, os.path.join(self.path, "wxhost.exe"))
        if with_module:
            shutil.copy(MODULE, os.path.join(self.path, os.path.basename(MODULE)))
        self.exe = windows_path(os.path.join(self.path, "wxhost.exe"))
        self.app_cfg = os.path.join(self.path, "app.cfg")

    def wxhost(self, *args):
        return wine(self.exe, *args)

    def file(self, name):
        return os.path.join(self.path, name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def token(self):
        match = re.search(rb"^Token=(.*?)\r?$", self.read("app.cfg"), re.MULTILINE)
        return match.group(1).decode() if match else None

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def running_in(folder):
    """Whether a process of this machine runs a program of the folder: wine gives each process
    the command line it was started with, where the folder's unique name shows."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if os.path.basename(folder.path).encode() in cmdline.read():
                    return True
        except OSError:
            continue
    return False


def assert_ended_cleanly(test, folder, events, timeout=STATE_TIMEOUT):
    """The service's process, stopped, ends within the timeout, without a fault on the way: what
    it does after its last report to the service manager shows only there."""
    deadline = time.monotonic() + timeout
    while running_in(folder) and time.monotonic() < deadline:
        time.sleep(0.2)
    test.assertEqual(events.faults(), [], "\n".join(events.lines()))
    test.assertFalse(running_in(folder), "the service's process has not ended")


def get(port, target):
    return wine_support.get(port, target, TIMEOUT)


def verify(port, token, echostr, wrong=False):
    timestamp, nonce = "1700000000", "123456789"
    signed = signature(token, timestamp, nonce)
    if wrong:
        signed = signature(token + "x", timestamp, nonce)
    query = {"signature": signed, "timestamp": timestamp, "nonce": nonce, "echostr": echostr}
    return get(port, "/wxapi.php?" + urllib.parse.urlencode(query))


def uninstall_quietly(name, folder=None):
    program = folder.exe if folder else windows_path(WXHOST)
    wine(program, "service", "uninstall", "--name", name)


def remove_quietly(name):
    """The service of that name and its event source, whoever made them, removed without wxhost:
    what an earlier run left was registered by a copy of wxhost.exe in a folder gone since, which
    no other wxhost.exe removes."""
    wine("sc", "stop", name)
    wine("sc", "delete", name)
    wine("reg", "delete", EVENT_SOURCES + "\\" + name, "/f")


def serving_options(command):
    """A port of its own for a service that `install` registers; `prepare` takes none."""
    return ["--port", str(free_port())] if command == "install" else []


def register_foreign(name, command_line):
    """A service of another program's, and an event source of its name, as `sc create` and an
    installer of its own make them; removed again when the test ends."""
    status, out, err = wine("sc", "create", name, "binPath=", command_line)
    assert status == 0, out + err
    status, out, err = wine("reg", "add", EVENT_SOURCES + "\\" + name, "/v", "EventMessageFile",
                            "/d", command_line.split(" ")[0], "/f")
    assert status == 0, out + err


class Service(unittest.TestCase):
    """One service through its whole life."""

    def test_install_start_serve_drain_a_request_in_flight_stop_uninstall(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        self.addCleanup(uninstall_quietly, "wxtest-a", folder)
        port = free_port()
        log = folder.file("wxhost.log")
        events = Events()
        status, out, err = folder.wxhost(
            "service", "install", "--name", "wxtest-a", "--port", str(port), "--log-file",
            windows_path(log), "--log-file-max-bytes", "2048", "--shutdown-grace-ms", "20000")
        self.assertEqual(status, 0, out + err)
        self.assertIn("created " + windows_path(folder.app_cfg) + " with a new random token", out)
        self.assertIn("only Administrators, SYSTEM and NT SERVICE\\wxtest-a may read it", out)
        self.assertIn("registered the service wxtest-a", out)
        token = folder.token()
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        self.assertNotIn(token, out + err)

        # As the service manager keeps it: the command line, started with the machine, the
        # account; and the event source with wxhost.exe's message table.
        config = registry_values(r"HKLM\System\CurrentControlSet\Services\wxtest-a")
        self.assertEqual(config["ImagePath"],
                         f'"{folder.exe}" service run --name wxtest-a --port {port} --log-file '
                         f'{windows_path(log)} --log-file-max-bytes 2048 --shutdown-grace-ms 20000')
        self.assertEqual(int(config["Start"], 16), 2)  # SERVICE_AUTO_START
        self.assertEqual(config["ObjectName"], "NT SERVICE\\wxtest-a")
        self.assertIn("wxmodule", config["Description"])
        source = registry_values(
            r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\wxtest-a")
        self.assertEqual(source["EventMessageFile"], folder.exe)
        self.assertEqual(int(source["TypesSupported"], 16), 7)

        status, out, err = wine("net", "start", "wxtest-a")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(wait_for("wxtest-a", [RUNNING])["state"], RUNNING)
        # The module's path as the operator wrote it, not escaped as text from a client.
        events.wait_for("trace", r" wxhost info: service wxtest-a starting: wxhost \S+, module "
                                 + re.escape(windows_path(folder.file(os.path.basename(MODULE)))) + "$")
        events.wait_for("trace", rf" wxhost info: service wxtest-a running, listening on "
                                 rf"127\.0\.0\.1:{port}$")

        self.assertEqual(verify(port, token, "echo-a"), (200, b"echo-a"))
        self.assertEqual(get(port, "/wxapi.php?echostr=unsigned"), (200, NOTICE))
        self.assertEqual(verify(port, token, "wrong", wrong=True), (200, NOTICE))
        events.wait_for("warn", r" wxmodule warning: .*signature")

        # A slow request: its headers and half its body, then the stop, then the rest.
        client = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.addCleanup(client.close)
        client.sendall(b"POST /wxapi.php HTTP/1.1\r\nHost: wxhost\r\nContent-Type: text/plain\r\n"
                       b"Content-Length: 10\r\n\r\nhello")
        stopped = {}
        stopper = threading.Thread(target=lambda: stopped.update(result=wine("net", "stop", "wxtest-a")))
        stopper.start()
        pending = wait_for("wxtest-a", [STOP_PENDING, STOPPED])
        self.assertEqual(pending["state"], STOP_PENDING, "stopped with a request in flight")
        self.assertGreaterEqual(pending["checkpoint"], 1)
        self.assertGreater(pending["wait_hint"], 20000)
        events.wait_for("trace", r" wxhost info: service wxtest-a stopping \(stop\): requests in "
                                 r"flight are given up to 20000 ms")
        time.sleep(1.5)  # the drain goes on, reported to the service manager
        self.assertEqual(query("wxtest-a")["state"], STOP_PENDING)
        client.sendall(b"world")
        answer = client.recv(65536)
        self.assertRegex(answer, rb"^HTTP/1\.1 200 ")
        stopper.join(TIMEOUT)
        self.assertEqual(stopped["result"][0], 0, stopped["result"])
        final = wait_for("wxtest-a", [STOPPED])
        self.assertEqual((final["win32"], final["exit"]), (0, 0))
        events.wait_for("trace", r" wxhost info: service wxtest-a stopped$")
        assert_ended_cleanly(self, folder, events)

        # The log file holds the same lines as the Event Log, in files within their bound.
        with open(log, "rb") as current:
            text = current.read().decode()
        generations = [log] + [f"{log}.{n}" for n in (1, 2, 3) if os.path.exists(f"{log}.{n}")]
        for generation in generations:
            self.assertLessEqual(os.path.getsize(generation), 2048, generation)
        every_line = ""
        for generation in reversed(generations):
            with open(generation, encoding="utf-8") as lines:
                every_line += lines.read()
        for _, event in events.all():
            if "wxtest-a" in event:
                self.assertIn(event + "\n", every_line)
        self.assertIn("service wxtest-a stopped\n", text)

        status, out, err = folder.wxhost("service", "uninstall", "--name", "wxtest-a")
        self.assertEqual(status, 0, out + err)
        self.assertIn("removed the service wxtest-a", out)
        self.assertIsNone(query("wxtest-a"))
        self.assertIsNone(registry_values(
            r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\wxtest-a"))
        self.assertEqual(folder.token(), token, "app.cfg stays")

    def test_the_log_file_is_rotated_at_its_bound(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        self.addCleanup(uninstall_quietly, "wxtest-b", folder)
        port = free_port()
        log = folder.file("wxhost.log")
        status, out, err = folder.wxhost("service", "install", "--name", "wxtest-b", "--port",
                                         str(port), "--log-file", windows_path(log),
                                         "--log-file-max-bytes", "1024")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(wine("net", "start", "wxtest-b")[0], 0)
        wait_for("wxtest-b", [RUNNING])
        token = folder.token()
        # Each wrong signature is a line of about 200 bytes; under the limit of lines a second.
        for n in range(30):
            self.assertEqual(verify(port, token, f"wrong{n}", wrong=True), (200, NOTICE))
            time.sleep(0.15)
        self.assertEqual(wine("net", "stop", "wxtest-b")[0], 0)
        wait_for("wxtest-b", [STOPPED])
        sizes = {n: os.path.getsize(f"{log}.{n}" if n else log) for n in range(4)
                 if os.path.exists(f"{log}.{n}" if n else log)}
        self.assertEqual(sorted(sizes), [0, 1, 2, 3], "three generations kept beside the log")
        self.assertFalse(os.path.exists(f"{log}.4"))
        for n, size in sizes.items():
            self.assertLessEqual(size, 1024, n)
        for n in (1, 2, 3):
            with open(f"{log}.{n}", encoding="utf-8") as generation:
                lines = generation.read().splitlines()
            self.assertTrue(lines)
            for line in lines:
                self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ wx(host|module) \w+: ")

    def test_stop_returns_once_the_process_has_ended(self):
        """`service stop`, which the installer runs before it removes or replaces the files: it
        returns only once the service's process has ended and wxhost.exe is no longer in use, not
        when the service reports itself stopped (a moment before its process ends)."""
        folder = Folder()
        self.addCleanup(folder.remove)
        self.addCleanup(uninstall_quietly, "wxtest-stop", folder)
        status, out, err = folder.wxhost("service", "install", "--name", "wxtest-stop", "--port",
                                         str(free_port()))
        self.assertEqual(status, 0, out + err)
        for _ in range(3):
            self.assertEqual(wine("net", "start", "wxtest-stop")[0], 0)
            wait_for("wxtest-stop", [RUNNING])
            self.assertTrue(running_in(folder))
            status, out, err = folder.wxhost("service", "stop", "--name", "wxtest-stop")
            self.assertEqual(status, 0, out + err)
            self.assertFalse(running_in(folder), "the service's process outlives `service stop`")
            self.assertIn("wxtest-stop is stopped and its process has ended", out)
            self.assertEqual(query("wxtest-stop")["state"], STOPPED)
        # Stopped already, or no such service: nothing to wait for.
        status, out, err = folder.wxhost("service", "stop", "--name", "wxtest-stop")
        self.assertEqual((status, err), (0, ""), out)
        status, out, err = folder.wxhost("service", "stop", "--name", "wxtest-none")
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("there is no service wxtest-none", out)


class TwoServices(unittest.TestCase):
    def test_two_names_side_by_side_on_one_module(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        ports = {"wxtest-b": free_port(), "wxtest-c": free_port()}
        for name, port in ports.items():
            self.addCleanup(uninstall_quietly, name, folder)
            status, out, err = folder.wxhost("service", "install", "--name", name, "--port",
                                             str(port))
            self.assertEqual(status, 0, out + err)
        # The second service shares the first one's app.cfg: both accounts may read it.
        self.assertIn("only Administrators, SYSTEM and NT SERVICE\\wxtest-c, "
                      "NT SERVICE\\wxtest-b may read it", out)
        token = folder.token()
        for name in ports:
            self.assertEqual(wine("net", "start", name)[0], 0, name)
        for name, port in ports.items():
            wait_for(name, [RUNNING])
            self.assertEqual(verify(port, token, name), (200, name.encode()))
        self.assertEqual(wine("net", "stop", "wxtest-b")[0], 0)
        wait_for("wxtest-b", [STOPPED])
        self.assertEqual(verify(ports["wxtest-c"], token, "still"), (200, b"still"))
        self.assertEqual(wine("net", "stop", "wxtest-c")[0], 0)
        wait_for("wxtest-c", [STOPPED])


class FailedStarts(unittest.TestCase):
    """A service that cannot start ends stopped, its reason in the Event Log and its exit code."""

    def check(self, name, folder, install_args, exit_code, reasons):
        self.addCleanup(folder.remove)
        self.addCleanup(uninstall_quietly, name, folder)
        events = Events()
        status, out, err = folder.wxhost("service", "install", "--name", name, *install_args)
        self.assertEqual(status, 0, out + err)
        # Wine's `net start` says a service started once its process has reached the service
        # manager, whether or not it then stops: what it ends as is what counts.
        wine("net", "start", name)
        final = wait_for(name, [STOPPED])
        self.assertEqual((final["win32"], final["exit"]), (ERROR_SERVICE_SPECIFIC_ERROR, exit_code))
        for reason in reasons:
            events.wait_for("err", reason)
        # A failed start ends as cleanly as a stop.
        assert_ended_cleanly(self, folder, events)
        return out, err

    def test_without_a_token(self):
        folder = Folder()
        with open(EXAMPLE, "rb") as example, open(folder.app_cfg, "wb") as cfg:
            cfg.write(example.read())
        out, err = self.check("wxtest-token", folder, ["--port", str(free_port())], 2,
                              [r" wxmodule error: no verification token is configured",
                               r" wxhost error: service wxtest-token cannot start: the module has "
                               r"no verification token"])
        self.assertIn("has no token", err)

    def test_without_the_module(self):
        folder = Folder(with_module=False)
        out, err = self.check("wxtest-module", folder, ["--port", str(free_port())], 1,
                              [r" wxhost error: service wxtest-module cannot start: cannot load "])
        self.assertIn("there is no module at", err)

    def test_on_a_port_in_use(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            self.check("wxtest-port", Folder(), ["--port", str(port)], 3,
                       # The system's text for the error, or its name where it has none.
                       [rf" wxhost error: cannot listen on 127\.0\.0\.1:{port}: (?!Unknown error)"
                        rf".*\(error 10048\)$",
                        r" wxhost error: service wxtest-port cannot start: its address cannot be "
                        r"used"])

    def test_with_a_log_file_that_cannot_be_opened(self):
        folder = Folder()
        log = windows_path(folder.file(os.path.join("no such folder", "wxhost.log")))
        self.check("wxtest-log", folder, ["--port", str(free_port()), "--log-file", log], 4,
                   [r" wxhost error: service wxtest-log cannot start: cannot open the log file "])


class Settings(unittest.TestCase):
    """app.cfg made ready for a service: `service prepare`, which `service install` runs first."""

    def test_a_missing_app_cfg_is_made_with_a_token_and_kept_from_others(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        module = windows_path(folder.file(os.path.basename(MODULE)))
        status, out, err = wine(windows_path(WXHOST), "service", "prepare", "--name", "wxtest-p",
                                "--module", module)
        self.assertEqual(status, 0, out + err)
        self.assertIn("created " + windows_path(folder.app_cfg), out)
        token = folder.token()
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        self.assertNotIn(token, out + err)
        with open(EXAMPLE, "rb") as example:
            expected = example.read().replace(b"\nToken=\n", b"\nToken=" + token.encode() + b"\n")
        self.assertEqual(folder.read("app.cfg"), expected.replace(b"\n", b"\r\n"))
        # Wine keeps no access list on a file; it maps the one a file is made with onto its Unix
        # mode, where the absence of any entry for everyone else shows.
        self.assertEqual(stat.S_IMODE(os.stat(folder.app_cfg).st_mode) & 0o007, 0)

    def test_an_existing_app_cfg_keeps_its_content_and_is_tightened(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        content = b"[WX]\r\nToken=Abcdefghijk\r\n\r\n[DB]\r\nConnStr=kept\r\n"
        with open(folder.app_cfg, "wb") as cfg:
            cfg.write(content)
        os.chmod(folder.app_cfg, 0o644)
        status, out, err = folder.wxhost("service", "prepare", "--name", "wxtest-p")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(folder.read("app.cfg"), content)
        self.assertNotIn("Abcdefghijk", out + err)
        self.assertIn("kept the settings of " + windows_path(folder.app_cfg) +
                      " and tightened who may read it (", out)
        # What wine reads back for a file whose mode lets everyone read it: an entry for
        # everyone (S-1-1-0), and a list that takes what the folder grants.
        self.assertIn("it grants S-1-1-0 access", out)
        self.assertIn("it takes what its folder grants too", out)
        self.assertIn("now only Administrators, SYSTEM and NT SERVICE\\wxtest-p may read it", out)

    def test_an_app_cfg_that_is_a_folder_is_an_error(self):
        for command in ("prepare", "install"):
            with self.subTest(command=command):
                folder = Folder()
                self.addCleanup(folder.remove)
                self.addCleanup(uninstall_quietly, "wxtest-folder", folder)
                os.mkdir(folder.app_cfg)
                status, out, err = folder.wxhost("service", command, "--name", "wxtest-folder",
                                                 *serving_options(command))
                self.assertEqual(status, 1, out + err)
                self.assertIn(windows_path(folder.app_cfg) + " is a folder, not a settings file",
                              err)
                self.assertNotIn("kept", out)
                self.assertTrue(os.path.isdir(folder.app_cfg))
                # Nothing half made: no service, no event source.
                self.assertIsNone(query("wxtest-folder"))
                self.assertIsNone(registry_values(EVENT_SOURCES + "\\wxtest-folder"))


class TakenNames(unittest.TestCase):
    """A name that another program's service has: nothing is made, and its account is given
    nothing, whether app.cfg is there or not."""

    def test_install_and_prepare_refuse_another_programs_service(self):
        self.addCleanup(remove_quietly, "wxtest-other")
        foreign = "C:\\windows\\system32\\notepad.exe service run --name wxtest-other"
        register_foreign("wxtest-other", foreign)
        content = b"[WX]\r\nToken=Abcdefghijk\r\n"
        for command in ("install", "prepare"):
            for existing in (False, True):
                with self.subTest(command=command, existing_app_cfg=existing):
                    folder = Folder()
                    self.addCleanup(folder.remove)
                    if existing:
                        with open(folder.app_cfg, "wb") as cfg:
                            cfg.write(content)
                        os.chmod(folder.app_cfg, 0o644)
                    status, out, err = folder.wxhost("service", command, "--name", "wxtest-other",
                                                     *serving_options(command))
                    self.assertEqual(status, 1, out + err)
                    self.assertIn("is not a wxhost service", err)
                    self.assertNotIn("may read it", out)
                    self.assertNotIn("registered the service", out)
                    if existing:
                        self.assertEqual(folder.read("app.cfg"), content)
                        # Wine keeps the access list in the mode: nothing was set.
                        self.assertEqual(stat.S_IMODE(os.stat(folder.app_cfg).st_mode), 0o644)
                    else:
                        self.assertFalse(os.path.exists(folder.app_cfg))
                    self.assertIn("notepad.exe", registry_values(
                        r"HKLM\System\CurrentControlSet\Services\wxtest-other")["ImagePath"])

    def test_install_refuses_the_name_of_its_own_service_before_anything(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        self.addCleanup(uninstall_quietly, "wxtest-b", folder)
        status, out, err = folder.wxhost("service", "install", "--name", "wxtest-b", "--port",
                                         str(free_port()))
        self.assertEqual(status, 0, out + err)
        status, out, err = folder.wxhost("service", "install", "--name", "wxtest-b", "--port",
                                         str(free_port()))
        self.assertEqual(status, 1, out + err)
        self.assertIn("remove it first with: wxhost service uninstall --name wxtest-b", err)
        self.assertEqual(out, "")

    def test_only_this_programs_services_are_given_app_cfg(self):
        # Another program's service that names the folder's module, beside this wxhost's own.
        folder = Folder()
        self.addCleanup(folder.remove)
        self.addCleanup(remove_quietly, "wxtest-other")
        module = windows_path(folder.file(os.path.basename(MODULE)))
        register_foreign("wxtest-other", "C:\\windows\\system32\\notepad.exe service run "
                                         f"--name wxtest-other --module {module}")
        self.addCleanup(uninstall_quietly, "wxtest-b", folder)
        status, out, err = folder.wxhost("service", "install", "--name", "wxtest-b", "--port",
                                         str(free_port()))
        self.assertEqual(status, 0, out + err)
        status, out, err = folder.wxhost("service", "prepare", "--name", "wxtest-c")
        self.assertEqual(status, 0, out + err)
        self.assertIn("only Administrators, SYSTEM and NT SERVICE\\wxtest-c, "
                      "NT SERVICE\\wxtest-b may read it", out)
        self.assertNotIn("wxtest-other", out)


class CommandLine(unittest.TestCase):
    def test_service_run_is_for_the_service_manager(self):
        status, out, err = wine(windows_path(WXHOST), "service", "run", "--name", "wxtest-x")
        self.assertEqual(status, 1, out + err)
        self.assertIn("net start wxtest-x", err)

    def test_uninstall_leaves_other_programs_services_alone(self):
        self.addCleanup(wine, "sc", "delete", "wxtest-other")
        status, out, err = wine("sc", "create", "wxtest-other", "binPath=",
                                "C:\\windows\\system32\\cmd.exe")
        self.assertEqual(status, 0, out + err)
        status, out, err = wine(windows_path(WXHOST), "service", "uninstall", "--name",
                                "wxtest-other")
        self.assertEqual(status, 1, out + err)
        self.assertIn("is not a wxhost service", err)
        self.assertIsNotNone(query("wxtest-other"))

    def test_uninstall_removes_only_this_programs_service_of_its_own_name(self):
        # The wxhost.exe that uninstalls, and a copy of it in another folder: the same bytes, not
        # the same file. Others in folders with a space, one of them beside a program named like
        # the folder's first word, which Windows starts from the unquoted path.
        own = Folder(with_module=False)
        self.addCleanup(own.remove)
        elsewhere = Folder(with_module=False)
        self.addCleanup(elsewhere.remove)
        spaced = os.path.join(elsewhere.path, "with space")
        os.mkdir(spaced)
        shutil.copy(WXHOST, os.path.join(spaced, "wxhost.exe"))
        spaced_exe = windows_path(os.path.join(spaced, "wxhost.exe"))
        shadowed = os.path.join(elsewhere.path, "shadowed space")
        os.mkdir(shadowed)
        shutil.copy(WXHOST, os.path.join(shadowed, "wxhost.exe"))
        shutil.copy(WXHOST, os.path.join(elsewhere.path, "shadowed.exe"))
        shadowed_exe = windows_path(os.path.join(shadowed, "wxhost.exe"))
        # The same wxhost.exe by another path: a hard link to it.
        linked = os.path.join(own.path, "linked.exe")
        os.link(own.file("wxhost.exe"), linked)
        this = own.exe
        run = "service run --name"
        cases = [
            # (command line registered, the wxhost.exe that uninstalls, removed)
            (f"C:\\windows\\system32\\notepad.exe {run} wxtest-other", this, False),
            (f'"{elsewhere.exe}" {run} wxtest-other', this, False),
            (f'"{this}" {run} wxtest-a', this, False),
            (f'"{this}" {run} wxtest-other --port 1', this, True),
            (f'"{this.upper()}" {run} WXTEST-OTHER', this, True),
            (f'"{windows_path(linked)}" {run} wxtest-other', this, True),
            (f"{spaced_exe} {run} wxtest-other", spaced_exe, True),
            (f"{shadowed_exe} {run} wxtest-other", shadowed_exe, False),
        ]
        for command_line, program, removed in cases:
            with self.subTest(command_line=command_line, program=program):
                self.addCleanup(remove_quietly, "wxtest-other")
                register_foreign("wxtest-other", command_line)
                status, out, err = wine(program, "service", "uninstall", "--name", "wxtest-other")
                source = registry_values(EVENT_SOURCES + "\\wxtest-other")
                if removed:
                    self.assertEqual(status, 0, out + err)
                    self.assertIsNone(query("wxtest-other"))
                    self.assertIsNone(source)
                else:
                    self.assertEqual(status, 1, out + err)
                    self.assertIn("is not a wxhost service", err)
                    self.assertIn("it is left as it is", err)
                    self.assertIsNotNone(query("wxtest-other"))
                    self.assertIsNotNone(source)
                    remove_quietly("wxtest-other")

    def test_a_wrong_command_line_names_the_option(self):
        for args, named in [(["service", "install", "--name", "a b"], "--name"),
                            (["service", "install", "--access-log"], "--access-log"),
                            (["service", "halt"], "install, uninstall, stop, prepare, run")]:
            status, out, err = wine(windows_path(WXHOST), *args)
            self.assertEqual(status, 2, out + err)
            self.assertIn(named, err)


def setUpModule():
    global TRACE
    handle, TRACE = tempfile.mkstemp(prefix="wxhost-service-events-", suffix=".log")
    os.close(handle)
    subprocess.run([WINE_RUN, PREFIX, "--traced-services", TRACE, "-all,+eventlog"],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=3 * TIMEOUT, check=True)
    # Services an earlier run left behind would start with the prefix's next server.
    for name in NAMES:
        remove_quietly(name)


def tearDownModule():
    for name in NAMES:
        remove_quietly(name)
    subprocess.run([WINE_RUN, PREFIX, "--end"], stdin=subprocess.DEVNULL, capture_output=True,
                   timeout=TIMEOUT)
    os.remove(TRACE)


def main():
    global WINE_RUN, PREFIX, WXHOST, MODULE, EXAMPLE
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--wxhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--example", required=True)
    options, rest = parser.parse_known_args()
    WINE_RUN, PREFIX = options.wine_run, options.prefix
    WXHOST, MODULE, EXAMPLE = (os.path.abspath(p) for p in
                               (options.wxhost, options.module, options.example))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
