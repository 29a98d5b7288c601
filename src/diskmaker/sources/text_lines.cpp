/*
 * Splits a library file into lines and turns the bytes of those lines into trimmed fields, finite
 * numbers and clean UTF-8. The line reader pulls blocks into one buffer and hands out views of it,
 * so a line must be used or copied before the next is asked for. The other functions keep no state
 * between calls. Failures that belong to a place in a file go through one function that throws; a
 * text that is no number is only reported by a false return.
 */
#include "diskmaker/sources/text_lines.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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
    // A last line without a newline still counts, but a file ending in a newline yields no empty
    // line after it.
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
    // Checked before reading on, so a file without newlines cannot grow the buffer much past the
    // limit. The unfinished line is not counted yet, hence the + 1.
    if (buffer_.size() - start_ > kLongestLine) FailAt(Name(), number_ + 1, "longer than 1 MiB");
    // Keep the unfinished line and read the next block behind it.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kBlock);
    const std::size_t got = file_.Read(buffer_.data() + had, kBlock);
    buffer_.resize(had + got);
    // Only an empty read ends the file; a short one just leads to another round, which also
    // delivers what is left in the buffer.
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

// Blanks are not skipped, so the text must be trimmed first. On false `value` may already be
// overwritten: "1.5-2" passes the character check, parses as 1.5 and fails because the end is not
// reached.
bool ParseNumber(std::string_view text, double& value) {
  // from_chars takes no leading plus.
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

// Six significant digits: 0.45 gives "0.45", 1234567 gives "1.23457e+06".
std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is none (overlong
// forms, surrogates and code points above U+10FFFF are none).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards only code points beyond the last.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// Three bytes are enough, since the codes passed in come from a 16-bit table or a single byte.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows-1252's 0x80..0x9F; the five bytes it leaves undefined become
// U+FFFD. From 0xA0 on it is Latin-1.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

// Runs of blanks become one, written only when more text follows, so none is left at either end.
std::string SourceText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool blank = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : Utf8Length(bytes, i);
    // Controls (C0, DEL, and U+0080..U+009F in UTF-8) count as blanks.
    const bool space = c <= ' ' || c == 0x7F ||
                       (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0);
    if (space) {
      blank = true;
      i += length;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // ASCII has length 1, so `c` is at least 0x80 here and the index stays within 0 to 31. Byte
      // 0x92 becomes U+2019, 0xE9 becomes U+00E9.
      AppendUtf8(out, c < 0xA0 ? kWindows1252High[c - 0x80] : c);
      ++i;
    }
  }
  return out;
}

void FailAt(const std::string& file, std::size_t line, const std::string& what) {
  throw SourceError(file + " line " + std::to_string(line) + ": " + what);
}

}  // namespace litvis::sources
