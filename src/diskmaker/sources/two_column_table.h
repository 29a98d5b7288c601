#pragma once
// Plain tables from spreadsheets and instruments: CSV or TSV with a header
// row naming the units (wavelength_um or wavelength_nm; reflectance_percent
// or reflectance, a fraction of 1), one spectrum per file. Other columns are
// ignored, so the points table that `litvis export` writes (point,
// wavelength_um, reflectance_percent, hull_percent,
// continuum_removed_percent) reads as it is.

#include <string>

#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

bool LooksLikeTwoColumnTable(const std::string& bytes);

LibrarySpectrum ReadTwoColumnTable(const std::string& bytes, const std::string& name);

}  // namespace litvis
