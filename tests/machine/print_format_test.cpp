#include "machine/print_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "machine/run_time_error.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Expected texts are written with a middle dot for each blank, so that the
// blanks can be counted; Dots() turns them back into blanks.
std::string Dots(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC2\xB7") {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Format(std::string_view printTemplate, const std::vector<PrintItem>& items) {
  return FormatTemplate(printTemplate, items);
}

// The 17-character labels of the record pages.
constexpr std::string_view kSampleName = "  Sample name    ";
constexpr std::string_view kSiO2 = "  SiO2           ";
constexpr std::string_view kLatitude = "  Latitude       ";

std::int16_t I(int value) { return static_cast<std::int16_t>(value); }

struct Case {
  std::string_view printTemplate;
  std::vector<PrintItem> items;
  std::string expected;  // middle dots for blanks
};

TEST(PrintFormatTest, FormatsEveryRuleAndEdgeCase) {
  const std::string label = Dots("··Sample·name····");
  ASSERT_EQ(label, kSampleName);
  const std::string siO2(kSiO2);
  const std::string latitude(kLatitude);
  const std::string twentyLetters = "ABCDEFGHIJKLMNOPQRST";
  const std::string fortyLetters = twentyLetters + twentyLetters;

  const std::vector<Case> cases = {
      // The record pages, the captions, the absorption table, the list.
      {"@", {kSampleName, ""}, "··Sample·name····"},
      {"@###.##", {kSiO2, 63.456f}, siO2 + "·63.46"},
      {"@###.##", {kSiO2, 0.0f}, siO2 + "··0.00"},
      {"@###.##", {kSiO2, 100.0f}, siO2 + "100.00"},
      {"#.#", {12.5f}, "%12.5"},
      {"@### ###.##", {kLatitude, I(35), 12.5f}, latitude + "·35··12.50"},
      {"@### ###.##", {kLatitude, I(-35), -12.5f}, latitude + "-35·-12.50"},
      {"@@", {"Sample no. : ", "12"}, "Sample·no.·:·12"},
      {"#.#", {2.4f}, "2.4"},
      {"###", {20.0f}, "·20"},
      {"###", {-20.0f}, "-20"},
      {"## #.### ###.#", {I(1), 1.4123f, 12.34f}, "·1·1.412··12.3"},
      {"## #.### ###.#", {I(3), 0.9999f, -1.25f}, "·3·1.000··-1.3"},
      {"## #.### ###.#", {I(100), 2.5f, 99.95f}, "%100·2.500··99.9"},
      {"### &            & ", {I(7), twentyLetters}, "··7·ABCDEFGHIJKLMN·"},
      {"### &            & ", {I(120), "SHORT"}, "120·SHORT··········"},
      {"### &            & ", {I(5), ""}, "··5················"},
      {"#.#", {9.96f}, "%10.0"},

      // One rounding, half away from zero, on the stored value's exact
      // expansion: 0.25 and 0.125 are exact ties, 0.45 and 99.95 are not.
      {"#.#", {0.25f}, "0.3"},
      {"#.#", {-0.25f}, "-.3"},
      {"#.##", {0.125f}, "0.13"},
      {"#.#", {0.45f}, "0.4"},
      {"##.#", {99.95f}, "99.9"},
      {"###", {2.5f}, "··3"},
      {"###", {-2.5f}, "·-3"},
      {"#", {0.5f}, "1"},
      // Carried to 16 significant digits first: 3.1400001049041748 becomes
      // a tie at the fourteenth decimal, which rounds up.
      {"#.##############", {3.14f}, "3.14000010490418"},
      // Digits beyond the sixteenth are zeros: 2^66 is 73786976294838206464.
      {"######################", {73786976294838206464.0f}, "··73786976294838210000"},

      // Sign and leading zero.
      {"###.##", {-0.004f}, "·-0.00"},
      {"#.#", {-0.04f}, "-.0"},
      {"###", {0.4f}, "··0"},
      {"###", {-0.4f}, "·-0"},
      {"#.#", {0.5f}, "0.5"},
      {"#.#", {-0.5f}, "-.5"},
      {"###.##", {-0.5f}, "·-0.50"},
      {"###", {0.0f}, "··0"},
      {"###", {I(0)}, "··0"},
      {"#.#", {-0.0f}, "0.0"},
      {"#.###", {I(1)}, "1.000"},
      {"#.###", {1.0f}, "1.000"},
      {"##.", {3.5f}, "·4."},

      // Overflow by at most four positions: "%" and the number in full.
      {"#.#", {10.0f}, "%10.0"},
      {"###.##", {999.996f}, "%1000.00"},
      {"###.##", {I(-999)}, "%-999.00"},
      {"###.##", {-999.0f}, "%-999.00"},
      {"##", {I(100)}, "%100"},
      {"#", {-0.5f}, "%-1"},
      {"###.##", {9999999.0f}, "%9999999.00"},
      {"###.##", {-999999.0f}, "%-999999.00"},
      {"######", {I(-32768)}, "-32768"},
      {"###", {I(-32768)}, "%-32768"},
      {"#####", {I(32767)}, "32767"},

      // Overflow by more: exponent form, n - 1 mantissa digits before the
      // point, with the carry into the next power of ten.
      {"###.##", {123456789.0f}, "%·12.35E+07"},
      {"###.##", {-123456789.0f}, "%-12.35E+07"},
      {"###.##", {10000000.0f}, "%·10.00E+06"},
      {"###.##", {-1000000.0f}, "%-10.00E+05"},
      {"###.##", {99996000.0f}, "%·10.00E+07"},
      {"#.#", {123456.0f}, "%0.1E+06"},
      {"#.#", {-123456.0f}, "%-.1E+06"},
      {"#.#", {950000.0f}, "%0.1E+07"},
      {"#", {123456.0f}, "%1E+05"},
      {"#", {-123456.0f}, "%-1E+05"},
      {"###", {3.0e38f}, "%·30E+37"},

      // The template walk.
      {"@", {"AB", "CD"}, "ABCD"},
      {"###", {I(1), I(2)}, "··1··2"},
      {" ## x", {I(5), I(6)}, "··5·x··6·x"},
      {"## ##", {I(7)}, "·7·"},
      {"Total ###", {I(5)}, "Total···5"},
      {"x#", {I(1), I(2)}, "x1x2"},
      {"### &            & ", {I(1), "A", I(2), "B"},
       "··1·A··············" "··2·B··············"},
      {"###", {}, ""},
      // A point before any "#", and an "&" never closed, are literals.
      {".##", {I(5)}, ".·5"},
      {"& ##", {I(5)}, "&··5"},

      // Fixed-width string fields cut whole Shift-JIS characters only.
      {"&&", {"ABC"}, "AB"},
      {"&            &", {"ABCDEFGHIJKLM" "\x82\xA0" "XYZ"}, "ABCDEFGHIJKLM·"},
      {"&            &", {"ABCDEFGHIJKL" "\x82\xA0" "XYZ"}, "ABCDEFGHIJKL" "\x82\xA0"},
      // A trail byte in the lead-byte range is not a character boundary.
      {"&            &",
       {"\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "Z"},
       "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F"},
      {"&            &",
       {"A" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F"},
       "A" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "\x88\x9F" "·"},
      // Half-width katakana are single bytes.
      {"&            &", {"ABCDEFGHIJKLM" "\xB1\xB2"}, "ABCDEFGHIJKLM" "\xB1"},
      // Shorter items are never cut, whatever their last byte.
      {"&            &", {"AB" "\x82"}, "AB" "\x82" "···········"},
      // A whole-string field never cuts.
      {"@", {fortyLetters}, fortyLetters},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "template \"" << c.printTemplate << "\", expected \""
                                      << c.expected << "\"");
    EXPECT_EQ(Format(c.printTemplate, c.items), Dots(c.expected));
  }
}

TEST(PrintFormatTest, FixedWidthCutKnowsWhichBytesLeadADoubleByteCharacter) {
  struct ByteCase {
    unsigned char byte;
    bool leads;
  };
  const ByteCase bytes[] = {{0x40, false}, {0x80, false}, {0x81, true},  {0x9F, true},
                            {0xA0, false}, {0xDF, false}, {0xE0, true},  {0xFC, true},
                            {0xFD, false}, {0xFF, false}};
  for (const ByteCase& b : bytes) {
    SCOPED_TRACE(static_cast<int>(b.byte));
    std::string item = "ABCDEFGHIJKLM";
    item += static_cast<char>(b.byte);
    item += "\x40" "XYZ";
    std::string expected = "ABCDEFGHIJKLM";
    expected += b.leads ? ' ' : static_cast<char>(b.byte);
    EXPECT_EQ(Format("&            &", {std::string_view(item)}), expected);
  }
}

TEST(PrintFormatTest, EverySystemTemplateShowsAnOverflowingValue) {
  const std::string siO2(kSiO2);
  const std::string latitude(kLatitude);
  const std::string longText(60, 'x');
  const std::vector<Case> cases = {
      // String fields of "@" never cut, so nothing overflows them.
      {"@", {kSampleName, longText}, std::string(kSampleName) + longText},
      {"@@", {"Sample no. : ", longText}, "Sample·no.·:·" + longText},
      {"@###.##", {kSiO2, 12345.6f}, siO2 + "%12345.60"},
      {"@### ###.##", {kLatitude, I(1234), 5678.9f}, latitude + "%1234·%5678.90"},
      {"#.#", {12345678.0f}, "%0.1E+08"},
      {"###", {1000000.0f}, "%1000000"},
      {"###", {12345678.0f}, "%·12E+06"},
      {"## #.### ###.#", {I(32767), 12.5f, 1.0e9f}, "%32767·%12.500·%·10.0E+08"},
      {"### &            & ", {I(1000), "ABCDEFGHIJKLMNOPQRST"}, "%1000·ABCDEFGHIJKLMN·"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printTemplate);
    EXPECT_EQ(Format(c.printTemplate, c.items), Dots(c.expected));
  }
}

TEST(PrintFormatTest, PlainIntegersHaveASignPositionAndATrailingBlank) {
  struct IntegerCase {
    int value;
    std::string_view expected;
  };
  const IntegerCase cases[] = {{12, "·12·"},         {-3, "-3·"},          {0, "·0·"},
                               {32767, "·32767·"},   {-32768, "-32768·"}, {-1, "-1·"}};
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatInteger(I(c.value)), Dots(c.expected));
  }
  EXPECT_EQ(Dots("·Reading·control·file·---") + FormatInteger(12),
            Dots("·Reading·control·file·---·12·"));
}

