#pragma once
// ECOSTRESS / ASTER spectral library text: a header of "Key: value" lines
// (Name, Type, Class, Sample No., Description, X Units, Y Units, Number of X
// Values, ...), then wavelength / value pairs in any order of wavelength.
// X Units say micrometres or nanometres, Y Units percent or a fraction.

#include <string>

#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

bool LooksLikeEcostress(const std::string& bytes);

LibrarySpectrum ReadEcostress(const std::string& bytes, const std::string& name);

}  // namespace litvis
