"""What one `wxhost check` printed, read back for the tests of Linux and of Windows alike: its exit
status, its lines as (verdict, check, reason) and its summary line. Its output must be fit for a
terminal (UTF-8 without anything a terminal would act on) and must not hold the token."""

import random
import re
import string
import unittest

LINE = re.compile(r"(ok  |FAIL|warn) ([^:]+): (.*)")
# What a terminal would act on, or that would reorder what it shows: C0 controls but the line
# break, DEL, C1 controls, the bidirectional controls, Unicode's line and paragraph separators.
TERMINAL_CONTROLS = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e"
                               "\u2066-\u2069\u2028\u2029]")


def random_token():
    return "Tk" + "".join(random.choice(string.ascii_letters + string.digits) for _ in range(14))


class CheckReport:
    """`stdout` and `stderr` as bytes; the Windows C library's CR LF line ends are read as LF."""

    def __init__(self, status, stdout, stderr, secrets=()):
        self.status = status
        try:
            text = stdout.decode("utf-8")
        except UnicodeDecodeError as error:
            raise AssertionError(f"check printed bytes that are not UTF-8 ({error}): {stdout!r}")
        control = TERMINAL_CONTROLS.search(text.replace("\r\n", "\n"))
        assert control is None, f"check printed {control.group()!r} as it is: {stdout!r}"
        self.stdout = text.replace("\r\n", "\n")
        self.stderr = stderr.decode("utf-8", "replace")
        self.lines = []
        self.summary = None
        for line in self.stdout.splitlines():
            match = LINE.fullmatch(line)
            if match:
                self.lines.append((match.group(1).strip(), match.group(2), match.group(3)))
            elif line.startswith("check "):
                self.summary = line
        for secret in secrets:
            assert secret not in self.stdout + self.stderr, "the token was printed"

    def describe(self):
        return f"exit {self.status}\n{self.stdout}{self.stderr}"

    def verdicts(self, verdict):
        return {check for v, check, _ in self.lines if v == verdict}


class CheckTestCase(unittest.TestCase):
    def assertCheck(self, run, status, expected, no_other_failures=True):
        """`expected`: (verdict, check, phrase) that must each be a line of the report; with
        `no_other_failures`, no other check may fail."""
        self.assertEqual(run.status, status, run.describe())
        self.assertIsNotNone(run.summary, run.describe())
        self.assertTrue(run.summary.startswith("check passed" if status == 0 else "check failed"),
                        run.describe())
        for verdict, check, phrase in expected:
            found = [reason for v, c, reason in run.lines if v == verdict and c == check]
            self.assertTrue(any(phrase in reason for reason in found),
                            f"no '{verdict} {check}: ...{phrase}...' line in:\n{run.describe()}")
        if no_other_failures:
            self.assertEqual(run.verdicts("FAIL"), {c for v, c, _ in expected if v == "FAIL"},
                             run.describe())
