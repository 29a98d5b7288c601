#pragma once
// litvis' own spectrum files (<measurement ID>.ref) with the wavelength file
// they name, read back from a data disk so that it can be rebuilt with
// changed records: the table and the values are kept as they are.

#include <string>

#include "diskmaker/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

// Whether the second line names a wavelength file (an 8.3 name ending .wvl).
bool LooksLikeLitvisSpectrum(const std::string& bytes);

// `file` is the spectrum file; its wavelength file is looked up in the same
// folder, letter case ignored as on the disk.
LibrarySpectrum ReadLitvisSpectrum(const LibraryFolder& library, const std::string& file,
                                   const std::string& bytes);

}  // namespace litvis
