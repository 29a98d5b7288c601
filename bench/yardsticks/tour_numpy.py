"""The tour's work done the way a scientist's script does it: numpy reads
every spectrum and wavelength file of both disks, Spectral Python takes the
continuum off, and the minima of the removed continuum are found. It shows
nothing and formats nothing: it does less than the tour.
Usage: tour_numpy.py CONTROL_DISK DATA_DISK"""
import os
import sys

import numpy as np
import spectral


def numbers(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    # The first line is a comment; a spectrum names its wavelength file next.
    body = b",".join(line for line in lines[1:] if line and not line[:1].isalpha())
    return np.array([float(x) for x in body.split(b",") if x.strip()], dtype=np.float32), lines


def spectra(data):
    """(file name, wavelengths, values) of every spectrum of the data disk
    with a wavelength table, its kept points in ascending order."""
    tables = {}
    for name in sorted(os.listdir(data)):
        if name.lower().endswith(".wvl"):
            tables[name.lower()] = numbers(os.path.join(data, name))[0]
    for name in sorted(os.listdir(data)):
        if not name.lower().endswith(".ref"):
            continue
        values, lines = numbers(os.path.join(data, name))
        wavelengths = tables.get(lines[1].strip().decode("latin-1").lower())
        if wavelengths is None:
            continue
        n = min(len(values), len(wavelengths))
        keep = (wavelengths[:n] > 0) & (values[:n] > 0)
        x = wavelengths[:n][keep].astype(np.float64)
        y = values[:n][keep].astype(np.float64)
        if len(x) < 3:
            continue
        order = np.argsort(x, kind="stable")
        yield name, x[order], y[order]


def main():
    control, data = sys.argv[1], sys.argv[2]
    with open(os.path.join(control, "litvis.cnt"), "rb") as f:
        f.read()
    minima = 0
    for _, x, y in spectra(data):
        removed = spectral.remove_continuum(y, x)
        inner = removed[1:-1]
        minima += int(np.count_nonzero((inner < removed[:-2]) & (inner <= removed[2:])))
    print(minima)


if __name__ == "__main__":
    main()
