#pragma once
// The keys a library record may hold, in the one order every record is
// kept in (so that a search names the same field first whether it reads a
// folder or an index): the record table's 89 keys in record order, then
// the library's own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/library_record.h"

namespace litvis {

struct RecordColumn {
  std::string key;
  bool text = true;   // searched by list --find (the record table's numbers are not)
  bool list = false;  // holds several values (the detected minerals)
};

// Every key, in order.
const std::vector<RecordColumn>& RecordColumns();

// The key's place in RecordColumns(); none for a key that is not there.
std::optional<std::size_t> RecordColumnPosition(std::string_view key);

// The record in key order (the values of a list keep theirs), with keys
// that are not in RecordColumns() and empty values left out, and text that is
// no UTF-8 mended (each bad byte U+FFFD).
LibraryRecord InKeyOrder(LibraryRecord record);

// The text as valid UTF-8: each byte that does not begin or continue a
// well-formed character becomes U+FFFD.
std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace litvis
