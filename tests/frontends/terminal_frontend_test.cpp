#include "frontends/terminal_frontend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal_frame.h"
#include "frontends/terminal_keys.h"
#include "frontends/terminal_picture.h"
#include "hardcopy/hardcopy.h"
#include "host/cups_printer.h"
#include "host/printer_service.h"
#include "machine/console.h"
#include "machine/graphics_plane.h"
#include "machine/run_time_error.h"
#include "machine/sjis.h"
#include "machine/text_screen.h"
#include "picture/screen_image.h"
#include "support/case_name.h"
#include "support/exit_status.h"
#include "support/test_support.h"
#include "support/tools.h"
#include "text/terminal_escape.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

constexpr TerminalSize kFits{25, 80};

// A screen to compose: text and graphics the test fills in.
struct Screen {
  TextScreen text;
  GraphicsPlane graphics;
  ScreenMode mode = ScreenMode::kText;

  void Put(int row, int column, std::string_view bytes) {
    text.Locate(row, column);
    text.Write(bytes);
  }
  TerminalFrame Frame() const { return ComposeTerminalFrame({text, graphics, mode, 1}); }
};

// A small terminal that understands exactly the sequences the front end may
// send and fails the test on anything else: any other escape sequence or a
// raw control byte reaching it is a fault. A double-width character covers
// two cells, and writing over half of one blanks the other half, as
// terminals do.
class FakeTerminal {
 public:
  static constexpr int kSpare = 4;  // columns past 80, for anything that spills

  explicit FakeTerminal(bool ambiguousWide = false) : ambiguousWide_(ambiguousWide) { Clear(); }

  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int(b) << " at " << i;
        ++i;
      } else {
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : b & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        Put(cp);
        i += length;
      }
    }
  }

  // Row 1..25, columns 1..80 as UTF-8.
  std::string Row(int row) const {
    std::string out;
    for (int column = 1; column <= 80; ++column) {
      const char32_t cp = cells_[row - 1][column - 1];
      if (cp != 0) out += CodePointToUtf8(cp);
    }
    return out;
  }
  char32_t At(int row, int column) const { return cells_[row - 1][column - 1]; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }

  static bool Wide(char32_t cp, bool ambiguousWide) {
    if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF01 && cp <= 0xFF60)) return true;
    const bool ascii = cp < 0x80;
    const bool narrowAlways = (cp >= 0xFF61 && cp <= 0xFF9F) || (cp >= 0x2800 && cp <= 0x28FF);
    return ambiguousWide && !ascii && !narrowAlways;
  }

 private:
  void Clear() {
    for (auto& row : cells_) row.fill(U' ');
  }

  void Blank(int row, int column) {
    if (column < 1 || column > 80 + kSpare) return;
    char32_t& cell = cells_[row - 1][column - 1];
    if (cell == 0 && column > 1) cells_[row - 1][column - 2] = U' ';
    if (cell != 0 && column < 80 + kSpare && cells_[row - 1][column] == 0) {
      cells_[row - 1][column] = U' ';
    }
    cell = U' ';
  }

  void Put(char32_t cp) {
    const int width = Wide(cp, ambiguousWide_) ? 2 : 1;
    ASSERT_LE(column_ + width - 1, 80 + kSpare) << "wrote past the terminal's edge";
    for (int k = 0; k < width; ++k) Blank(row_, column_ + k);
    cells_[row_ - 1][column_ - 1] = cp;
    if (width == 2) cells_[row_ - 1][column_] = 0;
    column_ += width;
  }

  std::size_t Escape(const std::string& bytes, std::size_t i) {
    EXPECT_LT(i + 1, bytes.size());
    EXPECT_EQ(bytes[i + 1], '[') << "escape sequence other than CSI";
    std::size_t j = i + 2;
    std::string params;
    while (j < bytes.size() &&
           ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) {
      params += bytes[j++];
    }
    if (j >= bytes.size()) {
      ADD_FAILURE() << "sequence broken off";
      return j;
    }
    const char final = bytes[j];
    if (final == 'H') {
      const std::size_t semi = params.find(';');
      row_ = params.empty() ? 1 : std::stoi(params.substr(0, semi));
      column_ = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
      EXPECT_TRUE(row_ >= 1 && row_ <= 25 && column_ >= 1 && column_ <= 80) << params;
    } else if (final == 'J' && params == "2") {
      Clear();
    } else if (final == 'm' && params == "0") {
    } else if ((final == 'l' || final == 'h') && params == "?25") {
      cursorVisible_ = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected sequence ESC [" << params << final;
    }
    return j + 1;
  }

  bool ambiguousWide_;
  std::array<std::array<char32_t, 80 + kSpare>, 25> cells_;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = true;
};

