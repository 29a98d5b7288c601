#include "machine/text_screen.h"

#include <cstring>
#include <string>

#include "machine/run_time_error.h"
#include "machine/sjis.h"

namespace litvis {

TextScreen::TextScreen() { Clear(); }

void TextScreen::Write(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (column_ > kColumns) NewLine();
    if (!IsSjisLeadByte(byte)) {
      // A run of single-byte characters goes in as far as the row holds it,
      // exactly as one byte at a time would.
      std::size_t run = 1;
      const std::size_t room = static_cast<std::size_t>(kColumns - column_ + 1);
      while (run < room && i + run < bytes.size() &&
             !IsSjisLeadByte(static_cast<std::uint8_t>(bytes[i + run]))) {
        ++run;
      }
      std::memcpy(&cells_[row_ - 1][column_ - 1], bytes.data() + i, run);
      column_ += static_cast<int>(run);
      i += run - 1;
      continue;
    }
    // A double-byte character never splits over two rows: one that would
    // start in the last column leaves it blank and goes to the next row.
    if (IsSjisLeadByte(byte) && i + 1 < bytes.size() && column_ == kColumns) {
      cells_[row_ - 1][column_ - 1] = ' ';
      NewLine();
    }
    cells_[row_ - 1][column_ - 1] = byte;
    ++column_;
    if (IsSjisLeadByte(byte) && i + 1 < bytes.size()) {
      cells_[row_ - 1][column_ - 1] = static_cast<std::uint8_t>(bytes[++i]);
      ++column_;
    }
  }
}

void TextScreen::NewLine() {
  column_ = 1;
  if (row_ == kRows) {
    ScrollUp();
  } else {
    ++row_;
  }
}

void TextScreen::Clear() {
  ClearRows(1, kRows);
  row_ = 1;
  column_ = 1;
}

void TextScreen::ClearRows(int first, int last) {
  for (int r = first; r <= last; ++r) cells_[r - 1].fill(' ');
}

void TextScreen::Locate(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunTimeError(ErrorKind::kIllegalFunctionCall, "cursor to row " + std::to_string(row) +
                                                            ", column " + std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void TextScreen::RestoreCursor(int row, int column) {
  row_ = row < 1 ? 1 : row > kRows ? kRows : row;
  column_ = column < 1 ? 1 : column > kColumns + 1 ? kColumns + 1 : column;
}

std::string_view TextScreen::RowBytes(int row) const {
  return {reinterpret_cast<const char*>(cells_[row - 1].data()), kColumns};
}

void TextScreen::ScrollUp() {
  for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
  cells_[kRows - 1].fill(' ');
  ++scrollCount_;
}

}  // namespace litvis
