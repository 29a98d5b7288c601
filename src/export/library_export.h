#pragma once
// The exported entries' spectra together, for the tools people load
// spectral libraries into: one ENVI spectral library (.sli with its .hdr)
// and one wide CSV (a wavelength column and a column per entry). Both need
// one wavelength grid for every entry.

#include <string>
#include <vector>

#include "export/entry_values.h"

namespace litvis {

// One entry's kept points, in the order the spectrum holds them.
struct LibraryEntry {
  std::string name;    // the spectrum's name in the library: the sample ID
  std::string column;  // its column in the wide CSV: the entry's file stem
  std::vector<float> wavelength;  // micrometres
  std::vector<float> reflectance;  // percent
};

LibraryEntry LibraryEntryOf(const NumberedEntry& entry, const SpectrumView& spectrum,
                            const std::string& fileStem);

// Every entry on one grid: the union of the entries' own wavelengths, in
// ascending order, each once. At one of its own wavelengths an entry has its
// own value; between two of its points the value on the straight line
// between them; outside its own first and last wavelength none (NaN).
struct CommonGrid {
  std::vector<float> wavelength;
  std::vector<std::vector<float>> values;  // per entry, one per wavelength
  // A sensor's bands instead: the grid is the band centres, in band order,
  // each with its name and FWHM, and the sensor's title for the header.
  std::vector<std::string> bandNames;
  std::vector<float> fwhm;
  std::string sensor;
};
CommonGrid OnOneGrid(const std::vector<LibraryEntry>& entries);

// The .hdr of an ENVI spectral library of these entries, and its .sli: the
// grid's values as little-endian float32, one spectrum after the other.
std::string EnviLibraryHeader(const std::vector<LibraryEntry>& entries, const CommonGrid& grid);
std::string EnviLibraryData(const CommonGrid& grid);

// wavelength_um, then a column per entry (its file stem); one row per grid
// wavelength, an empty cell where an entry has no value. RFC 4180 as the
// other CSV files. At a sensor's bands a band column comes first.
std::string WideCsv(const std::vector<LibraryEntry>& entries, const CommonGrid& grid);

}  // namespace litvis
