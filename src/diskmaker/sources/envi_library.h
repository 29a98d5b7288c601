#pragma once
// ENVI spectral libraries: a binary file (.sli) of `lines` spectra of
// `samples` channels each, and its text header (.hdr: "ENVI", then
// "key = value" with braces for lists). Data types 4 (float32) and 5
// (float64), either byte order, the header offset, the wavelength list and
// its units, the fwhm list, spectra names and the reflectance scale factor
// are read. The header is read once, each spectrum's bytes when it is read.
// The format registers in spectrum_formats.cpp.
