"""The export's work done the way a scientist's script does it: for every
spectrum of the data disk numpy reads it, Spectral Python gives the
continuum, and csv and json write the points and the minima, each file
written whole under a temporary name as the export does. No record fields,
no figure: it does less than the export.
Usage: export_numpy.py DATA_DISK OUT_DIR"""
import csv
import io
import json
import os
import sys

import numpy as np
import spectral

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tour_numpy import spectra  # noqa: E402


def write_whole(path, text):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "w", newline="") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    data, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    index = []
    for name, x, y in spectra(data):
        hull = spectral.spectral_continuum(y, x)
        removed = y / hull
        stem = os.path.join(out, name[:-4])
        buffer = io.StringIO()
        writer = csv.writer(buffer, lineterminator="\n")
        writer.writerow(["wavelength", "reflectance", "hull", "continuum_removed"])
        for row in zip(x, y, hull, removed):
            writer.writerow(["%.7g" % v for v in row])
        write_whole(stem + ".spectrum.csv", buffer.getvalue())
        inner = removed[1:-1]
        at = np.nonzero((inner < removed[:-2]) & (inner <= removed[2:]))[0] + 1
        bands = [{"wavelength": float(x[i]), "depth": float(1 - removed[i])} for i in at]
        buffer = io.StringIO()
        writer = csv.writer(buffer, lineterminator="\n")
        writer.writerow(["wavelength", "depth"])
        for band in bands:
            writer.writerow(["%.7g" % band["wavelength"], "%.7g" % band["depth"]])
        write_whole(stem + ".bands.csv", buffer.getvalue())
        write_whole(stem + ".json", json.dumps({"file": name, "bands": bands}, indent=2))
        index.append(name)
    write_whole(os.path.join(out, "catalog.json"), json.dumps(index))


if __name__ == "__main__":
    main()
