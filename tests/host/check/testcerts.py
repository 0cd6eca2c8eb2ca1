"""Certificates for the TLS tests, made with the openssl program at run time in a temporary folder:
a root authority, an intermediate authority issued by it, and server certificates issued by the
intermediate (good, for another name, expired, not yet valid, with names that a terminal would
act on) or by themselves. Nothing of it outlives the test.
"""

import os
import subprocess

# Every test name: the server certificates are for these, except the one for the wrong name.
NAMES = "DNS:localhost,IP:127.0.0.1"

# Names that a terminal would act on if they were printed as they are: colour (ESC [31m) and an
# operating system command that writes the clipboard (OSC 52). Certificates hold what their
# holder chose.
HOSTILE_DNS_NAMES = ["evil\x1b[31m.example", "\x1b]52;c;aGk=\x07"]
# A common name with a right-to-left override and a C1 control sequence introducer too.
HOSTILE_COMMON_NAME = "\x1b[31mred\u202e\u009b"

CA_CONFIG = """\
[ca]
default_ca = test
[test]
dir = {folder}
database = {folder}/index.txt
new_certs_dir = {folder}/issued
serial = {folder}/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[authority]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
[server_localhost]
basicConstraints = CA:false
subjectAltName = {names}
[server_other]
basicConstraints = CA:false
subjectAltName = DNS:other.example
[server_hostile_names]
basicConstraints = CA:false
subjectAltName = {names},{hostile}
[server_only_hostile_names]
basicConstraints = CA:false
subjectAltName = {hostile}
[server_no_names]
basicConstraints = CA:false
"""


class TestCertificates:
    """Files in `folder`: root.pem; intermediate.pem; for each server certificate NAME.pem and
    NAME.key, and NAME-chain.pem with the intermediate after it (what a server sends). Server
    certificates: good, other-name, expired, not-yet-valid, self-signed; hostile-names (for
    localhost and the HOSTILE_DNS_NAMES), hostile-dns (for those alone), hostile-cn (no names, the
    HOSTILE_COMMON_NAME)."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "issued"), exist_ok=True)
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as serial:
            serial.write("1000\n")
        with open(os.path.join(folder, "ca.cnf"), "w") as config:
            config.write(CA_CONFIG.format(folder=folder, names=NAMES,
                                          hostile=",".join("DNS:" + name for name in HOSTILE_DNS_NAMES)))
        self._openssl("req", "-x509", "-new", *self._new_key("root"), "-days", "2",
                      "-subj", "/CN=wxhost test root",
                      "-addext", "basicConstraints=critical,CA:true",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", self.path("root.pem"))
        self._issue("intermediate", "root", "authority", "/CN=wxhost test intermediate")
        self._issue("good", "intermediate", "server_localhost", "/CN=localhost")
        self._issue("other-name", "intermediate", "server_other", "/CN=other.example")
        self._issue("expired", "intermediate", "server_localhost", "/CN=localhost",
                    dates=("20200101000000Z", "20200201000000Z"))
        self._issue("not-yet-valid", "intermediate", "server_localhost", "/CN=localhost",
                    dates=("20990101000000Z", "20991231000000Z"))
        self._issue("hostile-names", "intermediate", "server_hostile_names", "/CN=localhost")
        self._issue("hostile-dns", "intermediate", "server_only_hostile_names", "/CN=localhost")
        self._issue("hostile-cn", "intermediate", "server_no_names", "/CN=" + HOSTILE_COMMON_NAME)
        self._openssl("req", "-x509", "-new", *self._new_key("self-signed"), "-days", "2",
                      "-subj", "/CN=localhost", "-addext", "subjectAltName=" + NAMES,
                      "-out", self.path("self-signed.pem"))
        for name in ("good", "other-name", "expired", "not-yet-valid", "hostile-names", "hostile-dns",
                     "hostile-cn"):
            self._concatenate(name + "-chain.pem", name + ".pem", "intermediate.pem")

    def path(self, name):
        return os.path.join(self.folder, name)

    def _new_key(self, name):
        return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", self.path(name + ".key")]

    def _issue(self, name, issuer, extensions, subject, dates=None):
        self._openssl("req", "-new", *self._new_key(name), "-utf8", "-subj", subject,
                      "-out", self.path(name + ".csr"))
        validity = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "2"]
        self._openssl("ca", "-batch", "-notext", "-utf8", "-config", self.path("ca.cnf"),
                      "-cert", self.path(issuer + ".pem"), "-keyfile", self.path(issuer + ".key"),
                      "-extensions", extensions, *validity,
                      "-in", self.path(name + ".csr"), "-out", self.path(name + ".pem"))

    def _concatenate(self, target, *parts):
        with open(self.path(target), "w") as out:
            for part in parts:
                with open(self.path(part)) as source:
                    out.write(source.read())

    @staticmethod
    def _openssl(*args):
        result = subprocess.run(["openssl", *args], capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise RuntimeError(f"openssl {args[0]} failed: {result.stderr}")