// The row of a composed frame as a terminal that draws ambiguous characters
// one column wide should show it: such a double-byte character keeps its
// second column blank.
std::string FrameRow(const TerminalFrame& frame, int row) {
  std::string out;
  for (int column = 1; column <= 80; ++column) {
    const TerminalCell& cell = frame.At(row, column);
    if (cell.width == 0) continue;
    out += CodePointToUtf8(cell.codePoint);
    if (cell.width == 2 && !FakeTerminal::Wide(cell.codePoint, false)) out += ' ';
  }
  return out;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// --- Braille ---------------------------------------------------------------

struct BrailleCase {
  const char* name;
  std::vector<DotPoint> dots;  // relative to the cell's top left dot
  char32_t expected;
};

class TerminalBraille : public ::testing::TestWithParam<BrailleCase> {};

// Each braille dot stands for one 4 x 4 block of the cell's 8 x 16 dots.
TEST_P(TerminalBraille, EmptyCellShowsItsDotsAsBraille) {
  const BrailleCase& c = GetParam();
  Screen screen;
  screen.mode = ScreenMode::kGraph;
  const int row = 3, column = 10;
  for (DotPoint d : c.dots) screen.graphics.SetDot((column - 1) * 8 + d.x, (row - 1) * 16 + d.y);
  EXPECT_EQ(BrailleForCell(screen.graphics, row, column), c.expected);
  const char32_t shown = c.expected == 0x2800 ? U' ' : c.expected;
  EXPECT_EQ(screen.Frame().At(row, column), (TerminalCell{shown, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TerminalBraille,
    ::testing::Values(BrailleCase{"none", {}, 0x2800}, BrailleCase{"topLeftDot", {{0, 0}}, 0x2801},
                      BrailleCase{"leftBlockRow2", {{3, 4}}, 0x2802},
                      BrailleCase{"leftBlockRow3", {{1, 11}}, 0x2804},
                      BrailleCase{"leftBlockRow4", {{0, 12}}, 0x2840},
                      BrailleCase{"rightBlockRow1", {{4, 0}}, 0x2808},
                      BrailleCase{"rightBlockRow2", {{7, 7}}, 0x2810},
                      BrailleCase{"rightBlockRow3", {{5, 9}}, 0x2820},
                      BrailleCase{"bottomRightDot", {{7, 15}}, 0x2880},
                      BrailleCase{"twoDotsOneBlock", {{0, 0}, {3, 3}}, 0x2801},
                      BrailleCase{"horizontalLine",
                                  {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}},
                                  0x2824},
                      BrailleCase{"verticalLine", {{4, 0}, {4, 5}, {4, 10}, {4, 15}}, 0x28B8}),
    test::CaseName());

TEST(TerminalFrame, DotsOfNeighbouringCellsStayInTheirOwnCell) {
  Screen screen;
  screen.mode = ScreenMode::kGraph;
  // The dots just outside cell (3, 10) on every side.
  for (DotPoint d : {DotPoint{71, 40}, DotPoint{80, 40}, DotPoint{75, 31}, DotPoint{75, 48}}) {
    screen.graphics.SetDot(d.x, d.y);
  }
  const TerminalFrame frame = screen.Frame();
  EXPECT_EQ(frame.At(3, 10).codePoint, U' ');
  EXPECT_NE(frame.At(3, 9).codePoint, U' ');
  EXPECT_NE(frame.At(3, 11).codePoint, U' ');
  EXPECT_NE(frame.At(2, 10).codePoint, U' ');
  EXPECT_NE(frame.At(4, 10).codePoint, U' ');
}

TEST(TerminalFrame, GraphModeTextWinsOverDotsAndTextModeShowsNoDots) {
  Screen screen;
  for (int x = 0; x < GraphicsPlane::kWidth; ++x) screen.graphics.SetDot(x, 20);  // row 2
  screen.Put(2, 1, "Ab");
  screen.mode = ScreenMode::kGraph;
  const TerminalFrame graph = screen.Frame();
  EXPECT_EQ(graph.At(2, 1).codePoint, U'A');
  EXPECT_EQ(graph.At(2, 2).codePoint, U'b');
  EXPECT_EQ(graph.At(2, 3).codePoint, U'\u2812');  // dot row 4 of 16: second braille row
  EXPECT_EQ(graph.At(2, 80).codePoint, U'\u2812');
  screen.mode = ScreenMode::kText;
  EXPECT_EQ(FrameRow(screen.Frame(), 2), "Ab" + Blanks(78));
}

// --- Text --------------------------------------------------------------------

TEST(TerminalFrame, DoubleByteCharacterCoversTwoCellsAndLaterTextKeepsItsColumn) {
  Screen screen;
  screen.Put(1, 1,
             "A\x82\xA0"
             "B");  // A, hiragana A, B
  const TerminalFrame frame = screen.Frame();
  EXPECT_EQ(frame.At(1, 2), (TerminalCell{U'\u3042', 2}));
  EXPECT_EQ(frame.At(1, 3).width, 0);
  EXPECT_EQ(frame.At(1, 4).codePoint, U'B');

  const TerminalUpdate update = RenderTerminalUpdate(frame, {}, kFits);
  FakeTerminal terminal;
  terminal.Feed(update.bytes);
  EXPECT_EQ(terminal.Row(1), "A\u3042B" + Blanks(76));
  EXPECT_EQ(terminal.At(1, 4), U'B');
}

// Characters a terminal may draw one or two columns wide must not move what
// follows them, whichever way the terminal draws them.
TEST(TerminalFrame, AmbiguousWidthCharactersNeverShiftTheRow) {
  Screen screen;
  // A circle (double-byte, drawn either width), a placeholder, then text.
  screen.Put(5, 1,
             "\x81\x9B"
             "x\x01y\x83\xBF"
             "z");
  const TerminalFrame frame = screen.Frame();
  const TerminalUpdate update = RenderTerminalUpdate(frame, {}, kFits);
  for (bool ambiguousWide : {false, true}) {
    FakeTerminal terminal(ambiguousWide);
    terminal.Feed(update.bytes);
    EXPECT_EQ(terminal.At(5, 3), U'x') << ambiguousWide;
    EXPECT_EQ(terminal.At(5, 5), U'y') << ambiguousWide;
    EXPECT_EQ(terminal.At(5, 8), U'z') << ambiguousWide;
    // One column wide, the circle leaves a blank beside it, never a shift.
    if (!ambiguousWide) {
      EXPECT_EQ(terminal.Row(5), "\u25CB x\uFFFDy\u03B1 z" + Blanks(72));
    }
  }
}

// A sample name read from a file may hold any byte: none of them may reach
// the terminal as a control code.
TEST(TerminalFrame, ControlBytesInTextBecomePlaceholders) {
  Screen screen;
  std::string name =
      "Q\x1b[2J\x07\x9b"
      "31m\r\n\x7f";
  name += '\0';
  name +=
      "\xff"
      "\x80"
      "Z";
  screen.Put(7, 1, name);
  const TerminalFrame frame = screen.Frame();
  const std::u32string expected = U"Q\uFFFD[2J\uFFFD\uFFFD31m\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDZ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(frame.At(7, static_cast<int>(i) + 1), (TerminalCell{expected[i], 1})) << i;
  }
  FakeTerminal terminal;  // fails the test on any raw control byte
  terminal.Feed(RenderTerminalUpdate(frame, {}, kFits).bytes);
  EXPECT_EQ(terminal.Row(7), FrameRow(frame, 7));
}

// --- Updates -------------------------------------------------------------------

TEST(TerminalUpdate, OnlyTheChangedCellIsWritten) {
  Screen screen;
  screen.Put(2, 1, "HELLO");
  screen.text.Locate(10, 5);
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, kFits);

  screen.Put(2, 3, "X");
  screen.text.Locate(10, 5);
  const TerminalUpdate second = RenderTerminalUpdate(screen.Frame(), first.state, kFits);
  EXPECT_EQ(second.bytes, "\x1b[?25l\x1b[2;3HX\x1b[10;5H\x1b[?25h");

  // Nothing changed: nothing written.
  EXPECT_EQ(RenderTerminalUpdate(screen.Frame(), second.state, kFits).bytes, "");
}

TEST(TerminalUpdate, AdjacentChangedCellsAreOneRun) {
  Screen screen;
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, kFits);
  screen.Put(4, 7, "abc");
  const TerminalUpdate second = RenderTerminalUpdate(screen.Frame(), first.state, kFits);
  EXPECT_EQ(second.bytes, "\x1b[?25l\x1b[4;7Habc\x1b[4;10H\x1b[?25h");
}

TEST(TerminalUpdate, CursorMoveAloneRewritesNoCell) {
  Screen screen;
  screen.Put(1, 1, "x");
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, kFits);
  screen.text.Locate(25, 80);
  EXPECT_EQ(RenderTerminalUpdate(screen.Frame(), first.state, kFits).bytes,
            "\x1b[?25l\x1b[25;80H\x1b[?25h");
}

// Every way one screen can turn into another: after the incremental update
// the terminal shows exactly what a whole redraw of the new screen shows.
struct EditCase {
  const char* name;
  std::string before;  // row 6 from column 1
  std::string after;
};

class TerminalIncremental : public ::testing::TestWithParam<EditCase> {};

TEST_P(TerminalIncremental, UpdateLeavesTheTerminalShowingTheNewFrame) {
  const EditCase& c = GetParam();
  Screen before;
  before.Put(6, 1, c.before);
  Screen after;
  after.Put(6, 1, c.after);

  FakeTerminal terminal;
  const TerminalUpdate first = RenderTerminalUpdate(before.Frame(), {}, kFits);
  terminal.Feed(first.bytes);
  const TerminalUpdate second = RenderTerminalUpdate(after.Frame(), first.state, kFits);
  terminal.Feed(second.bytes);

  const TerminalFrame expected = after.Frame();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.Row(row), FrameRow(expected, row)) << row;
  EXPECT_EQ(terminal.CursorRow(), expected.cursorRow);
  EXPECT_EQ(terminal.CursorColumn(), expected.cursorColumn);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(second.bytes.find("\x1b[2J"), std::string::npos) << "redrew the whole screen";
}

