#include "text/number_text.h"

#include <array>
#include <charconv>

namespace litvis {

namespace {

template <typename Real>
std::string ToText(Real value, std::chars_format format) {
  // Left unfilled: to_chars writes what it returns, and this runs for every
  // number of every export.
  std::array<char, 400> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

template <typename Real>
void Append(std::string& out, Real value, std::chars_format format) {
  const std::size_t start = out.size();
  // Wide enough for any single in either form, and for any double in the
  // shortest form.
  constexpr std::size_t kRoom = 64;
  out.resize(start + kRoom);
  const auto result = std::to_chars(out.data() + start, out.data() + out.size(), value, format);
  if (result.ec != std::errc()) {
    out.resize(start);
    out += ToText(value, format);
    return;
  }
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
}

}  // namespace

std::string ShortestText(float value) { return ToText(value, std::chars_format::general); }
std::string ShortestText(double value) { return ToText(value, std::chars_format::general); }
std::string PlainText(float value) { return ToText(value, std::chars_format::fixed); }
std::string PlainText(double value) { return ToText(value, std::chars_format::fixed); }

void AppendShortest(std::string& out, float value) {
  Append(out, value, std::chars_format::general);
}
void AppendShortest(std::string& out, double value) {
  Append(out, value, std::chars_format::general);
}
void AppendPlain(std::string& out, float value) { Append(out, value, std::chars_format::fixed); }

}  // namespace litvis
