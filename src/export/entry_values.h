#pragma once
// What litvis list and litvis export write: records, the spectrum's points,
// its bands and their additional parameters, as JSON and CSV, and the graph
// as a vector figure. The values come from the routines the screens use
// (an EntrySpectrum, spectrum/spectrum.h); the flows that call them live in
// app/ (export_command, list_command).

#include <optional>
#include <vector>

#include "catalog/catalog.h"
#include "spectrum/band_parameters.h"
#include "spectrum/spectrum.h"

namespace litvis {

// An entry of the catalogue as the selection menu numbers it.
struct NumberedEntry {
  int number = 0;
  const CatalogEntry* entry = nullptr;
};

// Which of the table's bands an export lists; by default every one, as the
// table and the bars have them.
// Both compare the values as the exports write them.
struct BandSelection {
  std::optional<double> minDepth;     // percent: shallower bands are left out
  std::optional<double> mergeWithin;  // micrometres: a band this near a deeper
                                      // one listed is taken into it
};

// The bands to export, in table order, ranks as the table gives them. The
// table lists the deepest first, so a band merged is never the deeper one.
std::vector<TableBand> ExportedBands(const SpectrumView& spectrum,
                                     const BandSelection& selection);

}  // namespace litvis
