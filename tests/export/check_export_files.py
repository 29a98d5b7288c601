#!/usr/bin/env python3
"""Reads what `litvis export` writes with standard tools: CSV with the csv
module, JSON with the json module, SVG with xml.etree, PDF text with
pdftotext. Usage: check_export_files.py LITVIS FIXTURE_DISK csv|svg|pdf

Exits 77 (skipped) when pdftotext is missing for the pdf check."""

import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tool_skip import skip_without_tool  # noqa: E402

litvis, disk, what = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def export(out, formats):
    run = subprocess.run([litvis, "export", "--drive", disk, "--entry", "1-3",
                          "--format", formats, "--out", out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"export failed ({run.returncode}): {run.stderr}")


def entry_json(out, stem):
    with open(os.path.join(out, stem + ".json"), encoding="utf-8") as f:
        return json.load(f)


def table_rows(doc):
    """The graph table's cells for the first 20 bands, as the screen
    prints them."""
    rows = []
    for band in doc["bands"][:20]:
        rows.append((str(band["rank"]), f'{band["wavelength_um"]:.3f}',
                     f'{band["depth_percent"]:.1f}'))
    return rows


def check_csv(out):
    export(out, "csv,json")
    for stem in ("001-KAO-01", "002-GYP-02", "003-FLAT-03"):
        doc = entry_json(out, stem)
        with open(os.path.join(out, stem + ".spectrum.csv"), newline="",
                  encoding="utf-8") as f:
            rows = list(csv.reader(f, strict=True))
        check(rows[0] == ["point", "wavelength_um", "reflectance_percent",
                          "hull_percent", "continuum_removed_percent"],
              f"{stem}: spectrum header {rows[0]}")
        points = doc["spectrum"]["points"]
        check(len(rows) - 1 == len(points["wavelength_um"]),
              f"{stem}: {len(rows) - 1} spectrum rows")
        for i, row in enumerate(rows[1:]):
            check(int(row[0]) == i + 1, f"{stem}: point {row[0]} at row {i + 1}")
            for column, key in ((1, "wavelength_um"), (2, "reflectance_percent"),
                                (3, "hull_percent"), (4, "continuum_removed_percent")):
                check(float(row[column]) == points[key][i],
                      f"{stem}: row {i + 1} {key} {row[column]} != {points[key][i]}")
        with open(os.path.join(out, stem + ".bands.csv"), newline="",
                  encoding="utf-8") as f:
            bands = list(csv.DictReader(f, strict=True))
        check([b["rank"] for b in bands] == [str(k + 1) for k in range(len(bands))],
              f"{stem}: ranks out of order")
        check(len(bands) == len(doc["bands"]), f"{stem}: {len(bands)} band rows")
        for b, j in zip(bands, doc["bands"]):
            check(int(b["point"]) == j["point"]
                  and float(b["wavelength_um"]) == j["wavelength_um"]
                  and float(b["depth_percent"]) == j["depth_percent"],
                  f"{stem}: band {b['rank']} differs from the JSON")
            for key in ("width_at_half_depth_um", "asymmetry", "refined_centre_um"):
                check(key in b, f"{stem}: no column {key}")

    # The catalogue table: the disk maker's columns, one row per detected
    # mineral, spectrum.file naming the exported spectrum.
    help_text = subprocess.run([litvis, "make-disk", "--help"], capture_output=True,
                               text=True).stdout
    listed = help_text.split("Control-file columns, in record order:")[1].split("\n\n")[0].split()
    with open(os.path.join(out, "catalog.csv"), newline="", encoding="utf-8") as f:
        catalog = list(csv.reader(f, strict=True))
    check(catalog[0] == listed + ["spectrum.file", "spectrum.label", "spectrum.comment"],
          f"catalog header {catalog[0]}")
    column = {name: i for i, name in enumerate(catalog[0])}
    check([r[column["sample_id"]] for r in catalog[1:]]
          == ["KAO-01", "KAO-01", "GYP-02", "FLAT-03"], "catalog rows")
    check([r[column["detected_minerals"]] for r in catalog[1:3]] == ["Kaolinite", "Quartz"],
          "detected minerals of the first entry")
    # The chemical values stand between the chemical group's text fields
    # and the mineral group's.
    chemical_values = range(column["chemical_parameter"] + 1, column["mineral_sample_id"])
    for r in catalog[1:]:
        check(os.path.exists(os.path.join(out, r[column["spectrum.file"]])),
              f"spectrum.file {r[column['spectrum.file']]} missing")
        for i in chemical_values:
            check("e" not in r[i].lower(), f"exponent in {catalog[0][i]}: {r[i]}")


def figure_strings(doc):
    records = doc["records"]
    strings = [f'Sample no. : {records["sample_id"]}',
               f'Measurement no. : {records["lab_measurement_id"]}',
               f'Comment : {doc["spectrum"]["comment"]}',
               f'Sample name : {records["sample_name"]}']
    if doc["bands"]:
        strings += ["Absorption", "no.", "wvl.", "abs."]
    for row in table_rows(doc):
        strings += list(row)
    return strings


def check_svg(out):
    export(out, "json,svg")
    for stem in ("001-KAO-01", "002-GYP-02", "003-FLAT-03"):
        doc = entry_json(out, stem)
        root = ET.parse(os.path.join(out, stem + ".svg")).getroot()
        check(root.tag == "{http://www.w3.org/2000/svg}svg", f"{stem}: root {root.tag}")
        width, height = root.get("viewBox").split()[2:]
        check(abs(float(width) / float(height) - 297 / 210) < 0.01, f"{stem}: not A4's aspect")
        texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
        for s in figure_strings(doc):
            check(s in texts, f"{stem}: no text element {s!r}")


def check_pdf(out):
    if shutil.which("pdftotext") is None:
        skip_without_tool("pdftotext (poppler-utils) is missing: PDF text not checked")
    export(out, "json,pdf")
    for stem in ("001-KAO-01", "002-GYP-02"):
        doc = entry_json(out, stem)
        text = subprocess.run(["pdftotext", "-layout", os.path.join(out, stem + ".pdf"), "-"],
                              capture_output=True, text=True, check=True).stdout
        words = set(text.split())
        for s in figure_strings(doc):
            check(all(w in words for w in s.split()), f"{stem}: PDF text lacks {s!r}")
        info = subprocess.run(["pdfinfo", os.path.join(out, stem + ".pdf")],
                              capture_output=True, text=True).stdout
        check("842 x 595" in info, f"{stem}: not A4 landscape: {info}")


with tempfile.TemporaryDirectory() as out:
    {"csv": check_csv, "svg": check_svg, "pdf": check_pdf}[what](out)

for failure in failures[:20]:
    print("FAIL:", failure)
print(f"{what}: {'ok' if not failures else str(len(failures)) + ' failures'}")
sys.exit(1 if failures else 0)
