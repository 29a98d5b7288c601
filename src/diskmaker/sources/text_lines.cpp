#include "diskmaker/sources/text_lines.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "diskmaker/sources/source_error.h"
#include "text/ascii.h"

namespace litvis::sources {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

LineReader::LineReader(LibraryFile& file) : file_(file) {}

bool LineReader::Next(std::string_view& line) {
  while (true) {
    const std::size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos || (ended_ && start_ < buffer_.size())) {
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      ++number_;
      if (stop - start_ > kLongestLine) FailAt(Name(), number_, "longer than 1 MiB");
      line = std::string_view(buffer_).substr(start_, stop - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = end == std::string::npos ? buffer_.size() : end + 1;
      return true;
    }
    if (ended_) return false;
    if (buffer_.size() - start_ > kLongestLine) FailAt(Name(), number_ + 1, "longer than 1 MiB");
    // Keep the unfinished line and read the next block behind it.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kBlock);
    const std::size_t got = file_.Read(buffer_.data() + had, kBlock);
    buffer_.resize(had + got);
    if (got == 0) ended_ = true;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool ParseNumber(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // from_chars alone would take "inf", "nan" and hexadecimal forms.
  for (const char c : text) {
    const bool ok =
        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!ok) return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool IsNoNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  for (const std::string_view word : {"nan", "inf", "infinity"}) {
    if (EqualsIgnoringAsciiCase(text, word)) return true;
  }
  return false;
}

std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void FailAt(const std::string& file, std::size_t line, const std::string& what) {
  throw SourceError(file + " line " + std::to_string(line) + ": " + what);
}

}  // namespace litvis::sources
