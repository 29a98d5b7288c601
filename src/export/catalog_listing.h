#pragma once
// The catalogue as `litvis list` prints it: number, sample ID, sample name,
// measurement ID, locality, detected minerals.

#include <string>
#include <string_view>
#include <vector>

#include "export/entry_values.h"

namespace litvis {

// Whether the entry's sample ID, name, locality or a detected mineral
// contains `text`, compared in SearchForm.
bool EntryMatches(const CatalogEntry& entry, std::string_view text);

// A table aligned by display width that fits `width` columns: while it is
// too wide, the widest column loses a column, its longer cells ending in
// an ellipsis.
std::string ListingTable(const std::vector<NumberedEntry>& entries, int width = 80);
std::string ListingCsv(const std::vector<NumberedEntry>& entries);
std::string ListingJson(const std::vector<NumberedEntry>& entries);

}  // namespace litvis
