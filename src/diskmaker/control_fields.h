#pragma once
// The 89 fields of a control-file record, in file order, with the column
// name the catalogue table uses for each ("group.field") and how the reader
// stores it. The disk maker checks every value against this table before it
// writes anything, so that what the reader stores is exactly what the table
// held.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace litvis {

enum class FieldKind {
  kText,       // variable-length string
  kFixedText,  // fixed-length string of `width` bytes
  kInteger,    // 16-bit signed integer
  kSingle,     // single-precision real
};

struct ControlField {
  int number;               // 1..89, the position in the record
  std::string_view column;  // the catalogue table's column name
  FieldKind kind;
  int width;  // bytes of a fixed-length string, else 0
};

inline constexpr std::size_t kControlFieldCount = 89;

// Fields 1..89 in slots 0..88.
const std::array<ControlField, kControlFieldCount>& ControlFields();

// The field for a column name (exact, letter case included); the mineral
// columns also answer to the spellings the record pages use ("Corumdum",
// "Thernardite"). Empty for a name that is no control-file field.
std::optional<std::size_t> FindControlField(std::string_view column);

// The number of the record's read step in which a field is taken (1..19);
// the control file writes one line per step.
int ReadStepOf(int fieldNumber);

}  // namespace litvis
