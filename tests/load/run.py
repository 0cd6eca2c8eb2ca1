#!/usr/bin/env python3
"""Load and fault tests of wxhost on loopback, each printing its figures.

    run.py --build-dir build/release [--short] [--sanitized] [TEST ...]

Tests: keepalive_load, session_flood, held_sessions, session_quota, slow_clients, broken_clients,
module_failures, held_bodies, slow_file_readers, endless_requests, one_address (default: all, in
this order).
--short runs the version for continuous integration: fewer requests and a shorter header
deadline. Needs wxhost and wxmodule.so in the build folder, and the stand-in module
tests/host/fakemodule.so for module_failures.
"""

import argparse
import importlib
import os
import sys
import time
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from loadsupport import TestFailure, check, raise_descriptor_limit  # noqa: E402

TESTS = ["keepalive_load", "session_flood", "held_sessions", "session_quota", "slow_clients", "broken_clients",
         "module_failures", "held_bodies", "slow_file_readers", "endless_requests", "one_address"]


class Settings:
    def __init__(self, build_dir, short, sanitized):
        self.wxhost = os.path.join(build_dir, "wxhost")
        self.module = os.path.join(build_dir, "wxmodule.so")
        self.fake_module = os.path.join(build_dir, "tests", "host", "fakemodule.so")
        self.short = short
        self.sanitized = sanitized

    def pick(self, full, short):
        return short if self.short else full

    def check_memory(self, condition, message):
        """A bound on resident memory; a sanitized build holds freed memory back on purpose, so
        there its figures are only reported."""
        if not self.sanitized:
            check(condition, message)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--sanitized", action="store_true",
                        help="the build uses a sanitizer: memory figures are reported, not judged")
    parser.add_argument("tests", nargs="*", choices=TESTS + [[]], default=[])
    options = parser.parse_args()
    settings = Settings(options.build_dir, options.short, options.sanitized)
    for path in (settings.wxhost, settings.module):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the release first")
    raise_descriptor_limit(12_000)

    passed = failed = 0
    started = time.monotonic()
    version = "short" if options.short else "full"
    for name in options.tests or TESTS:
        print(f"== {name} ({version})", flush=True)
        test_started = time.monotonic()

        def report(line):
            print("   " + line, flush=True)

        try:
            importlib.import_module(name).run(settings, report)
        except TestFailure as failure:
            failed += 1
            print(f"FAIL {name}: {failure}", flush=True)
        except Exception:  # a fault of the test itself counts as a failure too
            failed += 1
            print(f"FAIL {name}:\n{traceback.format_exc()}", flush=True)
        else:
            passed += 1
            print(f"ok   {name} ({time.monotonic() - test_started:.1f} s)", flush=True)
    print(f"load tests took {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
