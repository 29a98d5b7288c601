#pragma once
// The number syntax shared by file field input and keyboard number input:
// optional blanks, an optional sign, digits with an optional point, an
// optional exponent (E or D), or &H hexadecimal and &O octal; then the type
// suffix rules. The scanner decides which characters form the number, and
// only those characters reach std::from_chars.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace litvis {

struct ScannedNumber {
  // Characters of the text, from its start, that form the number and its
  // suffix (leading blanks included); 0 when the text does not begin with a
  // number, in which case the value is 0.
  std::size_t length = 0;
  // The value, exactly as the characters give it, as a double.
  double value = 0;
  // The characters that form the number, normalised for std::from_chars
  // (no blanks, "D" read as "E"); lets a single-precision field convert
  // from the decimal text directly instead of rounding twice.
  std::string digits;
  // &H or &O form.
  bool radix = false;
  // For a decimal of at most 19 significant digits and a short exponent:
  // the value is exactly (negative ? -1 : 1) x mantissa x 10^exponent10.
  // Lets the conversions take the exact fast route where one rounding of
  // exact operands gives the correctly rounded result.
  bool exactParts = false;
  bool negative = false;
  std::uint64_t mantissa = 0;
  int exponent10 = 0;
};

// Scans the leading number of `text`. Raises "Type mismatch" for a "%" or "&"
// suffix that contradicts the number. `where` names the source for reports.
ScannedNumber ScanNumber(std::string_view text, std::string_view where);

// A 16-bit integer: rounded to the nearest whole number, halves to even;
// "Overflow" outside -32768..32767.
std::int16_t ToInteger(const ScannedNumber& number, std::string_view where);

// A single-precision real; "Overflow" beyond the single-precision range.
float ToSingle(const ScannedNumber& number, std::string_view where);

// The short way for the form nearly every field of a file has (an optional
// minus, digits, an optional point and digits, and nothing else) when its
// value converts exactly: the same single as ToSingle(ScanNumber(text)).
// False for any other text, which then takes the general way.
bool PlainDecimalToSingle(std::string_view text, float& value);

}  // namespace litvis
