#!/usr/bin/env python3
"""Whether the objects of each folder of src/ link against nothing their
rule forbids: the includes can hold while a declaration in one folder is
defined in another, and only the linker shows it.

Usage: check_layer_links.py NM OBJECTS RULE...

NM is the nm to use; OBJECTS the program's objects, separated by ';' as
CMake lists them. Each RULE is FOLDER=A,B (FOLDER links against itself and
A and B only; FOLDER= for itself alone) or FOLDER!=A,B (never against A or
B); a folder is one directly under src/, so host/disks counts as host.
Symbols no object defines (the C++ run-time, the C library) are the
system's, and data generated at build time (the bundled font, the server's
pages) belongs to the folder that declares it: both are always allowed.
Exit 0 when every rule holds, 1 naming each symbol that breaks one and
where it is defined, 77 when nm reads no symbols at all.
"""
import re
import subprocess
import sys

GENERATED = "(generated)"


def folder_of(path):
    match = re.search(r"/src/([^/]+)/", path)
    return match.group(1) if match else GENERATED


def symbols(nm, path):
    out = subprocess.run([nm, "-P", path], capture_output=True, text=True, check=True).stdout
    defined, needed = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            needed.add(name)
        elif kind.isupper() or kind in "uvw":
            defined.add(name)
    return defined, needed


def parse_rule(text):
    match = re.fullmatch(r"([\w-]+)(!?=)([\w,-]*)", text)
    if not match:
        raise SystemExit("check_layer_links: a rule is FOLDER=A,B or FOLDER!=A,B, not %r" % text)
    listed = {name for name in match.group(3).split(",") if name}
    return match.group(1), match.group(2) == "=", listed


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    nm = argv[1]
    objects = [path for path in argv[2].split(";") if path]
    rules = [parse_rule(text) for text in argv[3:]]
    defined_in = {}
    needs = {}
    read = 0
    for path in objects:
        defined, needed = symbols(nm, path)
        read += len(defined) + len(needed)
        for name in defined:
            defined_in.setdefault(name, set()).add(folder_of(path))
        needs.setdefault(folder_of(path), set()).update(needed)
    if read == 0:
        print("nm found no symbols in the objects; nothing to check")
        return 77
    broken = []
    for folder, only, listed in rules:
        if folder not in needs:
            raise SystemExit("check_layer_links: no object of src/%s" % folder)
        for name in sorted(needs[folder]):
            where = defined_in.get(name)
            if not where or folder in where or GENERATED in where:
                continue
            if not (where & listed if only else where - listed):
                broken.append((folder, name, sorted(where)))
        others = ", ".join(sorted(listed))
        if only:
            rule = "itself and " + others if others else "nothing outside itself"
        else:
            rule = "nothing of " + others
        if not any(b[0] == folder for b in broken):
            print("src/%s links against %s" % (folder, rule))
    if not broken:
        return 0
    shown = subprocess.run(["c++filt"], input="\n".join(b[1] for b in broken),
                           capture_output=True, text=True).stdout.splitlines()
    if len(shown) != len(broken):
        shown = [b[1] for b in broken]
    for (folder, _, where), name in zip(broken, shown):
        print("src/%s needs %s, defined in src/%s" % (folder, name, ", src/".join(where)))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
