#!/usr/bin/env python3
"""Each library includes only itself and the libraries it builds on; one folder is one library.

    layer_direction_test.py --source-dir DIR --layer NAME:FOLDER:LINKS ... [--doc FILE] [--plant]

The build passes every library as it defines it: its name, its folder (relative to the source
folder) and the libraries it links directly. A file belongs to the library whose folder holds it,
the innermost one where folders nest (os/posix/ is os's). Every quoted include in a library's
folder that names a file of the source tree must name a file of the same library or of one it
links, directly or through others; the links must not form a cycle.

    --program FOLDER:LAYERS  (e.g. host:wxpacket,wxlog)

A program apart from the module, such as wxhost, may include its own files and the files of the
named libraries only: every quoted include in FOLDER must name a file in FOLDER or a file of one of
those libraries. Its own libraries, in folders inside FOLDER, keep to their direction among
themselves as the module's do.

    --doc FILE

The table of libraries in FILE (the rows whose first cell is a library's name in backticks) must
list exactly the build's libraries, each with its folder and the libraries it builds on, so that
the document cannot drift from the build. So must its picture (the first code block after the
heading "## The picture", where a folder is a word ending in "/" and what stands in parentheses
is inside the folder before it): every library's folder in it once, and every library drawn on a
line above each library it builds on.

    --plant

Instead of reading the includes, plants in each library's folder an include of a file of a library
that it does not build on, and in each program's folder one of a library it may not use, and fails
unless the check finds every one: proof that no folder escapes the check.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
CODE_SUFFIXES = {".h", ".cpp"}
Path = pathlib.PurePosixPath


def parse_layers(arguments):
    layers = {}
    for argument in arguments:
        name, folder, links = argument.split(":")
        layers[name] = (Path(folder), [link for link in links.split(",") if link])
    return layers


def reachable(layers):
    """For each library, the libraries below it; exits when the links form a cycle."""
    below = {}

    def visit(name, path):
        if name in path:
            sys.exit("layer_direction: the links form a cycle: " + " -> ".join(path + [name]))
        if name not in below:
            found = set()
            for link in layers[name][1]:
                found |= {link} | visit(link, path + [name])
            below[name] = found
        return below[name]

    for name in layers:
        visit(name, [])
    return below


def owner(layers, f):
    """The library whose folder holds f, the innermost one; None outside every library."""
    best = None
    for name, (folder, _) in layers.items():
        if folder == f.parent or folder in f.parents:
            if best is None or len(folder.parts) > len(layers[best][0].parts):
                best = name
    return best


def code_files(source_dir, folder):
    return sorted(
        Path(p.relative_to(source_dir).as_posix())
        for p in (source_dir / folder).rglob("*")
        if p.suffix in CODE_SUFFIXES
    )


class Check:
    def __init__(self, layers, programs):
        self.layers = layers
        self.below = reachable(layers)
        self.programs = programs
        self.crossings = 0

    def fault(self, f, included):
        """Why f may not include `included` (a file of the source tree), or None."""
        for folder, allowed in self.programs.items():
            if (folder == f.parent or folder in f.parents) and not (
                    folder == included.parent or folder in included.parents):
                target = owner(self.layers, included)
                self.crossings += 1
                if target in allowed:
                    break
                return (f"{folder} includes {included}, of "
                        + (f"library {target}" if target else "no library")
                        + ", but may use only " + ", ".join(sorted(allowed)))
        layer = owner(self.layers, f)
        target = owner(self.layers, included)
        if layer is None or target == layer:
            return None
        self.crossings += 1
        if target is not None and target in self.below[layer]:
            return None
        return (f"library {layer} includes {included}, of "
                + (f"library {target}, which it does not build on" if target else "no library"))


def documented_layers(doc):
    """The rows of the document's table: name -> (folder, links)."""
    rows = {}
    for line in doc.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not re.fullmatch(r"`[\w]+`", cells[0]):
            continue
        folder = re.match(r"`([\w/]+?)/?`", cells[1])
        rows[cells[0].strip("`")] = (
            Path(folder.group(1)) if folder else None,
            sorted(re.findall(r"`([\w]+)`", cells[-1])),
        )
    return rows


def doc_faults(layers, doc):
    rows = documented_layers(doc)
    faults = []
    for name in sorted(set(layers) | set(rows)):
        if name not in rows:
            faults.append(f"{doc.name}: library {name} is not in the table")
        elif name not in layers:
            faults.append(f"{doc.name}: the table lists {name}, which the build does not define")
        else:
            folder, links = layers[name]
            if rows[name][0] != folder:
                faults.append(f"{doc.name}: {name} is in {folder}/, the table says {rows[name][0]}")
            if rows[name][1] != sorted(links):
                faults.append(f"{doc.name}: {name} builds on {', '.join(sorted(links)) or 'nothing'}, "
                              f"the table says {', '.join(rows[name][1]) or 'nothing'}")
    return faults


