#pragma once
// CSV as RFC 4180 has it: UTF-8, a header row, CR LF line ends, a cell in
// double quotes when it holds a comma, a quote or a line end (a quote
// doubled inside), '.' as the decimal mark and no exponents.

#include <string>
#include <string_view>
#include <vector>

#include "export/entry_values.h"

namespace litvis {

std::string CsvCell(std::string_view text);

// The value of control-file field `number` (1..89) as UTF-8 text, the way a
// catalogue table's cell holds it; field 89 is detected mineral `mineral`.
std::string FieldCell(const CatalogEntry& entry, int number, int mineral);

// point, wavelength_um, reflectance_percent, hull_percent,
// continuum_removed_percent: one row per kept point.
std::string SpectrumCsv(const SpectrumValues& spectrum);

// rank, point, wavelength_um, depth_percent as the table shows them, then
// the additional band parameters: one row per band, in table order.
std::string BandsCsv(const SpectrumValues& spectrum);

struct CatalogRow {
  NumberedEntry entry;
  std::string spectrumLabel;  // as ReadSpectrum gave them (Shift-JIS)
  std::string spectrumComment;
  std::string spectrumCsv;  // the file name of the entry's .spectrum.csv
};

// The catalogue as the disk maker reads it: the control-file columns,
// xray.detectedMineral last among them, then spectrum.file, spectrum.label
// and spectrum.comment; one row per detected mineral, every row of an entry
// carrying all of its fields.
std::string CatalogCsv(const std::vector<CatalogRow>& rows);

}  // namespace litvis