TEST(PrintFormatTest, RefusesWhatNoFieldCanTake) {
  struct BadCase {
    std::string_view printTemplate;
    std::vector<PrintItem> items;
    ErrorKind kind;
  };
  const std::vector<BadCase> cases = {
      {"###", {"text"}, ErrorKind::kTypeMismatch},
      {"@", {I(5)}, ErrorKind::kTypeMismatch},
      {"&  &", {1.5f}, ErrorKind::kTypeMismatch},
      {"@ ###", {"label", "value"}, ErrorKind::kTypeMismatch},
      {"abc", {I(1)}, ErrorKind::kTypeMismatch},
      {"", {I(1)}, ErrorKind::kTypeMismatch},
      {"abc", {}, ErrorKind::kTypeMismatch},
      {"#.#", {std::numeric_limits<float>::infinity()}, ErrorKind::kOverflow},
      {"#.#", {std::numeric_limits<float>::quiet_NaN()}, ErrorKind::kOverflow},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.printTemplate);
    try {
      Format(c.printTemplate, c.items);
      ADD_FAILURE() << "no error raised";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), c.kind);
    }
  }
}

TEST(PrintFormatTest, PrintUsingWritesAtTheCursorAndThenTheEnding) {
  test::TestMachine machine;
  machine.console.Locate(3, 5);
  PrintUsing(machine.console, "### &            & ", {I(7), "QUARTZ"}, PrintEnding::kContinue);
  // The trailing blank belongs to the entry: the next one starts 19 columns on.
  EXPECT_EQ(machine.text.Row(), 3);
  EXPECT_EQ(machine.text.Column(), 5 + 19);
  PrintUsing(machine.console, "### &            & ", {I(8), "MICA"}, PrintEnding::kNewLine);
  EXPECT_EQ(machine.Row(3), Dots("····" "··7·QUARTZ·········" "··8·MICA"));
  EXPECT_EQ(machine.text.Row(), 4);
  EXPECT_EQ(machine.text.Column(), 1);
}

