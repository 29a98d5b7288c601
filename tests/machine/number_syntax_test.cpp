#include "machine/number_syntax.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "machine/run_time_error.h"
#include "support/case_name.h"

namespace litvis {
namespace {

ErrorKind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.Kind();
  }
  ADD_FAILURE() << "no run-time error raised";
  return ErrorKind::kDeviceIoError;
}

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct ScanCase {
  const char* text;
  std::size_t length;
  double value;
  bool radix;
};

class ScanNumberTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanNumberTest, TakesTheLeadingNumberAndItsSuffix) {
  const ScanCase& c = GetParam();
  const ScannedNumber number = ScanNumber(c.text, "test");
  EXPECT_EQ(number.length, c.length) << '"' << c.text << '"';
  EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
  EXPECT_EQ(number.radix, c.radix) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanNumberTest,
    ::testing::Values(
        // Plain decimals, signs, leading blanks (counted in the length).
        ScanCase{"12", 2, 12, false}, ScanCase{"  12", 4, 12, false}, ScanCase{"-7", 2, -7, false},
        ScanCase{"+7", 2, 7, false}, ScanCase{"12.5", 4, 12.5, false},
        ScanCase{".5", 2, 0.5, false}, ScanCase{"5.", 2, 5, false},
        ScanCase{"-.25", 4, -0.25, false}, ScanCase{"007", 3, 7, false},
        // Exponents with E or D, either case; a marker without digits is
        // still part of the number.
        ScanCase{"1E3", 3, 1000, false}, ScanCase{"1e3", 3, 1000, false},
        ScanCase{"1D3", 3, 1000, false}, ScanCase{"2.5d-1", 6, 0.25, false},
        ScanCase{"1E+2", 4, 100, false}, ScanCase{"1E", 2, 1, false}, ScanCase{"1E-", 3, 1, false},
        // Trailing characters end the number and are not counted.
        ScanCase{"12.5abc", 4, 12.5, false}, ScanCase{"12\n34", 2, 12, false},
        ScanCase{"1 2", 1, 1, false}, ScanCase{"3-4", 1, 3, false},
        ScanCase{"1.2.3", 3, 1.2, false}, ScanCase{"\t5", 0, 0, false},
        // Not a number at all: value 0, nothing taken.
        ScanCase{"", 0, 0, false}, ScanCase{"   ", 0, 0, false}, ScanCase{"abc", 0, 0, false},
        ScanCase{"-", 0, 0, false}, ScanCase{".", 0, 0, false}, ScanCase{"-.", 0, 0, false},
        ScanCase{"E3", 0, 0, false}, ScanCase{"&H", 0, 0, false}, ScanCase{"&Z1", 0, 0, false},
        ScanCase{"- 5", 0, 0, false}, ScanCase{"nan", 0, 0, false}, ScanCase{"inf", 0, 0, false},
        ScanCase{"0x1p3", 1, 0, false},
        // &H and &O: 16-bit patterns, two's complement above 7FFF.
        ScanCase{"&H1F", 4, 31, true}, ScanCase{"&hff", 4, 255, true},
        ScanCase{"&H7FFF", 6, 32767, true}, ScanCase{"&H8000", 6, -32768, true},
        ScanCase{"&HFFFF", 6, -1, true}, ScanCase{"&H0000FFFF", 10, -1, true},
        ScanCase{"&O17", 4, 15, true}, ScanCase{"&o177777", 8, -1, true},
        ScanCase{"&O19", 3, 1, true}, ScanCase{"  &H10", 6, 16, true},
        // A fraction after &H is not part of it.
        ScanCase{"&H1.8", 3, 1, true},
        // Beyond 16 bits the magnitude is kept, for the conversion to refuse.
        ScanCase{"&H10000", 7, 65536, true},
        // Suffixes: taken into the length when they agree with the number.
        ScanCase{"12%", 3, 12, false}, ScanCase{"-32768%", 7, -32768, false},
        ScanCase{"12&", 3, 12, false}, ScanCase{"1.5!", 4, 1.5, false},
        ScanCase{"1.5#", 4, 1.5, false}, ScanCase{"1E3#", 4, 1000, false},
        ScanCase{"&HFF%", 5, 255, true}, ScanCase{"12&H5", 3, 12, false},
        ScanCase{"12%%", 3, 12, false}, ScanCase{"1.5 %", 3, 1.5, false},
        // Values beyond double's range stay ordered.
        ScanCase{"1E400", 5, HUGE_VAL, false}, ScanCase{"-1E400", 6, -HUGE_VAL, false},
        ScanCase{"1E-400", 6, 0, false}),
    test::CaseName());

