#pragma once
// Shift-JIS text as a person sees it. Text cells hold Shift-JIS bytes; only
// front ends turn them into Unicode. Control bytes and bytes that do not
// decode become a visible placeholder, so text from a file can never reach
// a terminal as raw control codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace litvis {

// Shown for a control byte or a byte sequence that does not decode.
inline constexpr char32_t kPlaceholder = U'\uFFFD';

// One character of a text row: its first cell (1-based), the cells it covers
// (2 for a double-byte character) and its code point.
struct ShownCharacter {
  int column = 1;
  int cells = 1;
  char32_t codePoint = U' ';
};

// Every character of a row of cells, left to right, covering every cell.
std::vector<ShownCharacter> DecodeRow(std::string_view row);

// The row as UTF-8, double-byte characters as one character each.
std::string RowToUtf8(std::string_view row);

std::string CodePointToUtf8(char32_t codePoint);

// Typed UTF-8 to Shift-JIS; characters Shift-JIS cannot hold are dropped.
std::string Utf8ToSjis(std::string_view utf8);

// One UTF-8 character as Shift-JIS; nothing when Shift-JIS cannot hold it.
std::optional<std::string> CharacterToSjis(std::string_view utf8Character);

// Shift-JIS bytes as UTF-8; nothing when any of them does not decode.
std::optional<std::string> SjisToUtf8(std::string_view sjis);

// True for the first byte of a double-byte character.
inline bool IsSjisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace litvis
