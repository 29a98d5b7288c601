/*
 * Builds an entry's JSON document from its record fields, its spectrum, its bands and, when given,
 * a sensor's values. EntryJsonWithoutPoints assembles all but the points, and the two public forms
 * finish it differently: EntryJson fills the empty node with arrays of values, while EntryJsonText
 * has WritePoints put the numbers straight into the text. Both ways must keep the same keys in the
 * same order for their texts to agree.
 */
#include "export/json_export.h"

#include <algorithm>
#include <array>
#include <span>

#include "catalog/record_fields.h"
#include "export/export_text.h"

namespace litvis {

namespace {

// The four arrays of the points, laid out as WriteJson lays out an object
// of flat arrays.
void WritePoints(std::string& out, const SpectrumView& s, int indent) {
  // Points are in slots 1 to count, so each array needs at least count + 1 elements. A count of
  // zero or less writes four empty arrays.
  const int count = std::max(s.pointCount, 0);
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::array<std::pair<const char*, std::span<const float>>, 4> arrays = {{
      {"wavelength_um", s.wavelength},
      {"reflectance_percent", s.reflectance},
      {"hull_percent", s.hull},
      {"continuum_removed_percent", s.continuumRemoved},
  }};
  // A guess of 12 characters a number, separator included, to spare regrowth: 1000 points reserve
  // 48000 bytes more. Longer text still fits, as the string grows.
  out.reserve(out.size() + static_cast<std::size_t>(count) * 4 * 12);
  out += "{\n";
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    out += inner + "\"" + arrays[a].first + "\": [";
    for (int j = 1; j <= count; ++j) {
      if (j > 1) out += ", ";
      AppendJsonNumber(out, arrays[a].second[static_cast<std::size_t>(j)]);
    }
    out += a + 1 < arrays.size() ? "],\n" : "]\n";
  }
  // Only the closing brace is indented here; the opening one follows whatever already stands on
  // its line.
  out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
}

std::string Text(std::string_view sjis) { return CatalogTextToUtf8(sjis); }

// The program's reals are singles and stay singles; the band parameters
// computed beyond it are doubles.
Json Real(float value) { return value; }
// An empty value becomes null, so its key stays in the document.
Json Real(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::string JsonText(const Json& value) { return value.Text() + "\n"; }

Json RecordsJson(const CatalogEntry& e) {
  Json records = Json::object();
  for (const RecordField& field : RecordFields()) {
    // The one field that holds a list is handled before the switch. Its count is clamped to the
    // array's limits, and its names start at slot 1; a count of 0 gives an empty array.
    if (field.key == kDetectedMineralsKey) {
      Json detected = Json::array();
      const int count = std::clamp<int>(e.xray.detectedCount, 0, kMaxDetectedMinerals);
      for (int k = 1; k <= count; ++k) {
        detected.push_back(
            Text(WithoutPadding(e.xray.detectedMinerals[static_cast<std::size_t>(k)].View())));
      }
      records[field.key] = std::move(detected);
      continue;
    }
    switch (field.kind) {
      case FieldKind::kText:
        records[field.key] = Text(TextOf(e, field));
        break;
      case FieldKind::kFixedText:
        records[field.key] = Text(WithoutPadding(TextOf(e, field)));
        break;
      case FieldKind::kInteger:
        records[field.key] = IntegerOf(e, field);
        break;
      case FieldKind::kSingle:
        records[field.key] = Real(SingleOf(e, field));
        break;
    }
  }
  return records;
}

Json RecordLabelsJson() {
  Json labels = Json::object();
  // Walks the same field list as RecordsJson, so each key there has its label here, the detected
  // minerals included.
  for (const RecordField& field : RecordFields()) {
    Json label = Json::object();
    label["group"] = GroupInfo(field.group).heading;
    label["label"] = field.label;
    labels[field.key] = std::move(label);
  }
  return labels;
}

Json BandsJson(const SpectrumView& s, const BandSelection& selection) {
  Json bands = Json::array();
  for (const TableBand& band : ExportedBands(s, selection)) {
    // The parameters are worked out afresh from the spectrum at the band's point; the table band
    // itself supplies only rank, point, wavelength and depth.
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
  return bands;
}

namespace {

// The document with the points left as an empty object, to be filled in
// by the caller.
Json EntryJsonWithoutPoints(const NumberedEntry& entry, const EntrySpectrum& e,
                            const BandSelection& selection, const SensorValues* sensor) {
  const SpectrumOrigin& origin = e.origin;
  const SpectrumView s = e.analysis;
  Json doc = Json::object();
  doc["entry"] = entry.number;
  doc["records"] = RecordsJson(*entry.entry);
  doc["labels"] = RecordLabelsJson();

  Json spectrum = Json::object();
  spectrum["file"] = Text(origin.file);
  spectrum["wavelength_file"] = Text(origin.wavelengthFile);
  spectrum["label"] = Text(WithoutPadding(origin.label));  // an 18-byte field
  spectrum["comment"] = Text(origin.comment);
  spectrum["maximum_reflectance_percent"] = Real(s.maxReflectance);
  spectrum["vertical_scale"] = s.verticalScale;
  Json points = Json::object();
  spectrum["points"] = std::move(points);
  doc["spectrum"] = std::move(spectrum);

  doc["bands"] = BandsJson(s, selection);
  // Without a sensor the key is left out altogether, not set to null.
  if (sensor) doc["sensor"] = SensorJson(*sensor);
  return doc;
}

}  // namespace

Json EntryJson(const NumberedEntry& entry, const EntrySpectrum& e,
               const BandSelection& selection, const SensorValues* sensor) {
  Json doc = EntryJsonWithoutPoints(entry, e, selection, sensor);
  const SpectrumView s = e.analysis;
  const int count = std::max(s.pointCount, 0);
  // A reference into the document, so the arrays assigned below land in the node that was left
  // empty.
  Json& points = doc["spectrum"]["points"];
  // The first pair names its type because the element type cannot be deduced from the bare braces
  // of the others.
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

std::string EntryJsonText(const NumberedEntry& entry, const EntrySpectrum& e,
                          const BandSelection& selection, const SensorValues* sensor) {
  const Json doc = EntryJsonWithoutPoints(entry, e, selection, sensor);
  return JsonTextWithPoints(doc, doc["spectrum"]["points"], e.analysis);
}

std::string JsonTextWithPoints(const Json& doc, const Json& points, const SpectrumView& s) {
  std::string out;
  // The node is handed over by its address, so `points` has to be the one inside `doc`, as
  // EntryJsonText passes it, and not an equal copy.
  WriteJson(out, doc, &points,
            [&s](std::string& text, int indent) { WritePoints(text, s, indent); });
  out += "\n";
  return out;
}

}  // namespace litvis