INSTANTIATE_TEST_SUITE_P(Edits, TerminalIncremental,
                         ::testing::Values(EditCase{"narrowToWide", "abcd",
                                                    "a\x82\xA0"
                                                    "d"},
                                           EditCase{"wideToNarrow",
                                                    "a\x82\xA0"
                                                    "d",
                                                    "abcd"},
                                           EditCase{"wideMovesRight",
                                                    "\x82\xA0"
                                                    "xy",
                                                    "x\x82\xA0"
                                                    "y"},
                                           EditCase{"wideMovesLeft",
                                                    "x\x82\xA0"
                                                    "y",
                                                    "\x82\xA0"
                                                    "xy"},
                                           EditCase{"wideToOtherWide", "\x82\xA0\x82\xA2",
                                                    "\x82\xA2\x82\xA0"},
                                           EditCase{"ambiguousInserted", "abcdef",
                                                    "ab\x81\x9B"
                                                    "ef"},
                                           EditCase{"placeholderInserted", "abcdef",
                                                    "ab\x01"
                                                    "def"},
                                           EditCase{"textRemoved", "some text", "         "}),
                         test::CaseName());

TEST(TerminalUpdate, GraphChangesRewriteOnlyTheirCells) {
  Screen screen;
  screen.mode = ScreenMode::kGraph;
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, kFits);
  screen.graphics.SetDot(8 * 39, 16 * 12);  // top left dot of cell (13, 40)
  const TerminalUpdate second = RenderTerminalUpdate(screen.Frame(), first.state, kFits);
  EXPECT_EQ(second.bytes, "\x1b[?25l\x1b[13;40H\u2801\x1b[1;1H\x1b[?25h");
}

TEST(TerminalUpdate, ResizeRedrawsTheWholeScreen) {
  Screen screen;
  screen.Put(1, 1, "abc");
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, kFits);
  const TerminalUpdate second = RenderTerminalUpdate(screen.Frame(), first.state, {30, 100});
  EXPECT_EQ(second.bytes, "\x1b[?25l\x1b[0m\x1b[H\x1b[2Jabc\x1b[1;4H\x1b[?25h");
}

// --- Small terminal ----------------------------------------------------------------

struct SmallCase {
  TerminalSize size;
  std::vector<std::string> rows;  // what the terminal shows, from row 1
};

class TerminalTooSmall : public ::testing::TestWithParam<SmallCase> {};

// One message at every size: what is needed, what there is, and how to get
// it; wrapped to the terminal's width at blanks.
TEST_P(TerminalTooSmall, ShowsTheMessageUntilLargeEnough) {
  const SmallCase& c = GetParam();
  Screen screen;
  screen.Put(1, 1, "abc");
  const TerminalUpdate small = RenderTerminalUpdate(screen.Frame(), {}, c.size);
  std::string expected = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    if (i > 0) expected += "\x1b[" + std::to_string(i + 1) + ";1H";
    expected += c.rows[i];
  }
  EXPECT_EQ(small.bytes, expected);
  EXPECT_EQ(small.state.showing, TerminalState::Showing::kTooSmallMessage);
  for (const std::string& row : c.rows) {
    EXPECT_LE(row.size(), static_cast<std::size_t>(c.size.columns)) << row;
  }
  // Still too small at the same size: the message stays, nothing is written.
  screen.Put(2, 1, "def");
  EXPECT_EQ(RenderTerminalUpdate(screen.Frame(), small.state, c.size).bytes, "");
  // Large enough again: the whole screen comes back.
  const TerminalUpdate large = RenderTerminalUpdate(screen.Frame(), small.state, kFits);
  FakeTerminal terminal;
  terminal.Feed(large.bytes);
  EXPECT_EQ(terminal.Row(1), "abc" + Blanks(77));
  EXPECT_EQ(terminal.Row(2), "def" + Blanks(77));
  EXPECT_EQ(terminal.Row(3), Blanks(80));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalTooSmall,
    ::testing::Values(
        // The default of xterm and tmux.
        SmallCase{{24, 80},
                  {"litvis needs a terminal of at least 80 x 25; this one is 80 x 24. To make it",
                   "larger: in xterm run resize -s 25 80 (or start xterm with -geometry 80x25), in",
                   "tmux run tmux resize-window -y 25."}},
        SmallCase{{40, 79},
                  {"litvis needs a terminal of at least 80 x 25; this one is 79 x 40. To make it",
                   "larger: in xterm run resize -s 25 80 (or start xterm with -geometry 80x25), in",
                   "tmux run tmux resize-window -x 80."}},
        SmallCase{{22, 200},
                  {"litvis needs a terminal of at least 80 x 25; this one is 200 x 22. To make it "
                   "larger: in xterm run resize -s 25 80 (or start xterm with -geometry 80x25), "
                   "in tmux run tmux resize-window -y 25."}},
        SmallCase{{10, 30},
                  {"litvis needs a terminal of at", "least 80 x 25; this one is 30",
                   "x 10. To make it larger: in", "xterm run resize -s 25 80 (or",
                   "start xterm with -geometry", "80x25), in tmux run tmux",
                   "resize-window -x 80 -y 25."}},
        // Rows run out before the words do: the rows there are show the start.
        SmallCase{{3, 40},
                  {"litvis needs a terminal of at least 80 x", "25; this one is 40 x 3. To make it",
                   "larger: in xterm run resize -s 25 80 (or"}},
        // Narrower than a word: the word is cut.
        SmallCase{{2, 5}, {"litvi", "s"}}),
    [](const ::testing::TestParamInfo<SmallCase>& info) {
      return std::to_string(info.param.size.columns) + "_by_" +
             std::to_string(info.param.size.rows);
    });

TEST(TerminalTooSmall, MessageFollowsEachNewSize) {
  Screen screen;
  const TerminalUpdate first = RenderTerminalUpdate(screen.Frame(), {}, {20, 200});
  const TerminalUpdate second = RenderTerminalUpdate(screen.Frame(), first.state, {22, 200});
  EXPECT_EQ(second.bytes, "\x1b[?25l\x1b[0m\x1b[H\x1b[2J" + TooSmallMessage({22, 200}));
  EXPECT_NE(TooSmallMessage({22, 200}).find("200 x 22"), std::string::npos);
}

// --- Keys ------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string bytes;
  InputEnd end;
  TerminalKey::Kind kind;
  std::size_t consumed;
  std::string sjis;
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, ParsesTheFirstKey) {
  const KeyCase& c = GetParam();
  const TerminalKey key = ParseTerminalKey(c.bytes, c.end);
  EXPECT_EQ(key.kind, c.kind);
  if (c.kind != TerminalKey::Kind::kNeedMore) {
    EXPECT_EQ(key.consumed, c.consumed);
  }
  EXPECT_EQ(key.sjis, c.sjis);
}

using K = TerminalKey::Kind;
constexpr InputEnd kMore = InputEnd::kMayContinue;
constexpr InputEnd kDone = InputEnd::kComplete;

INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalKeys,
    ::testing::Values(KeyCase{"letter", "ab", kMore, K::kText, 1, "a"},
                      KeyCase{"comma", ",", kMore, K::kText, 1, ","},
                      KeyCase{"carriageReturn", "\r\n", kMore, K::kEnter, 1, ""},
                      KeyCase{"lineFeed", "\n", kMore, K::kLineFeed, 1, ""},
                      KeyCase{"delete", "\x7f", kMore, K::kBackspace, 1, ""},
                      KeyCase{"ctrlH", "\b", kMore, K::kBackspace, 1, ""},
                      KeyCase{"ctrlC", "\x03", kMore, K::kInterrupt, 1, ""},
                      KeyCase{"ctrlZ", "\x1a", kMore, K::kSuspend, 1, ""},
                      KeyCase{"tab", "\t", kMore, K::kIgnored, 1, ""},
                      KeyCase{"arrow", "\x1b[Ax", kMore, K::kIgnored, 3, ""},
                      KeyCase{"ctrlArrow", "\x1b[1;5C", kMore, K::kIgnored, 6, ""},
                      KeyCase{"functionKey", "\x1bOP", kMore, K::kIgnored, 3, ""},
                      KeyCase{"pageUp", "\x1b[5~", kMore, K::kIgnored, 4, ""},
                      KeyCase{"altLetter", "\x1bx", kMore, K::kIgnored, 2, ""},
                      KeyCase{"escapeThenEnter", "\x1b\r", kMore, K::kIgnored, 1, ""},
                      KeyCase{"escapeWaiting", "\x1b", kMore, K::kNeedMore, 0, ""},
                      KeyCase{"escapeAlone", "\x1b", kDone, K::kIgnored, 1, ""},
                      KeyCase{"sequenceWaiting", "\x1b[1;", kMore, K::kNeedMore, 0, ""},
                      KeyCase{"sequenceCut", "\x1b[1;", kDone, K::kIgnored, 4, ""},
                      KeyCase{"hiragana", "\xe3\x81\x82", kMore, K::kText, 3, "\x82\xA0"},
                      KeyCase{"halfWidthKatakana", "\xef\xbd\xb1", kMore, K::kText, 3, "\xB1"},
                      KeyCase{"kanji", "\xe6\xbc\xa2", kMore, K::kText, 3, "\x8A\xBF"},
                      KeyCase{"utf8Waiting", "\xe3\x81", kMore, K::kNeedMore, 0, ""},
                      KeyCase{"utf8Cut", "\xe3\x81", kDone, K::kIgnored, 2, ""},
                      KeyCase{"notInShiftJis", "\xf0\x9f\x98\x80", kMore, K::kRefused, 4, ""},
                      KeyCase{"accentNotInShiftJis", "\xc3\xa9", kMore, K::kRefused, 2, ""},
                      KeyCase{"ctrlD", "\x04", kMore, K::kEndOfInput, 1, ""},
                      KeyCase{"strayContinuation",
                              "\x80"
                              "a",
                              kMore, K::kIgnored, 1, ""},
                      KeyCase{"brokenSequence",
                              "\xe3"
                              "a",
                              kMore, K::kIgnored, 1, ""},
                      KeyCase{"overlong", "\xc0\xaf", kMore, K::kIgnored, 1, ""}),
    test::CaseName());

// --- On a real pseudo-terminal ------------------------------------------------------

constexpr std::string_view kEntered = "\x1b[?1049h";
constexpr std::string_view kLeft = "\x1b[?1049l";
constexpr std::string_view kCursorShown = "\x1b[?25h";

// A child process on a pseudo-terminal running one front end call; the test
// plays the person at the keyboard and reads what the terminal received.
class PtyChild {
 public:
  // `body` runs in the child and returns its exit status; the reply it read
  // goes back through `reply`.
  PtyChild(std::function<int(int reply)> body, TerminalSize size) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      close(fds[0]);
      setenv("TERM", "xterm", 1);
      _exit(body(fds[1]));
    }
    close(fds[1]);
    replyFd_ = fds[0];
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (replyFd_ >= 0) close(replyFd_);
  }

  bool Started() const { return pid_ > 0; }

  // Reads until `what` has arrived after everything already waited for.
  // The limit only keeps a broken front end from hanging the test run.
  bool WaitFor(std::string_view what) {
    for (;;) {
      const std::size_t found = output_.find(what, waited_);
      if (found != std::string::npos) {
        waited_ = found + what.size();
        return true;
      }
      if (!ReadSome(20000)) return false;
    }
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Resize(TerminalSize size) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Signal(int signalNumber) { kill(pid_, signalNumber); }

  // Waits for the child to end, reading everything it wrote. The terminal
  // settings are read while the pseudo-terminal is still open.
  int Finish() {
    while (ReadSome(20000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    tcgetattr(master_, &settingsAfter_);
    return status;
  }
  std::string Reply() {
    std::string reply;
    char buffer[256];
    ssize_t n;
    while ((n = read(replyFd_, buffer, sizeof buffer)) > 0) reply.append(buffer, n);
    return reply;
  }
  const std::string& Output() const { return output_; }
  const termios& SettingsAfter() const { return settingsAfter_; }

 private:
  bool ReadSome(int limitMilliseconds) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, limitMilliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the child has closed its side
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int replyFd_ = -1;
  bool reaped_ = false;
  std::string output_;
  std::size_t waited_ = 0;
  termios settingsAfter_{};
};

// The child: one line read through the terminal front end.
int ReadOneLine(int replyFd) {
  TextScreen text;
  GraphicsPlane graphics;
  text.Write("Name? ");
  std::string whyNot;
  std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
  if (!frontend) return 3;
  LineEditor editor(text);
  const bool read = frontend->ReadLine({text, graphics, ScreenMode::kText, 1}, editor);
  frontend.reset();
  if (write(replyFd, editor.Text().data(), editor.Text().size()) < 0) return 5;
  return read ? 0 : 4;
}

bool CookedAgain(const termios& settings) {
  return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO) && (settings.c_lflag & ISIG);
}

TEST(TerminalFrontendPty, LineEditorTakesPrintableUtf8BackspaceAndEnterOnly) {
  PtyChild child(ReadOneLine, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kEntered));
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  // Backspace, an arrow key, a tab and typed hiragana among the letters.
  child.Type(
      "ab\x7f"
      "c\x1b[D\t\xe3\x81\x82"
      "d\r");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_EQ(child.Reply(),
            "ac\x82\xA0"
            "d");
  // The echo reached the screen, and the terminal was given back at the end.
  EXPECT_NE(child.Output().find("Name?"), std::string::npos);
  EXPECT_NE(child.Output().rfind(kLeft), std::string::npos);
  EXPECT_GT(child.Output().rfind(kLeft), child.Output().rfind(kEntered));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

struct EndCase {
  const char* name;
  std::string keys;  // typed, or empty when a signal is sent
  int signalNumber;
  bool exits;    // ends with an exit status (else by the signal)
  int expected;  // the exit status or the signal
};

// Ends the child by the case's keys or signal, and checks how it ended.
void EndAsTheCaseSays(PtyChild& child, const EndCase& c) {
  if (c.keys.empty()) {
    child.Signal(c.signalNumber);
  } else {
    child.Type(c.keys);
  }
  const int status = child.Finish();
  if (c.exits) {
    EXPECT_TRUE(test::ExitedWith(status, c.expected));
  } else {
    EXPECT_TRUE(test::KilledBy(status, c.expected));
  }
}

class TerminalFrontendEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalFrontendEnd, TerminalIsRestoredOnEveryWayOut) {
  const EndCase& c = GetParam();
  PtyChild child(ReadOneLine, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  ASSERT_NO_FATAL_FAILURE(EndAsTheCaseSays(child, c));
  EXPECT_GT(child.Output().rfind(kLeft), child.Output().rfind(kEntered));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalFrontendEnd,
                         ::testing::Values(EndCase{"ctrlC", "ab\x03", 0, true, 130},
                                           EndCase{"sigint", "", SIGINT, true, 130},
                                           EndCase{"sigterm", "", SIGTERM, false, SIGTERM},
                                           EndCase{"sighup", "", SIGHUP, false, SIGHUP},
                                           EndCase{"enter", "\r", 0, true, 0}),
                         test::CaseName());

TEST(TerminalFrontendPty, SmallTerminalShowsTheMessageUntilResized) {
  PtyChild child(ReadOneLine, {20, 70});
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("litvis needs a terminal of at least 80 x 25; this one is 70 x 20."));
  ASSERT_TRUE(child.WaitFor("tmux resize-window -x 80 -y 25."));
  child.Resize({25, 80});
  ASSERT_TRUE(child.WaitFor("Name?"));
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("ok\r");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_EQ(child.Reply(), "ok");
}