TEST(ScanNumberDigits, HoldsOnlyTheNumberNormalised) {
  EXPECT_EQ(ScanNumber("  +1.5D+3xyz", "t").digits, "1.5E3");
  EXPECT_EQ(ScanNumber("-.5e-2", "t").digits, "-0.5E-2");
  EXPECT_EQ(ScanNumber("7E", "t").digits, "7");
  EXPECT_EQ(ScanNumber("abc", "t").digits, "");
  // The plain forms most fields have.
  EXPECT_EQ(ScanNumber("12.", "t").digits, "12");
  EXPECT_EQ(ScanNumber("-46.0553", "t").digits, "-46.0553");
  EXPECT_EQ(ScanNumber("007", "t").digits, "007");
  EXPECT_EQ(ScanNumber("-0", "t").digits, "-0");
  EXPECT_EQ(ScanNumber("12.", "t").length, 3u);
}

TEST(ScanNumberSuffix, ContradictingSuffixIsTypeMismatch) {
  for (const char* text : {"1.5%", "1.%", "1E2%", "1E%", "32768%", "-32769%", "99999999999%",
                           "&H10000%", "1.5&", "1E2&", "2D0&"}) {
    EXPECT_EQ(KindOf([&] { ScanNumber(text, "t"); }), ErrorKind::kTypeMismatch) << text;
  }
}

struct IntegerCase {
  const char* text;
  std::int16_t value;
};

class ToIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ToIntegerTest, RoundsHalvesToEven) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(ToInteger(ScanNumber(c.text, "t"), "t"), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToIntegerTest,
    ::testing::Values(
        IntegerCase{"2.5", 2}, IntegerCase{"3.5", 4}, IntegerCase{"-2.5", -2},
        IntegerCase{"-3.5", -4}, IntegerCase{"0.5", 0}, IntegerCase{"1.5", 2},
        IntegerCase{"2.4999", 2}, IntegerCase{"2.5001", 3}, IntegerCase{"-0.6", -1},
        IntegerCase{"0.05", 0},
        // Decided on the decimal digits, not on a rounded double.
        IntegerCase{"2.50000000000000000000001", 3}, IntegerCase{"2.49999999999999999999999", 2},
        IntegerCase{"32767", 32767}, IntegerCase{"32767.4", 32767}, IntegerCase{"-32768", -32768},
        IntegerCase{"-32768.5", -32768}, IntegerCase{"1E3", 1000}, IntegerCase{"12.5E-1", 1},
        IntegerCase{"0.000000000000000000000000000000000000000001E42", 1}, IntegerCase{"1E-400", 0},
        IntegerCase{"-0", 0}, IntegerCase{"12.5abc", 12}, IntegerCase{"abc", 0}, IntegerCase{"", 0},
        IntegerCase{"&HFFFF", -1}, IntegerCase{"&H8000", -32768}, IntegerCase{"&O77777", 32767},
        IntegerCase{"12%", 12}),
    test::CaseName());

TEST(ToInteger, OutsideTheRangeIsOverflow) {
  for (const char* text :
       {"32768", "32767.5", "-32768.6", "-32769", "1E5", "100000", "1E400", "-1E400",
        "99999999999999999999999", "&H10000", "&O200000", "&HFFFFFFFFFFFFFFFFFFFF"}) {
    EXPECT_EQ(KindOf([&] { ToInteger(ScanNumber(text, "t"), "t"); }), ErrorKind::kOverflow) << text;
  }
}

