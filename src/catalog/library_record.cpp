/*
 * Finds a record's texts by scanning its pairs in order, keys matched exactly, letter case
 * included.
 */
#include "catalog/library_record.h"

namespace litvis {

std::string_view RecordText(const LibraryRecord& record, std::string_view key) {
  for (const auto& [k, text] : record) {
    // The view borrows the record's own string, so it must not outlive the record or a change to
    // it.
    if (k == key) return text;
  }
  return {};
}

std::vector<std::string> RecordList(const LibraryRecord& record, std::string_view key) {
  std::vector<std::string> values;
  for (const auto& [k, text] : record) {
    if (k == key) values.push_back(text);
  }
  return values;
}

}  // namespace litvis