// An independent rounding: |x| * 10^m to the nearest whole number, halves
// away from zero, by integer arithmetic on the float's binary form
// (x = significand * 2^exponent exactly). It skips the carry to 16 digits:
// below 10^4 a float lies either exactly on a halfway point of up to three
// decimals or at least 2^-25 * 10^-3 of its own size away from it, far more
// than a 16-digit carry can move it, so both rules give the same result.
std::uint64_t ScaledAndRounded(float x, int decimals) {
  int exponent = 0;
  float fraction = std::frexp(std::fabs(x), &exponent);
  auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  exponent -= 24;
  std::uint64_t scaled = significand;
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  if (exponent >= 0) return scaled << exponent;
  int shift = -exponent;
  if (shift >= 64) return 0;  // scaled < 2^34: below one half
  std::uint64_t quotient = scaled >> shift;
  std::uint64_t remainder = scaled - (quotient << shift);
  if (remainder >= (std::uint64_t{1} << (shift - 1))) ++quotient;
  return quotient;
}

// The expected text in "#####." followed by m "#": always a leading digit,
// the sign kept on a value that rounds to zero.
std::string ExpectedInWideField(float x, int decimals) {
  std::uint64_t scaled = ScaledAndRounded(x, decimals);
  std::uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  std::string decimalDigits = std::to_string(scaled % unit);
  decimalDigits.insert(0, static_cast<std::size_t>(decimals) - decimalDigits.size(), '0');
  std::string text = (x < 0 ? "-" : "") + std::to_string(scaled / unit) + "." + decimalDigits;
  std::size_t width = 5 + 1 + static_cast<std::size_t>(decimals);
  text.insert(0, width - text.size(), ' ');
  return text;
}

