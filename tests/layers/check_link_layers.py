#!/usr/bin/env python3
"""Which folders of src/ each folder's compiled code needs at link time.

An include shows a folder's dependencies only where a header is included;
a function declared in one folder and defined in another shows only to the
linker. This reads the objects' symbols with nm and checks rules of the
form FOLDER=ALLOWED,ALLOWED...: every symbol an object of FOLDER leaves
undefined that an object of another folder defines must be defined in
FOLDER itself or in an allowed one. Inline and template code (weak
symbols), which every object that uses it carries, is no dependency.

Usage: check_link_layers.py RULE... -- OBJECT... (objects may also come as
one argument of paths joined by ';', as CMake's $<TARGET_OBJECTS> gives
them)
Exit 0 when every rule holds, 1 naming each symbol that breaks one, 77
when nm is missing.
"""

import os
import shutil
import subprocess
import sys


def folder_of(path):
    """The folder under src/ of an object (the build mirrors the sources)."""
    parts = os.path.normpath(path).split(os.sep)
    if "src" not in parts:
        return None
    i = len(parts) - 1 - parts[::-1].index("src")
    return parts[i + 1] if i + 2 < len(parts) else None


def symbols(nm, paths):
    """{path: (strongly defined, undefined) symbol names}, from one nm run."""
    out = subprocess.run([nm, "-A", "-C", *paths], capture_output=True, text=True,
                         check=True).stdout
    table = {path: (set(), set()) for path in paths}
    for line in out.splitlines():
        # PATH:VALUE KIND NAME, or PATH:         U NAME
        path, _, rest = line.partition(":")
        if path not in table:
            continue
        defined, undefined = table[path]
        stripped = rest.lstrip()
        if stripped.startswith("U "):
            undefined.add(stripped[2:])
            continue
        fields = rest.split(" ", 2)
        if len(fields) == 3 and fields[1] in ("T", "D", "B", "R"):
            defined.add(fields[2])
    return table


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    rules = {}
    for rule in argv[:split]:
        folder, _, allowed = rule.partition("=")
        rules[folder] = {folder, *filter(None, allowed.split(","))}
    nm = shutil.which("nm")
    if nm is None:
        print("nm is not installed: the link layers are not checked", file=sys.stderr)
        return 77
    owners = {}
    checked = []
    paths = [p for arg in argv[split + 1:] for p in arg.split(";") if p and folder_of(p)]
    for path, (defined, undefined) in symbols(nm, paths).items():
        folder = folder_of(path)
        for name in defined:
            owners.setdefault(name, set()).add(folder)
        if folder in rules:
            checked.append((folder, path, undefined))
    unseen = sorted(set(rules) - {folder for folder, _, _ in checked})
    if unseen:
        print("no objects of " + ", ".join(unseen) + " were given", file=sys.stderr)
        return 1
    broken = 0
    for folder, path, undefined in checked:
        for name in sorted(undefined):
            found = owners.get(name, set())
            if found and not found & rules[folder]:
                print(f"{folder}/{os.path.basename(path)} needs {name} "
                      f"from {', '.join(sorted(found))}")
                broken += 1
    if broken:
        return 1
    for folder in sorted(rules):
        print(f"{folder}/ needs nothing outside {', '.join(sorted(rules[folder]))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
