#!/usr/bin/env python3
"""The Windows installer under wine: installed, repaired with a new port, upgraded over an edited
app.cfg, replaced by a rebuild, refused as a downgrade, removed by its product code, installed
again and removed with its settings, and rolled back when its service cannot start, in a wine
prefix of its own.

    windows_installer.py --msi wxhost-VERSION-x64.msi --version VERSION --build-msi build-msi.sh
                         --wxhost wxhost.exe --module wxmodule.dll --wine-run wine-run.sh
                         --prefix DIR --sources DIR

The prefix is made anew on each run and its programs (the service among them) are ended at the
end, so that nothing installed here reaches the other tests. The steps build on each other and run
in order; once one fails, the later ones are skipped.

What wine cannot show is left out: its sc.exe has no `qc` (the service's configuration is read from
its registry key instead), its netsh.exe does nothing (the firewall rule is known by the command
line msiexec starts, seen through wine's process trace), access lists are not enforced, and the
message of a refused downgrade is not in wine's quiet log.
"""

import argparse
import configparser
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import typing
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wxsignature import signature  # noqa: E402
from wine_support import free_port, windows_path  # noqa: E402
import wine_support  # noqa: E402

OPTIONS = None
TIMEOUT = 120  # one msiexec run, wine's first start in the prefix included
INSTALL_DIR_WINDOWS = r"C:\Program Files\wxhost"
WXHOST_WINDOWS = INSTALL_DIR_WINDOWS + r"\wxhost.exe"
SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\wxhost"
EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\wxhost"
REMEMBERED_KEY = r"HKLM\SOFTWARE\wxhost"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PACKAGED_FILES = {"wxhost.exe", "wxmodule.dll", "app.cfg.example", "README.md"}
SERVER_OPTIONS = "--threads 2 --trusted-proxy 127.0.0.1"
UNREACHABLE_ADDRESS = "192.0.2.1"  # TEST-NET-1, on no interface of this machine


def higher_version(version):
    major, minor, build = version.split(".")
    return f"{major}.{minor}.{int(build) + 1}"


