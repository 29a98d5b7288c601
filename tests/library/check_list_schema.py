#!/usr/bin/env python3
"""Lists the bundled disks and the given libraries as JSON, whole and with a
search, and validates what litvis prints against docs/list.schema.json with
python3-jsonschema.
Usage: check_list_schema.py LITVIS SCHEMA LIBRARY...

Exits 77 (skipped) when the jsonschema module is missing."""

import json
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is missing: the list JSON is not validated")
    sys.exit(77)

litvis, schema_path, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []
listed = 0
library_fields = 0
for source in [[]] + [["--library", library] for library in libraries]:
    for find in [[], ["--find", "kaol"]]:
        run = subprocess.run([litvis, "list", "--format", "json"] + source + find,
                             capture_output=True, text=True)
        name = " ".join(source + find) or "the bundled disks"
        if run.returncode not in (0, 1) or not run.stdout:
            failures.append(f"{name}: list failed ({run.returncode}): {run.stderr}")
            continue
        doc = json.loads(run.stdout)
        for error in validator.iter_errors(doc):
            failures.append(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        listed += len(doc)
        library_fields += sum(1 for entry in doc if "reference" in entry)
        last = doc

# The schema is strict: a key it does not name is an error.
if listed:
    last[0]["sample ID"] = "x"
    if validator.is_valid(last):
        failures.append("the schema accepts a key it does not name")
if libraries and not library_fields:
    failures.append("no entry of a library was listed")

for failure in failures[:20]:
    print(failure)
print(f"{listed} entries validated, {len(failures)} failures")
sys.exit(1 if failures or not listed else 0)
