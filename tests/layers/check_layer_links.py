#!/usr/bin/env python3
"""Whether the objects of one folder of src/ link against nothing the rule
for that folder forbids: the includes can hold while a declaration in one
folder is defined in another, and only the linker shows it.

Usage: check_layer_links.py NM FOLDER (--only A,B | --not A,B) OBJECT...

NM is the nm to use; FOLDER is a folder under src/ (host/disks counts as
host). With --only, every symbol FOLDER's objects need that some object
defines must be defined in FOLDER or in A, B; with --not, never in A or B.
Symbols no object defines (the C++ run-time, the C library) are the
system's and always allowed. Exit 0 when the rule holds, 1 with each
symbol and where it is defined when not, 77 when nm reads no symbols (an
LTO build keeps none in its objects).
"""
import re
import subprocess
import sys


def folder_of(path):
    match = re.search(r"/src/([^/]+)/", path)
    return match.group(1) if match else "(generated)"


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


def main(argv):
    if len(argv) < 5 or argv[3] not in ("--only", "--not"):
        print(__doc__, file=sys.stderr)
        return 2
    nm, folder, mode, listed = argv[1], argv[2], argv[3], argv[4]
    # CMake hands a target's objects over as one list separated by ';'.
    objects = [path for arg in argv[5:] for path in arg.split(";") if path]
    listed = {name for name in listed.split(",") if name}
    defined_in = {}
    needs = set()
    read = 0
    for path in objects:
        defined, needed = symbols(nm, path)
        read += len(defined) + len(needed)
        for name in defined:
            defined_in.setdefault(name, set()).add(folder_of(path))
        if folder_of(path) == folder:
            needs |= needed
    if read == 0:
        print("nm found no symbols in the objects (an LTO build?); nothing to check")
        return 77
    bad = []
    for name in sorted(needs):
        where = defined_in.get(name)
        if not where or folder in where:
            continue
        allowed = where & listed if mode == "--only" else where - listed
        if not allowed:
            bad.append((name, sorted(where)))
    if not bad:
        others = ", ".join(sorted(listed))
        if mode == "--only":
            rule = f"itself and {others}" if others else "nothing outside itself"
        else:
            rule = f"nothing of {others}"
        print(f"src/{folder} links against {rule}")
        return 0
    demangled = subprocess.run(["c++filt"], input="\n".join(n for n, _ in bad), capture_output=True,
                               text=True).stdout.splitlines()
    for (name, where), shown in zip(bad, demangled or [n for n, _ in bad]):
        print(f"src/{folder} needs {shown}, defined in src/{', src/'.join(where)}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
