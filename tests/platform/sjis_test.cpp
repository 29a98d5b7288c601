#include "platform/sjis.h"

#include <gtest/gtest.h>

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
