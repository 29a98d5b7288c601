#pragma once
// The glyphs of GNU Unifont that the screen picture needs, compiled into the
// program at build time (tools/font_bundle.cpp writes the definitions), so
// that no font file is read at run time.
//
// Each glyph is 16 rows; a row is one byte for an 8-dot-wide glyph and two
// bytes for a 16-dot-wide one, the most significant bit the leftmost dot.

#include <cstddef>
#include <cstdint>

namespace litvis::bundled_font {

struct Entry {
  char32_t codePoint;
  std::uint32_t offset;  // of the first row in kBits
  std::uint8_t width;    // 8 or 16 dots
};

// Sorted by code point.
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
extern const std::uint8_t kBits[];
extern const std::size_t kBitCount;

}  // namespace litvis::bundled_font
