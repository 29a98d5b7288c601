/*
 * Checks how text and numbers are shaped on their way out of the program: the terminal columns a
 * text takes, how it is cut to fit, the form in which a search compares it, the excerpt shown
 * around a hit, and the digits of a single-precision number. Tables of cases feed the
 * parameterised tests, one expected result per case, and no test shares state with another. The
 * listing test joins the pieces: one record is searched, and the same hit then goes through the
 * table, CSV and JSON writers, which treat a long field differently.
 */
#include "export/export_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "export/catalog_listing.h"
#include "support/case_name.h"
#include "text/number_text.h"

namespace litvis {
namespace {

struct WidthCase {
  const char* name;
  const char* text;
  int width;
};

class DisplayWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, CountsTerminalColumns) {
  EXPECT_EQ(DisplayWidth(GetParam().text), GetParam().width);
}

// Width counts columns, neither bytes nor characters. Mixed gives 15 because "Illite " takes 7
// single columns and the four full-width katakana take 2 each. The same six katakana take 12
// columns in full width and 6 in half width.
INSTANTIATE_TEST_SUITE_P(
    Text, DisplayWidthTest,
    ::testing::Values(WidthCase{"Ascii", "Kaolinite", 9}, WidthCase{"Katakana", "カオリナイト", 12},
                      WidthCase{"HalfWidthKatakana", "ｶｵﾘﾅｲﾄ", 6}, WidthCase{"Kanji", "石英", 4},
                      WidthCase{"FullWidthLetters", "ＡＢ", 4},
                      WidthCase{"Mixed", "Illite イライト", 15}, WidthCase{"Empty", "", 0}),
    test::CaseName());

TEST(FitToWidthTest, CutsWholeCharactersAndEndsInAnEllipsis) {
  EXPECT_EQ(FitToWidth("Kaolinite", 9), "Kaolinite");
  // The ellipsis takes one of the allowed columns, so only four letters are left of a limit of 5.
  EXPECT_EQ(FitToWidth("Kaolinite", 5), "Kaol\u2026");
  // A wide character that would straddle the limit is left out whole.
  EXPECT_EQ(FitToWidth("カオリナイト", 6), "カオ\u2026");
  // Two katakana and the ellipsis take 2 + 2 + 1 = 5 columns. A third would make 7, over the limit
  // of 6, so the result may come out narrower than asked and a caller that aligns columns has to
  // pad it.
  EXPECT_EQ(DisplayWidth(FitToWidth("カオリナイト", 6)), 5);
}

struct FoldCase {
  const char* name;
  const char* text;
  const char* folded;
};

class SearchFormTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(SearchFormTest, FoldsCaseAndWidth) {
  EXPECT_EQ(SearchForm(GetParam().text), GetParam().folded);
}

// Folding can change the number of characters: half-width ｼ and its voiced mark are two and become
// the single ジ. In MixedRuns the mark after "A" has no kana to join, so it stays as the separate
// sign U+309B, while the mark after ﾊ still joins to give パ.
INSTANTIATE_TEST_SUITE_P(
    Text, SearchFormTest,
    ::testing::Values(FoldCase{"AsciiCase", "HeMaTite", "hematite"},
                      FoldCase{"FullWidthLetters", "ＨｅｍａＴｉｔｅ", "hematite"},
                      FoldCase{"FullWidthDigitsAndSigns", "Ｎａ－ａｌｕｎｉｔｅ１", "na-alunite1"},
                      FoldCase{"HalfWidthKatakana", "ｶｵﾘﾅｲﾄ", "カオリナイト"},
                      FoldCase{"VoicedMarkJoinsItsLetter", "ｼﾞｬﾛｻｲﾄ", "ジャロサイト"},
                      FoldCase{"SemiVoicedMark", "ﾊﾟｲﾛﾌｨﾗｲﾄ", "パイロフィライト"},
                      FoldCase{"FullWidthKatakanaUnchanged", "ジャロサイト", "ジャロサイト"},
                      // Only ASCII letters change case.
                      FoldCase{"OtherLettersKept", "ÉTAT", "État"},
                      // ASCII and the rest in one text, a mark right after ASCII.
                      FoldCase{"MixedRuns", "Ｋaolin ｼﾞｬ Aﾞ ﾊﾟX", "kaolin ジャ a\u309B パx"}),
    test::CaseName());

struct AroundCase {
  const char* name;
  const char* field;
  const char* find;
  // Number of characters kept on each side of the hit, not the length of the whole excerpt.
  int around;
  const char* shown;
};

class AroundFoundTest : public ::testing::TestWithParam<AroundCase> {};

TEST_P(AroundFoundTest, ShowsTheFoundTextWithItsNeighbours) {
  const AroundCase& c = GetParam();
  // The search ignores case and width, yet the excerpt keeps the field's own spelling. The hit's
  // length must therefore be measured in the field: the six characters searched for in
  // VoicedMarkKeptWithItsLetter cover seven in the field. In CutOnBothSides, 5 characters a side
  // leave "6789 " before the hit and " 0123" after it, and an ellipsis marks each cut end.
  EXPECT_EQ(AroundFound(c.field, c.find, c.around), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Text, AroundFoundTest,
    ::testing::Values(
        AroundCase{"ShortFieldWhole", "Mesa Alta, New Mexico", "alta", 30, "Mesa Alta, New Mexico"},
        AroundCase{"CutOnBothSides", "0123456789 smectite 0123456789", "SMECTITE", 5,
                   "\u20266789 smectite 0123\u2026"},
        AroundCase{"AtTheStart", "smectite and more text", "smect", 5, "smectite a\u2026"},
        AroundCase{"AtTheEnd", "long text before kaolinite", "kaolinite", 5, "\u2026fore kaolinite"},
        // Characters, not bytes, on either side.
        AroundCase{"WholeCharacters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 kaolinite "
                                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                   "KAOLINITE", 3, "\u2026\u00e9\u00e9 kaolinite \u00e9\u00e9\u2026"},
        AroundCase{"FullWidthFoundByAscii", "Sample \uff2b\uff21\uff2f\uff2c\uff29\uff2e and more",
                   "kaolin", 2, "\u2026e \uff2b\uff21\uff2f\uff2c\uff29\uff2e a\u2026"},
        // The voiced mark stays with its letter.
        AroundCase{"VoicedMarkKeptWithItsLetter", "xx \uff7c\uff9e\uff6c\uff9b\uff7b\uff72\uff84 yy",
                   "\u30b8\u30e3\u30ed\u30b5\u30a4\u30c8", 1,
                   "\u2026 \uff7c\uff9e\uff6c\uff9b\uff7b\uff72\uff84 \u2026"},
        AroundCase{"NotFoundIsTheStart", "abcdefghij", "zzz", 3, "abc\u2026"}),
    test::CaseName());

// A long field in the table: the key and the text around the hit, escaped
// for a terminal as every cell is; CSV and JSON keep the whole field.
TEST(ListingFound, TableShowsTheHitOfALongFieldAndCsvJsonTheWholeField) {
  // Long runs of one letter on both sides make the cut points countable in the expected cell.
  std::string remark(400, 'a');
  remark += " mica \x1b[2J and smectite, quartz ";
  remark += std::string(400, 'b');
  LibraryRecord record = {{"sample_id", "GDS87"}, {"xray_remark", remark}};
  ListedEntry listed;
  listed.numbered.number = 7;
  // The entry holds a pointer to the record, so the record has to outlive the listing calls below.
  listed.record = &record;
  // The predicate picks the keys that may be searched; here sample_id is left out. The capitals
  // also check that case is ignored.
  listed.found = FindInRecord(record, "SMECTITE", [](std::string_view key) { return key != "sample_id"; });
  ASSERT_TRUE(listed.found);
  ListingStyle style;
  style.showFound = true;
  style.forTerminal = true;
  const std::string table = ListingTable({listed}, style);
  // The excerpt keeps 30 characters a side, counted before escaping. Ahead of the hit, " mica " is
  // 6, the escape sequence 4 and " and " 5, which leaves 15 for the letter a; after it, ", quartz
  // " is 9, which leaves 21 for b. Counting after escaping would make the control byte four
  // characters and shift the cut.
  EXPECT_NE(table.find("xray_remark: \u2026" + std::string(15, 'a') +
                       " mica \\x1b[2J and smectite, quartz " + std::string(21, 'b') + "\u2026"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find(std::string(40, 'a')), std::string::npos) << "not the whole field";

  style.forTerminal = false;
  // The remark contains a comma, so its CSV cell is quoted. With the terminal style off, the
  // control byte is expected unchanged.
  EXPECT_NE(ListingCsv({listed}, style).find(",xray_remark,\"" + remark + "\""), std::string::npos);
  EXPECT_NE(ListingJson({listed}, style).find("\"found_in\": \"xray_remark\""), std::string::npos);
  // JSON cannot hold a raw control byte, so the remark would not be found byte for byte; the run
  // of b needs no escaping and shows that the field was not cut.
  EXPECT_NE(ListingJson({listed}, style).find(std::string(400, 'b')), std::string::npos);
}

struct RealCase {
  const char* name;
  float value;
  const char* shortest;
  const char* plain;
};

class RealTextTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTextTest, IsShortestAndReadsBackToTheSameSingle) {
  const RealCase& c = GetParam();
  EXPECT_EQ(ShortestText(c.value), c.shortest);
  EXPECT_EQ(PlainText(c.value), c.plain);
  for (const std::string& text : {ShortestText(c.value), PlainText(c.value)}) {
    // The result of from_chars is not looked at: a failed parse leaves this zero in place, and its
    // bits differ from those of each value in the table, -0 included.
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Bits are compared because == holds between 0 and -0 and would hide a lost sign.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text;
  }
  // Text already in the string must stay in front of the appended number.
  std::string appended = "x";
  AppendShortest(appended, c.value);
  EXPECT_EQ(appended, std::string("x") + c.shortest);
}

// The two forms differ once an exponent is shorter: 1e-05 against 0.00001. The smallest subnormal
// is about 1.4e-45, but the single digit in 1e-45 is enough, since no other single is nearer to
// it.
INSTANTIATE_TEST_SUITE_P(
    Text, RealTextTest,
    ::testing::Values(RealCase{"Tenth", 0.1f, "0.1", "0.1"},
                      RealCase{"Wavelength", 2.209f, "2.209", "2.209"},
                      RealCase{"Whole", 100.0f, "100", "100"},
                      RealCase{"Small", 1e-05f, "1e-05", "0.00001"},
                      RealCase{"NegativeZero", -0.0f, "-0", "-0"},
                      RealCase{"LargestSingle", std::numeric_limits<float>::max(), "3.4028235e+38",
                               "340282346638528859811704183484516925440"},
                      RealCase{"SmallestSubnormal", std::numeric_limits<float>::denorm_min(),
                               "1e-45", "0.000000000000000000000000000000000000000000001"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
