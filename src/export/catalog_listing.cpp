#include "export/catalog_listing.h"

#include <algorithm>
#include <array>
#include <numeric>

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
  std::vector<std::vector<std::string>> rows = {{kHeadings.begin(), kHeadings.end()}};
  for (const NumberedEntry& entry : entries) {
    const Row row = RowOf(entry);
    rows.emplace_back(row.begin(), row.end());
  }
  // The number column is never cut, and stands to the right.
  return AlignedTable(rows, {true}, width);
}

std::string ListingCsv(const std::vector<NumberedEntry>& entries) {
  std::string out = "number,sample_id,sample_name,measurement_id,locality,detected_minerals\r\n";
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
    item["sample ID"] = row[1];
    item["sample name"] = row[2];
    item["measurement ID"] = row[3];
    item["locality"] = row[4];
    item["detected minerals"] = Minerals(*entry.entry);
    list.push_back(std::move(item));
  }
  return JsonText(list);
}

}  // namespace litvis
