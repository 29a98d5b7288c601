#include "machine/number_syntax.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "machine/run_time_error.h"

namespace litvis {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsOctalDigit(char ch) { return ch >= '0' && ch <= '7'; }
bool IsHexDigit(char ch) {
  return IsDigit(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// &H and &O numbers are 16-bit patterns: up to FFFF (177777 octal) they read
// as two's complement, so &HFFFF is -1. A longer pattern keeps its unsigned
// magnitude (saturated), which lies above 32767 and so converts to nothing
// but "Overflow".
constexpr double kRadixSaturation = 4294967296.0;  // 2^32

double RadixValue(std::string_view digits, int base) {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  const std::string_view significant = digits.substr(first);
  if (significant.empty()) return 0;
  std::uint32_t raw = 0;
  const auto [ptr, ec] =
      std::from_chars(significant.data(), significant.data() + significant.size(), raw, base);
  if (ec != std::errc() || ptr != significant.data() + significant.size()) return kRadixSaturation;
  if (raw <= 0x7FFF) return raw;
  if (raw <= 0xFFFF) return static_cast<double>(raw) - 65536.0;
  return raw;
}

// A decimal number in the normalised form ScanNumber leaves in `digits`:
// [-]M[.F][E[-]X], M at least one digit. Taken apart so that the integer
// rounding can be decided on the exact decimal value rather than on a double
// that has already rounded once.
struct DecimalParts {
  bool negative = false;
  std::string significand;  // all digits of M and F, leading zeros removed
  // The value is 0.significand x 10^pointPosition (saturated far beyond
  // any range that matters).
  long long pointPosition = 0;
};

constexpr long long kExponentLimit = 1000000000LL;

DecimalParts SplitDecimal(std::string_view digits) {
  DecimalParts parts;
  std::size_t i = 0;
  if (i < digits.size() && digits[i] == '-') {
    parts.negative = true;
    ++i;
  }
  long long integerDigits = 0;
  bool afterPoint = false;
  for (; i < digits.size(); ++i) {
    const char ch = digits[i];
    if (ch == '.') {
      afterPoint = true;
    } else if (IsDigit(ch)) {
      if (parts.significand.empty() && ch == '0') {
        if (afterPoint) --integerDigits;  // a leading zero after the point
      } else {
        parts.significand.push_back(ch);
        if (!afterPoint) ++integerDigits;
      }
    } else {
      break;  // the exponent marker
    }
  }
  long long exponent = 0;
  if (i < digits.size() && digits[i] == 'E') {
    ++i;
    bool negativeExponent = false;
    if (i < digits.size() && digits[i] == '-') {
      negativeExponent = true;
      ++i;
    }
    for (; i < digits.size() && IsDigit(digits[i]); ++i) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (digits[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Trailing zeros carry no value.
  while (!parts.significand.empty() && parts.significand.back() == '0')
    parts.significand.pop_back();
  parts.pointPosition = integerDigits + exponent;
  return parts;
}

// When std::from_chars reports a decimal value out of range it does not say
// which end: a value whose first significant digit stands before the point
// is too large, one whose first digit stands far after it is too small.
bool TooLarge(std::string_view digits) { return SplitDecimal(digits).pointPosition > 0; }

// Powers of ten that doubles (up to 1e22) and singles (up to 1e10) hold
// exactly.
constexpr double kExactPowersDouble[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kExactPowersSingle[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr std::uint64_t kExactDoubleMantissa = std::uint64_t{1} << 53;
constexpr std::uint64_t kExactSingleMantissa = std::uint64_t{1} << 24;

// The mantissa and power of ten of a decimal, when it has few enough
// significant digits and a short exponent to hold them exactly.
bool ExactParts(std::string_view integerPart, std::string_view fractionPart,
                std::string_view exponentDigits, bool negativeExponent, std::uint64_t& mantissa,
                int& exponent10) {
  mantissa = 0;
  int significant = 0;
  for (const std::string_view part : {integerPart, fractionPart}) {
    for (const char ch : part) {
      if (mantissa == 0 && ch == '0') continue;
      if (++significant > 19) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(ch - '0');
    }
  }
  if (exponentDigits.size() > 4) return false;
  int exponent = 0;
  for (const char ch : exponentDigits) exponent = exponent * 10 + (ch - '0');
  exponent10 = (negativeExponent ? -exponent : exponent) - static_cast<int>(fractionPart.size());
  return true;
}

// The double a normalised decimal gives, correctly rounded.
double DecimalValue(const ScannedNumber& number) {
  if (number.exactParts && number.mantissa <= kExactDoubleMantissa && number.exponent10 >= -22 &&
      number.exponent10 <= 22) {
    // Both operands exact, so the one rounding of the product or quotient
    // is the correctly rounded value, as from_chars would give.
    const double m = static_cast<double>(number.mantissa);
    const double value = number.exponent10 < 0 ? m / kExactPowersDouble[-number.exponent10]
                                               : m * kExactPowersDouble[number.exponent10];
    return number.negative ? -value : value;
  }
  double value = 0;
  const char* begin = number.digits.data();
  const char* end = begin + number.digits.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = TooLarge(number.digits) ? std::numeric_limits<double>::infinity() : 0.0;
    return number.negative ? -value : value;
  }
  if (ec != std::errc() || ptr != end) return 0;  // cannot happen for the normalised form
  return value;
}

[[noreturn]] void Fail(ErrorKind kind, std::string_view where) {
  throw RunTimeError(kind, std::string(where));
}

}  // namespace

namespace {

// The form nearly every field of a file has: an optional minus, digits, an
// optional point and digits, and nothing after. Scanned in one pass; false
// leaves everything else to the general scanner.
struct PlainDecimal {
  bool negative = false;
  std::uint64_t mantissa = 0;
  std::size_t fractionDigits = 0;
  bool point = false;
};

bool ScanPlainDigits(std::string_view text, PlainDecimal& plain) {
  std::size_t j = 0;
  plain.negative = !text.empty() && text[0] == '-';
  if (plain.negative) ++j;
  const std::size_t integerStart = j;
  std::uint64_t mantissa = 0;
  int significant = 0;
  const auto take = [&](char ch) {
    if (mantissa == 0 && ch == '0') return;
    ++significant;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(ch - '0');
  };
  while (j < text.size() && IsDigit(text[j])) take(text[j++]);
  if (j == integerStart) return false;
  std::size_t fractionDigits = 0;
  const bool point = j < text.size() && text[j] == '.';
  if (point) {
    ++j;
    while (j < text.size() && IsDigit(text[j])) {
      take(text[j++]);
      ++fractionDigits;
    }
  }
  if (j != text.size() || significant > 19) return false;
  plain.mantissa = mantissa;
  plain.fractionDigits = fractionDigits;
  plain.point = point;
  return true;
}

// The single of a mantissa and a power of ten that both hold exactly: one
// rounding of exact operands, the correctly rounded single. Never zero
// unless the mantissa is, never below the smallest normal single.
float ExactSingle(std::uint64_t mantissa, int exponent10, bool negative) {
  const float m = static_cast<float>(mantissa);
  const float value =
      exponent10 < 0 ? m / kExactPowersSingle[-exponent10] : m * kExactPowersSingle[exponent10];
  if (value == 0.0f) return 0.0f;
  return negative ? -value : value;
}

bool ExactSingleFits(std::uint64_t mantissa, int exponent10) {
  return mantissa <= kExactSingleMantissa && exponent10 >= -10 && exponent10 <= 10;
}

bool ScanPlainDecimal(std::string_view text, ScannedNumber& number) {
  PlainDecimal plain;
  if (!ScanPlainDigits(text, plain)) return false;
  const std::size_t j = text.size();
  // The text is its own normal form, but for a point with no digit after it.
  number.digits.assign(text.data(), plain.point && plain.fractionDigits == 0 ? j - 1 : j);
  number.negative = plain.negative;
  number.exactParts = true;
  number.mantissa = plain.mantissa;
  number.exponent10 = -static_cast<int>(plain.fractionDigits);
  number.value = DecimalValue(number);
  number.length = j;
  return true;
}

}  // namespace

bool PlainDecimalToSingle(std::string_view text, float& value) {
  PlainDecimal plain;
  if (!ScanPlainDigits(text, plain)) return false;
  const int exponent10 = -static_cast<int>(plain.fractionDigits);
  if (!ExactSingleFits(plain.mantissa, exponent10)) return false;
  value = ExactSingle(plain.mantissa, exponent10, plain.negative);
  return true;
}

ScannedNumber ScanNumber(std::string_view text, std::string_view where) {
  ScannedNumber number;
  if (ScanPlainDecimal(text, number)) return number;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool hasPoint = false;
  bool hasExponent = false;

  if (i + 1 < text.size() && text[i] == '&' &&
      (text[i + 1] == 'H' || text[i + 1] == 'h' || text[i + 1] == 'O' || text[i + 1] == 'o')) {
    const bool hex = text[i + 1] == 'H' || text[i + 1] == 'h';
    std::size_t end = i + 2;
    while (end < text.size() && (hex ? IsHexDigit(text[end]) : IsOctalDigit(text[end]))) ++end;
    if (end == i + 2) return ScannedNumber{};  // "&H" without a digit is no number
    number.radix = true;
    number.digits = std::string(text.substr(i + 2, end - i - 2));
    number.value = RadixValue(number.digits, hex ? 16 : 8);
    i = end;
  } else {
    std::size_t j = i;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negative = text[j] == '-';
      ++j;
    }
    const std::size_t integerStart = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    const std::string_view integerPart = text.substr(integerStart, j - integerStart);
    std::string_view fractionPart;
    if (j < text.size() && text[j] == '.') {
      hasPoint = true;
      ++j;
      const std::size_t fractionStart = j;
      while (j < text.size() && IsDigit(text[j])) ++j;
      fractionPart = text.substr(fractionStart, j - fractionStart);
    }
    // A sign or a point alone is no number.
    if (integerPart.empty() && fractionPart.empty()) return ScannedNumber{};

    std::string normalised;
    if (negative) normalised.push_back('-');
    normalised.append(integerPart.empty() ? std::string_view("0") : integerPart);
    if (!fractionPart.empty()) {
      normalised.push_back('.');
      normalised.append(fractionPart);
    }
    // The exponent marker belongs to the number even when no digit follows
    // it ("1E" is 1); only its digits reach the conversion.
    std::string_view exponentDigits;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == 'E' || text[j] == 'e' || text[j] == 'D' || text[j] == 'd')) {
      hasExponent = true;
      ++j;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        negativeExponent = text[j] == '-';
        ++j;
      }
      const std::size_t exponentStart = j;
      while (j < text.size() && IsDigit(text[j])) ++j;
      if (j > exponentStart) {
        exponentDigits = text.substr(exponentStart, j - exponentStart);
        normalised.push_back('E');
        if (negativeExponent) normalised.push_back('-');
        normalised.append(exponentDigits);
      }
    }
    number.digits = std::move(normalised);
    number.negative = negative;
    number.exactParts = ExactParts(integerPart, fractionPart, exponentDigits, negativeExponent,
                                   number.mantissa, number.exponent10);

    number.value = DecimalValue(number);
    i = j;
  }

  // Type suffixes directly after the number.
  if (i < text.size()) {
    const char suffix = text[i];
    if (suffix == '%') {
      const bool fits = number.value >= -32768.0 && number.value <= 32767.0;
      if (hasPoint || hasExponent || !fits) Fail(ErrorKind::kTypeMismatch, where);
      ++i;
    } else if (suffix == '&') {
      if (hasPoint || hasExponent) Fail(ErrorKind::kTypeMismatch, where);
      ++i;
    } else if (suffix == '!' || suffix == '#') {
      ++i;
    }
  }
  number.length = i;
  return number;
}

std::int16_t ToInteger(const ScannedNumber& number, std::string_view where) {
  if (number.radix) {
    if (number.value < -32768.0 || number.value > 32767.0) Fail(ErrorKind::kOverflow, where);
    return static_cast<std::int16_t>(number.value);
  }
  if (number.digits.empty()) return 0;

  // Round on the decimal digits themselves: halves go to the even neighbour,
  // and a tail like 2.50000000000000000001 still rounds up.
  const DecimalParts parts = SplitDecimal(number.digits);
  if (parts.significand.empty()) return 0;
  if (parts.pointPosition > 5) Fail(ErrorKind::kOverflow, where);  // 100000 or more

  long magnitude = 0;
  const long long integerDigits = parts.pointPosition > 0 ? parts.pointPosition : 0;
  for (long long k = 0; k < integerDigits; ++k) {
    const std::size_t index = static_cast<std::size_t>(k);
    const int digit = index < parts.significand.size() ? parts.significand[index] - '0' : 0;
    magnitude = magnitude * 10 + digit;
  }
  // The fraction: its first digit decides, unless it is a 5 exactly.
  if (parts.pointPosition >= 0) {
    const std::size_t first = static_cast<std::size_t>(parts.pointPosition);
    if (first < parts.significand.size()) {
      const int digit = parts.significand[first] - '0';
      // Trailing zeros were removed, so any digit after the 5 is non-zero.
      const bool moreAfter = first + 1 < parts.significand.size();
      if (digit > 5 || (digit == 5 && (moreAfter || magnitude % 2 == 1))) ++magnitude;
    }
  }
  // A point position below zero leaves a fraction under 0.1: rounds to 0.
  const long value = parts.negative ? -magnitude : magnitude;
  if (value < -32768 || value > 32767) Fail(ErrorKind::kOverflow, where);
  return static_cast<std::int16_t>(value);
}

float ToSingle(const ScannedNumber& number, std::string_view where) {
  if (number.radix) {
    if (number.value < -32768.0 || number.value > 32767.0) Fail(ErrorKind::kOverflow, where);
    return static_cast<float>(number.value);
  }
  if (number.digits.empty()) return 0.0f;

  if (number.exactParts && ExactSingleFits(number.mantissa, number.exponent10)) {
    return ExactSingle(number.mantissa, number.exponent10, number.negative);
  }
  // Straight from the decimal text to float: going through double first
  // would round twice.
  float value = 0;
  const char* begin = number.digits.data();
  const char* end = begin + number.digits.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (TooLarge(number.digits)) Fail(ErrorKind::kOverflow, where);
    return 0.0f;  // too small for single precision: underflows to zero
  }
  if (ec != std::errc() || ptr != end) return 0.0f;
  // "-0" is zero: the machine's reals had no negative zero. Nor had they
  // gradual underflow: a magnitude below the smallest normal single is
  // zero, never a subnormal that the machine could not hold.
  if (value == 0.0f || std::fabs(value) < std::numeric_limits<float>::min()) return 0.0f;
  return value;
}

}  // namespace litvis
