#pragma once
// CSV as RFC 4180 has it: UTF-8, a header row, CR LF line ends, a cell in
// double quotes when it holds a comma, a quote or a line end (a quote
// doubled inside), '.' as the decimal mark and no exponents.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/record_fields.h"
#include "export/entry_values.h"
#include "text/csv.h"  // CsvCell, the one cell writer

namespace litvis {

// The value of a record field as UTF-8 text, the way a catalogue table's
// cell holds it; the detected minerals' field gives mineral `mineral`
// (1..detectedCount).
std::string FieldCell(const CatalogEntry& entry, const RecordField& field, int mineral);

// point, wavelength_um, reflectance_percent, hull_percent,
// continuum_removed_percent: one row per kept point.
std::string SpectrumCsv(const SpectrumView& spectrum);

// rank, point, wavelength_um, depth_percent as the table shows them, then
// the additional band parameters: one row per band, in table order.
std::string BandsCsv(const SpectrumView& spectrum, const BandSelection& selection = {});

struct CatalogRow {
  NumberedEntry entry;
  std::string spectrumLabel;  // as ReadSpectrum gave them (Shift-JIS)
  std::string spectrumComment;
  std::string spectrumCsv;  // the file name of the entry's .spectrum.csv
};

// The catalogue as the disk maker reads it: the record fields under their
// keys, in record order (detected_minerals last, one mineral per row), then
// spectrum.file, spectrum.label and spectrum.comment; one row per detected
// mineral, every row of an entry carrying all of its fields. Text is in the
// escaped form of CatalogTextToTableCell, so make-disk gets back every byte.
std::string CatalogCsv(const std::vector<CatalogRow>& rows);

}  // namespace litvis
