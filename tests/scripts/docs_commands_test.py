#!/usr/bin/env python3
"""The commands that README.md and docs/*.md show are ones that exist:

    docs_commands_test.py --source-dir DIR --wxhost PATH

- every `make TARGET` is a target of the Makefile;
- every command of wxhost in a page's code (`wxhost`, `build/release/wxhost`, `wxhost.exe`,
  `wxhost check URL ...`) names options that the help of that command lists in this build; the
  Windows-only service commands, which this build does not offer, are left out;
- the local check is shown as the tests run it: with --any-port, against 127.0.0.1:8888.

A page that shows a command that does not exist, or an option renamed since, fails here.
"""

import argparse
import pathlib
import re
import subprocess
import sys

# A wxhost invocation inside a line of a page: the program, then its words up to the end of the
# command (a quote, a closing parenthesis or backtick, a pipe, a comment).
INVOCATION = re.compile(r"(?:^|[\s`\"'(&])(?:build/release/|\\)?wxhost(?:\.exe)?\"?((?:\s+[^\s`\"')|#]+)*)")
MAKE = re.compile(r"(?:^|[;&]\s*)make\s+([a-z][\w-]*)")
COMMANDS = ("check", "sign", "service install", "service uninstall", "service stop", "service prepare", "service run")


def code(text):
    """The code of a page, line by line: (line number, text) of its code blocks' lines and of its
    inline code spans."""
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            inside = not inside
            continue
        if inside:
            yield number, line.strip()
        else:
            for span in re.findall(r"`([^`]+)`", line):
                yield number, span.strip()


def pages(source_dir):
    return [source_dir / "README.md", *sorted((source_dir / "docs").glob("*.md"))]


def make_targets(source_dir):
    text = (source_dir / "Makefile").read_text(encoding="utf-8")
    return set(re.findall(r"^([a-z][\w-]*):", text, re.MULTILINE))


def help_options(wxhost, words):
    result = subprocess.run([wxhost, *words, "--help"], capture_output=True, timeout=30)
    if result.returncode != 0:
        return None
    return set(re.findall(r"(?<![\w-])(--[a-z][\w-]*)", result.stdout.decode()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source-dir", type=pathlib.Path, required=True)
    parser.add_argument("--wxhost", required=True)
    args = parser.parse_args()

    targets = make_targets(args.source_dir)
    server_options = help_options(args.wxhost, [])
    options = {command: help_options(args.wxhost, command.split()) for command in COMMANDS}
    faults = []
    local_checks = 0
    for page in pages(args.source_dir):
        name = page.relative_to(args.source_dir)
        for number, line in code(page.read_text(encoding="utf-8")):
            where = f"{name}:{number}"
            for target in MAKE.findall(line):
                if target not in targets:
                    faults.append(f"{where}: make {target} is no target of the Makefile")
            for match in INVOCATION.finditer(line):
                words = match.group(1).split()
                command = next((c for c in COMMANDS if words[:len(c.split())] == c.split()), None)
                offered = options[command] if command else server_options
                if offered is None:  # a command this system does not offer (the services)
                    continue
                for word in words:
                    option = word.split("=", 1)[0]
                    if re.fullmatch(r"--[a-z][\w-]*", option) and option not in offered:
                        faults.append(f"{where}: wxhost {command or ''} has no option {option}")
                if command == "check" and "http://127.0.0.1:8888/wxapi.php" in words:
                    local_checks += 1
                    if "--any-port" not in words:
                        faults.append(f"{where}: the local check needs --any-port, as the tests run it")
    if local_checks == 0:
        faults.append("no page shows the local check of http://127.0.0.1:8888/wxapi.php")
    for fault in faults:
        print("FAIL", fault)
    print(f"docs_commands: {len(faults)} faults in {len(pages(args.source_dir))} pages")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
