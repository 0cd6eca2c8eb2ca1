#!/usr/bin/env python3
"""Each layer of the module includes only itself and the layers it builds on.

    layer_direction_test.py --source-dir DIR --layer NAME:FILES:LINKS ...

The build passes every layer library as it defines it: its name, the files it lists (relative to
the source folder, comma-separated) and the layers it links directly. A file that no layer lists
belongs to the layer that lists the source file of the same name in its folder, else to the layer
that lists the most source files in its folder or the nearest folder above (so os/win32/ falls to
os when the build is for Linux). Every quoted include in a layer's folders that names a file of
the source tree must name a file of the same layer or of a layer it links, directly or through
others; the links must not form a cycle.
"""

import argparse
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
CODE_SUFFIXES = {".h", ".cpp"}


def parse_layers(arguments):
    layers = {}
    for argument in arguments:
        name, files, links = argument.split(":")
        layers[name] = (
            [pathlib.PurePosixPath(f) for f in files.split(",") if f],
            [link for link in links.split(",") if link],
        )
    return layers


def reachable(layers):
    """For each layer, the layers below it; exits when the links form a cycle."""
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


class Owners:
    """Which layer a file of the module belongs to."""

    def __init__(self, layers):
        self.listed = {}
        self.by_stem = {}
        sources_in = collections.defaultdict(collections.Counter)
        for name, (files, _) in layers.items():
            for f in files:
                self.listed[f] = name
                if f.suffix == ".cpp":
                    self.by_stem[f.with_suffix("")] = name
                    sources_in[f.parent][name] += 1
        self.folder_owner = {
            folder: counts.most_common(1)[0][0] for folder, counts in sources_in.items()
        }
        self.top_folders = {f.parts[0] for files, _ in layers.values() for f in files}

    def of(self, f):
        if f in self.listed:
            return self.listed[f]
        if f.with_suffix("") in self.by_stem:
            return self.by_stem[f.with_suffix("")]
        for folder in [f.parent, *f.parent.parents]:
            if folder in self.folder_owner:
                return self.folder_owner[folder]
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--layer", action="append", required=True)
    args = parser.parse_args()

    layers = parse_layers(args.layer)
    below = reachable(layers)
    owners = Owners(layers)

    faults = []
    crossings = 0
    for top in sorted(owners.top_folders):
        for path in sorted((args.source_dir / top).rglob("*")):
            if path.suffix not in CODE_SUFFIXES:
                continue
            f = pathlib.PurePosixPath(path.relative_to(args.source_dir).as_posix())
            layer = owners.of(f)
            text = path.read_text(encoding="utf-8")
            for match in INCLUDE.finditer(text):
                included = pathlib.PurePosixPath(match.group(1))
                if not (args.source_dir / included).is_file():
                    continue
                target = owners.of(included)
                if target == layer:
                    continue
                crossings += 1
                if target is None or target not in below[layer]:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(
                        f"{f}:{line}: layer {layer} includes {included}, of "
                        + (f"layer {target}, which it does not build on" if target else "no layer")
                    )

    for fault in faults:
        print(fault)
    if crossings == 0:
        sys.exit("layer_direction: no include between layers was found: the check sees nothing")
    if faults:
        sys.exit(f"layer_direction: {len(faults)} include(s) against the direction of the layers")
    print(f"layer_direction: {crossings} includes between layers, all in the direction of the layers")


if __name__ == "__main__":
    main()
