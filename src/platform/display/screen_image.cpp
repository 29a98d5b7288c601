#include "platform/display/screen_image.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/display/bundled_font.h"
#include "platform/host_io.h"
#include "platform/run_time_error.h"
#include "platform/sjis.h"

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

namespace {

// The number of a name "screen-NNN.png" (any count of digits), or 0.
int ScreenshotNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "screen-";
  constexpr std::string_view kSuffix = ".png";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return 0;
  }
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.front() == '+') return 0;
  return number;
}

}  // namespace

std::function<void(const ScreenView&)> MakeScreenshotObserver(std::filesystem::path dir) {
  struct State {
    std::filesystem::path dir;
    UniqueFd folder;
    int next = 0;
  };
  auto state = std::make_shared<State>();
  state->dir = std::move(dir);
  return [state](const ScreenView& view) {
    const std::string where = state->dir.string();
    if (!state->folder) {
      // The folder is taken once; its pictures are then made beside those
      // of earlier runs, numbered after the highest there.
      OpenResult folder = OpenFolder(state->dir);
      if (folder.status != OpenStatus::kOpened) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, folder.reason);
      }
      std::error_code error;
      int highest = 0;
      for (const std::string& name : FolderEntries(folder.fd.Get(), error)) {
        highest = std::max(highest, ScreenshotNumber(name));
      }
      if (error) throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
      state->folder = std::move(folder.fd);
      state->next = highest + 1;
    }
    const std::vector<std::uint8_t> png = EncodePng(ComposeScreen(view));
    // Written whole under a hidden name, then given the first free number:
    // a name already taken (a file, a folder, a link, dangling or not) is
    // passed over and never written through.
    std::error_code error;
    PendingFile file = PendingFile::Create(state->folder.Get(), "screen.png", error);
    if (!file.Valid() || !WriteAll(file.Fd(), png, error)) {
      throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
    }
    for (;;) {
      if (state->next >= 999999999) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, "no screenshot number is free");
      }
      char name[32];
      std::snprintf(name, sizeof name, "screen-%03d.png", state->next++);
      if (file.Publish(error, name)) return;
      if (error != std::errc::file_exists) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
      }
    }
  };
}

}  // namespace litvis
