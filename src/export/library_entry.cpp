/*
 * Turns one entry of a folder or index library into the shapes the export needs: a JSON document,
 * a file stem, a labelled figure curve and a spectrum for the library writers. The functions share
 * no state and read the same LibraryEntryData, whose record pointer must be set, as all four
 * exported functions dereference it. The JSON and the curve show the analysed SpectrumView, while
 * LibrarySpectrumOf goes back to the entry's own channels.
 */
#include "export/library_entry.h"

#include <algorithm>
#include <cmath>

#include "catalog/library_fields.h"
#include "catalog/record_fields.h"
#include "export/json_export.h"
#include "export/output_files.h"

namespace litvis {

namespace {

// The group a library's own key is shown under.
constexpr std::string_view kLibraryGroup = "Library record";

// A repeated minerals key adds each text to its array; any other key, if repeated, keeps its last
// text.
Json RecordJson(const LibraryRecord& record) {
  Json records = Json::object();
  for (const auto& [key, text] : record) {
    if (key == kDetectedMineralsKey) {
      records[key].push_back(text);  // a list: null becomes an array
    } else {
      records[key] = text;
    }
  }
  return records;
}

Json LabelsJson(const LibraryRecord& record) {
  Json labels = Json::object();
  for (const auto& [key, text] : record) {
    Json label = Json::object();
    // A found field counts only if its own key equals the record's key. Otherwise the key goes to
    // the library's group, labelled by FindLibraryField or, failing that, by the key itself.
    if (const auto field = FindRecordField(key); field && RecordFields()[*field].key == key) {
      const RecordField& f = RecordFields()[*field];
      label["group"] = GroupInfo(f.group).heading;
      label["label"] = f.label;
    } else {
      label["group"] = kLibraryGroup;
      const LibraryField* own = FindLibraryField(key);
      label["label"] = own != nullptr ? own->label : std::string_view(key);
    }
    labels[key] = std::move(label);
  }
  return labels;
}

}  // namespace

std::string LibraryEntryJsonText(const LibraryEntryData& entry, const SpectrumView& s,
                                 const BandSelection& selection, const SensorValues* sensor) {
  Json doc = Json::object();
  doc["entry"] = entry.number;
  doc["reference"] = entry.reference;
  doc["records"] = RecordJson(*entry.record);
  doc["labels"] = LabelsJson(*entry.record);
  Json spectrum = Json::object();
  spectrum["file"] = entry.reference;
  spectrum["format"] = entry.format;
  spectrum["channels"] = entry.wavelength != nullptr ? entry.wavelength->size() : 0;
  spectrum["maximum_reflectance_percent"] = s.maxReflectance;
  spectrum["vertical_scale"] = s.verticalScale;
  // An empty object holds the place of the points; it is handed to JsonTextWithPoints below, once
  // spectrum has been moved into doc.
  spectrum["points"] = Json::object();
  doc["spectrum"] = std::move(spectrum);
  doc["bands"] = BandsJson(s, selection);
  if (sensor) doc["sensor"] = SensorJson(*sensor);
  return JsonTextWithPoints(doc, doc["spectrum"]["points"], s);
}

std::string LibraryFileStem(const LibraryEntryData& entry) {
  std::string id(RecordText(*entry.record, "sample_id"));
  if (id.empty()) {
    const std::string& reference = entry.reference;
    const std::size_t slash = reference.rfind('/');
    id = slash == std::string::npos ? reference : reference.substr(slash + 1);
    const std::size_t dot = id.rfind('.');
    // Only the last suffix goes: "set/q.01.txt" gives "q.01". With dot > 0 a name such as ".abc"
    // is not emptied.
    if (dot != std::string::npos && dot > 0) id.erase(dot);
  }
  return SafeFileStem(id, entry.number);
}

OverlayCurve LibraryOverlayCurve(const LibraryEntryData& entry, const SpectrumView& s) {
  std::string id(RecordText(*entry.record, "sample_id"));
  if (id.empty()) id = entry.reference;
  return OverlayCurveOf(std::to_string(entry.number) + " " + id, s);
}

LibraryEntry LibrarySpectrumOf(const LibraryEntryData& entry, const std::string& fileStem) {
  LibraryEntry out;
  out.name = std::string(RecordText(*entry.record, "sample_id"));
  if (out.name.empty()) out.name = entry.reference;
  out.column = fileStem;
  if (entry.wavelength == nullptr || entry.values == nullptr) return out;
  // The library files hold one wavelength grid in ascending order.
  std::vector<std::pair<float, float>> channels;
  const std::size_t n = std::min(entry.wavelength->size(), entry.values->size());
  for (std::size_t i = 0; i < n; ++i) {
    const float w = (*entry.wavelength)[i], v = (*entry.values)[i];
    // NaN has to go before the sort, whose comparison needs a strict order. The fraction becomes
    // percent here: 0.25 is stored as 25.
    if (std::isfinite(w) && std::isfinite(v)) channels.emplace_back(w, v * 100.0f);
  }
  // Stable, so that of two channels at one wavelength the earlier stays first, the one OnOneGrid
  // keeps.
  std::stable_sort(channels.begin(), channels.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [w, v] : channels) {
    out.wavelength.push_back(w);
    out.reflectance.push_back(v);
  }
  return out;
}

}  // namespace litvis
