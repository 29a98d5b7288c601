#pragma once
// What litvis list and litvis export write: records, the spectrum's points,
// its bands and their additional parameters, as JSON and CSV, and the graph
// as a vector figure. The values come from the routines the screens use;
// the flows that call them live in app/ (export_command, list_command).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "spectrum/spectrum.h"

namespace litvis {

// A spectrum holds at most this many kept points.
inline constexpr int kMaxPoints = 800;

// One entry's spectrum as the viewer computes it before drawing its graph.
struct SpectrumValues {
  std::string spectrumFile;    // "b:" + measurement ID + ".ref"
  std::string wavelengthFile;  // the name field of the spectrum file
  std::string label;
  std::string comment;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  HullArray hull{};
  HullArray continuumRemoved{};
  AbsorptionList absorptionIndex{};
  std::int16_t pointCount = 0;
  std::int16_t absorptionCount = 0;
  float maxReflectance = 0;
  std::int16_t verticalScale = 0;
};

// An entry of the catalogue as the selection menu numbers it.
struct NumberedEntry {
  int number = 0;
  const CatalogEntry* entry = nullptr;
};

// The table's numbers for band k (1-based, in list order): the spectrum
// slot, its wavelength and the depth, computed exactly as the table does.
struct TableBand {
  int rank = 0;
  int point = 0;
  float wavelength = 0;
  float depth = 0;
};
TableBand BandOfTable(const SpectrumValues& spectrum, int rank);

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
std::vector<TableBand> ExportedBands(const SpectrumValues& spectrum,
                                     const BandSelection& selection);

// The entry's sample ID made safe as part of a file name: letters, digits,
// '-', '_' and '.' kept, anything else '_', never empty or a dot name.
std::string SafeFileStem(const CatalogEntry& entry, int number);
// The same for an ID as UTF-8 text (a library's, of any length).
std::string SafeFileStem(std::string_view id, int number);

}  // namespace litvis
