#!/usr/bin/env python3
"""Reads the spectral library and the wide CSV that `litvis export --format
sli,wide-csv` writes with tools of their own: Spectral Python's ENVI reader
and Python's csv module, and holds their values against the entries' JSON.
Usage: check_library_files.py LITVIS

Run with the python3 that python3-spectral installs into; exits 77
(skipped) when Spectral Python is missing."""

import csv
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tool_skip import skip_without_tool  # noqa: E402

try:
    import numpy as np
    import spectral.io.envi as envi
except ImportError as missing:
    skip_without_tool(f"python3-spectral: {missing}")

litvis = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def export(out, *args):
    run = subprocess.run([litvis, "export", *args, "--out", out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"export failed ({run.returncode}): {run.stderr}")


def entries_of(out):
    """The entries' JSON documents, in file order."""
    names = sorted(n for n in os.listdir(out) if n.endswith(".json"))
    docs = []
    for name in names:
        with open(os.path.join(out, name), encoding="utf-8") as f:
            docs.append((name[:-len(".json")], json.load(f)))
    return docs


def check_library(out, docs):
    lib = envi.open(os.path.join(out, "spectra.hdr"), os.path.join(out, "spectra.sli"))
    spectra = np.asarray(lib.spectra, dtype=np.float32)
    check(lib.names == [d["records"]["sample_id"] for _, d in docs],
          f"spectra names {lib.names}")
    check(lib.bands.band_unit == "Micrometers", f"band unit {lib.bands.band_unit}")
    grid = np.asarray(lib.bands.centers, dtype=np.float32)
    union = sorted({np.float32(w) for _, d in docs
                    for w in d["spectrum"]["points"]["wavelength_um"]})
    check(list(grid) == union, "the grid is not the union of the entries' wavelengths")
    check(spectra.shape == (len(docs), len(grid)), f"shape {spectra.shape}")
    for e, (stem, doc) in enumerate(docs):
        points = doc["spectrum"]["points"]
        w = np.asarray(points["wavelength_um"], dtype=np.float32)
        r = np.asarray(points["reflectance_percent"], dtype=np.float32)
        row = spectra[e]
        # At its own wavelengths an entry has exactly its own values (the
        # first point where a wavelength repeats).
        seen = set()
        for wj, rj in zip(w, r):
            if wj in seen:
                continue
            seen.add(wj)
            i = int(np.searchsorted(grid, wj))
            check(grid[i] == wj and row[i] == rj,
                  f"{stem}: at {wj} the library has {row[i]}, the entry {rj}")
        # Elsewhere on the line between its neighbours, none outside its range.
        order = np.argsort(w, kind="stable")
        ws, rs = w[order].astype(np.float64), r[order].astype(np.float64)
        for i, g in enumerate(grid):
            if g < ws[0] or g > ws[-1]:
                check(math.isnan(row[i]), f"{stem}: a value {row[i]} at {g}, outside its range")
            elif g not in seen:
                expected = np.interp(float(g), ws, rs)
                check(abs(row[i] - expected) <= 1e-4 * max(1.0, abs(expected)),
                      f"{stem}: at {g} {row[i]}, the line between its points gives {expected}")
    return grid, spectra


def check_wide_csv(out, docs, grid, spectra):
    with open(os.path.join(out, "spectra-wide.csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    check(rows[0] == ["wavelength_um"] + [stem for stem, _ in docs], f"header {rows[0]}")
    check(len(rows) - 1 == len(grid), f"{len(rows) - 1} rows for {len(grid)} wavelengths")
    for i, row in enumerate(rows[1:]):
        check(np.float32(row[0]) == grid[i], f"row {i + 1}: wavelength {row[0]}")
        for e, cell in enumerate(row[1:]):
            value = spectra[e][i]
            if cell == "":
                check(math.isnan(value), f"row {i + 1}: empty where the library has {value}")
            else:
                check(np.float32(cell) == value,
                      f"row {i + 1}, {docs[e][0]}: {cell} where the library has {value}")


with tempfile.TemporaryDirectory() as out:
    # Beckman and ASD entries of the bundled disks: two wavelength tables.
    export(out, "--entry", "1-3", "--entry", "22", "--format", "json,sli,wide-csv")
    docs = entries_of(out)
    tables = {d["spectrum"]["wavelength_file"] for _, d in docs}
    check(len(tables) > 1, f"the entries share one wavelength table {tables}")
    grid, spectra = check_library(out, docs)
    check_wide_csv(out, docs, grid, spectra)

if failures:
    print("\n".join(failures[:20]))
    sys.exit(1)
print("ok")
