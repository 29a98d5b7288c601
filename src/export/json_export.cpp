#include "export/json_export.h"

#include <array>
#include <cmath>
#include <span>

#include "export/band_parameters.h"
#include "export/export_text.h"

namespace litvis {

namespace {

void WriteNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no spelling for these
    return;
  }
  const auto single = static_cast<float>(value);
  if (static_cast<double>(single) == value) {
    AppendShortest(out, single);
  } else {
    AppendShortest(out, value);
  }
}

bool IsFlat(const Json& array) {
  for (const Json& item : array) {
    if (item.is_structured()) return false;
  }
  return true;
}

// Writes the points of a spectrum in place of the node `at`, when given.
struct PointsSplice {
  const Json* at = nullptr;
  const SpectrumValues* spectrum = nullptr;
};

void WritePoints(std::string& out, const SpectrumValues& s, int indent);

void Write(std::string& out, const Json& value, int indent, const PointsSplice& splice = {}) {
  if (&value == splice.at) {
    WritePoints(out, *splice.spectrum, indent);
    return;
  }
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        out += Json(key).dump();
        out += ": ";
        Write(out, item, indent + 2, splice);
      }
      out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      const bool flat = IsFlat(value);
      out += flat ? "[" : "[\n";
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += flat ? ", " : ",\n";
        first = false;
        if (!flat) out += inner;
        Write(out, item, indent + 2, splice);
      }
      if (!flat) out += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
      out += "]";
      return;
    }
    case Json::value_t::number_float:
      WriteNumber(out, value.get<double>());
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    default:
      // Strings (escaped as JSON requires), integers, booleans, null.
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

// The four arrays of the points, laid out as Write lays out an object of
// flat arrays.
void WritePoints(std::string& out, const SpectrumValues& s, int indent) {
  const int count = std::clamp<int>(s.pointCount, 0, kMaxPoints);
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::array<std::pair<const char*, std::span<const float>>, 4> arrays = {{
      {"wavelength_um", s.wavelength},
      {"reflectance_percent", s.reflectance},
      {"hull_percent", s.hull},
      {"continuum_removed_percent", s.continuumRemoved},
  }};
  out.reserve(out.size() + static_cast<std::size_t>(count) * 4 * 12);
  out += "{\n";
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    out += inner + "\"" + arrays[a].first + "\": [";
    for (int j = 1; j <= count; ++j) {
      if (j > 1) out += ", ";
      WriteNumber(out, arrays[a].second[static_cast<std::size_t>(j)]);
    }
    out += a + 1 < arrays.size() ? "],\n" : "]\n";
  }
  out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
}

std::string Text(std::string_view sjis) { return CatalogTextToUtf8(sjis); }
template <std::size_t W>
std::string Text(const FixedString<W>& fixed) {
  return CatalogTextToUtf8(WithoutPadding(fixed.View()));
}

Json Real(float value) { return static_cast<double>(value); }
Json Real(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// Labels of chemicalValues[1..20]; the five values no page shows are named
// by their place in the record.
constexpr std::array<const char*, 21> kChemicalLabels = {
    "",         "SiO2", "TiO2", "Al2O3",    "Fe2O3",    "FeO", "value 6",
    "MgO",      "CaO",  "Na2O", "K2O",      "P2O5",     "S",   "value 13",
    "value 14", "H2O+", "H2O-", "value 17", "value 18", "LOI", "BaO"};

// Labels of mineralValues[1..31], spelt as the record pages spell them.
constexpr std::array<const char*, 32> kMineralLabels = {
    "",          "Quartz",          "Corumdum",     "Andalusite", "Microcline",
    "Albite",    "Anorthite",       "Kaolinite",    "Sericite",   "Chlorite",
    "Gibbsite",  "Montmorillonite", "Pyrophyllite", "Diaspore",   "Alunite",
    "Zircon",    "Halite",          "Thernardite",  "Calcite",    "Magnesite",
    "Siderite",  "Limonite",        "Magnetite",    "Hematite",   "Chromite",
    "Pyrite",    "Ilmenite",        "Rutile",       "Apatite",    "Fluorite",
    "Enstatite", "Others"};

}  // namespace

std::string JsonText(const Json& value) {
  std::string out;
  Write(out, value, 0);
  out += "\n";
  return out;
}