// The child: the error report's wait for one key.
int WaitOneKey(int) {
  TextScreen text;
  GraphicsPlane graphics;
  text.Write("Hit any key to return to system");
  std::string whyNot;
  std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
  if (!frontend) return 3;
  return frontend->WaitKey({text, graphics, ScreenMode::kText, 1}) ? 0 : 4;
}

class TerminalFrontendAnyKey : public ::testing::TestWithParam<std::string> {};

TEST_P(TerminalFrontendAnyKey, AnswersTheErrorReportsWait) {
  PtyChild child(WaitOneKey, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type(GetParam());
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalFrontendAnyKey,
                         ::testing::Values("x", "\r", "\x1b[A", "\x1bOP", "\x1b", "\t", "\x04",
                                           "\xc3\xa9"),
                         test::CaseName());

TEST(TerminalFrontendPty, CtrlDEndsTheInputOnlyOnAnEmptyReply) {
  // After text it is no key at all; on the emptied reply it ends the input.
  PtyChild child(ReadOneLine, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("ab\x04\x7f\x7f\x7f\x04");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 4));  // input closed
  EXPECT_EQ(child.Reply(), "");
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

TEST(TerminalFrontendPty, RefusedCharacterRingsTheBellAndLongReplyStopsGrowing) {
  PtyChild child(ReadOneLine, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("a\xc3\xa9");
  ASSERT_TRUE(child.WaitFor("\a"));
  // A paste far longer than any reply: the reply keeps its first 4096
  // bytes, and the paste rings once, not once a byte.
  child.Type(std::string(6000, 'x') + "\r");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_EQ(child.Reply(), "a" + std::string(4095, 'x'));
  EXPECT_LT(std::count(child.Output().begin(), child.Output().end(), '\a'), 10);
}

// The child: a front end that shows its screen, then meets a fault.
std::function<int(int)> CrashAfterAKey(void (*crash)()) {
  return [crash](int) {
    TextScreen text;
    GraphicsPlane graphics;
    text.Write("about to fail");
    std::string whyNot;
    std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
    if (!frontend) return 3;
    frontend->WaitKey({text, graphics, ScreenMode::kText, 1});
    crash();
    return 0;
  };
}

struct CrashCase {
  const char* name;
  void (*crash)();
};

class TerminalFrontendCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(TerminalFrontendCrash, TerminalIsGivenBackBeforeTheProcessDies) {
  PtyChild child(CrashAfterAKey(GetParam().crash), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("x");
  const int status = child.Finish();
  EXPECT_FALSE(test::ExitedWith(status, 0));
  EXPECT_GT(child.Output().rfind(kLeft), child.Output().rfind(kEntered));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalFrontendCrash,
                         ::testing::Values(CrashCase{"abort", [] { std::abort(); }},
                                           CrashCase{"uncaughtException",
                                                     [] { throw std::runtime_error("lost"); }},
                                           CrashCase{"segfaultSignal", [] { raise(SIGSEGV); }},
                                           CrashCase{"busErrorSignal", [] { raise(SIGBUS); }}),
                         test::CaseName());

TEST(TerminalFrontendPty, UncaughtExceptionsMessageLandsOnTheNormalScreen) {
  PtyChild child(CrashAfterAKey([] { throw std::runtime_error("lost in the woods"); }), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("x");
  child.Finish();
  const std::size_t message = child.Output().find("lost in the woods");
  ASSERT_NE(message, std::string::npos) << child.Output();
  EXPECT_GT(message, child.Output().rfind(kLeft));
}

TEST(TerminalFrontendPty, RefusedWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedIn = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  std::string whyNot;
  const std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(frontend, nullptr);
  EXPECT_FALSE(whyNot.empty());
  RestoreTerminal();  // harmless with no terminal front end
}

// A notice quotes names from outside (a print server's queue, a file), and
// none of their control bytes reaches the terminal raw: not ESC, not the C1
// controls (alone or in UTF-8), not bytes that are no UTF-8.
TEST(TerminalFrontendPty, ANoticeShowsOutsideNamesEscaped) {
  const std::string queue =
      "Q\x1b]0;owned\x07\xc2\x9b"
      "2J\x9b"
      "5i";
  const std::string file = "\x1b[31mred\x1b[0m\x85.prn";
  PtyChild child(
      [&](int) {
        TextScreen text;
        GraphicsPlane graphics;
        std::string whyNot;
        std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot, GraphicsChoice::kBraille);
        if (!frontend) return 3;
        frontend->ShowNotice("hardcopy 1 sent to " + queue + " as job 7 (" + file + ")");
        return frontend->WaitKey({text, graphics, ScreenMode::kText, 1}) ? 0 : 4;
      },
      {30, 200});
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  const std::string shown =
      "hardcopy 1 sent to "
      "Q\\x1b]0;owned\\x07\\xc2\\x9b2J\\x9b5i as job 7 "
      "(\\x1b[31mred\\x1b[0m\\x85.prn)";
  ASSERT_TRUE(child.WaitFor("\x1b[26;1H\x1b[0m\x1b[2K" + shown));
  // The same in the window title.
  ASSERT_TRUE(child.WaitFor("\x1b]2;" + shown + "\x1b\\"));
  child.Type("x");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  const std::string& out = child.Output();
  for (const std::string_view raw :
       {"\x1b]0;owned", "\x1b[31m", "\x07", "\xc2\x9b", "\x9b", "\x85"}) {
    EXPECT_EQ(out.find(raw), std::string::npos) << EscapeForTerminal(raw);
  }
}

// --- Pictures on a pseudo-terminal ---------------------------------------------------

// The graph screen of the picture tests: a box, a diagonal and a prompt.
struct PictureScreen {
  TextScreen text;
  GraphicsPlane graphics;
  PictureScreen() {
    for (int x = 10; x < 630; ++x) {
      graphics.SetDot(x, 10);
      graphics.SetDot(x, 380);
    }
    for (int i = 0; i < 370; ++i) graphics.SetDot(10 + i, 10 + i);
    text.Locate(24, 1);
    text.Write("Hit enter key?");
  }
  ScreenView Graph() const { return {text, graphics, ScreenMode::kGraph, 1}; }
  ScreenView Text() const { return {text, graphics, ScreenMode::kText, 2}; }
};

// The child: the graph screen's wait with a notice given before it, then a
// text screen's wait.
std::function<int(int)> ShowPicture(GraphicsChoice choice) {
  return [choice](int) {
    PictureScreen screen;
    std::string whyNot;
    std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot, choice);
    if (!frontend) return 3;
    frontend->ShowNotice("hardcopy-003.prn written");
    if (!frontend->WaitKey(screen.Graph())) return 4;
    if (!frontend->WaitKey(screen.Text())) return 4;
    return 0;
  };
}

struct PictureCase {
  const char* name;
  GraphicsChoice choice;
  std::string answer;  // what the terminal replies to the start-up queries
  PictureProtocol protocol;
  int scale;
  TerminalSize size = {30, 80};
  int noticeRow = 26;  // the first row under the screen and the picture
};

class TerminalPicturePty : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TerminalPicturePty, GraphIsOnePictureAtTheScaleTheCellsGiveAndGoesWithTextMode) {
  const PictureCase& c = GetParam();
  PtyChild child(ShowPicture(c.choice), c.size);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("\x1b[c"));
  child.Type(c.answer);
  const PictureScreen screen;
  const std::string picture = EncodePicture(c.protocol, ComposeScreen(screen.Graph()), c.scale);
  ASSERT_TRUE(child.WaitFor(picture));
  // The notice on the row under the screen, while this wait lasts.
  const std::string noticeRow = "\x1b[" + std::to_string(c.noticeRow) + ";1H\x1b[0m\x1b[2K";
  ASSERT_TRUE(child.WaitFor(noticeRow + "hardcopy-003.prn written"));
  child.Type("x");
  // Text mode: the picture goes (kitty's is deleted), the cells come back
  // and the notice's row is emptied.
  if (c.protocol == PictureProtocol::kKitty) {
    ASSERT_TRUE(child.WaitFor(kKittyDeleteAll));
  }
  ASSERT_TRUE(child.WaitFor("\x1b[2J"));
  ASSERT_TRUE(child.WaitFor("\x1b[24;11Hkey?"));
  ASSERT_TRUE(child.WaitFor(noticeRow));
  child.Type("x");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  // Exactly one picture was sent: the second presentation of the same
  // screen sends nothing new.
  const std::string& out = child.Output();
  EXPECT_EQ(out.find(picture), out.rfind(picture));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPicturePty,
    ::testing::Values(PictureCase{"SixelTerminalWithCells8x16", GraphicsChoice::kAuto,
                                  "\x1b[6;16;8t\x1b[?63;1;4;22c", PictureProtocol::kSixel, 1},
                      // A cell size no terminal has is held to the largest factor.
                      PictureCase{"AbsurdCellsAreHeldToScale8", GraphicsChoice::kAuto,
                                  "\x1b[6;5000;5000t\x1b[?63;4c", PictureProtocol::kSixel, 8},
                      PictureCase{"KittyWithCells16x32", GraphicsChoice::kAuto,
                                  "\x1b_Gi=31;OK\x1b\\\x1b[6;32;16t\x1b[?62;22c",
                                  PictureProtocol::kKitty, 2},
                      // Only the text area's size told: the cell is worked out from it.
                      PictureCase{"Iterm2ByHandWithTheTextAreaSize", GraphicsChoice::kIterm2,
                                  "\x1b[4;1440;1920t\x1b[?62c", PictureProtocol::kIterm2, 3},
                      // Cells of 6 x 13 hold no picture in 80 x 25 of them, but 110 x 40
                      // of them do: the picture reaches past the screen's cells, and the
                      // notice goes under it (400 / 13 rows and a bit).
                      PictureCase{"SmallCellsInALargeTerminal", GraphicsChoice::kAuto,
                                  "\x1b[6;13;6t\x1b[?63;4c", PictureProtocol::kSixel, 1,
                                  {40, 110}, 32},
                      PictureCase{"SmallCellsToldByTheTextArea", GraphicsChoice::kAuto,
                                  "\x1b_Gi=31;OK\x1b\\\x1b[4;416;660t\x1b[?62c",
                                  PictureProtocol::kKitty, 1, {32, 110}, 32}),
    test::CaseName());

