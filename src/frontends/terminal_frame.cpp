#include "frontends/terminal_frame.h"

#include <algorithm>
#include <vector>

#include "machine/graphics_plane.h"
#include "machine/sjis.h"

namespace litvis {

namespace {

constexpr TerminalCell kContinuation{0, 0};

// Characters every terminal draws two columns wide (the wide East Asian
// blocks). Others that Shift-JIS holds as double-byte characters (Greek,
// Cyrillic, box drawing, many symbols) are drawn one or two columns wide
// depending on the terminal's setting, so they are drawn defensively.
bool SurelyWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6);
}

// Characters every terminal draws one column wide.
bool SurelyNarrow(char32_t cp) {
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xFF61 && cp <= 0xFF9F) ||
         (cp >= 0x2800 && cp <= 0x28FF);
}

// Never lets a control character through, whatever the decoder gave.
char32_t Printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return kPlaceholder;
  return cp;
}

void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// Hide the cursor, plain attributes, home, clear the whole terminal.
constexpr std::string_view kClearAll = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

TerminalFrame BlankFrame() { return TerminalFrame{}; }

bool TooSmall(TerminalSize size) {
  return size.rows < TerminalFrame::kRows || size.columns < TerminalFrame::kColumns;
}

// Appends the cells of one row that differ from `base`, keeping track of
// where the terminal's cursor stands (row 0: not known).
void RenderRow(const TerminalFrame& next, const TerminalFrame& base, int row, std::string& out,
               int& cursorRow, int& cursorColumn) {
  bool forceNext = false;
  int lastWideDrawn = 0;
  for (int column = 1; column <= TerminalFrame::kColumns; ++column) {
    const TerminalCell& cell = next.At(row, column);
    const bool changed = forceNext || cell != base.At(row, column);
    forceNext = false;
    if (!changed) continue;

    int drawAt = column;
    TerminalCell draw = cell;
    if (cell.width == 0) {
      // The right half of a wide character: drawing its left half covers it.
      if (lastWideDrawn == column - 1 || column == 1) continue;
      drawAt = column - 1;
      draw = next.At(row, drawAt);
    }

    if (cursorRow != row || cursorColumn != drawAt) MoveTo(out, row, drawAt);
    const char32_t cp = Printable(draw.codePoint);
    const std::string glyph = CodePointToUtf8(cp);
    if (draw.width == 2) {
      if (SurelyWide(cp)) {
        out += glyph;
        cursorRow = row;
        cursorColumn = drawAt + 2;
      } else {
        // Blank both columns first, so that a terminal drawing it one column
        // wide leaves no stale half behind; then the cursor is not known.
        out += "  ";
        MoveTo(out, row, drawAt);
        out += glyph;
        cursorRow = 0;
      }
      lastWideDrawn = drawAt;
    } else {
      out += glyph;
      if (SurelyNarrow(cp)) {
        cursorRow = row;
        cursorColumn = drawAt + 1;
      } else {
        // A terminal may draw it two columns wide over its neighbour:
        // redraw the neighbour at its own place.
        cursorRow = 0;
        forceNext = true;
      }
    }
  }
}

}  // namespace

