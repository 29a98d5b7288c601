#include "machine/sjis.h"

#include <gtest/gtest.h>

#include <random>

namespace litvis {
namespace {

TEST(SjisTest, TypedUtf8BecomesShiftJisAndBadBytesAreSkippedAlone) {
  const struct {
    std::string utf8;
    std::string sjis;
  } cases[] = {
      {"abc", "abc"},
      {"\u30ab", "\x83\x4A"},             // katakana KA
      {"\uff76", "\xB6"},                 // half-width KA
      {"\xff\xfe\x80" "abc", "abc"},      // bytes that start no character
      {"\xe3\x81" "abc", "abc"},          // a character cut short
      {"a\xe3\x81\x8b" "b", "a\x82\xa9" "b"},  // hiragana KA between letters
      {"\u00e9x", "x"},                   // no Shift-JIS for it: dropped
      {"a\tb\x7f", "ab"},                 // control characters are no reply
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToSjis(c.utf8), c.sjis) << c.utf8;
}

TEST(SjisTest, RowsDecodeWithPlaceholdersForControlAndBrokenBytes) {
  EXPECT_EQ(RowToUtf8("A\x83\x4A" "B"), "A\u30ab" "B");
  EXPECT_EQ(RowToUtf8("\x1b[2J"), "\uFFFD[2J");
  EXPECT_EQ(RowToUtf8("x\x83"), "x\uFFFD");  // a lead byte with no trail
  const auto shown = DecodeRow("\x83\x4A" "a");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].cells, 2);
  EXPECT_EQ(shown[1].column, 3);
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// The row conversion takes shortcuts for ASCII runs and remembers decoded
// pairs; it must give exactly what decoding the row character by character
// gives, on any bytes.
TEST(RowToUtf8, AgreesWithDecodeRowOnAnyBytes) {
  std::mt19937 random(8025);
  for (int n = 0; n < 3000; ++n) {
    std::string row(static_cast<std::size_t>(random() % 81), ' ');
    for (char& byte : row) {
      const unsigned r = random() % 4;
      byte = static_cast<char>(r == 0 ? 0x20 + random() % 0x5F : random() % 256);
    }
    std::string expected;
    for (const ShownCharacter& ch : DecodeRow(row)) expected += CodePointToUtf8(ch.codePoint);
    ASSERT_EQ(RowToUtf8(row), expected) << n;
  }
}

}  // namespace
}  // namespace litvis