def picture_rows(doc):
    """The folders the document's picture draws: folder -> the numbers of the lines it is on."""
    lines = doc.read_text(encoding="utf-8").splitlines()
    try:
        start = lines.index("## The picture")
    except ValueError:
        return None
    fences = [i for i in range(start, len(lines)) if lines[i].startswith("```")]
    if len(fences) < 2:
        return None
    rows = {}
    for number in range(fences[0] + 1, fences[1]):
        drawn = re.sub(r"\([^)]*\)", "", lines[number])
        for folder in re.findall(r"(?<![\w/.])((?:\w+/)+)(?=\s|$)", drawn):
            rows.setdefault(Path(folder.rstrip("/")), []).append(number)
    return rows


def picture_faults(layers, doc):
    rows = picture_rows(doc)
    if rows is None:
        return [f"{doc.name}: no picture (a code block after \"## The picture\")"]
    faults = []
    for name, (folder, links) in sorted(layers.items()):
        if len(rows.get(folder, [])) != 1:
            faults.append(f"{doc.name}: the picture draws {folder}/ {len(rows.get(folder, []))} times, "
                          "not once")
            continue
        for link in links:
            below = rows.get(layers[link][0], [])
            if len(below) == 1 and below[0] <= rows[folder][0]:
                faults.append(f"{doc.name}: the picture draws {folder}/ on a line not above "
                              f"{layers[link][0]}/, which it builds on")
    known = {folder for folder, _ in layers.values()}
    for folder in sorted(set(rows) - known):
        faults.append(f"{doc.name}: the picture draws {folder}/, the folder of no library")
    return faults


def plant(check, source_dir):
    """Plants a forbidden include in each folder; returns the folders where it went unseen."""
    unseen = []
    files_of = {name: code_files(source_dir, folder) for name, (folder, _) in check.layers.items()}
    files_of = {name: [f for f in files if owner(check.layers, f) == name] for name, files in files_of.items()}
    for name, (folder, _) in check.layers.items():
        others = [other for other in check.layers if other != name and other not in check.below[name]
                  and files_of[other]]
        if not files_of[name] or not others:
            continue
        if check.fault(files_of[name][0], files_of[others[0]][0]) is None:
            unseen.append(str(folder))
    for folder, allowed in check.programs.items():
        forbidden = [other for other in check.layers if other not in allowed and files_of[other]
                     and folder not in check.layers[other][0].parents]
        files = code_files(source_dir, folder)
        if files and forbidden and check.fault(files[0], files_of[forbidden[0]][0]) is None:
            unseen.append(str(folder))
    return unseen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--layer", action="append", required=True)
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--doc", type=pathlib.Path)
    parser.add_argument("--plant", action="store_true")
    args = parser.parse_args()

    layers = parse_layers(args.layer)
    programs = {}
    for program in args.program:
        folder, allowed = program.split(":")
        programs[Path(folder)] = {name for name in allowed.split(",") if name}
    check = Check(layers, programs)

    if args.plant:
        unseen = plant(check, args.source_dir)
        for folder in unseen:
            print(f"{folder}: an include against the direction goes unseen")
        if unseen:
            sys.exit(f"layer_direction: {len(unseen)} folder(s) escape the check")
        print(f"layer_direction: a planted include is found in each of "
              f"{len(layers) + len(programs)} folders")
        return

    faults = doc_faults(layers, args.doc) + picture_faults(layers, args.doc) if args.doc else []
    folders = [folder for folder, _ in layers.values()] + list(programs)
    for folder in folders:
        files = code_files(args.source_dir, folder)
        if not files:
            sys.exit(f"layer_direction: no code in {folder}: the check sees nothing there")
        for f in files:
            text = (args.source_dir / f).read_text(encoding="utf-8")
            for match in INCLUDE.finditer(text):
                included = Path(match.group(1))
                if not (args.source_dir / included).is_file():
                    continue
                why = check.fault(f, included)
                if why:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{f}:{line}: {why}")

    for fault in sorted(set(faults)):
        print(fault)
    if check.crossings == 0:
        sys.exit("layer_direction: no include between libraries was found: the check sees nothing")
    if faults:
        sys.exit(f"layer_direction: {len(set(faults))} fault(s) against the direction of the libraries")
    print(f"layer_direction: {check.crossings} includes between libraries, all in the direction of "
          "the libraries")


if __name__ == "__main__":
    main()