TEST(TerminalPicturePty, CellsTooSmallForThePictureKeepBraille) {
  PtyChild child(ShowPicture(GraphicsChoice::kSixel), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("\x1b[c"));
  child.Type("\x1b[6;13;6t\x1b[?63;4c");
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("xx");
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(child.Output().find("\x1bP"), std::string::npos);
  // The braille of the diagonal; 25 rows leave no row under the screen, so
  // the notice is in the window title only.
  EXPECT_NE(child.Output().find(CodePointToUtf8(BrailleForCell(PictureScreen().graphics, 2, 3))),
            std::string::npos);
  const std::size_t title = child.Output().find("\x1b]2;hardcopy-003.prn written\x1b\\");
  ASSERT_NE(title, std::string::npos);
  EXPECT_EQ(child.Output().rfind("hardcopy-003.prn"), title + 4);
}

TEST(TerminalPicturePty, InsideAMultiplexerNothingIsAskedAndBrailleIsShown) {
  PtyChild child(
      [](int reply) {
        setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
        return ShowPicture(GraphicsChoice::kAuto)(reply);
      },
      kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("xx");
  child.Finish();
  EXPECT_EQ(child.Output().find("\x1b[c"), std::string::npos);
  EXPECT_EQ(child.Output().find("\x1bP"), std::string::npos);
}

class KittyPictureEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(KittyPictureEnd, PicturesAreDeletedOnEveryWayOut) {
  const EndCase& c = GetParam();
  PtyChild child(ShowPicture(GraphicsChoice::kKitty), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("\x1b[c"));
  child.Type("\x1b[6;16;8t\x1b[?62c");
  ASSERT_TRUE(child.WaitFor("\x1b_Ga=T"));
  ASSERT_TRUE(child.WaitFor("m=0;"));
  ASSERT_NO_FATAL_FAILURE(EndAsTheCaseSays(child, c));
  const std::string& out = child.Output();
  const std::size_t deleted = out.rfind(kKittyDeleteAll);
  ASSERT_NE(deleted, std::string::npos);
  EXPECT_GT(deleted, out.rfind("\x1b_Ga=T"));
  EXPECT_GT(out.rfind(kLeft), deleted);
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(Ways, KittyPictureEnd,
                         ::testing::Values(EndCase{"ctrlC", "\x03", 0, true, 130},
                                           EndCase{"sigterm", "", SIGTERM, false, SIGTERM},
                                           EndCase{"sighup", "", SIGHUP, false, SIGHUP},
                                           EndCase{"keys", "xx", 0, true, 0}),
                         test::CaseName());


// Ctrl-C while the program waits on a printer, outside any key wait: a FIFO
// whose reader takes nothing, or a print server that accepts the connection
// and says nothing. The run ends at once with Ctrl-C's status, the terminal
// given back, long before the printer's own time-out (30 s here) would end
// the wait.
enum class StalledPrinter { kFifo, kSilentCups };

class CtrlCDuringPrinterWait : public ::testing::TestWithParam<StalledPrinter> {};

TEST_P(CtrlCDuringPrinterWait, EndsTheRunAtOnce) {
  test::TempDir dir;
  const std::string fifo = (dir.Path() / "printer").string();
  const std::string socketPath = (dir.Path() / "silent.sock").string();
  int reader = -1, listener = -1;
  if (GetParam() == StalledPrinter::kFifo) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never read
    ASSERT_GE(reader, 0);
  } else {
    if (!CupsBuiltIn()) LITVIS_SKIP_WITHOUT_TOOL() << "this build has no CUPS printing";
    listener = test::SilentListener(socketPath);
    ASSERT_GE(listener, 0);
  }
  const auto body = [&](int) {
    std::unique_ptr<Printer> printer;
    try {
      if (GetParam() == StalledPrinter::kFifo) {
        printer = OpenPrinterService(fs::path(fifo), std::chrono::seconds(30));
      } else {
        CupsPrinterSettings settings;
        settings.target = {"TEST", false};
        settings.server = socketPath;
        settings.timeout = std::chrono::seconds(30);
        printer = OpenCupsPrinter(settings);
      }
    } catch (const RunTimeError&) {
      return 77;  // the print system's library is missing
    }
    TextScreen text;
    GraphicsPlane graphics;
    text.Write("P? ");
    std::string whyNot;
    std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
    if (!frontend) return 3;
    LineEditor editor(text);
    if (!frontend->ReadLine({text, graphics, ScreenMode::kText, 1}, editor)) return 4;
    const std::string_view marker = "<printing>";
    if (write(STDOUT_FILENO, marker.data(), marker.size()) < 0) return 5;
    try {
      for (int copy = 0; copy < 3; ++copy) PrintHardcopy(graphics, *printer);
    } catch (const RunTimeError&) {
      return 6;  // the printer's time-out came first
    }
    return 0;
  };
  PtyChild child(body, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("p\r");
  ASSERT_TRUE(child.WaitFor("<printing>"));
  child.Type("\x03");
  const int status = child.Finish();
  if (reader >= 0) close(reader);
  if (listener >= 0) close(listener);
  if (test::ExitedWith(status, 77)) LITVIS_SKIP_WITHOUT_TOOL() << "libcups cannot be loaded";
  EXPECT_TRUE(test::ExitedWith(status, 130)) << "6: only the printer's time-out ended the wait";
  EXPECT_GT(child.Output().rfind(kLeft), child.Output().rfind(kEntered));
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

INSTANTIATE_TEST_SUITE_P(Printers, CtrlCDuringPrinterWait,
                         ::testing::Values(StalledPrinter::kFifo, StalledPrinter::kSilentCups),
                         [](const auto& info) {
                           return std::string(info.param == StalledPrinter::kFifo ? "StalledFifo"
                                                                                  : "SilentCups");
                         });

// --- Replies that come late ----------------------------------------------------

// The two graph screens of a run: the first as PictureScreen, the second
// with another prompt, so that each has its own picture.
void SecondPrompt(TextScreen& text) {
  text.Locate(24, 1);
  text.Write(std::string(79, ' '));
  text.Locate(24, 1);
  text.Write("Then?");
}

// The child: a line read at each of two graph screens; the replies go back
// joined by '|'.
std::function<int(int)> TwoGraphScreens(bool remote) {
  return [remote](int replyFd) {
    if (remote) setenv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22", 1);
    PictureScreen screen;
    std::string whyNot;
    std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot, GraphicsChoice::kAuto);
    if (!frontend) return 3;
    std::string replies;
    for (int wait = 1; wait <= 2; ++wait) {
      if (wait == 2) SecondPrompt(screen.text);
      LineEditor editor(screen.text);
      if (!frontend->ReadLine({screen.text, screen.graphics, ScreenMode::kGraph, wait}, editor)) {
        return 4;
      }
      replies += (wait == 1 ? "" : "|") + editor.Text();
    }
    frontend.reset();
    return write(replyFd, replies.data(), replies.size()) < 0 ? 5 : 0;
  };
}

// The terminals that answer: what each sends and what it is shown.
struct Answerer {
  const char* name;
  std::string reply;
  PictureProtocol protocol;
  int scale;
};
const Answerer kKittyAnswer{"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;32;16t\x1b[?62;22c",
                            PictureProtocol::kKitty, 2};
const Answerer kSixelAnswer{"sixel", "\x1b[6;16;8t\x1b[4;400;640t\x1b[?63;1;2;4;22c",
                            PictureProtocol::kSixel, 1};
const Answerer kSilent{"silent", "", PictureProtocol::kBraille, 0};

struct LateCase {
  Answerer terminal;
  int delayMilliseconds;  // after the queries, before the reply
  bool byteByByte;        // the reply written one byte at a time
  bool remote;            // the session is over SSH
  bool firstIsPicture;    // the answer is in time for the first screen
};

std::string LateCaseName(const ::testing::TestParamInfo<LateCase>& info) {
  const LateCase& c = info.param;
  return std::string(c.terminal.name) + "After" + std::to_string(c.delayMilliseconds) + "ms" +
         (c.byteByByte ? "ByteByByte" : "Whole") + (c.remote ? "OverSsh" : "");
}

class LateReplyPty : public ::testing::TestWithParam<LateCase> {};

// Braille until the terminal has answered, a picture from the next screen
// on; the replies, wherever they fall among the typed keys, are never keys.
TEST_P(LateReplyPty, PictureFromTheScreenAfterTheAnswerAndNoReplyIsAKey) {
  const LateCase& c = GetParam();
  PtyChild child(TwoGraphScreens(c.remote), {30, 80});
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("\x1b[c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMilliseconds));
  // An answer after the wait comes while the first screen shows: it is
  // given only once that screen is there, however slow the machine.
  if (!c.firstIsPicture) {
    ASSERT_TRUE(child.WaitFor(kCursorShown));
  }
  child.Type("1");
  if (c.byteByByte) {
    for (const char b : c.terminal.reply) {
      child.Type(std::string(1, b));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } else {
    child.Type(c.terminal.reply);
  }
  // Every wait is shown, whatever is typed ahead.
  child.Type("2\r3\r");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_EQ(child.Reply(), "12|3");

  const std::string& out = child.Output();
  PictureScreen screen;
  SecondPrompt(screen.text);
  const GrayImage second = ComposeScreen(screen.Graph());
  const bool pictures = c.terminal.protocol != PictureProtocol::kBraille;
  // Where the first picture of any kind begins (the keys typed meanwhile
  // may be in the first screen's), and where the second screen's does.
  // Kitty's pictures take turns between two ids.
  const std::size_t firstPicture = std::min(out.find("\x1bP"), out.find("\x1b_Ga=T"));
  const std::size_t secondPicture =
      c.terminal.protocol == PictureProtocol::kKitty
          ? std::min(out.find(EncodeKitty(second, c.terminal.scale, 1)),
                     out.find(EncodeKitty(second, c.terminal.scale, 2)))
          : out.find(EncodePicture(c.terminal.protocol, second, c.terminal.scale));
  if (pictures) {
    ASSERT_NE(secondPicture, std::string::npos) << "the second screen was no picture";
  }
  const std::string braille = CodePointToUtf8(BrailleForCell(screen.graphics, 2, 3));
  if (!pictures) {
    EXPECT_EQ(firstPicture, std::string::npos);
  } else if (c.firstIsPicture) {
    EXPECT_LT(firstPicture, secondPicture) << "the first screen was no picture";
  } else {
    // The first screen in braille; the second the first picture.
    EXPECT_LT(out.find(braille), secondPicture);
    EXPECT_EQ(firstPicture, secondPicture);
  }
  EXPECT_EQ(out.find('\a'), std::string::npos) << "a reply rang the bell";
  EXPECT_TRUE(CookedAgain(child.SettingsAfter()));
}

std::vector<LateCase> LateCases() {
  std::vector<LateCase> cases;
  for (const Answerer& terminal : {kKittyAnswer, kSixelAnswer, kSilent}) {
    for (const int delay : {0, 150, 600}) {
      for (const bool byteByByte : {false, true}) {
        cases.push_back({terminal, delay, byteByByte, false, delay == 0});
      }
    }
  }
  // Over SSH the first answer is waited for longer, not past 400 ms.
  cases.push_back({kKittyAnswer, 0, false, true, true});
  cases.push_back({kSixelAnswer, 150, true, true, true});
  cases.push_back({kKittyAnswer, 600, false, true, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Terminals, LateReplyPty, ::testing::ValuesIn(LateCases()), LateCaseName);

// The child: the error report's wait for any key, then a line.
int AnyKeyThenLine(int replyFd) {
  TextScreen text;
  GraphicsPlane graphics;
  text.Write("Hit-any-key");
  std::string whyNot;
  std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot);
  if (!frontend) return 3;
  if (!frontend->WaitKey({text, graphics, ScreenMode::kText, 1})) return 4;
  text.Locate(2, 1);
  text.Write("Name? ");
  LineEditor editor(text);
  if (!frontend->ReadLine({text, graphics, ScreenMode::kText, 2}, editor)) return 4;
  frontend.reset();
  return write(replyFd, editor.Text().data(), editor.Text().size()) < 0 ? 5 : 0;
}

class UselessStartReplyPty : public ::testing::TestWithParam<std::string> {};

// Start-up replies that tell nothing usable are dropped by their grammar:
// the screen is drawn at once, and the wait for any key is still waiting
// for a key.
TEST_P(UselessStartReplyPty, NeitherHoldsTheScreenBackNorCountsAsAKey) {
  PtyChild child(AnyKeyThenLine, kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor("\x1b[c"));
  child.Type(GetParam() + "\x1b[?62c");
  ASSERT_TRUE(child.WaitFor("Hit-any-key"));
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  // The same reply coming again, late, is no key either.
  child.Type(GetParam());
  child.Type("a");
  ASSERT_TRUE(child.WaitFor("Name?"));
  child.Type("ok\r");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  EXPECT_EQ(child.Reply(), "ok");
}

INSTANTIATE_TEST_SUITE_P(Replies, UselessStartReplyPty,
                         ::testing::Values("\x1b[6;0;0t", "\x1b[6;-16;-8t",
                                           "\x1b[6;18446744073709551616;8t", "\x1b[4;;t",
                                           "\x1b[6;16;8;1t", "\x1b[?c", "\x1b_Gi=5;EBADF\x1b\\",
                                           "\x1b]11;rgb:0000/0000/0000\x07", "\x1b[?1;2$y"),
                         test::CaseName());

// The child: a line at the list, then a line at a record page.
int ListThenRecordPage(int replyFd) {
  TextScreen text;
  GraphicsPlane graphics;
  text.Write("Number? ");
  std::string whyNot;
  std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot, GraphicsChoice::kBraille);
  if (!frontend) return 3;
  std::string replies;
  for (int wait = 1; wait <= 2; ++wait) {
    if (wait == 2) {
      text.Locate(1, 1);
      text.Write("Sample-no.-CM9");
      text.Locate(24, 1);
      text.Write("Hit enter key");
    }
    LineEditor editor(text);
    if (!frontend->ReadLine({text, graphics, ScreenMode::kText, wait}, editor)) return 4;
    replies += (wait == 1 ? "" : "|") + editor.Text();
  }
  frontend.reset();
  return write(replyFd, replies.data(), replies.size()) < 0 ? 5 : 0;
}

// Keys typed ahead must not keep the next screen from being shown: neither
// keys that are no part of a reply (arrows, function keys, Escape) nor a
// whole reply typed before the screen came.
TEST(TerminalFrontendPty, KeysTypedAheadNeverHideTheNextScreen) {
  struct Ahead {
    std::string keys;   // typed with "1 Enter" at the list
    std::string after;  // typed once the record page shows
  };
  for (const Ahead& ahead : {Ahead{"\x1b[A", "\r"}, Ahead{"\x1bOP\x1b[5~", "\r"},
                             Ahead{"\t", "\r"}, Ahead{"\x1b", "\r"}, Ahead{"\r", ""}}) {
    PtyChild child(ListThenRecordPage, kFits);
    if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_TRUE(child.WaitFor("Number?"));
    ASSERT_TRUE(child.WaitFor(kCursorShown));
    child.Type("1\r" + ahead.keys);
    ASSERT_TRUE(child.WaitFor("CM9")) << ahead.keys.substr(1);
    ASSERT_TRUE(child.WaitFor(kCursorShown));
    if (!ahead.after.empty()) child.Type(ahead.after);
    const int status = child.Finish();
    EXPECT_TRUE(test::ExitedWith(status, 0));
    EXPECT_EQ(child.Reply(), "1|");
  }
}

// --- The notice in the window title ---------------------------------------------

// The child: a notice, then one wait for a key at a text screen.
std::function<int(int)> NoticeThenKey(std::string notice) {
  return [notice](int) {
    TextScreen text;
    GraphicsPlane graphics;
    text.Write("Hit enter key");
    std::string whyNot;
    std::unique_ptr<Frontend> frontend = MakeTerminalFrontend(whyNot, GraphicsChoice::kBraille);
    if (!frontend) return 3;
    frontend->ShowNotice(notice);
    return frontend->WaitKey({text, graphics, ScreenMode::kText, 1}) ? 0 : 4;
  };
}

constexpr std::string_view kTitleBack = "\x1b]2;litvis\x1b\\\x1b[23;2t";

TEST(TerminalTitlePty, NoticeStandsInTheTitleForThreeSecondsThenThePersonsTitleReturns) {
  PtyChild child(NoticeThenKey("hardcopy-001.prn written"), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  // The person's title saved on the terminal's stack, then the notice.
  ASSERT_TRUE(child.WaitFor("\x1b[22;2t\x1b]2;hardcopy-001.prn written\x1b\\"));
  // Given back while the program still waits, with no key typed.
  ASSERT_TRUE(child.WaitFor(kTitleBack));
  child.Type("x");
  const int status = child.Finish();
  EXPECT_TRUE(test::ExitedWith(status, 0));
  const std::string& out = child.Output();
  EXPECT_EQ(out.find(kTitleBack), out.rfind(kTitleBack)) << "taken back twice";
}

class TerminalTitleEnd : public ::testing::TestWithParam<EndCase> {};

// Whichever way the program ends while the notice stands, the title comes
// back before the terminal is left.
TEST_P(TerminalTitleEnd, TitleComesBackOnEveryWayOut) {
  const EndCase& c = GetParam();
  PtyChild child(NoticeThenKey("hardcopy-001.prn written"), kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  ASSERT_TRUE(child.WaitFor("\x1b[22;2t"));
  ASSERT_NO_FATAL_FAILURE(EndAsTheCaseSays(child, c));
  const std::string& out = child.Output();
  const std::size_t back = out.rfind(kTitleBack);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(back, out.rfind(kLeft));
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalTitleEnd,
                         ::testing::Values(EndCase{"ctrlC", "\x03", 0, true, 130},
                                           EndCase{"sigterm", "", SIGTERM, false, SIGTERM},
                                           EndCase{"sighup", "", SIGHUP, false, SIGHUP},
                                           EndCase{"key", "x", 0, true, 0}),
                         test::CaseName());

// The Linux console has no title: nothing is sent that it would print.
TEST(TerminalTitlePty, TheLinuxConsoleGetsNoTitle) {
  PtyChild child(
      [](int reply) {
        setenv("TERM", "linux", 1);
        return NoticeThenKey("hardcopy-001.prn written")(reply);
      },
      kFits);
  if (!child.Started()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(child.WaitFor(kCursorShown));
  child.Type("x");
  child.Finish();
  EXPECT_EQ(child.Output().find("\x1b]2;"), std::string::npos);
  EXPECT_EQ(child.Output().find("\x1b[22;2t"), std::string::npos);
}

}  // namespace
}  // namespace litvis
