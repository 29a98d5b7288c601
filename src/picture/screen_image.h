#pragma once
// The screen as a picture: the text layer composed over the graphics plane
// into one 640 x 400 grey image, white on black, the text in the bundled
// 8 x 16 Unifont glyphs (a double-byte character 16 x 16 over its two cells).
// Used for screenshots, printed screens and by every front end that shows pixels.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "machine/console.h"
#include "picture/png_image.h"

namespace litvis {

// One glyph of the bundled font: 16 rows of `width` dots (8 or 16), a row
// being width / 8 bytes, the most significant bit the leftmost dot.
struct GlyphBitmap {
  int width = 0;  // 0: the font has no glyph for the character
  const std::uint8_t* rows = nullptr;

  bool Dot(int x, int y) const {
    const int bytesPerRow = width / 8;
    return (rows[y * bytesPerRow + x / 8] & (0x80u >> (x % 8))) != 0;
  }
};

GlyphBitmap FindGlyph(char32_t codePoint);

// The screen as it looks: in graph mode the graphics plane with the text over
// it (a lit dot of either layer is white), in text mode the text alone.
GrayImage ComposeScreen(const ScreenView& view);

}  // namespace litvis