class Wine:
    """Programs run in the test's own prefix through scripts/wine-run.sh."""

    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = os.path.abspath(prefix)
        self.install_dir = os.path.join(self.prefix, "drive_c", "Program Files", "wxhost")

    def create(self):
        self.kill()
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run([self.wine_run, self.prefix, "--init"], check=True, timeout=TIMEOUT)

    def kill(self):
        subprocess.run([self.wine_run, self.prefix, "--end"], timeout=TIMEOUT)

    def run(self, *args, trace=False):
        env = dict(os.environ)
        if trace:
            env["WX_WINEDEBUG"] = "-all,+process"
        return subprocess.run([self.wine_run, self.prefix, *args], stdin=subprocess.DEVNULL,
                              capture_output=True, env=env, timeout=TIMEOUT)

    def msiexec(self, mode, package, **properties):
        """msiexec /i or /x, quietly, of a package file or of an installed product's code."""
        log = os.path.join(self.prefix, "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        arguments = [f"{name}={value}" for name, value in properties.items()]
        target = package if package.startswith("{") else windows_path(package)
        result = self.run("msiexec", mode, target, "/qn", "/l*v", windows_path(log),
                          *arguments, trace=True)
        try:
            with open(log, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            text = ""
        stderr = result.stderr.decode("utf-8", "replace")
        output = "\n".join(line for line in stderr.splitlines() if not re.match(r"^[0-9a-f]+:trace:", line))
        return Installation(result.returncode, text, started_commands(stderr), output)

    def registry(self, key):
        """The values of one registry key (name -> (type, value)), or None when it is missing."""
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        return parse_registry(result.stdout.decode("utf-8", "replace")).get(key_name(key), {})

    def registry_tree(self, key):
        result = self.run("reg", "query", key, "/s")
        return parse_registry(result.stdout.decode("utf-8", "replace")) if result.returncode == 0 else {}

    def service_state(self):
        """The STATE line of `sc query wxhost`, or None when there is no such service."""
        result = self.run("sc", "query", "wxhost")
        match = re.search(r"STATE\s*:\s*\d+\s+(\w+)", result.stdout.decode("utf-8", "replace"))
        return match.group(1) if match else None

    def products(self):
        """The installed products named wxhost: product code -> version."""
        return {key.rsplit("\\", 1)[1]: values["DisplayVersion"][1]
                for key, values in self.registry_tree(UNINSTALL_KEY).items()
                if values.get("DisplayName", ("", ""))[1] == "wxhost"}

    def settings_bytes(self):
        with open(os.path.join(self.install_dir, "app.cfg"), "rb") as f:
            return f.read()


class Installation(typing.NamedTuple):
    status: int
    log: str
    commands: list  # the command lines of the programs msiexec started
    output: str  # what they wrote on standard error, wine's trace left out

    def summary(self):
        """What a failure message needs: the status, the actions that failed, the programs' words."""
        failed = [line for line in self.log.splitlines() if re.search(r"Return value [03]\.", line)]
        return "\n".join([f"msiexec exited with {self.status}", *failed, self.output])


def key_name(key):
    return key.replace("HKLM\\", "HKEY_LOCAL_MACHINE\\", 1)


def parse_registry(text):
    """reg query's output: key -> {name: (type, value)}."""
    keys, current = {}, None
    for line in text.replace("\r", "").split("\n"):
        if line.startswith("HKEY_"):
            current = keys.setdefault(line.strip(), {})
            continue
        match = re.match(r"^    (.+?)    (REG_\w+)    ?(.*)$", line)
        if match and current is not None:
            current[match.group(1)] = (match.group(2), match.group(3))
    return keys


def started_commands(trace):
    """The command lines of the processes started, from wine's +process trace."""
    commands = []
    for match in re.finditer(r'CreateProcessInternalW app .*? cmdline L"((?:[^"\\]|\\.)*)"', trace):
        commands.append(re.sub(r"\\(.)", r"\1", match.group(1)))
    return commands


def settings_token(raw):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read_string(raw.decode("utf-8-sig"))
    return parser.get("WX", "Token", fallback="")


def get(port, target):
    """The status and body of the answer to a GET, or (None, None) when nothing answers."""
    try:
        return wine_support.get(port, target, timeout=10)
    except OSError:
        return None, None


def ask(port, token):
    """A signed check as the platform makes it: the status and body of the answer, or None when
    nothing answers."""
    timestamp, nonce, echostr = str(int(time.time())), str(secrets.randbelow(10**9)), secrets.token_hex(8)
    query = urllib.parse.urlencode({"signature": signature(token, timestamp, nonce),
                                    "timestamp": timestamp, "nonce": nonce, "echostr": echostr})
    return (echostr, *get(port, "/wxapi.php?" + query))


class InstallerLifecycle(unittest.TestCase):
    failed = False

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine(OPTIONS.wine_run, OPTIONS.prefix)
        cls.wine.create()
        cls.port = free_port()
        cls.packages = tempfile.mkdtemp(prefix="wxhost-msi-")
        cls.upgrade_version = higher_version(OPTIONS.version)
        # Two builds of one higher version: each package gets a product code of its own.
        cls.upgrade = cls.build_package("upgrade.msi", cls.upgrade_version)
        cls.rebuild = cls.build_package("rebuild.msi", cls.upgrade_version)
        cls.kept_settings = None

    @classmethod
    def build_package(cls, name, version):
        path = os.path.join(cls.packages, name)
        subprocess.run([OPTIONS.build_msi, version, path, OPTIONS.wxhost, OPTIONS.module],
                       check=True, timeout=TIMEOUT)
        return path

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill()
        shutil.rmtree(cls.packages, ignore_errors=True)

    def setUp(self):
        if InstallerLifecycle.failed:
            self.skipTest("an earlier step failed")

    def run(self, result=None):
        result = super().run(result)
        if result is not None and (result.failures or result.errors):
            InstallerLifecycle.failed = True
        return result

    # Checks shared by the steps.

    def assert_installed(self, run, version):
        self.assertEqual(run.status, 0, run.summary())
        self.assertEqual(set(self.wine.products().values()), {version}, "exactly one wxhost installed")
        self.assertEqual(set(os.listdir(self.wine.install_dir)), PACKAGED_FILES | {"app.cfg"})

    def assert_serving(self, port, token):
        """The service runs and answers the platform's check with this token, within 30 s of its
        start (wine starts it before the server in it listens)."""
        self.assertEqual(self.wine.service_state(), "RUNNING")
        deadline = time.monotonic() + 30
        while True:
            echostr, status, body = ask(port, token)
            if status is not None or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual((status, body), (200, echostr.encode()))
        _, status, body = ask(port, token + "x")
        self.assertEqual(status, 200)
        self.assertNotEqual(body, echostr.encode(), "a wrong token is not answered")

    def assert_service_arguments(self, bind, port, options=""):
        image = self.wine.registry(SERVICE_KEY)["ImagePath"][1]
        # Wine writes the program's path without quotes; Windows quotes it.
        pattern = (r'"?' + re.escape(WXHOST_WINDOWS) + r'"? service run --name wxhost'
                   + f" --bind {re.escape(bind)} --port {port}" + re.escape(options))
        self.assertRegex(image, "^" + pattern + "$")

    def firewall_commands(self, commands):
        return [c for c in commands if re.search(r"netsh(\.exe)?\"? advfirewall", c, re.I)]

    def assert_rule_opened(self, commands, port):
        added = [c for c in self.firewall_commands(commands) if " add rule " in c]
        self.assertEqual(len(added), 1, commands)
        self.assertIn(" name=wxhost dir=in action=allow protocol=TCP", added[0])
        self.assertIn(f" localport={port} ", added[0])
        self.assertIn(f' program="{WXHOST_WINDOWS}" ', added[0])

    # The steps, in order.

    def test_1_install(self):
        run = self.wine.msiexec("/i", OPTIONS.msi, PORT=self.port)
        self.assert_installed(run, OPTIONS.version)
        # The README of a Windows installation is the documentation's Windows page.
        for name, source_name in (("app.cfg.example", "app.cfg.example"),
                                  ("README.md", os.path.join("docs", "windows.md"))):
            with open(os.path.join(OPTIONS.sources, source_name), "rb") as source, \
                 open(os.path.join(self.wine.install_dir, name), "rb") as installed:
                self.assertEqual(installed.read(), source.read(), name)
        version = self.wine.run(WXHOST_WINDOWS, "--version")
        self.assertEqual(version.stdout.decode().strip(), f"wxhost {OPTIONS.version}")

        # The service: its account, start and arguments (BIND by default loopback only).
        service = self.wine.registry(SERVICE_KEY)
        self.assertEqual(service["ObjectName"][1], r"NT SERVICE\wxhost")
        self.assertEqual(service["Start"][1], "0x2", "starts with the system")
        self.assertEqual(service["Type"][1], "0x10", "a process of its own")
        self.assertTrue(service["Description"][1])
        self.assert_service_arguments("127.0.0.1", self.port)
        source = self.wine.registry(EVENT_SOURCE_KEY)
        self.assertEqual(source["EventMessageFile"], ("REG_EXPAND_SZ", WXHOST_WINDOWS))
        self.assertEqual(source["TypesSupported"], ("REG_DWORD", "0x7"))

        # app.cfg made by wxhost itself, once; no firewall rule unless asked.
        prepare = [c for c in run.commands if re.search(r"wxhost\.exe\"? service prepare --name wxhost$", c)]
        self.assertEqual(len(prepare), 1, run.commands)
        self.assertEqual([c for c in self.firewall_commands(run.commands) if " add rule " in c], [])
        token = settings_token(self.wine.settings_bytes())
        self.assertRegex(token, r"^[0-9A-Za-z]{3,32}$")
        self.assertNotIn(token, run.log + run.output, "the token is in neither the log nor the output")
        self.assert_serving(self.port, token)

        # The operator's check on the server: the installed wxhost checks the service's address
        # with the token of the installed app.cfg (the port is not the platform's, hence
        # --any-port, and its warning the one line that is not "ok").
        check = self.wine.run(WXHOST_WINDOWS, "check", f"http://127.0.0.1:{self.port}/wxapi.php",
                              "--any-port")
        report = check.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        said = report + check.stderr.decode("utf-8", "replace")
        self.assertEqual(check.returncode, 0, said)
        self.assertIn("check passed", report, said)
        self.assertIn("ok   answer: exactly the echostr", report, said)
        self.assertNotIn(token, said)
        # And signs a URL that the service answers with its echostr.
        sign = self.wine.run(WXHOST_WINDOWS, "sign", f"http://127.0.0.1:{self.port}/wxapi.php")
        said = sign.stdout.decode("utf-8", "replace") + sign.stderr.decode("utf-8", "replace")
        self.assertEqual(sign.returncode, 0, said)
        self.assertNotIn(token, said)
        url = urllib.parse.urlsplit(sign.stdout.decode().strip())
        echostr = urllib.parse.parse_qs(url.query)["echostr"][0]
        self.assertEqual(get(self.port, url.path + "?" + url.query), (200, echostr.encode()))

    def test_1b_repair_with_new_properties_changes_them(self):
        """msiexec /i of the installed package again is a repair: the properties it is given reach
        the service's command line, the remembered values and the firewall, while app.cfg stays."""
        before = self.wine.settings_bytes()
        token = settings_token(before)
        port = free_port()
        run = self.wine.msiexec("/i", OPTIONS.msi, PORT=port, OPENFIREWALL=1)
        self.assert_installed(run, OPTIONS.version)
        self.assertEqual(self.wine.settings_bytes(), before)
        self.assert_service_arguments("127.0.0.1", port)
        self.assertEqual(self.wine.registry(REMEMBERED_KEY)["Port"][1], str(port))
        self.assert_rule_opened(run.commands, port)
        self.assert_serving(port, token)
        self.assertIsNone(get(self.port, "/wxapi.php")[0], "nothing is left on the old port")
        InstallerLifecycle.port = port

    def test_2_upgrade_keeps_edited_settings(self):
        # The operator's own token and a comment of theirs: both must survive the upgrade.
        token = secrets.token_hex(16)
        raw = self.wine.settings_bytes().decode("utf-8-sig")
        edited = re.sub(r"(?mi)^(\s*Token\s*=).*$", lambda m: m.group(1) + token, raw, count=1)
        edited += "\n; edited by the operator\n"
        with open(os.path.join(self.wine.install_dir, "app.cfg"), "w", newline="") as f:
            f.write(edited)
        before = self.wine.settings_bytes()

        # Neither PORT nor BIND given: the ones of the first installation are kept.
        run = self.wine.msiexec("/i", self.upgrade, OPENFIREWALL=1, SERVEROPTIONS=SERVER_OPTIONS)
        self.assert_installed(run, self.upgrade_version)
        self.assertEqual(self.wine.settings_bytes(), before)
        self.assert_service_arguments("127.0.0.1", self.port, " " + SERVER_OPTIONS)
        self.assert_rule_opened(run.commands, self.port)
        self.assert_serving(self.port, token)
        InstallerLifecycle.kept_settings = before
        InstallerLifecycle.token = token

    def test_3_rebuild_of_same_version_replaces_it(self):
        installed = set(self.wine.products())
        run = self.wine.msiexec("/i", self.rebuild)
        self.assert_installed(run, self.upgrade_version)
        self.assertNotEqual(set(self.wine.products()), installed, "the rebuild's product code")
        self.assertEqual(self.wine.settings_bytes(), self.kept_settings)
        # OPENFIREWALL, PORT and SERVEROPTIONS remembered from the upgrade.
        self.assert_rule_opened(run.commands, self.port)
        self.assert_service_arguments("127.0.0.1", self.port, " " + SERVER_OPTIONS)
        self.assert_serving(self.port, self.token)

    def test_4_older_package_is_refused(self):
        installed = self.wine.products()
        run = self.wine.msiexec("/i", OPTIONS.msi)
        self.assertNotEqual(run.status, 0)
        # The launch condition refuses it (wine's quiet log does not carry its message).
        self.assertRegex(run.log, r"WIX_DOWNGRADE_DETECTED = \{")
        self.assertEqual(self.wine.products(), installed)
        self.assert_serving(self.port, self.token)
        # Nor does the first package remove what replaced it: removal goes by the installed
        # product (docs/windows.md), as the next step does.
        run = self.wine.msiexec("/x", OPTIONS.msi)
        self.assertNotEqual(run.status, 0)
        self.assertEqual(self.wine.products(), installed)

    def test_5_uninstall_keeps_settings_only(self):
        # By the product code of the installed product, as the documentation's PowerShell finds
        # it in the Uninstall key, whatever package installed it.
        (product,) = self.wine.products()
        run = self.wine.msiexec("/x", product)
        self.assertEqual(run.status, 0, run.summary())
        self.assertEqual(self.wine.products(), {})
        self.assertIsNone(self.wine.service_state())
        for key in (SERVICE_KEY, EVENT_SOURCE_KEY, REMEMBERED_KEY):
            self.assertIsNone(self.wine.registry(key), key)
        self.assertEqual(os.listdir(self.wine.install_dir), ["app.cfg"])
        self.assertEqual(self.wine.settings_bytes(), self.kept_settings)
        # The service's process waited for before the files are removed (wine's StopServices
        # does not wait, and a running wxhost.exe cannot be deleted).
        stop = [c for c in run.commands if re.search(r"wxhost\.exe\"? service stop --name wxhost$", c)]
        self.assertEqual(len(stop), 1, run.commands)
        deleted = [c for c in self.firewall_commands(run.commands) if " delete rule name=wxhost" in c]
        self.assertTrue(deleted, run.commands)
        self.assertEqual([c for c in self.firewall_commands(run.commands) if " add rule " in c], [])

    def test_6_reinstall_finds_settings_and_remove_settings_removes_them(self):
        run = self.wine.msiexec("/i", OPTIONS.msi, PORT=self.port)
        self.assert_installed(run, OPTIONS.version)
        self.assertEqual(self.wine.settings_bytes(), self.kept_settings)
        # The removal forgot the properties: SERVEROPTIONS is gone with it.
        self.assert_service_arguments("127.0.0.1", self.port)
        self.assert_serving(self.port, self.token)

        run = self.wine.msiexec("/x", OPTIONS.msi, REMOVESETTINGS=1)
        self.assertEqual(run.status, 0, run.summary())
        self.assertFalse(os.path.exists(self.wine.install_dir), "the folder is gone with app.cfg")

    def test_7_installation_whose_service_cannot_start_is_rolled_back(self):
        # No address of this machine: the server cannot listen, and the service does not start.
        run = self.wine.msiexec("/i", OPTIONS.msi, BIND=UNREACHABLE_ADDRESS, PORT=self.port,
                                OPENFIREWALL=1)
        self.assertNotEqual(run.status, 0, run.summary())
        self.assertEqual(self.wine.products(), {})
        self.assertIsNone(self.wine.service_state())
        for key in (SERVICE_KEY, EVENT_SOURCE_KEY, REMEMBERED_KEY):
            self.assertIsNone(self.wine.registry(key), key)
        # app.cfg, made before the service started, stays for the next attempt.
        self.assertEqual(os.listdir(self.wine.install_dir), ["app.cfg"])
        # The rule opened is closed again.
        rules = [c.split(" firewall ", 1)[1].split(" name=")[0]
                 for c in self.firewall_commands(run.commands)]
        self.assertEqual(rules[-2:], ["add rule", "delete rule"], run.commands)


def package_table(name):
    """One table of the package, as rows of text fields."""
    text = subprocess.run(["msiinfo", "export", OPTIONS.msi, name], check=True, capture_output=True,
                          timeout=TIMEOUT).stdout.decode().replace("\r", "")
    return [line.split("\t") for line in text.split("\n")[3:] if line]


class PackageTables(unittest.TestCase):
    """What wine cannot show, read from the package's own tables."""

    def test_defaults_and_secure_properties(self):
        # An installation without properties would need port 8888 free on this machine.
        properties = dict(row[:2] for row in package_table("Property"))
        self.assertEqual((properties["SAVED_BIND"], properties["SAVED_PORT"],
                          properties["SAVED_OPENFIREWALL"]), ("127.0.0.1", "8888", "0"))
        self.assertEqual(properties["ProductVersion"], OPTIONS.version)
        # Public properties reach the elevated part of an installation only when they are secure.
        secure = properties["SecureCustomProperties"].split(";")
        for name in ("BIND", "PORT", "OPENFIREWALL", "SERVEROPTIONS", "REMOVESETTINGS",
                     "WIX_UPGRADE_DETECTED", "SAME_VERSION_INSTALLED"):
            self.assertIn(name, secure)

    def test_custom_actions_run_as_the_system_in_the_script(self):
        # 0x400: in the installation's script; 0x800: as the system, not as the user who started
        # the installation; 0x100 with 0x400: only when it is rolled back.
        in_script, no_impersonation, rollback = 0x400, 0x800, 0x100
        expected = {"PrepareSettings": in_script | no_impersonation,
                    "CloseFirewall": in_script | no_impersonation,
                    "OpenFirewall": in_script | no_impersonation,
                    "OpenFirewallRollback": in_script | no_impersonation | rollback,
                    "RemoveSettings": in_script | no_impersonation,
                    "WaitForServiceEnd": in_script | no_impersonation}
        types = {row[0]: int(row[1]) for row in package_table("CustomAction")}
        for action, bits in expected.items():
            with self.subTest(action):
                self.assertEqual(types[action] & (in_script | no_impersonation | rollback), bits)
        # PrepareSettings fails the installation when wxhost fails; the firewall's removal never does.
        self.assertEqual(types["PrepareSettings"] & 0x40, 0)
        self.assertEqual(types["CloseFirewall"] & 0x40, 0x40)
        self.assertEqual(types["WaitForServiceEnd"] & 0x40, 0x40)

    def test_service_process_ends_before_files_go(self):
        # Between the stop (StopServices) and the removal of the service and the files, whenever
        # the product is installed already: removal, repair, an upgrade's removal of the old one.
        sequence = {row[0]: (row[1], int(row[2])) for row in package_table("InstallExecuteSequence")}
        condition, number = sequence["WaitForServiceEnd"]
        self.assertEqual(condition, "Installed")
        self.assertLess(sequence["StopServices"][1], number)
        self.assertLess(number, sequence["DeleteServices"][1])
        self.assertLess(number, sequence["RemoveFiles"][1])
        (action,) = [row for row in package_table("CustomAction") if row[0] == "WaitForServiceEnd"]
        self.assertEqual((action[2], action[3]), ("wxhost.exe", "service stop --name wxhost"))

    def test_same_version_row_includes_its_version(self):
        rows = [row for row in package_table("Upgrade") if row[-1] == "SAME_VERSION_INSTALLED"]
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0][1], rows[0][2]), (OPTIONS.version, OPTIONS.version))
        self.assertEqual(int(rows[0][4]) & 0x300, 0x300, "minimum and maximum included")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("msi", "version", "build-msi", "wxhost", "module", "wine-run", "prefix", "sources"):
        parser.add_argument("--" + name, required=True)
    OPTIONS = parser.parse_args()
    suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
