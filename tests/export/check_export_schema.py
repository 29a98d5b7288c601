#!/usr/bin/env python3
"""Exports every entry of the given disks (and libraries) as JSON and
validates each file against docs/export-entry.schema.json with
python3-jsonschema.
Usage: check_export_schema.py LITVIS SCHEMA [--library PATH]... CONTROL_DISK DATA_DISK [...]

Exits 77 (skipped) when the jsonschema module is missing."""

import glob
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tool_skip import skip_without_tool  # noqa: E402

try:
    import jsonschema
except ImportError:
    skip_without_tool("python3-jsonschema is missing: the export JSON is not validated")

litvis, schema_path, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
libraries, disks = [], []
while rest:
    if rest[0] == "--library":
        libraries.append(rest[1])
        rest = rest[2:]
    else:
        disks.append(rest.pop(0))
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []
validated = 0
last = {}

sources = [(["--control-disk", control, "--data-disk", data], control)
           for control, data in zip(disks[0::2], disks[1::2])]
sources += [(["--library", library], library) for library in libraries]
# The first disks and the first library also at a sensor's bands (the JSON
# then holds the sensor's values).
firsts = ([sources[0]] if disks else []) + ([sources[len(disks) // 2]] if libraries else [])
sources += [(source + ["--sensor", "aster"], control + " --sensor aster") for source, control in firsts]
sensor_seen = False
for source, control in sources:
    with tempfile.TemporaryDirectory() as out:
        # Entries the machine cannot show (a missing spectrum) give status 1;
        # every file written is checked all the same.
        run = subprocess.run([litvis, "export"] + source + ["--format", "json", "--out", out],
                             capture_output=True, text=True)
        if run.returncode not in (0, 1):
            failures.append(f"{control}: export failed ({run.returncode}): {run.stderr}")
            continue
        files = sorted(glob.glob(os.path.join(out, "*.json")))
        if not files:
            failures.append(f"{control}: no JSON written: {run.stderr}")
        for path in files:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
            for error in validator.iter_errors(doc):
                failures.append(f"{control} {os.path.basename(path)}: "
                                f"{'/'.join(map(str, error.absolute_path))}: {error.message}")
            validated += 1
            sensor_seen = sensor_seen or "sensor" in doc
            last["library" if "reference" in doc else "disks"] = doc

# The schema is strict: a key it does not name is an error, for an entry of
# the disks and of a library alike.
for kind, doc in last.items():
    doc["records"]["sample ID"] = "x"
    if validator.is_valid(doc):
        failures.append(f"the schema accepts a record key it does not name (an entry of the {kind})")
if libraries and "library" not in last:
    failures.append("no library entry was validated")

if sources and not sensor_seen:
    failures.append("no export at a sensor's bands was validated")

for failure in failures[:20]:
    print(failure)
print(f"{validated} files validated, {len(failures)} failures")
sys.exit(1 if failures or not validated else 0)
