#include "machine/print_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "machine/run_time_error.h"
#include "machine/sjis.h"

namespace litvis {

namespace {

constexpr std::string_view kWhere = "formatted output";

// ---------------------------------------------------------------------------
// Template fields

enum class FieldKind { kWholeString, kFixedString, kNumeric };

struct Field {
  FieldKind kind;
  std::size_t begin;      // first template character of the field
  std::size_t length;     // template characters the field spans
  std::size_t width = 0;  // fixed-width string field: bytes written
  int positions = 0;      // numeric field: n, the positions before the point
  int decimals = 0;       // numeric field: m, the digits after the point
  bool hasPoint = false;  // numeric field: written with "."
};

// The field that begins at template character `i`, if one does. A "." only
// belongs to a numeric field directly after its "#" run; elsewhere it is a
// literal like any other character. An "&" without a closing "&" after its
// blanks is a literal too.
std::optional<Field> FieldAt(std::string_view t, std::size_t i) {
  char c = t[i];
  if (c == '@') return Field{FieldKind::kWholeString, i, 1};
  if (c == '&') {
    std::size_t j = i + 1;
    while (j < t.size() && t[j] == ' ') ++j;
    if (j < t.size() && t[j] == '&') {
      Field field{FieldKind::kFixedString, i, j - i + 1};
      field.width = j - i + 1;
      return field;
    }
    return std::nullopt;
  }
  if (c == '#') {
    std::size_t j = i;
    while (j < t.size() && t[j] == '#') ++j;
    Field field{FieldKind::kNumeric, i, 0};
    field.positions = static_cast<int>(j - i);
    if (j < t.size() && t[j] == '.') {
      field.hasPoint = true;
      ++j;
      std::size_t k = j;
      while (j < t.size() && t[j] == '#') ++j;
      field.decimals = static_cast<int>(j - k);
    }
    field.length = j - i;
    return field;
  }
  return std::nullopt;
}

// Writes the literals from template character `from` up to the next field and
// returns that field, or writes the rest of the template and returns nothing.
std::optional<Field> WriteLiteralsToField(std::string_view t, std::size_t from, std::string& out) {
  for (std::size_t i = from; i < t.size(); ++i) {
    if (auto field = FieldAt(t, i)) return field;
    out += t[i];
  }
  return std::nullopt;
}

bool HasField(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (FieldAt(t, i)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// String fields

void WriteFixedString(std::string_view item, std::size_t width, std::string& out) {
  std::size_t taken = item.size();
  if (taken > width) {
    // Walk whole characters, so that a double-byte character whose first
    // byte would be the last one to fit is left out rather than split.
    taken = 0;
    while (taken < width) {
      std::size_t length = IsSjisLeadByte(static_cast<unsigned char>(item[taken])) ? 2 : 1;
      if (taken + length > width) break;
      taken += length;
    }
  }
  out.append(item.substr(0, taken));
  out.append(width - taken, ' ');
}

// ---------------------------------------------------------------------------
// Numbers

// A non-negative decimal number: its digits with the point after the first
// `point` of them.
struct DecimalDigits {
  std::string digits;
  std::size_t point;
};

DecimalDigits ExactDecimal(std::int16_t value) {
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string digits = std::to_string(magnitude);
  std::size_t point = digits.size();
  return {std::move(digits), point};
}

// Every single-precision value is a multiple of 2^-149, so 149 decimals hold
// its decimal expansion exactly: converting to double and writing it out in
// full rounds nothing.
DecimalDigits ExactDecimal(float magnitude) {
  // Only as many decimals as the value's lowest set bit needs: the ones
  // after them would all be zeros, which the rounding below pads back in.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t significand = bits & 0x7FFFFF;
  int exponent = -149;
  if (biased != 0) {
    significand |= 0x800000;
    exponent = biased - 150;
  }
  int decimals = 0;
  if (significand != 0) {
    const int lowest = exponent + std::countr_zero(significand);
    decimals = lowest < 0 ? -lowest : 0;
  }
  char buffer[256];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(magnitude),
                              std::chars_format::fixed, decimals);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t dot = text.find('.');
  DecimalDigits d;
  d.digits.assign(text.substr(0, dot));
  d.point = d.digits.size();
  if (dot != std::string_view::npos) d.digits.append(text.substr(dot + 1));
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the digits
// dropped (they are exact, so a next digit of 5 or more means at least half).
// A carry out of the first digit adds a digit in front of the point.
void RoundToDigits(DecimalDigits& d, std::size_t keep) {
  if (d.digits.size() <= keep) {
    d.digits.append(keep - d.digits.size(), '0');
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  for (std::size_t i = keep; i > 0; --i) {
    if (d.digits[i - 1] != '9') {
      ++d.digits[i - 1];
      return;
    }
    d.digits[i - 1] = '0';
  }
  d.digits.insert(d.digits.begin(), '1');
  ++d.point;
}

std::size_t FirstNonZero(const DecimalDigits& d) { return d.digits.find_first_not_of('0'); }

// The machine formats from a double-precision copy of the value, which it
// carries to 16 significant digits before the one rounding to the field.
void CarryTo16Digits(DecimalDigits& d) {
  std::size_t first = FirstNonZero(d);
  if (first == std::string::npos) return;
  RoundToDigits(d, first + 16);
  if (d.digits.size() < d.point) d.digits.append(d.point - d.digits.size(), '0');
}

// The sign, the integer digits (or a lone "0" when there are none and a
// position is still free), the point and the decimals, blank-filled on the
// left to the field's width. Never cuts: an overflowing caller has already
// checked what fits.
void LayOut(bool negative, std::string_view integerDigits, std::string_view decimals,
            const Field& field, std::string& out) {
  const bool loneZero = integerDigits.empty() && field.positions - (negative ? 1 : 0) > 0;
  const std::size_t body = (negative ? 1 : 0) + (loneZero ? 1 : integerDigits.size()) +
                           (field.hasPoint ? 1 + decimals.size() : 0);
  const std::size_t width = static_cast<std::size_t>(field.positions) +
                            (field.hasPoint ? 1 + static_cast<std::size_t>(field.decimals) : 0);
  if (body < width) out.append(width - body, ' ');
  if (negative) out += '-';
  if (loneZero) {
    out += '0';
  } else {
    out += integerDigits;
  }
  if (field.hasPoint) {
    out += '.';
    out += decimals;
  }
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// The overflow form for a number too wide even for "%" and its full digits:
// a mantissa of n - 1 integer digits and m decimals, so that one of the n
// positions is always left for the sign, a blank or the leading "0".
std::string ExponentForm(bool negative, const DecimalDigits& carried, const Field& field) {
  std::size_t integerCount =
      field.positions > 0 ? static_cast<std::size_t>(field.positions - 1) : 0;
  std::size_t total = integerCount + static_cast<std::size_t>(field.decimals);
  if (total == 0) {
    integerCount = 1;
    total = 1;
  }
  std::size_t first = FirstNonZero(carried);
  DecimalDigits mantissa{carried.digits.substr(first), carried.point - first};
  RoundToDigits(mantissa, total);
  // A carry into a new digit (9.99 to 10.00) moves the point, not the
  // mantissa's width: the extra digit is a trailing zero.
  mantissa.digits.resize(total);
  long exponent = static_cast<long>(mantissa.point) - static_cast<long>(integerCount);

  std::string_view digits = mantissa.digits;
  std::string out = "%";
  LayOut(negative, digits.substr(0, integerCount), digits.substr(integerCount), field, out);
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  std::string exponentDigits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exponentDigits.size() < 2) exponentDigits.insert(0, 1, '0');
  out += exponentDigits;
  return out;
}

void WriteNumber(bool negative, DecimalDigits carried, const Field& field, std::string& out) {
  DecimalDigits rounded = carried;
  RoundToDigits(rounded, rounded.point + static_cast<std::size_t>(field.decimals));
  std::string_view digits = rounded.digits;
  std::string_view integerDigits = WithoutLeadingZeros(digits.substr(0, rounded.point));
  std::string_view decimals = digits.substr(rounded.point);

  // Measured after rounding: 9.96 in "#.#" needs two integer digits.
  long needed = (negative ? 1 : 0) + static_cast<long>(integerDigits.size());
  long excess = needed - field.positions;
  if (excess <= 0) {
    LayOut(negative, integerDigits, decimals, field, out);
  } else if (excess <= 4) {
    out += '%';
    LayOut(negative, integerDigits, decimals, field, out);
  } else {
    out += ExponentForm(negative, carried, field);
  }
}

[[noreturn]] void Mismatch() { throw RunTimeError(ErrorKind::kTypeMismatch, std::string(kWhere)); }

void WriteItem(const Field& field, const PrintItem& item, std::string& out) {
  if (field.kind == FieldKind::kNumeric) {
    if (const auto* integer = std::get_if<std::int16_t>(&item)) {
      const bool negative = *integer < 0;
      const int magnitude = negative ? -static_cast<int>(*integer) : *integer;
      // A whole number needs no rounding: unless it is too wide even for
      // the "%" form, it is laid out from its digits directly.
      char buffer[8];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
      const std::string_view digits =
          magnitude == 0 ? std::string_view{} : std::string_view(buffer, end - buffer);
      const long excess = (negative ? 1 : 0) + static_cast<long>(digits.size()) - field.positions;
      if (excess <= 4) {
        if (excess > 0) out += '%';
        const std::string zeros(static_cast<std::size_t>(field.decimals), '0');
        LayOut(negative, digits, zeros, field, out);
        return;
      }
      WriteNumber(negative, ExactDecimal(*integer), field, out);
      return;
    }
    if (const auto* real = std::get_if<float>(&item)) {
      // The machine has no infinities or NaNs; a value outside the
      // single-precision range would have raised "Overflow" where it arose.
      if (!std::isfinite(*real)) throw RunTimeError(ErrorKind::kOverflow, std::string(kWhere));
      // A negative zero is zero: it compares equal to 0 and writes no sign.
      bool negative = *real < 0.0f;
      DecimalDigits carried = ExactDecimal(std::fabs(*real));
      CarryTo16Digits(carried);
      WriteNumber(negative, std::move(carried), field, out);
      return;
    }
    Mismatch();
  }
  const auto* text = std::get_if<std::string_view>(&item);
  if (text == nullptr) Mismatch();
  if (field.kind == FieldKind::kWholeString) {
    out.append(*text);
  } else {
    WriteFixedString(*text, field.width, out);
  }
}

}  // namespace

std::string FormatInteger(std::int16_t value) {
  // Widened first: -32768 has no positive 16-bit counterpart.
  int wide = value;
  std::string text(1, wide < 0 ? '-' : ' ');
  text += std::to_string(wide < 0 ? -wide : wide);
  text += ' ';
  return text;
}

std::string FormatTemplate(std::string_view printTemplate, std::span<const PrintItem> items) {
  if (!HasField(printTemplate)) Mismatch();
  std::string out;
  std::optional<Field> pending;
  for (const PrintItem& item : items) {
    if (!pending) pending = WriteLiteralsToField(printTemplate, 0, out);
    WriteItem(*pending, item, out);
    pending = WriteLiteralsToField(printTemplate, pending->begin + pending->length, out);
  }
  // A field still pending here is dropped: nothing more is written.
  return out;
}

void PrintUsing(Console& console, std::string_view printTemplate,
                std::initializer_list<PrintItem> items, PrintEnding ending) {
  std::string text =
      FormatTemplate(printTemplate, std::span<const PrintItem>(items.begin(), items.size()));
  console.Print(text);
  console.End(ending);
}

}  // namespace litvis
