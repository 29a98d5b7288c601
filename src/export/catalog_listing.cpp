/*
 * Lists catalogue entries as an aligned table, CSV or JSON, and finds the first text field of an
 * entry that contains a searched text. An entry is either a library record, which takes precedence
 * when set, or a disk entry reached through numbered.entry; one of the two pointers must be
 * non-null. RowOf turns both kinds into the same row, and the writers then add the library's
 * columns and reshape the found text for their format. RowOf, Headings and kListedKeys share one
 * column order, so a column added to one must be added to the others.
 */
#include "export/catalog_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "catalog/record_fields.h"
#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/json_export.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

using Row = std::vector<std::string>;

// Mineral k sits at index k, so slot 0 is passed over. The clamp keeps an out-of-range count from
// driving the index: -1 gives an empty list, and a count above kMaxDetectedMinerals stops there.
std::vector<std::string> Minerals(const CatalogEntry& e) {
  std::vector<std::string> minerals;
  const int count = std::clamp<int>(e.xray.detectedCount, 0, kMaxDetectedMinerals);
  for (int k = 1; k <= count; ++k) {
    minerals.push_back(CatalogTextToUtf8(
        WithoutPadding(e.xray.detectedMinerals[static_cast<std::size_t>(k)].View())));
  }
  return minerals;
}

// The separator depends on whether anything has been written yet: "Quartz" and "Calcite" give
// "Quartz; Calcite", a single part stands alone, and no parts give an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

// Catalogue text as this output carries it.
std::string Shown(std::string text, const ListingStyle& style) {
  return style.forTerminal ? EscapeForTerminal(text) : text;
}

// The detected minerals of a listed entry, from whichever record it has.
std::vector<std::string> Minerals(const ListedEntry& listed) {
  if (listed.record != nullptr) return RecordList(*listed.record, kDetectedMineralsKey);
  return Minerals(*listed.numbered.entry);
}

// The library fields the table shows, when the library has them: what a
// person picks a spectrum by.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kTableLibraryFields = {{
    {"mineral", "Mineral"}, {"formula", "Formula"}, {"reference", "Reference"}}};

// The result follows the order of kTableLibraryFields, not that of style.libraryKeys: formula and
// mineral given in that order still come out as mineral, formula. Headings and ListingTable both
// take their columns from here, which keeps each heading above its cells.
std::vector<std::string_view> TableLibraryKeys(const ListingStyle& style) {
  std::vector<std::string_view> keys;
  for (const auto& [key, heading] : kTableLibraryFields) {
    if (std::find(style.libraryKeys.begin(), style.libraryKeys.end(), key) !=
        style.libraryKeys.end()) {
      keys.push_back(key);
    }
  }
  return keys;
}

// A disk entry gives an empty string, so its row keeps as many cells as a library entry's.
std::string LibraryText(const ListedEntry& listed, std::string_view key) {
  return listed.record != nullptr ? std::string(RecordText(*listed.record, key)) : std::string();
}

// Characters of a found field shown on either side of the text found.
constexpr int kFoundContext = 30;

// Gives the number, five text cells and, with showFound, one more at the end. The writers rely on
// these positions: ListingTable inserts at index 6, ListingCsv drops the last cell, and
// ListingJson reads cells 1 to 4.
Row RowOf(const ListedEntry& listed, const ListingStyle& style) {
  Row row;
  if (listed.record != nullptr) {
    const LibraryRecord& r = *listed.record;
    const auto text = [&r](const RecordField& field) { return std::string(RecordText(r, field.key)); };
    row = {std::to_string(listed.numbered.number),
           Shown(text(Field("sample_id")), style),
           Shown(text(Field("sample_name")), style),
           Shown(text(Field("lab_measurement_id")), style),
           Shown(text(Field("locality")), style),
           Shown(Joined(Minerals(listed)), style)};
  } else {
    const CatalogEntry& e = *listed.numbered.entry;
    row = {std::to_string(listed.numbered.number),
           Shown(CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View())), style),
           Shown(CatalogTextToUtf8(e.sample.sampleName), style),
           Shown(CatalogTextToUtf8(e.lab.measurementId), style),
           Shown(CatalogTextToUtf8(e.sample.locality), style),
           Shown(Joined(Minerals(e)), style)};
  }
  // The text is shortened before it is escaped, so the cut cannot fall inside an escape. An entry
  // without a hit still gets an empty cell, to match the heading.
  if (style.showFound) {
    // A field may be a paragraph (an X-ray remark, a sample's description):
    // the table shows where in it the text stands.
    row.push_back(listed.found ? listed.found->field + ": " +
                                     Shown(AroundFound(listed.found->text, listed.found->searched,
                                                       kFoundContext),
                                           style)
                               : std::string());
  }
  return row;
}

// The record fields the list shows after the number, under their keys.
constexpr std::array<std::string_view, 5> kListedKeys = {
    Field("sample_id").key, Field("sample_name").key, Field("lab_measurement_id").key,
    Field("locality").key, Field(kDetectedMineralsKey).key};

Row Headings(const ListingStyle& style) {
  Row headings = {"No.",         "Sample ID", "Sample name",
                  "Measurement", "Locality",  "Detected minerals"};
  for (const std::string_view key : TableLibraryKeys(style)) {
    for (const auto& [k, heading] : kTableLibraryFields) {
      if (k == key) headings.emplace_back(heading);
    }
  }
  // Comes after the library headings, because ListingTable inserts the library cells in front of
  // the found cell.
  if (style.showFound) headings.emplace_back("Found in");
  return headings;
}

}  // namespace

