#include "export/entry_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text/number_text.h"

namespace litvis {

namespace {

// A single as the exports write it, read back as a double: the limits a
// user gives are decimals, and so are the values they compare them with.
double AsWritten(float value) { return std::strtod(ShortestText(value).c_str(), nullptr); }

}  // namespace

std::vector<TableBand> ExportedBands(const SpectrumView& spectrum,
                                     const BandSelection& selection) {
  std::vector<TableBand> bands;
  std::vector<double> keptWavelengths;
  for (int k = 1; k <= spectrum.bandCount; ++k) {
    const TableBand band = BandOfTable(spectrum, k);
    if (selection.minDepth && AsWritten(band.depth) < *selection.minDepth) continue;
    const double wavelength = AsWritten(band.wavelength);
    if (selection.mergeWithin &&
        std::any_of(keptWavelengths.begin(), keptWavelengths.end(), [&](double kept) {
          return std::abs(wavelength - kept) <= *selection.mergeWithin;
        })) {
      continue;
    }
    bands.push_back(band);
    keptWavelengths.push_back(wavelength);
  }
  return bands;
}

}  // namespace litvis
