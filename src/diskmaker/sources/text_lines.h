#pragma once
// Text helpers the library readers share, and the one way they read text:
// a line at a time through a fixed buffer, so that a file is never held
// whole and a line has a limit.

#include <cstddef>
#include <string>
#include <string_view>

#include "diskmaker/sources/library_folder.h"

namespace litvis::sources {

// No line of a spectrum's text comes near it.
inline constexpr std::size_t kLongestLine = 1u << 20;

// The lines of a file, without their LF or CR LF ends. A line longer than
// kLongestLine raises SourceError "<file> line N: longer than 1 MiB".
class LineReader {
 public:
  explicit LineReader(LibraryFile& file);

  // The next line, valid until the next call; false at the end.
  bool Next(std::string_view& line);
  // The number of the line Next gave last, 1 for the first.
  std::size_t Number() const { return number_; }
  const std::string& Name() const { return file_.Name(); }

 private:
  LibraryFile& file_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the next line begins in buffer_
  bool ended_ = false;
  std::size_t number_ = 0;
};

std::string_view Trim(std::string_view text);

// A plain decimal number (sign, digits, point, exponent) filling `text`,
// finite as a double.
bool ParseNumber(std::string_view text, double& value);

// A cell that says there is no number: "nan", "inf", "-inf", "+inf",
// "infinity", "-infinity", in any ASCII case, as spreadsheets and numpy
// write them.
bool IsNoNumber(std::string_view text);

// A number for a message: short, never hundreds of digits ("1e+300").
std::string ShortNumber(double value);

// Text from a library's file as a record value: UTF-8 kept as it is, any
// other byte of 0x80 and above read as Windows-1252 (the pages and headers
// that are not UTF-8 are in that code page), control bytes and runs of
// blanks made one blank, none at either end.
std::string SourceText(std::string_view bytes);

// "<file> line N: <what>" as the one error every text reader raises.
[[noreturn]] void FailAt(const std::string& file, std::size_t line, const std::string& what);

}  // namespace litvis::sources
