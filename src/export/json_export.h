#pragma once
// One entry as a JSON document, and the JSON text writer the exports share.

#include <nlohmann/json.hpp>
#include <string>

#include "export/entry_values.h"

namespace litvis {

// Keys keep the order in which they were added: the record's fields in
// file order.
using Json = nlohmann::ordered_json;

// Written with two-space indents, arrays of plain values on one line, and
// every real as the shortest text that reads back to it: a value that is
// exactly a single (the program's numbers) as the shortest text for that
// single, any other as the shortest for its double.
std::string JsonText(const Json& value);

// Every field of the record under its key, each key's group heading and
// label as the record pages show them, the spectrum with its points, the bands in table order with their
// additional parameters. EntryJsonText is JsonText(EntryJson(...)) without
// a JSON value for each of the thousands of points.
Json EntryJson(const NumberedEntry& entry, const SpectrumValues& spectrum,
               const BandSelection& selection = {});
std::string EntryJsonText(const NumberedEntry& entry, const SpectrumValues& spectrum,
                          const BandSelection& selection = {});

// The record's fields alone, by key, in record order; the detected
// minerals as an array.
Json RecordsJson(const CatalogEntry& entry);

// For each key, the heading of its group and its label on the record pages.
Json RecordLabelsJson();

}  // namespace litvis
