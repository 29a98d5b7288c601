#pragma once
// Spectra in the ASCII layout of the USGS spectral library (splib07a and
// splib07b): a header line, then one value per line in the channel order of
// the wavelength file of the instrument, reflectance as a fraction, deleted
// channels stored as -1.23e34. The wavelength file
// "<library>_Wavelengths_<instrument>_*.txt" lies elsewhere in the library
// folder. The format registers in spectrum_formats.cpp.
