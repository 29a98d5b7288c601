/*
 * Fixes one order of record keys, the record table's fields and then the library's own, and brings
 * records into it. RecordColumns() builds the list on first use, RecordColumnPosition() indexes it
 * by key, and InKeyOrder() filters and sorts by those positions before mending the text. Both
 * UTF-8 functions walk the text with CharacterLength(), so whatever ValidUtf8() returns passes
 * IsValidUtf8().
 */
#include "library/record_columns.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/library_fields.h"
#include "catalog/record_fields.h"

namespace litvis {

namespace {

std::vector<RecordColumn> MakeKeys() {
  std::vector<RecordColumn> keys;
  for (const RecordField& field : RecordFields()) {
    const bool text = field.kind == FieldKind::kText || field.kind == FieldKind::kFixedText;
    keys.push_back({std::string(field.key), text, field.key == kDetectedMineralsKey});
  }
  // The library's own keys, after the record table's.
  for (const LibraryField& field : kLibraryFields) keys.push_back({std::string(field.key), true, false});
  return keys;
}

// The length of the well-formed UTF-8 character at `text[i]`, or 0.
std::size_t CharacterLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 could only begin overlong forms, so they end in the 0 below, as stray continuation
  // bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 before a byte under A0, like F0 before one under 90, would be overlong; F4 before one
    // over 8F would pass U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Has to precede the reads of later bytes: E2 82 at the end of the text needs 3 bytes, has 2 and
  // gives 0.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

const std::vector<RecordColumn>& RecordColumns() {
  static const std::vector<RecordColumn> keys = MakeKeys();
  return keys;
}

std::optional<std::size_t> RecordColumnPosition(std::string_view key) {
  static const std::unordered_map<std::string_view, std::size_t> positions = [] {
    std::unordered_map<std::string_view, std::size_t> map;
    // The map's keys are views into the strings of RecordColumns(), valid because that list is
    // built once and never changed.
    for (std::size_t i = 0; i < RecordColumns().size(); ++i) map.emplace(RecordColumns()[i].key, i);
    return map;
  }();
  const auto found = positions.find(key);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

LibraryRecord InKeyOrder(LibraryRecord record) {
  // Unknown keys must go before the sort, whose comparison dereferences the position unchecked.
  std::erase_if(record, [](const auto& value) {
    return value.second.empty() || !RecordColumnPosition(value.first);
  });
  // Stable, so that the values of a repeated key keep their order.
  std::stable_sort(record.begin(), record.end(), [](const auto& a, const auto& b) {
    return *RecordColumnPosition(a.first) < *RecordColumnPosition(b.first);
  });
  for (auto& value : record) {
    if (!IsValidUtf8(value.second)) value.second = ValidUtf8(value.second);
  }
  return record;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterLength(text, i);
    if (length == 0) {
      // Only one byte is skipped, so a cut-off E2 82 becomes two U+FFFD and a good character right
      // after it survives.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace litvis
