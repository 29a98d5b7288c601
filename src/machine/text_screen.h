#pragma once
// The 80 x 25 text screen: cells of bytes (Shift-JIS) and the cursor.
// Writing overwrites at the cursor and wraps after column 80; a line end or a
// write past row 25 scrolls the rows up. Rows and columns count from 1.

#include <array>
#include <cstdint>
#include <string_view>

namespace litvis {

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  TextScreen();

  // Writes bytes at the cursor. A byte written when the cursor stands past
  // column 80 first moves it to column 1 of the next row.
  void Write(std::string_view bytes);
  // Column 1 of the next row, scrolling when the cursor is on row 25.
  void NewLine();
  // All rows blank, cursor at row 1, column 1.
  void Clear();
  // Rows first..last blank; the cursor does not move.
  void ClearRows(int first, int last);
  // Moves the cursor; raises "Illegal function call" outside the screen.
  void Locate(int row, int column);
  // Puts back a cursor position read from Row() and Column(), including a
  // pending wrap (column 81); used by the line editor to follow its echo.
  void RestoreCursor(int row, int column);

  int Row() const { return row_; }
  // 81 after a write that filled column 80 (the wrap is still pending).
  int Column() const { return column_; }
  std::uint8_t Cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  std::string_view RowBytes(int row) const;
  // How many times the screen has scrolled since it was made; lets the line
  // editor follow its own echo when it scrolls.
  long ScrollCount() const { return scrollCount_; }

 private:
  void ScrollUp();

  std::array<std::array<std::uint8_t, kColumns>, kRows> cells_;
  int row_ = 1;
  int column_ = 1;
  long scrollCount_ = 0;
};

}  // namespace litvis