TEST(PrintFormatTest, RoundsHalfwayPointsLikeAnExactDecimalComputation) {
  for (int decimals = 1; decimals <= 3; ++decimals) {
    SCOPED_TRACE(decimals);
    const std::string field = "#####." + std::string(static_cast<std::size_t>(decimals), '#');
    std::vector<float> values;
    double unit = std::pow(10.0, decimals);
    // The float nearest to each halfway point below 1000 (thinned out for
    // more decimals) and its two neighbours.
    const long stride = decimals == 1 ? 1 : decimals == 2 ? 3 : 37;
    for (long k = 0; (k + 0.5) / unit < 1000.0; k += stride) {
      float nearest = static_cast<float>((2.0 * static_cast<double>(k) + 1.0) / (2.0 * unit));
      values.push_back(std::nextafter(nearest, 0.0f));
      values.push_back(nearest);
      values.push_back(std::nextafter(nearest, 2000.0f));
    }
    // Every halfway point that a float holds exactly: odd multiples of
    // 2^-(m+1).
    const double step = std::ldexp(1.0, -(decimals + 1));
    for (long j = 1; static_cast<double>(j) * step < 1000.0; j += 2) {
      values.push_back(static_cast<float>(static_cast<double>(j) * step));
    }
    std::mt19937 random(20240611u + static_cast<unsigned>(decimals));
    std::uniform_real_distribution<float> anywhere(0.0f, 999.0f);
    for (int i = 0; i < 20000; ++i) values.push_back(anywhere(random));

    int failures = 0;
    for (float magnitude : values) {
      for (float x : {magnitude, -magnitude}) {
        std::string got = Format(field, {x});
        std::string expected = ExpectedInWideField(x, decimals);
        if (got != expected && ++failures <= 10) {
          ADD_FAILURE() << "value " << static_cast<double>(x) << ": got \"" << got
                        << "\", expected \"" << expected << "\"";
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
}  // namespace litvis
