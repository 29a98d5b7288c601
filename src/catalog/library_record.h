#pragma once
// A library entry's record: its fields as UTF-8 text under their keys, the
// record table's keys (catalog/record_fields.h) where a field fits one and
// the library's own beside them (reference, mineral, formula, ...).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace litvis {

// In the record table's order, then the library's. Each key once, but for
// a list (the detected minerals), whose values follow each other under the
// same key.
using LibraryRecord = std::vector<std::pair<std::string, std::string>>;

// The text under `key`, the first when it is a list; empty when none.
std::string_view RecordText(const LibraryRecord& record, std::string_view key);
// Every value under `key`, in order.
std::vector<std::string> RecordList(const LibraryRecord& record, std::string_view key);

}  // namespace litvis
