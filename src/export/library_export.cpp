/*
 * Gathers the spectra of several entries on one wavelength grid and writes them as an ENVI
 * spectral library (header and data) or as one wide CSV. LibraryEntryOf makes an entry from an
 * analysed spectrum, OnOneGrid resamples the entries, and the writers take the resulting grid.
 * Entries and grid.values run in parallel, so the writers must get the same entries in the same
 * order as the grid was made from. The header and the data come from separate functions and agree
 * only if both get the same grid.
 */
#include "export/library_export.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "export/csv_export.h"
#include "export/export_text.h"
#include "text/number_text.h"

namespace litvis {

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// An entry's value at `w`, from its points ordered by wavelength.
float ValueAt(const std::vector<std::pair<float, float>>& points, float w) {
  // The points must be ascending with distinct wavelengths. This range check also keeps
  // lower_bound below from returning end().
  if (points.empty() || w < points.front().first || w > points.back().first) return kNoValue;
  const auto after = std::lower_bound(points.begin(), points.end(), w,
                                      [](const auto& p, float x) { return p.first < x; });
  if (after->first == w) return after->second;
  // There is a point before this one: w is not below the first wavelength, and an exact hit has
  // already returned.
  const auto before = after - 1;
  // Between (1.0, 10) and (2.0, 30), w = 1.25 gives t = 0.25 and the value 15.
  const double t = (static_cast<double>(w) - before->first) /
                   (static_cast<double>(after->first) - before->first);
  return static_cast<float>(before->second + t * (static_cast<double>(after->second) - before->second));
}

// A name as an ENVI header list holds it: commas and braces end an item,
// control bytes have no place in a header line.
std::string HeaderItem(const std::string& text) {
  std::string item;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    item += (c == ',' || c == '{' || c == '}' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  // An empty name still fills an item, so that the list keeps one name per spectrum.
  return item.empty() ? "_" : item;
}

// The bands' names for the header's description, which holds no list of
// its own for them.
std::string BandList(const CommonGrid& grid) {
  std::string list;
  for (std::size_t i = 0; i < grid.bandNames.size(); ++i)
    list += (i ? " " : "") + HeaderItem(grid.bandNames[i]);
  return list;
}

}  // namespace

LibraryEntry LibraryEntryOf(const NumberedEntry& entry, const SpectrumView& s,
                            const std::string& fileStem) {
  LibraryEntry out;
  out.name = CatalogTextToUtf8(WithoutPadding(entry.entry->sample.sampleId.View()));
  out.column = fileStem;
  // The view's arrays are read from index 1 to pointCount; a negative count gives an entry without
  // points.
  const int count = std::max(s.pointCount, 0);
  for (int j = 1; j <= count; ++j) {
    out.wavelength.push_back(s.wavelength[static_cast<std::size_t>(j)]);
    out.reflectance.push_back(s.reflectance[static_cast<std::size_t>(j)]);
  }
  return out;
}

CommonGrid OnOneGrid(const std::vector<LibraryEntry>& entries) {
  CommonGrid grid;
  for (const LibraryEntry& e : entries)
    grid.wavelength.insert(grid.wavelength.end(), e.wavelength.begin(), e.wavelength.end());
  std::sort(grid.wavelength.begin(), grid.wavelength.end());
  // Wavelengths merge only when the floats are equal; two that differ in the last digit both stay
  // as grid points.
  grid.wavelength.erase(std::unique(grid.wavelength.begin(), grid.wavelength.end()),
                        grid.wavelength.end());
  for (const LibraryEntry& e : entries) {
    // Points whose ranges overlap may repeat a wavelength or step back; the
    // first point at a wavelength is the entry's value there.
    std::vector<std::pair<float, float>> points;
    for (std::size_t j = 0; j < e.wavelength.size(); ++j)
      points.emplace_back(e.wavelength[j], e.reflectance[j]);
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 points.end());
    std::vector<float> values;
    values.reserve(grid.wavelength.size());
    // With entries at {1.0, 2.0} and {1.5} the grid is {1.0, 1.5, 2.0}: the first is interpolated
    // at 1.5, the second is NaN at 1.0 and 2.0.
    for (const float w : grid.wavelength) values.push_back(ValueAt(points, w));
    grid.values.push_back(std::move(values));
  }
  return grid;
}

std::string EnviLibraryHeader(const std::vector<LibraryEntry>& entries, const CommonGrid& grid) {
  std::string out = "ENVI\n";
  out += "description = {litvis export: reflectance in percent of " +
         std::to_string(entries.size()) +
         (grid.bandNames.empty()
              ? std::string(" catalogue entries on one wavelength grid")
              : " catalogue entries at the " + std::to_string(grid.bandNames.size()) +
                    " bands of " + HeaderItem(grid.sensor) + " (" + BandList(grid) + ")") +
         "; NaN where an entry has no value}\n";
  // The layout fields describe what EnviLibraryData writes: a sample per wavelength, a line per
  // entry, 32-bit floats (type 4) from offset 0. Change one side and the other must follow.
  out += "samples = " + std::to_string(grid.wavelength.size()) + "\n";
  out += "lines = " + std::to_string(entries.size()) + "\n";
  out += "bands = 1\nheader offset = 0\nfile type = ENVI Spectral Library\n";
  out += "data type = 4\ninterleave = bsq\nbyte order = 0\n";
  out += "wavelength units = Micrometers\nreflectance scale factor = 100\n";
  out += "spectra names = {";
  for (std::size_t e = 0; e < entries.size(); ++e)
    out += (e ? ", " : "") + HeaderItem(entries[e].name);
  out += "}\nwavelength = {";
  for (std::size_t i = 0; i < grid.wavelength.size(); ++i) {
    if (i) out += ", ";
    AppendShortest(out, grid.wavelength[i]);
  }
  out += "}\n";
  if (!grid.fwhm.empty()) {
    out += "fwhm = {";
    for (std::size_t i = 0; i < grid.fwhm.size(); ++i) {
      if (i) out += ", ";
      AppendShortest(out, grid.fwhm[i]);
    }
    out += "}\n";
  }
  return out;
}

std::string EnviLibraryData(const CommonGrid& grid) {
  std::string out;
  out.reserve(grid.values.size() * grid.wavelength.size() * 4);
  for (const std::vector<float>& values : grid.values) {
    for (const float v : values) {
      // Shifting the bits gives the same file on any host: 1.0 is 0x3F800000 and is written as 00
      // 00 80 3F.
      auto bits = std::bit_cast<std::uint32_t>(v);
      for (int b = 0; b < 4; ++b) {
        out += static_cast<char>(bits & 0xFF);  // little endian, as byte order 0 says
        bits >>= 8;
      }
    }
  }
  return out;
}

std::string WideCsv(const std::vector<LibraryEntry>& entries, const CommonGrid& grid) {
  // Band names switch on the leading column; there must then be one for each grid wavelength, as
  // they are indexed together.
  const bool bands = !grid.bandNames.empty();
  std::string out = bands ? "band,wavelength_um" : "wavelength_um";
  for (const LibraryEntry& e : entries) out += "," + CsvCell(e.column);
  out += "\r\n";
  for (std::size_t i = 0; i < grid.wavelength.size(); ++i) {
    if (bands) out += CsvCell(grid.bandNames[i]) + ",";
    AppendPlain(out, grid.wavelength[i]);
    // Rows are wavelengths while grid.values is held by entry, so each row picks element i from
    // every entry.
    for (const std::vector<float>& values : grid.values) {
      out += ',';
      if (!std::isnan(values[i])) AppendPlain(out, values[i]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace litvis
