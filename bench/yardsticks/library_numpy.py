"""A library of text spectra written as one ENVI spectral library the way a
scientist's script does it: numpy reads every file, Spectral Python writes
the library. No resampling, no disks: it does less than make-disk.
Usage: library_numpy.py LIBRARY_FOLDER OUT_FOLDER"""
import os
import sys

import numpy as np
from spectral.io import envi


def main():
    library, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    names, rows, grid = [], [], None
    for name in sorted(os.listdir(library)):
        with open(os.path.join(library, name), "rb") as f:
            lines = f.read().split(b"\r\n")
        pairs = np.array([line.split(b"\t") for line in lines
                          if line[:1].isdigit()], dtype=np.float64)
        order = np.argsort(pairs[:, 0])
        if grid is None:
            grid = pairs[order, 0] / 1000.0
        rows.append(pairs[order, 1] / 100.0)
        names.append(name)
    spectra = envi.SpectralLibrary(np.array(rows, dtype=np.float32),
                                   {"spectra names": names, "wavelength units": "Micrometers",
                                    "wavelength": list(grid)}, {})
    spectra.save(os.path.join(out, "library"))


if __name__ == "__main__":
    main()
