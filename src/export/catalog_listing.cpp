#include "export/catalog_listing.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "catalog/record_fields.h"
#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/json_export.h"

namespace litvis {

namespace {

constexpr std::size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

std::vector<std::string> Minerals(const CatalogEntry& e) {
  std::vector<std::string> minerals;
  const int count = std::clamp<int>(e.xray.detectedCount, 0, kMaxDetectedMinerals);
  for (int k = 1; k <= count; ++k) {
    minerals.push_back(CatalogTextToUtf8(
        WithoutPadding(e.xray.detectedMinerals[static_cast<std::size_t>(k)].View())));
  }
  return minerals;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

Row RowOf(const NumberedEntry& n) {
  const CatalogEntry& e = *n.entry;
  return {std::to_string(n.number),
          CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View())),
          CatalogTextToUtf8(e.sample.sampleName),
          CatalogTextToUtf8(e.lab.measurementId),
          CatalogTextToUtf8(e.sample.locality),
          Joined(Minerals(e))};
}

// The record fields the list shows after the number, under their keys.
constexpr std::array<std::string_view, kColumns - 1> kListedKeys = {
    Field("sample_id").key, Field("sample_name").key, Field("lab_measurement_id").key,
    Field("locality").key, Field(kDetectedMineralsKey).key};

const Row kHeadings = {"No.",         "Sample ID", "Sample name",
                       "Measurement", "Locality",  "Detected minerals"};

}  // namespace

bool EntryMatches(const CatalogEntry& e, std::string_view text) {
  const std::string wanted = SearchForm(text);
  const auto has = [&wanted](std::string_view sjis) {
    return SearchForm(CatalogTextToUtf8(sjis)).find(wanted) != std::string::npos;
  };
  if (has(WithoutPadding(e.sample.sampleId.View())) || has(e.sample.sampleName) ||
      has(e.sample.locality)) {
    return true;
  }
  for (const std::string& mineral : Minerals(e)) {
    if (SearchForm(mineral).find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::string ListingTable(const std::vector<NumberedEntry>& entries, int width) {
  std::vector<Row> rows = {kHeadings};
  for (const NumberedEntry& entry : entries) rows.push_back(RowOf(entry));
  std::array<int, kColumns> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < kColumns; ++c)
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  constexpr int kGap = 2;
  const auto total = [&] {
    return std::accumulate(widths.begin(), widths.end(), 0) + kGap * (int{kColumns} - 1);
  };
  // The number column is never cut; a column keeps room for one character
  // and the ellipsis.
  while (total() > width) {
    std::size_t widest = 1;
    for (std::size_t c = 2; c < kColumns; ++c) {
      if (widths[c] > widths[widest]) widest = c;
    }
    if (widths[widest] <= 3) break;
    --widths[widest];
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      const std::string cell = FitToWidth(row[c], widths[c]);
      const std::string pad(static_cast<std::size_t>(widths[c] - DisplayWidth(cell)), ' ');
      if (c > 0) line += std::string(kGap, ' ');
      line += c == 0 ? pad + cell : cell + pad;  // numbers to the right
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string ListingCsv(const std::vector<NumberedEntry>& entries) {
  std::string out = "number";
  for (const std::string_view key : kListedKeys) out += "," + std::string(key);
  out += "\r\n";
  for (const NumberedEntry& entry : entries) {
    const Row row = RowOf(entry);
    for (std::size_t c = 0; c < kColumns; ++c) out += (c ? "," : "") + CsvCell(row[c]);
    out += "\r\n";
  }
  return out;
}

std::string ListingJson(const std::vector<NumberedEntry>& entries) {
  Json list = Json::array();
  for (const NumberedEntry& entry : entries) {
    const Row row = RowOf(entry);
    Json item = Json::object();
    item["number"] = entry.number;
    for (std::size_t c = 1; c + 1 < kColumns; ++c) item[kListedKeys[c - 1]] = row[c];
    item[kDetectedMineralsKey] = Minerals(*entry.entry);
    list.push_back(std::move(item));
  }
  return JsonText(list);
}

}  // namespace litvis
