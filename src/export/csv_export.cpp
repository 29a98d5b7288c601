#include "export/csv_export.h"

#include <algorithm>

#include "diskmaker/control_fields.h"
#include "export/band_parameters.h"
#include "export/export_text.h"

namespace litvis {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string Optional(const std::optional<double>& value) {
  return value ? PlainText(*value) : std::string();
}

template <std::size_t W>
std::string Fixed(const FixedString<W>& fixed) {
  return CatalogTextToUtf8(WithoutPadding(fixed.View()));
}

}  // namespace

std::string FieldCell(const CatalogEntry& e, int number, int mineral) {
  const auto text = [](const std::string& s) { return CatalogTextToUtf8(s); };
  if (number >= 27 && number <= 46) {
    return PlainText(e.chemical.chemicalValues[static_cast<std::size_t>(number - 26)]);
  }
  if (number >= 49 && number <= 79) {
    return PlainText(e.mineral.mineralValues[static_cast<std::size_t>(number - 48)]);
  }
  switch (number) {
    case 1:
      return Fixed(e.sample.sampleId);
    case 2:
      return text(e.sample.sampleName);
    case 3:
      return text(e.sample.color);
    case 4:
      return Fixed(e.sample.samplingDate);
    case 5:
      return text(e.sample.nation);
    case 6:
      return text(e.sample.prefecture);
    case 7:
      return text(e.sample.locality);
    case 8:
      return std::to_string(e.sample.latitudeDeg);
    case 9:
      return PlainText(e.sample.latitudeMin);
    case 10:
      return std::to_string(e.sample.longitudeDeg);
    case 11:
      return PlainText(e.sample.longitudeMin);
    case 12:
      return text(e.sample.sampleShape);
    case 13:
      return text(e.sample.alteration);
    case 14:
      return text(e.lab.measurementId);
    case 15:
      return Fixed(e.lab.sampleId);
    case 16:
      return Fixed(e.lab.date);
    case 17:
      return Fixed(e.lab.equipment);
    case 18:
      return text(e.lab.reference);
    case 19:
      return text(e.lab.parameter);
    case 20:
      return text(e.lab.treatment);
    case 21:
      return text(e.lab.lamp);
    case 22:
      return Fixed(e.chemical.sampleId);
    case 23:
      return text(e.chemical.measurementId);
    case 24:
      return Fixed(e.chemical.date);
    case 25:
      return Fixed(e.chemical.equipment);
    case 26:
      return text(e.chemical.parameter);
    case 47:
      return Fixed(e.mineral.sampleId);
    case 48:
      return text(e.mineral.chemicalRecord);
    case 80:
      return text(e.mineral.condition);
    case 81:
      return text(e.mineral.comment);
    case 82:
      return Fixed(e.xray.sampleId);
    case 83:
      return text(e.xray.measurementId);
    case 84:
      return Fixed(e.xray.date);
    case 85:
      return Fixed(e.xray.equipment);
    case 86:
      return text(e.xray.parameter);
    case 87:
      return text(e.xray.treatment);
    case 88:
      return text(e.xray.xrayRemark);
    case 89:
      return Fixed(e.xray.detectedMinerals[static_cast<std::size_t>(mineral)]);
    default:
      return {};
  }
}

std::string CsvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string SpectrumCsv(const SpectrumValues& s) {
  std::string out =
      "point,wavelength_um,reflectance_percent,hull_percent,continuum_removed_percent";
  out += kLineEnd;
  const int count = std::clamp<int>(s.pointCount, 0, kMaxPoints);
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

std::string BandsCsv(const SpectrumValues& s) {
  std::string out =
      "rank,point,wavelength_um,depth_percent,short_shoulder_point,short_shoulder_um,"
      "long_shoulder_point,long_shoulder_um,width_at_half_depth_um,asymmetry,refined_centre_um";
  out += kLineEnd;
  for (int k = 1; k <= s.absorptionCount; ++k) {
    const TableBand band = BandOfTable(s, k);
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
  for (const ControlField& field : ControlFields()) {
    out += field.column;
    out += ',';
  }
  out += "spectrum.file,spectrum.label,spectrum.comment";
  out += kLineEnd;
  for (const CatalogRow& row : rows) {
    const CatalogEntry& e = *row.entry.entry;
    const int minerals = std::clamp<int>(e.xray.detectedCount, 1, kMaxDetectedMinerals);
    for (int m = 1; m <= minerals; ++m) {
      for (const ControlField& field : ControlFields()) {
        out += CsvCell(FieldCell(e, field.number, m));
        out += ',';
      }
      out += CsvCell(row.spectrumCsv) + ',' + CsvCell(CatalogTextToUtf8(row.spectrumLabel)) + ',' +
             CsvCell(CatalogTextToUtf8(row.spectrumComment));
      out += kLineEnd;
    }
  }
  return out;
}

}  // namespace litvis