struct SingleCase {
  const char* text;
  float value;
};

class ToSingleTest : public ::testing::TestWithParam<SingleCase> {};

TEST_P(ToSingleTest, ConvertsTheDecimalTextOnce) {
  const SingleCase& c = GetParam();
  EXPECT_EQ(Bits(ToSingle(ScanNumber(c.text, "t"), "t")), Bits(c.value)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToSingleTest,
    ::testing::Values(
        SingleCase{"12.5abc", 12.5f}, SingleCase{"abc", 0.0f}, SingleCase{"1E3", 1000.0f},
        SingleCase{"0.1", 0.1f}, SingleCase{"-37.25", -37.25f}, SingleCase{"2.5", 2.5f},
        SingleCase{"3.4028235E38", 3.4028235e38f}, SingleCase{"-3.4028235E38", -3.4028235e38f},
        // Just above the midpoint between 1 and the next float:
        // through double it would land on the midpoint and round
        // down to even.
        SingleCase{"1.0000000596046447753906251", 1.00000011920928955078125f},
        // Too small for single precision: zero, never negative.
        SingleCase{"1E-50", 0.0f}, SingleCase{"-1E-50", 0.0f}, SingleCase{"-0", 0.0f},
        SingleCase{"-0.0E5", 0.0f}, SingleCase{"&HFFFF", -1.0f}, SingleCase{"&H7FFF", 32767.0f},
        // Below the smallest normal single: zero, as the machine had no
        // subnormal reals. The smallest normal itself stays.
        SingleCase{"1e-40", 0.0f}, SingleCase{"-1e-40", 0.0f}, SingleCase{"1.1E-38", 0.0f},
        SingleCase{"1.4E-45", 0.0f}, SingleCase{"1.17549435E-38", 1.17549435e-38f},
        SingleCase{"-1.17549435E-38", -1.17549435e-38f}, SingleCase{"1.2E-38", 1.2e-38f}),
    test::CaseName());

TEST(ToSingle, BeyondTheSingleRangeIsOverflow) {
  for (const char* text : {"1E39", "-1E39", "3.5E38", "1E400", "&H10000"}) {
    EXPECT_EQ(KindOf([&] { ToSingle(ScanNumber(text, "t"), "t"); }), ErrorKind::kOverflow) << text;
  }
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// The exact short route and the general conversion must agree bit for bit
// on every decimal, whichever route a number takes.
TEST(NumberConversion, ShortRouteAgreesWithTheGeneralConversion) {
  std::mt19937_64 random(20261221);
  for (int n = 0; n < 200000; ++n) {
    const int digits = 1 + static_cast<int>(random() % 20);
    std::string text = random() % 4 == 0 ? "-" : "";
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
    const std::size_t point = random() % (mantissa.size() + 1);
    const unsigned shape = random() % 3;
    if (shape == 0) {
      text += mantissa;
    } else {
      text += mantissa.substr(0, point) + "." + mantissa.substr(point);
      if (text.back() == '.' && point == 0) text += "0";
    }
    if (random() % 2 == 0) text += "E" + std::to_string(static_cast<int>(random() % 60) - 30);
    const ScannedNumber scanned = ScanNumber(text, "t");
    const char* begin = scanned.digits.data();
    const char* end = begin + scanned.digits.size();
    double expectedDouble = 0;
    std::from_chars(begin, end, expectedDouble);
    EXPECT_EQ(scanned.value, expectedDouble) << text;
    float expectedSingle = 0;
    if (std::from_chars(begin, end, expectedSingle).ec != std::errc()) continue;
    if (expectedSingle == 0.0f || std::fabs(expectedSingle) < std::numeric_limits<float>::min()) {
      expectedSingle = 0.0f;
    }
    EXPECT_EQ(Bits(ToSingle(scanned, "t")), Bits(expectedSingle)) << text;
    // The short way for plain decimals, where it applies, gives the same.
    float plain = 0;
    if (PlainDecimalToSingle(text, plain)) {
      EXPECT_EQ(Bits(plain), Bits(expectedSingle)) << text;
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace litvis