Json RecordsJson(const CatalogEntry& e) {
  Json sample = Json::object();
  sample["Sample ID"] = Text(e.sample.sampleId);
  sample["Sample name"] = Text(e.sample.sampleName);
  sample["Color"] = Text(e.sample.color);
  sample["Sampling date"] = Text(e.sample.samplingDate);
  sample["Nation"] = Text(e.sample.nation);
  sample["Prefecture"] = Text(e.sample.prefecture);
  sample["Locality"] = Text(e.sample.locality);
  sample["Latitude (degrees)"] = e.sample.latitudeDeg;
  sample["Latitude (minutes)"] = Real(e.sample.latitudeMin);
  sample["Longitude (degrees)"] = e.sample.longitudeDeg;
  sample["Longitude (minutes)"] = Real(e.sample.longitudeMin);
  sample["Sample shape"] = Text(e.sample.sampleShape);
  sample["Alteration"] = Text(e.sample.alteration);

  Json lab = Json::object();
  lab["Measurement ID"] = Text(e.lab.measurementId);
  lab["Sample ID"] = Text(e.lab.sampleId);
  lab["Date"] = Text(e.lab.date);
  lab["Equipment"] = Text(e.lab.equipment);
  lab["Reference"] = Text(e.lab.reference);
  lab["Parameter"] = Text(e.lab.parameter);
  lab["Treatment"] = Text(e.lab.treatment);
  lab["Lamp"] = Text(e.lab.lamp);

  Json chemical = Json::object();
  chemical["Measurement ID"] = Text(e.chemical.measurementId);
  chemical["Sample ID"] = Text(e.chemical.sampleId);
  chemical["Date"] = Text(e.chemical.date);
  chemical["Equipment"] = Text(e.chemical.equipment);
  chemical["Parameter"] = Text(e.chemical.parameter);
  for (std::size_t k = 1; k <= 20; ++k) {
    chemical[kChemicalLabels[k]] = Real(e.chemical.chemicalValues[k]);
  }

  Json mineral = Json::object();
  mineral["Sample ID"] = Text(e.mineral.sampleId);
  mineral["Chemical Rec."] = Text(e.mineral.chemicalRecord);
  for (std::size_t k = 1; k <= 31; ++k) {
    mineral[kMineralLabels[k]] = Real(e.mineral.mineralValues[k]);
  }
  mineral["Condition"] = Text(e.mineral.condition);
  mineral["Comment"] = Text(e.mineral.comment);

  Json xray = Json::object();
  xray["Measurement ID"] = Text(e.xray.measurementId);
  xray["Sample ID"] = Text(e.xray.sampleId);
  xray["Date"] = Text(e.xray.date);
  xray["Equipment"] = Text(e.xray.equipment);
  xray["Parameter"] = Text(e.xray.parameter);
  xray["Treatment"] = Text(e.xray.treatment);
  xray["Remark"] = Text(e.xray.xrayRemark);
  Json detected = Json::array();
  const int count = std::clamp<int>(e.xray.detectedCount, 0, kMaxDetectedMinerals);
  for (int k = 1; k <= count; ++k) {
    detected.push_back(Text(e.xray.detectedMinerals[static_cast<std::size_t>(k)]));
  }
  xray["Detected minerals"] = std::move(detected);

  Json records = Json::object();
  records["Sample record"] = std::move(sample);
  records["Lab. measurement record"] = std::move(lab);
  records["Chemical composition record"] = std::move(chemical);
  records["Mineral composition record"] = std::move(mineral);
  records["Xray measurement record"] = std::move(xray);
  return records;
}

namespace {

// The document with the points left as an empty object, to be filled in
// by the caller.
Json EntryJsonWithoutPoints(const NumberedEntry& entry, const SpectrumValues& s) {
  Json doc = Json::object();
  doc["entry"] = entry.number;
  doc["records"] = RecordsJson(*entry.entry);

  Json spectrum = Json::object();
  spectrum["file"] = Text(s.spectrumFile);
  spectrum["wavelength file"] = Text(s.wavelengthFile);
  spectrum["label"] = Text(WithoutPadding(s.label));  // an 18-byte field
  spectrum["comment"] = Text(s.comment);
  spectrum["maximum reflectance"] = Real(s.maxReflectance);
  spectrum["vertical scale"] = s.verticalScale;
  Json points = Json::object();
  spectrum["points"] = std::move(points);
  doc["spectrum"] = std::move(spectrum);

  Json bands = Json::array();
  for (int k = 1; k <= s.absorptionCount; ++k) {
    const TableBand band = BandOfTable(s, k);
    const BandParameters p = ComputeBandParameters(s, band.point);
    Json item = Json::object();
    item["rank"] = band.rank;
    item["point"] = band.point;
    item["wavelength_um"] = Real(band.wavelength);
    item["depth_percent"] = Real(band.depth);
    Json more = Json::object();
    more["short_shoulder_point"] = p.shortShoulder.point;
    more["short_shoulder_um"] = Real(p.shortShoulder.wavelength);
    more["long_shoulder_point"] = p.longShoulder.point;
    more["long_shoulder_um"] = Real(p.longShoulder.wavelength);
    more["width_at_half_depth_um"] = Real(p.width);
    more["asymmetry"] = Real(p.asymmetry);
    more["refined_centre_um"] = Real(p.refinedCentre);
    item["additional"] = std::move(more);
    bands.push_back(std::move(item));
  }
  doc["bands"] = std::move(bands);
  return doc;
}

}  // namespace

Json EntryJson(const NumberedEntry& entry, const SpectrumValues& s) {
  Json doc = EntryJsonWithoutPoints(entry, s);
  const int count = std::clamp<int>(s.pointCount, 0, kMaxPoints);
  Json& points = doc["spectrum"]["points"];
  for (const auto& [name, values] :
       {std::pair<const char*, std::span<const float>>{"wavelength_um", s.wavelength},
        {"reflectance_percent", s.reflectance},
        {"hull_percent", s.hull},
        {"continuum_removed_percent", s.continuumRemoved}}) {
    Json array = Json::array();
    for (int j = 1; j <= count; ++j) array.push_back(Real(values[static_cast<std::size_t>(j)]));
    points[name] = std::move(array);
  }
  return doc;
}

std::string EntryJsonText(const NumberedEntry& entry, const SpectrumValues& s) {
  const Json doc = EntryJsonWithoutPoints(entry, s);
  std::string out;
  Write(out, doc, 0, {&doc["spectrum"]["points"], &s});
  out += "\n";
  return out;
}

}  // namespace litvis