// Both sides are folded by SearchForm, so "QUARTZ" finds "Quartz", but the field's text is
// returned unfolded. Number fields are skipped. An empty search text is contained in any value and
// so matches the first text field tried.
std::optional<FoundField> FindInEntry(const CatalogEntry& e, std::string_view text) {
  const std::string wanted = SearchForm(text);
  const int minerals = std::clamp<int>(e.xray.detectedCount, 0, kMaxDetectedMinerals);
  for (const RecordField& field : RecordFields()) {
    if (field.kind != FieldKind::kText && field.kind != FieldKind::kFixedText) continue;
    // The detected minerals are a list: one per record of the entry.
    const bool list = field.key == kDetectedMineralsKey;
    // An ordinary text field is tried once. The mineral list is tried from 1 to the count, so a
    // count of 0 skips it and its unused slots are not searched.
    for (int m = 1; m <= (list ? minerals : 1); ++m) {
      std::string value = FieldCell(e, field, m);
      if (SearchForm(value).find(wanted) != std::string::npos) {
        return FoundField{std::string(field.key), std::move(value), std::string(text)};
      }
    }
  }
  return std::nullopt;
}

// The filter runs before the value is folded, so excluded keys cost no conversion. The result
// holds copies and does not depend on the record staying alive.
std::optional<FoundField> FindInRecord(const LibraryRecord& record, std::string_view text,
                                       bool (*searched)(std::string_view key)) {
  const std::string wanted = SearchForm(text);
  for (const auto& [key, value] : record) {
    if (!searched(key)) continue;
    if (SearchForm(value).find(wanted) != std::string::npos)
      return FoundField{key, value, std::string(text)};
  }
  return std::nullopt;
}

std::string ListingTable(const std::vector<ListedEntry>& entries, const ListingStyle& style) {
  std::vector<Row> rows = {Headings(style)};
  const std::vector<std::string_view> libraryKeys = TableLibraryKeys(style);
  for (const ListedEntry& entry : entries) {
    Row row = RowOf(entry, style);
    std::vector<std::string> library;
    for (const std::string_view key : libraryKeys) library.push_back(Shown(LibraryText(entry, key), style));
    // Index 6 is just past the number and the five listed fields. With showFound the found cell
    // stands there, and the insertion moves it behind the library cells: with three library keys,
    // from index 6 to 9.
    row.insert(row.begin() + static_cast<std::ptrdiff_t>(kListedKeys.size() + 1), library.begin(),
               library.end());
    rows.push_back(std::move(row));
  }
  // The number column is never cut, and stands to the right.
  return AlignedTable(rows, {true}, style.width ? *style.width : 0);
}

// The header and the rows are built separately and must agree: number, the listed fields, the
// library keys in the order of style.libraryKeys, then the two found columns. Unlike the table,
// this gives every library key a column.
std::string ListingCsv(const std::vector<ListedEntry>& entries, const ListingStyle& style) {
  std::string out = "number";
  for (const std::string_view key : kListedKeys) out += "," + std::string(key);
  for (const std::string& key : style.libraryKeys) out += "," + CsvCell(key);
  out += style.showFound ? ",found_in,found_text\r\n" : "\r\n";
  for (const ListedEntry& entry : entries) {
    Row row = RowOf(entry, style);
    // Drops the table's combined, shortened found cell; the field's key and its whole text follow
    // the library cells as two columns.
    if (style.showFound) row.pop_back();
    for (const std::string& key : style.libraryKeys) row.push_back(Shown(LibraryText(entry, key), style));
    if (style.showFound) {
      row.push_back(entry.found ? entry.found->field : std::string());
      row.push_back(entry.found ? Shown(entry.found->text, style) : std::string());
    }
    for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + CsvCell(row[c]);
    out += "\r\n";
  }
  return out;
}

std::string ListingJson(const std::vector<ListedEntry>& entries, const ListingStyle& given) {
  // JSON has an escape of its own for every control character: the text
  // stays the catalogue's, whoever reads it.
  ListingStyle style = given;
  style.forTerminal = false;
  Json list = Json::array();
  for (const ListedEntry& entry : entries) {
    const Row row = RowOf(entry, style);
    Json item = Json::object();
    item["number"] = entry.numbered.number;
    // Cell 0 is the number, so cells run one ahead of the keys: c = 1 to 4 fills keys 0 to 3. Cell
    // 5, the joined minerals, is left out because they are written as an array below.
    for (std::size_t c = 1; c < kListedKeys.size(); ++c) item[kListedKeys[c - 1]] = row[c];
    Json minerals = Json::array();
    for (const std::string& mineral : Minerals(entry)) minerals.push_back(Shown(mineral, style));
    item[kListedKeys.back()] = std::move(minerals);
    for (const std::string& key : style.libraryKeys) {
      if (entry.record == nullptr) break;
      // The first value alone is written, and a key without values is left out of the object
      // instead of appearing as an empty string.
      const std::vector<std::string> values = RecordList(*entry.record, key);
      if (!values.empty()) item[key] = values.front();
    }
    if (style.showFound && entry.found) {
      item["found_in"] = entry.found->field;
      item["found_text"] = Shown(entry.found->text, style);
    }
    list.push_back(std::move(item));
  }
  // Uses the caller's setting, since the local copy has it switched off; the terminal rule is thus
  // applied once, to the finished JSON text.
  return given.forTerminal ? JsonForTerminal(JsonText(list)) : JsonText(list);
}

}  // namespace litvis
