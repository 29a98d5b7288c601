#pragma once
// A sequential input file, opened as file 1. The data end at the physical end
// of the file or at the first end-of-file mark (1Ah), whichever comes first.
// Field input (the scanner shared by every reader) lives in field_scanner.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace litvis {

class SequentialFile {
 public:
  // `name` is the name the program opened the file by, for error reports.
  SequentialFile(std::string name, std::string bytes);

  const std::string& Name() const { return name_; }
  // True when no byte remains before the end of the data.
  bool AtEnd() const { return pos_ >= data_.size(); }
  // The next byte (0..255) without taking it; -1 at the end of the data.
  int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(data_[pos_]); }
  // Takes the next byte; -1 at the end of the data.
  int Get() { return AtEnd() ? -1 : static_cast<unsigned char>(data_[pos_++]); }
  // Whole-line input: the bytes up to the next CR, which is consumed together
  // with an LF directly after it. Raises "Input past end of file" when no
  // byte is left.
  std::string ReadLine();

  std::size_t Position() const { return pos_; }

 private:
  std::string name_;
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace litvis
