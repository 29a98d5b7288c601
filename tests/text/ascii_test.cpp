#include "text/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace litvis {
namespace {

// Case is ASCII's whatever the locale: a Latin-1 or Shift-JIS byte that a
// locale would call a letter stays as it is.
TEST(Ascii, OnlyAsciiLettersChangeCase) {
  const char* const before = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = before ? before : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(AsciiLower("AZaz@[`{\xc4\xd6\x83\x41"), "azaz@[`{\xc4\xd6\x83\x61");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("LITVIS.CNT", "litvis.cnt"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xc4", "\xe4"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("ab", "abc"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("LIB.SLI", ".sli"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("sli", ".sli"));
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Ascii, HexDigitsInEitherCaseAndNothingAround) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},
               {'\0', -1}, {'\xa1', -1}};
  for (const auto& c : cases) EXPECT_EQ(HexDigit(c.c), c.value) << c.c;
}

}  // namespace
}  // namespace litvis
