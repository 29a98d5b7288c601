#pragma once
// The USGS library's sample pages (HTMLmetadata/<spectrum>.html): an HTML
// page of "KEY: value" paragraphs (TITLE, SAMPLE_ID, MINERAL, FORMULA,
// COLLECTION_LOCALITY, ...), some of them blocks that run to an END_KEY
// line (SAMPLE_DESCRIPTION, XRD_ANALYSIS), and a table of the chemical
// analysis. Pages vary: the key names the sample's kind (MINERAL, MATERIAL,
// MIXTURE, PLANT), tags and entities are those of hand-written HTML, and
// text that is not UTF-8 is Windows-1252.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/library_fields.h"

namespace litvis {

struct PageField {
  std::string key;    // "SAMPLE_ID"
  std::string first;  // the text on the key's own line, without a "  # note"
  std::string value;  // all its text, lines joined by one blank
};

// The page's fields in page order, as plain UTF-8 text. Any bytes give
// some list of fields; nothing here fails.
std::vector<PageField> ParseSamplePage(std::string_view html);

// The page's fields under the record's keys (sample_ids, mineral, group,
// detected_minerals, formula, locality, description, xray_remark, the
// chemical analysis, ...), added to `record`.
void AddPageToRecord(const std::vector<PageField>& page, LibraryRecord& record);

}  // namespace litvis
