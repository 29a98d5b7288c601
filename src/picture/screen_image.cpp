#include "picture/screen_image.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "machine/run_time_error.h"
#include "machine/sjis.h"
#include "picture/bundled_font.h"

namespace litvis {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

void LightGlyphDot(GrayImage& image, int x, int y) {
  if (x < 0 || x >= image.width || y < 0 || y >= image.height) return;
  image.Set(x, y, GrayImage::kWhite);
}

// Draws a glyph into `cells` text cells whose top-left dot is (left, top).
// A glyph narrower than its cells is centred; a wide glyph in one cell (the
// placeholder, say) is squeezed by joining each pair of dot columns.
void DrawGlyph(GrayImage& image, int left, int top, int cells, const GlyphBitmap& glyph) {
  const int boxWidth = cells * kCellWidth;
  for (int y = 0; y < kCellHeight; ++y) {
    if (glyph.width > boxWidth) {
      for (int x = 0; x < boxWidth; ++x) {
        if (glyph.Dot(2 * x, y) || glyph.Dot(2 * x + 1, y)) LightGlyphDot(image, left + x, top + y);
      }
    } else {
      const int offset = (boxWidth - glyph.width) / 2;
      for (int x = 0; x < glyph.width; ++x) {
        if (glyph.Dot(x, y)) LightGlyphDot(image, left + offset + x, top + y);
      }
    }
  }
}

}  // namespace

GlyphBitmap FindGlyph(char32_t codePoint) {
  const bundled_font::Entry* first = bundled_font::kEntries;
  const bundled_font::Entry* last = first + bundled_font::kEntryCount;
  const bundled_font::Entry* found = std::lower_bound(
      first, last, codePoint,
      [](const bundled_font::Entry& entry, char32_t code) { return entry.codePoint < code; });
  if (found == last || found->codePoint != codePoint) return {};
  return {found->width, bundled_font::kBits + found->offset};
}

GrayImage ComposeScreen(const ScreenView& view) {
  GrayImage image(GraphicsPlane::kWidth, GraphicsPlane::kHeight, GrayImage::kBlack);
  if (view.mode == ScreenMode::kGraph) {
    for (int y = 0; y < GraphicsPlane::kHeight; ++y) {
      for (int x = 0; x < GraphicsPlane::kWidth; ++x) {
        if (view.graphics.Dot(x, y)) image.Set(x, y, GrayImage::kWhite);
      }
    }
  }
  // The text layer lies over the graphics: its background lets them show
  // through, its glyph dots are lit on top of them.
  const GlyphBitmap placeholder = FindGlyph(kPlaceholder);
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (const ShownCharacter& shown : DecodeRow(view.text.RowBytes(row))) {
      if (shown.codePoint == U' ') continue;
      GlyphBitmap glyph = FindGlyph(shown.codePoint);
      if (glyph.width == 0) glyph = placeholder;
      if (glyph.width == 0) continue;
      DrawGlyph(image, (shown.column - 1) * kCellWidth, (row - 1) * kCellHeight, shown.cells,
                glyph);
    }
  }
  return image;
}

}  // namespace litvis