char32_t BrailleForCell(const GraphicsPlane& graphics, int row, int column) {
  // Braille dot bits by block row (0..3, top down) and block column (0, 1).
  static constexpr std::uint8_t kDotBit[4][2] = {
      {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  const auto& bytes = graphics.Bytes();
  unsigned bits = 0;
  for (int blockRow = 0; blockRow < 4; ++blockRow) {
    std::uint8_t any = 0;
    for (int line = 0; line < 4; ++line) {
      const int y = (row - 1) * 16 + blockRow * 4 + line;
      any |= bytes[static_cast<std::size_t>(y * GraphicsPlane::kBytesPerRow + (column - 1))];
    }
    // The most significant bit is the leftmost dot: the high nibble is the
    // left 4 x 4 block, the low nibble the right one.
    if (any & 0xF0) bits |= kDotBit[blockRow][0];
    if (any & 0x0F) bits |= kDotBit[blockRow][1];
  }
  return static_cast<char32_t>(0x2800 + bits);
}

TerminalFrame ComposeTerminalFrame(const ScreenView& view) {
  TerminalFrame frame;
  for (int row = 1; row <= TerminalFrame::kRows; ++row) {
    for (const ShownCharacter& shown : DecodeRow(view.text.RowBytes(row))) {
      if (shown.cells == 2) {
        frame.At(row, shown.column) = {shown.codePoint, 2};
        frame.At(row, shown.column + 1) = kContinuation;
        continue;
      }
      TerminalCell cell{shown.codePoint, 1};
      if (view.mode == ScreenMode::kGraph && view.text.Cell(row, shown.column) == ' ') {
        const char32_t braille = BrailleForCell(view.graphics, row, shown.column);
        cell.codePoint = braille == 0x2800 ? U' ' : braille;
      }
      frame.At(row, shown.column) = cell;
    }
  }
  frame.cursorRow = std::clamp(view.text.Row(), 1, TerminalFrame::kRows);
  // Column 81 means a wrap is pending: the cursor still stands on the row.
  frame.cursorColumn = std::clamp(view.text.Column(), 1, TerminalFrame::kColumns);
  return frame;
}

std::string TooSmallMessage(TerminalSize size) {
  const std::string rows = std::to_string(TerminalFrame::kRows);
  const std::string columns = std::to_string(TerminalFrame::kColumns);
  std::string tmux = "tmux resize-window";
  if (size.columns < TerminalFrame::kColumns) tmux += " -x " + columns;
  if (size.rows < TerminalFrame::kRows) tmux += " -y " + rows;
  return "litvis needs a terminal of at least " + columns + " x " + rows + "; this one is " +
         std::to_string(size.columns) + " x " + std::to_string(size.rows) +
         ". To make it larger: in xterm run resize -s " + rows + " " + columns +
         " (or start xterm with -geometry " + columns + "x" + rows + "), in tmux run " + tmux + ".";
}

std::vector<std::string> WrapToWidth(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  const auto limit = static_cast<std::size_t>(width);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, space - at);
    at = space + 1;
    // A word wider than the terminal is cut where the row ends.
    while (word.size() > limit) {
      if (!line.empty()) lines.push_back(std::move(line));
      lines.push_back(word.substr(0, limit));
      word.erase(0, limit);
      line.clear();
    }
    if (line.empty()) {
      line = std::move(word);
    } else if (line.size() + 1 + word.size() <= limit) {
      line += ' ' + word;
    } else {
      lines.push_back(std::move(line));
      line = std::move(word);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

TerminalUpdate RenderTerminalUpdate(const TerminalFrame& next, const TerminalState& shown,
                                    TerminalSize size) {
  TerminalUpdate update;
  update.state.size = size;

  if (TooSmall(size)) {
    update.state.showing = TerminalState::Showing::kTooSmallMessage;
    if (shown.showing == TerminalState::Showing::kTooSmallMessage && shown.size == size) {
      return update;
    }
    // The one message at every size, wrapped to the terminal's width over
    // as many rows as it has.
    const std::vector<std::string> lines = WrapToWidth(TooSmallMessage(size), size.columns);
    update.bytes = kClearAll;
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < size.rows; ++i) {
      if (i > 0) MoveTo(update.bytes, static_cast<int>(i) + 1, 1);
      update.bytes += lines[i];
    }
    return update;
  }

  update.state.showing = TerminalState::Showing::kFrame;
  update.state.frame = next;
  const bool whole = shown.showing != TerminalState::Showing::kFrame || shown.size != size;
  if (!whole && shown.frame == next) return update;

  // After a clear the terminal holds blanks and the cursor stands at home.
  const TerminalFrame base = whole ? BlankFrame() : shown.frame;
  int cursorRow = 0;
  int cursorColumn = 0;
  if (whole) {
    update.bytes = kClearAll;
    cursorRow = 1;
    cursorColumn = 1;
  } else {
    update.bytes = kHideCursor;
  }
  for (int row = 1; row <= TerminalFrame::kRows; ++row) {
    RenderRow(next, base, row, update.bytes, cursorRow, cursorColumn);
  }
  MoveTo(update.bytes, next.cursorRow, next.cursorColumn);
  update.bytes += kShowCursor;
  return update;
}

}  // namespace litvis
