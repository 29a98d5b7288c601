#!/usr/bin/python3
"""The field's usual identification beside litvis': Spectral Python's SAM,
on reflectance and on continuum-removed spectra, over the same unknowns of
a USGS splib07 minerals chapter with the same samples left out.

Every spectrum is convolved with BandResampler to the grid litvis compares
on (0.35 to 2.5 um, 5 nm); a pair is compared on the channels both cover.
Judged at the mineral level: is the unknown's own mineral the first (or
among the first three) minerals, each scored by its best reference?

Reported, as litvis_match_library_eval reports its own, over the unknowns
whose mineral the rest of the library still holds and over those whose
mineral keeps two or more other samples, and for half B of the split.

Usage: match_library_peer.py ASCIIdata_splib07a LIST.tsv
(LIST.tsv from litvis_match_library_eval --list: file, mineral, sample,
others, half.)
"""
import csv
import os
import sys
import time

import logging

import numpy as np
import spectral

logging.getLogger("spectral").setLevel(logging.WARNING)

GRID = np.round(np.arange(0.35, 2.5 + 1e-9, 0.005), 6)
TABLES = {"BECK": "Wavelengths_BECK", "ASD": "Wavelengths_ASD", "NIC4": "Wavelengths_NIC4",
          "AVIRIS": "Wavelengths_AVIRIS"}


def table_values(path):
    with open(path) as f:
        next(f)
        return np.array([float(line) for line in f if line.strip()])


def instrument(file):
    for token in reversed(file.split("_")):
        for key in TABLES:
            if token.startswith(key):
                return key
    return None


def main():
    root, listing = sys.argv[1], sys.argv[2]
    tables = {}
    for name in os.listdir(root):
        for key, prefix in TABLES.items():
            if name.startswith("splib07a_" + prefix):
                tables[key] = table_values(os.path.join(root, name))
    with open(listing) as f:
        rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    chapter = os.path.join(root, "ChapterM_Minerals")
    resamplers = {}
    spectra, kept = [], []
    for row in rows:
        key = instrument(row["file"])
        values = table_values(os.path.join(chapter, row["file"]))
        centres = tables[key]
        good = (values > -1e30) & (centres > 0)
        mask_key = (key, good.tobytes())
        if mask_key not in resamplers:
            resamplers[mask_key] = spectral.BandResampler(centres[good], GRID, None,
                                                          np.full(GRID.size, 0.005))
        s = resamplers[mask_key](values[good])
        low, high = centres[good].min(), centres[good].max()
        inside = (GRID >= low) & (GRID <= high)
        # Gaps within (deleted channels) bridged by a straight line, as
        # litvis does, so that every pair has a value on every channel.
        known = inside & np.isfinite(s)
        s = np.where(inside, np.interp(GRID, GRID[known], s[known]), np.nan)
        s[~inside] = np.nan
        spectra.append(s)
        kept.append(row)
    data = np.array(spectra)
    minerals = [r["mineral"] for r in kept]
    samples = [r["sample"] for r in kept]
    covered = np.isfinite(data)
    # The part each spectrum covers: its first and last channel.
    first = np.argmax(covered, axis=1)
    last = covered.shape[1] - np.argmax(covered[:, ::-1], axis=1)
    groups = {}
    for i, part in enumerate(zip(first, last)):
        groups.setdefault(part, []).append(i)

    def rank(i, angles):
        order = np.argsort(angles, kind="stable")
        seen, place = [], 0
        for j in order:
            if not np.isfinite(angles[j]):
                break
            if minerals[j] not in seen:
                seen.append(minerals[j])
        return seen.index(minerals[i]) + 1 if minerals[i] in seen else 0

    others = [int(r["others"]) for r in kept]
    halves = [r["half"] for r in kept]
    results = {"SAM": [], "SAM on continuum-removed": []}
    which = []  # (others, half) of each ranked unknown
    cr_cache = {}
    seconds = {"SAM": 0.0, "SAM on continuum-removed": 0.0}
    for i in range(len(kept)):
        left = np.array([samples[j] == samples[i] for j in range(len(kept))])
        holdable = any(minerals[j] == minerals[i] and not left[j] for j in range(len(kept)))
        for method in results:
            t0 = time.perf_counter()
            angles = np.full(len(kept), np.inf)
            for (a, b), members in groups.items():
                lo, hi = max(a, first[i]), min(b, last[i])
                if hi - lo < 10:
                    continue
                bands = GRID[lo:hi]
                refs = data[members, lo:hi]
                unknown = data[i, lo:hi]
                if method != "SAM":
                    key = (a, b, lo, hi)
                    if key not in cr_cache:
                        cr_cache[key] = spectral.remove_continuum(refs, bands)
                    refs = cr_cache[key]
                    unknown = spectral.remove_continuum(unknown, bands)
                found = spectral.spectral_angles(unknown[np.newaxis, np.newaxis, :], refs)[0, 0]
                angles[members] = found
            angles[left] = np.inf
            seconds[method] += time.perf_counter() - t0
            if holdable:
                results[method].append(rank(i, angles))
        if holdable:
            which.append((others[i], halves[i]))
    print("Spectral Python peers on the same unknowns (%d, the same samples left out)" % len(kept))
    subsets = [("mineral remains", lambda o, h: o >= 1),
               ("two or more other samples", lambda o, h: o >= 2),
               ("half B, two or more", lambda o, h: o >= 2 and h == "B")]
    print("    %-34s%s" % ("top-1 / top-3 over the unknowns:", "".join(" %-27s" % s[0] for s in subsets)))
    for method, ranks in results.items():
        ranks = np.array(ranks)
        cells = []
        for _, takes in subsets:
            r = ranks[np.array([takes(o, h) for o, h in which], dtype=bool)]
            cells.append(" %-27s" % ("%5.1f %% %5.1f %% (%d)" % (100.0 * np.mean(r == 1),
                                                              100.0 * np.mean((r >= 1) & (r <= 3)), r.size)))
        print("      %-32s%s" % (method, "".join(cells)))
    for method in results:
        print("  %s ranks one unknown in %.2f ms" % (method, 1000.0 * seconds[method] / len(kept)))


if __name__ == "__main__":
    main()
