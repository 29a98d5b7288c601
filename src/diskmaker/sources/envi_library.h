#pragma once
// ENVI spectral libraries: a binary file (.sli) of `lines` spectra of
// `samples` channels each, and its text header (.hdr: "ENVI", then
// "key = value" with braces for lists). Data types 4 (float32) and 5
// (float64), either byte order, the header offset, the wavelength list and
// its units, spectra names and the reflectance scale factor are read.

#include <string>
#include <vector>

#include "diskmaker/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

// The header file beside an ENVI library file, or empty when none reads as
// one.
std::string EnviHeaderOf(const LibraryFolder& library, const std::string& file);

// How many spectra the library holds (raises MakeDiskError on a bad header).
int EnviSpectrumCount(const LibraryFolder& library, const std::string& file);

// One spectrum of the library: `selector` is a name from spectra names or a
// 1-based number.
LibrarySpectrum ReadEnviSpectrum(const LibraryFolder& library, const std::string& file,
                                 const std::string& selector);

}  // namespace litvis
