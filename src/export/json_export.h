#pragma once
// One entry as a JSON document, and the JSON text writer the exports share.

#include <string>

#include "export/entry_values.h"
#include "export/sensor_export.h"
#include "text/json.h"

namespace litvis {

// The document's text (Json::Text) ending in a line end.
std::string JsonText(const Json& value);

// Every field of the record under its key, each key's group heading and
// label as the record pages show them, the spectrum with its points, the
// bands in table order with their additional parameters. EntryJsonText is
// JsonText(EntryJson(...)) without a JSON value for each of the thousands
// of points.
// With a sensor, the entry at its bands follows as `sensor`.
Json EntryJson(const NumberedEntry& entry, const EntrySpectrum& spectrum,
               const BandSelection& selection = {}, const SensorValues* sensor = nullptr);
std::string EntryJsonText(const NumberedEntry& entry, const EntrySpectrum& spectrum,
                          const BandSelection& selection = {},
                          const SensorValues* sensor = nullptr);

// The bands in table order with their additional parameters, as an
// entry's document lists them.
Json BandsJson(const SpectrumView& spectrum, const BandSelection& selection = {});

// The document's text with the node `points` (an empty object in `doc`)
// written as the spectrum's points: four arrays of singles.
std::string JsonTextWithPoints(const Json& doc, const Json& points, const SpectrumView& spectrum);

// The record's fields alone, by key, in record order; the detected
// minerals as an array.
Json RecordsJson(const CatalogEntry& entry);

// For each key, the heading of its group and its label on the record pages.
Json RecordLabelsJson();

}  // namespace litvis
