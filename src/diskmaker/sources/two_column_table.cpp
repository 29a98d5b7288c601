#include "diskmaker/sources/two_column_table.h"

#include <optional>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/text_lines.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::Lower;
using sources::ParseNumber;
using sources::Trim;

std::vector<std::string> Split(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(separator, start);
    std::string_view field =
        Trim(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
      field = field.substr(1, field.size() - 2);
    fields.emplace_back(field);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

char SeparatorOf(std::string_view line) {
  return line.find('\t') != std::string_view::npos ? '\t' : ',';
}

}  // namespace

bool LooksLikeTwoColumnTable(const std::string& bytes) {
  std::string_view first(bytes);
  if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.remove_prefix(3);
  first = first.substr(0, first.find('\n'));
  const std::string header = Lower(first);
  return header.find("wavelength") != std::string::npos &&
         header.find("reflectance") != std::string::npos;
}

LibrarySpectrum ReadTwoColumnTable(const std::string& bytes, const std::string& name,
                                   const TableUnits& units) {
  std::string_view text(bytes);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  const std::vector<std::string> lines = sources::Lines(text);
  if (lines.empty()) FailAt(name, 1, "no header row");
  const char separator = SeparatorOf(lines[0]);
  const std::vector<std::string> header = Split(lines[0], separator);
  std::optional<std::size_t> wavelengthColumn, valueColumn;
  double xScale = 1.0, yScale = 1.0;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string column = Lower(header[c]);
    auto take = [&](std::optional<std::size_t>& slot, double& scale, double factor) {
      if (slot) FailAt(name, 1, "two columns give the " + column.substr(0, column.find('_')));
      slot = c;
      scale = factor;
    };
    if (column == "wavelength_um" || column == "wavelength_micrometers") {
      take(wavelengthColumn, xScale, 1.0);
    } else if (column == "wavelength_nm" || column == "wavelength_nanometers") {
      take(wavelengthColumn, xScale, 0.001);
    } else if (column == "reflectance_percent") {
      take(valueColumn, yScale, 0.01);
    } else if (column == "reflectance" || column == "reflectance_fraction") {
      take(valueColumn, yScale, 1.0);
    }
  }
  // Without units in the header, the units given apply to the first two
  // columns; a first row of numbers is then data, not a header.
  std::size_t firstData = 1;
  if (!wavelengthColumn && units.toMicrometres > 0) {
    wavelengthColumn = 0;
    xScale = units.toMicrometres;
  }
  if (!valueColumn && units.toFraction > 0 && header.size() >= 2) {
    valueColumn = 1;
    yScale = units.toFraction;
  }
  double probe = 0;
  if (wavelengthColumn && ParseNumber(header[*wavelengthColumn], probe)) firstData = 0;
  if (!wavelengthColumn)
    FailAt(name, 1,
           "no column wavelength_um or wavelength_nm in the header row (or give "
           "--wavelength-unit)");
  if (!valueColumn)
    FailAt(name, 1,
           "no column reflectance_percent or reflectance in the header row (or give "
           "--reflectance-unit)");

  LibrarySpectrum spectrum;
  spectrum.format = "CSV";
  for (std::size_t i = firstData; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    const std::vector<std::string> fields = Split(lines[i], separator);
    if (fields.size() != header.size()) {
      FailAt(name, i + 1,
             "has " + std::to_string(fields.size()) + " fields; the header has " +
                 std::to_string(header.size()));
    }
    double w = 0, v = 0;
    if (!ParseNumber(fields[*wavelengthColumn], w))
      FailAt(name, i + 1, "field " + header[*wavelengthColumn] + " is not a number");
    if (!ParseNumber(fields[*valueColumn], v))
      FailAt(name, i + 1, "field " + header[*valueColumn] + " is not a number");
    spectrum.wavelengths.push_back(w * xScale);
    spectrum.values.push_back(v < kDeletedBelow ? v : v * yScale);
  }
  if (spectrum.values.empty()) FailAt(name, lines.size(), "no rows after the header");
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  for (const char* ext : {".spectrum.csv", ".csv", ".tsv", ".txt"}) {
    const std::string e = ext;
    if (base.size() > e.size() && Lower(base.substr(base.size() - e.size())) == e) {
      base.resize(base.size() - e.size());
      break;
    }
  }
  spectrum.name = base;
  spectrum.sampleNumber = base;
  spectrum.description = base;
  spectrum.origin = "table " + base;
  return spectrum;
}

}  // namespace litvis
