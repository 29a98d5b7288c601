#pragma once
// What the terminal front end shows, worked out without a terminal: the
// screen composed into terminal cells, and the bytes that bring a terminal
// from what it shows now to the next frame. Nothing here touches a file
// descriptor, so every byte the terminal would receive can be tested.
//
// Order of use: ComposeTerminalFrame for each presentation, then
// RenderTerminalUpdate with the state the last update returned; write the
// bytes in one go and keep the new state.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/text_screen.h"

namespace litvis {

// One cell of the terminal: the character that starts there and how many
// columns it covers; 0 marks the right half of a double-width character.
struct TerminalCell {
  char32_t codePoint = U' ';
  std::uint8_t width = 1;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The 80 x 25 screen in terminal cells, and where the cursor stands.
struct TerminalFrame {
  static constexpr int kRows = TextScreen::kRows;
  static constexpr int kColumns = TextScreen::kColumns;

  std::array<TerminalCell, kRows * kColumns> cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..80

  // Rows and columns count from 1.
  const TerminalCell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  }
  TerminalCell& At(int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  }
  friend bool operator==(const TerminalFrame&, const TerminalFrame&) = default;
};

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// What the terminal shows, as far as the front end knows.
struct TerminalState {
  enum class Showing { kUnknown, kTooSmallMessage, kFrame };
  Showing showing = Showing::kUnknown;
  TerminalSize size;
  TerminalFrame frame;  // meaningful only when showing a frame
};

// The bytes to write and what the terminal shows once they are written.
struct TerminalUpdate {
  std::string bytes;
  TerminalState state;
};

// The braille character for the 8 x 16 dots under a text cell: 2 x 4 braille
// dots, each lit when any dot of its 4 x 4 block is. U+2800 when none is.
char32_t BrailleForCell(const GraphicsPlane& graphics, int row, int column);

// The screen as the terminal shows it. Text mode shows the text only; graph
// mode shows text where a cell holds any, and the dots under every blank
// cell as braille (a blank cell with no dot lit stays a blank).
TerminalFrame ComposeTerminalFrame(const ScreenView& view);

// The bytes that turn `shown` into `next` on a terminal of `size`: only the
// cells that differ, the cursor placed and shown at the end. After a resize
// or from an unknown state the screen is cleared and drawn whole. A terminal
// smaller than the screen gets TooSmallMessage instead, wrapped to its width.
TerminalUpdate RenderTerminalUpdate(const TerminalFrame& next, const TerminalState& shown,
                                    TerminalSize size);

// The message for a terminal too small for the screen, as one line: what
// size is needed, what it has, and how to get the size in the terminals
// that most often start too small.
std::string TooSmallMessage(TerminalSize size);

// `text` broken at blanks into lines of at most `width` characters (ASCII),
// a word wider than that cut.
std::vector<std::string> WrapToWidth(const std::string& text, int width);

}  // namespace litvis
