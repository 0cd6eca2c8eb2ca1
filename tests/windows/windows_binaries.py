#!/usr/bin/env python3
"""Checks the Windows binaries of the cross build from the build machine, with mingw's objdump.

    windows_binaries.py --objdump PATH --module wxmodule.dll --program wxhost.exe [--program ...]

The module exports exactly IWAppInit, IWHttpExecute, Ping, WXSignVerification and WXTokenFault, and
the module and the programs import only DLLs that every Windows has: the compiler's run-time
libraries are linked in, so nothing has to be shipped beside them.
"""

import argparse
import re
import subprocess
import sys
import unittest

OBJDUMP = None
MODULE = None
PROGRAMS = []

ENTRY_POINTS = {"IWAppInit", "IWHttpExecute", "Ping", "WXSignVerification", "WXTokenFault"}
# DLLs of Windows itself that the binaries may use; compared without regard to case.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "bcrypt.dll", "ws2_32.dll", "mswsock.dll",
               "advapi32.dll", "shell32.dll", "user32.dll", "ntdll.dll", "winhttp.dll",
               "crypt32.dll"}


def private_headers(path):
    result = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, check=True)
    return result.stdout


def exported_names(headers):
    """The names of the export table ("[Ordinal/Name Pointer] Table" lists one per line)."""
    match = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\] \S+\n)*)", headers)
    if not match:
        return set()
    return set(re.findall(r"\[\s*\d+\] (\S+)", match.group(1)))


def imported_dlls(headers):
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}


class ModuleExports(unittest.TestCase):
    def test_exactly_the_three_entry_points(self):
        self.assertEqual(exported_names(private_headers(MODULE)), ENTRY_POINTS)

    def test_a_program_exports_nothing(self):
        for program in PROGRAMS:
            with self.subTest(program):
                self.assertEqual(exported_names(private_headers(program)), set())


class Imports(unittest.TestCase):
    def test_only_system_dlls(self):
        for binary in [MODULE, *PROGRAMS]:
            with self.subTest(binary):
                dlls = imported_dlls(private_headers(binary))
                self.assertIn("kernel32.dll", dlls)  # the table was read at all
                self.assertEqual(dlls - SYSTEM_DLLS, set(), "DLLs that would have to be shipped")


def main():
    global OBJDUMP, MODULE, PROGRAMS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--program", action="append", default=[])
    options = parser.parse_args()
    OBJDUMP, MODULE, PROGRAMS = options.objdump, options.module, options.program
    suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
