/*
 * Writes a spectrum's points, its bands and the catalogue as CSV, each built up in one string.
 * Cell turns a record field into text according to its kind and takes the text conversion as a
 * parameter: FieldCell passes the readable UTF-8 form, which the listing's search also uses, while
 * CatalogCsv passes the escaped form that keeps the bytes recoverable. Points and minerals are
 * numbered from 1, and the arrays are indexed the same way.
 */
#include "export/csv_export.h"

#include <algorithm>

#include "catalog/record_fields.h"
#include "export/export_text.h"
#include "text/number_text.h"

namespace litvis {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A parameter without a value becomes an empty cell, which cannot be mistaken for a computed 0.
std::string Optional(const std::optional<double>& value) {
  return value ? PlainText(*value) : std::string();
}

// A text field's bytes, a fixed-length one without its padding; the
// detected minerals' field gives mineral `mineral`.
std::string_view TextBytes(const CatalogEntry& e, const RecordField& field, int mineral) {
  // A variable-length text keeps its trailing spaces, since there they are content and not
  // padding. For the mineral field, `mineral` is used directly as the index, so the caller must
  // keep it in range.
  if (field.kind == FieldKind::kText) return TextOf(e, field);
  if (field.key == kDetectedMineralsKey) {
    return WithoutPadding(e.xray.detectedMinerals[static_cast<std::size_t>(mineral)].View());
  }
  return WithoutPadding(TextOf(e, field));
}

// A field as `convert` writes its text, or as plain numbers.
template <typename Convert>
std::string Cell(const CatalogEntry& e, const RecordField& field, int mineral, Convert convert) {
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      return convert(TextBytes(e, field, mineral));
    case FieldKind::kInteger:
      return std::to_string(IntegerOf(e, field));
    case FieldKind::kSingle:
      return PlainText(SingleOf(e, field));
  }
  return {};
}

// Compares addresses, not keys, so `field` must be the record table's own element; a copy of it
// would never match.
bool IsGroupSampleId(const RecordField& field) {
  return &field == &Field("lab_sample_id") || &field == &Field("chemical_sample_id") ||
         &field == &Field("mineral_sample_id") || &field == &Field("xray_sample_id");
}

}  // namespace

std::string FieldCell(const CatalogEntry& e, const RecordField& field, int mineral) {
  return Cell(e, field, mineral, CatalogTextToUtf8);
}

std::string SpectrumCsv(const SpectrumView& s) {
  std::string out =
      "point,wavelength_um,reflectance_percent,hull_percent,continuum_removed_percent";
  out += kLineEnd;
  // A negative count becomes 0 and yields the header alone; without this the cast below would turn
  // it into a huge size.
  const int count = std::max(s.pointCount, 0);
  // The 48 bytes per row are only an estimate to save reallocations; longer rows still fit, as the
  // string grows.
  out.reserve(out.size() + static_cast<std::size_t>(count) * 48);
  for (int j = 1; j <= count; ++j) {
    const auto i = static_cast<std::size_t>(j);
    out += std::to_string(j);
    for (float v : {s.wavelength[i], s.reflectance[i], s.hull[i], s.continuumRemoved[i]}) {
      out += ',';
      AppendPlain(out, v);
    }
    out += kLineEnd;
  }
  return out;
}

std::string BandsCsv(const SpectrumView& s, const BandSelection& selection) {
  std::string out =
      "rank,point,wavelength_um,depth_percent,short_shoulder_point,short_shoulder_um,"
      "long_shoulder_point,long_shoulder_um,width_at_half_depth_um,asymmetry,refined_centre_um";
  out += kLineEnd;
  // Ranks are not renumbered after the selection: if the second of three bands is merged away, the
  // rows carry ranks 1 and 3. The parameters are computed from the full spectrum, so the selection
  // does not change them.
  for (const TableBand& band : ExportedBands(s, selection)) {
    const BandParameters p = ComputeBandParameters(s, band.point);
    out += std::to_string(band.rank) + ',' + std::to_string(band.point) + ',' +
           PlainText(band.wavelength) + ',' + PlainText(band.depth) + ',' +
           std::to_string(p.shortShoulder.point) + ',' + PlainText(p.shortShoulder.wavelength) +
           ',' + std::to_string(p.longShoulder.point) + ',' + PlainText(p.longShoulder.wavelength) +
           ',' + Optional(p.width) + ',' + Optional(p.asymmetry) + ',' + Optional(p.refinedCentre);
    out += kLineEnd;
  }
  return out;
}

std::string CatalogCsv(const std::vector<CatalogRow>& rows) {
  std::string out;
  for (const RecordField& field : RecordFields()) {
    out += field.key;
    out += ',';
  }
  out += "spectrum.file,spectrum.label,spectrum.comment";
  out += kLineEnd;
  for (const CatalogRow& row : rows) {
    const CatalogEntry& e = *row.entry.entry;
    // The lower bound is 1, so an entry with a count of 0 still gets a row. A count of 3 gives
    // three rows that differ only in the mineral cell.
    const int minerals = std::clamp<int>(e.xray.detectedCount, 1, kMaxDetectedMinerals);
    for (int m = 1; m <= minerals; ++m) {
      for (const RecordField& field : RecordFields()) {
        // Padding is already gone at this point, so a fixed-length field of nothing but spaces
        // arrives as an empty cell.
        std::string cell = Cell(e, field, m, CatalogTextToTableCell);
        // make-disk gives an empty group sample ID the entry's own; one
        // that is blank here stays blank as a blank given.
        if (cell.empty() && IsGroupSampleId(field)) cell = "\\x20";
        out += CsvCell(cell);
        out += ',';
      }
      // The label is an 18-byte field; the comment keeps every byte.
      out += CsvCell(row.spectrumCsv) + ',' +
             CsvCell(CatalogTextToTableCell(WithoutPadding(row.spectrumLabel))) + ',' +
             CsvCell(CatalogTextToTableCell(row.spectrumComment));
      out += kLineEnd;
    }
  }
  return out;
}

}  // namespace litvis
