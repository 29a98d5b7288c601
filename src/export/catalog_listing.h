#pragma once
// The catalogue as `litvis list` prints it: number, sample ID, sample name,
// measurement ID, locality, detected minerals; with a search, the field in
// which the text was found.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/library_record.h"
#include "export/entry_values.h"

namespace litvis {

// Where a search found its text: the field's key ("mineral_comment") and
// the field's whole text, and the text searched for.
struct FoundField {
  std::string field;
  std::string text;
  std::string searched;
};

// The first text field of the entry, in record order (every detected
// mineral included), that contains `text`, compared in SearchForm.
std::optional<FoundField> FindInEntry(const CatalogEntry& entry, std::string_view text);
// The same over a library's record, whose order is its keys' order;
// `searched(key)` says whether the key's field is text to search.
std::optional<FoundField> FindInRecord(const LibraryRecord& record, std::string_view text,
                                       bool (*searched)(std::string_view key));

struct ListedEntry {
  // An entry of the disks: `numbered.entry` is its catalogue entry. An
  // entry of another library: `record` is its record, `numbered.entry`
  // null.
  NumberedEntry numbered;
  const LibraryRecord* record = nullptr;
  std::optional<FoundField> found;  // with a search
};

struct ListingStyle {
  // The table fits this many columns; none: every cell whole.
  std::optional<int> width;
  // Every text goes through the terminal's escaping rule: the output is
  // read by a person on a terminal, not by a program.
  bool forTerminal = false;
  // A column (CSV, JSON: two fields) for the field a search found.
  bool showFound = false;
  // The library's own fields (reference, mineral, formula, ...) beside
  // the catalogue's: in JSON each entry's own, in CSV a column each, in
  // the table the few a person picks an entry by. None for the disks.
  std::vector<std::string> libraryKeys;
};

// A table aligned by display width. With a width, while it is too wide,
// the widest column loses a column, its longer cells ending in an ellipsis.
std::string ListingTable(const std::vector<ListedEntry>& entries, const ListingStyle& style);
std::string ListingCsv(const std::vector<ListedEntry>& entries, const ListingStyle& style);
std::string ListingJson(const std::vector<ListedEntry>& entries, const ListingStyle& style);

}  // namespace litvis
