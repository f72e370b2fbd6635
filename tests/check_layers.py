#!/usr/bin/env python3
"""The core's layers point one way: io <- read <- write <- profiles <- check <-
the commands (picture_to_array, cli/, window/). Fails, naming the file and the
include, when a file includes one from a higher layer, or when two files
include each other.

    check_layers.py SOURCE_DIR
"""
import os
import re
import sys

LAYERS = {"io": 0, "read": 1, "write": 2, "profiles": 3, "check": 4}
COMMANDS = 5  # convert/picture_to_array, cli/, window/

root = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    parts = path.split("/")
    if parts[0] == "convert" and len(parts) > 2 and parts[1] in LAYERS:
        return LAYERS[parts[1]]
    return COMMANDS


def resolve(including, name):
    """The tracked file an include names: beside the includer, or from convert/."""
    for base in (os.path.dirname(including), "convert", "cli", "window"):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


files = []
for folder in ("convert", "cli", "window"):
    for directory, _, names in os.walk(os.path.join(root, folder)):
        files += [os.path.relpath(os.path.join(directory, n), root) for n in names if n.endswith((".h", ".cpp"))]

edges = {}
problems = []
for path in sorted(files):
    with open(os.path.join(root, path), encoding="utf-8") as source:
        text = source.read()
    for name in include.findall(text):
        target = resolve(path, name)
        if target is None:
            continue
        edges.setdefault(path, set()).add(target)
        if layer_of(target) > layer_of(path):
            problems.append(f"{path} includes {name}, a higher layer")

for path, targets in edges.items():
    for target in targets:
        if path < target and path in edges.get(target, ()):
            problems.append(f"{path} and {target} include each other")

for line in problems:
    print(line)
print(f"{len(files)} files, {sum(len(t) for t in edges.values())} includes, {len(problems)} problems")
sys.exit(1 if problems else 0)
