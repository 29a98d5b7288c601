/*
 * Checks how text, integer and single fields are cut from a SequentialFile, and which error a read
 * raises when it cannot give one. A table row holds the bytes and one letter per read; ReadAs
 * makes each read and returns the result as text, so one table can mix kinds. Each read starts
 * where the one before it stopped. Rows that succeed run twice, over the whole bytes and through
 * TrickleFile; rows that fail have their own fixture.
 */
#include "machine/field_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/run_time_error.h"
#include "support/case_name.h"

namespace litvis {
namespace {

using namespace std::string_literals;

// One scan: the bytes, the kinds of field read from them in turn ('T' text,
// 'I' integer, 'S' single), what each gave, and the bytes left over.
struct ScanCase {
  std::string name;
  std::string bytes;
  std::string kinds;
  std::vector<std::string> fields;
  std::string rest;
};

std::string ReadAs(char kind, SequentialFile& file) {
  if (kind == 'T') return ReadTextField(file);
  if (kind == 'I') return std::to_string(ReadIntegerField(file));
  // %g leaves out trailing zeros, so 1E3 comes back as 1000 and 12.5 as 12.5, the way the tables
  // write them.
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ReadSingleField(file)));
  return text;
}

class FieldScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FieldScannerTest, ReadsFieldsAndLeavesTheRest) {
  const ScanCase& c = GetParam();
  SequentialFile file("b:test", c.bytes);
  std::vector<std::string> fields;
  for (char kind : c.kinds) fields.push_back(ReadAs(kind, file));
  EXPECT_EQ(fields, c.fields);
  EXPECT_EQ(c.bytes.substr(file.Position()), c.rest);
}

// The same bytes handed over one at a time: every field then runs past the
// end of what has been read in, and the scanner must read it as it reads a
// field that lies whole before it.
class TrickleFile : public DiskFile {
 public:
  explicit TrickleFile(std::string bytes) : bytes_(std::move(bytes)) {}
  // One byte a call even when the buffer has room for more; 0 tells the reader that the data are
  // over.
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (next_ >= bytes_.size() || buffer.empty()) return 0;
    buffer[0] = static_cast<std::uint8_t>(bytes_[next_++]);
    return 1;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

TEST_P(FieldScannerTest, ReadsTheSameAByteAtATime) {
  const ScanCase& c = GetParam();
  SequentialFile file("b:test", std::make_unique<TrickleFile>(c.bytes));
  std::vector<std::string> fields;
  for (char kind : c.kinds) fields.push_back(ReadAs(kind, file));
  EXPECT_EQ(fields, c.fields);
  // Position must count the bytes the fields used up, not those fetched. After A\rB the scanner
  // has to look at B to learn that no LF follows the CR, yet the position must be 2, leaving B.
  EXPECT_EQ(c.bytes.substr(file.Position()), c.rest);
}

// An LF ends a field only as the second half of CR LF. In A\r\n\nB, the first LF belongs to the
// line end and the second is dropped from the next field, giving A and B; in A\n\rB,C the CR right
// after an LF is dropped too, giving AB. A closing quote ends its field without a separator, so
// "AB"cd,e gives AB, then cd. The s suffix on the NUL row keeps the bytes behind the NUL.
INSTANTIATE_TEST_SUITE_P(
    Text, FieldScannerTest,
    ::testing::Values(
        ScanCase{"BlanksAroundDropped", "  Quartz ,next", "TT", {"Quartz", "next"}, ""},
        ScanCase{"InnerBlanksKept", "a  b  ,c", "T", {"a  b"}, "c"},
        ScanCase{"QuotedKeepsCommaAndBlank", "\"A, B\",x", "TT", {"A, B", "x"}, ""},
        ScanCase{"QuotedKeepsLineEnds", "\"A\r\nB\"\r\nx", "TT", {"A\r\nB", "x"}, ""},
        ScanCase{"QuotedKeepsBlanks", "\"  AB  \",", "T", {"  AB  "}, ""},
        ScanCase{"AfterQuoteBlanksThenComma", "\"AB\"   ,x", "T", {"AB"}, "x"},
        ScanCase{"AfterQuoteBlanksThenLineEnd", "\"AB\" \r\nx", "T", {"AB"}, "x"},
        ScanCase{"AfterQuoteOtherCharacterStays", "\"AB\"cd,e", "TT", {"AB", "cd"}, "e"},
        ScanCase{"AfterQuoteOnlyOneSeparator", "\"AB\",,x", "TTT", {"AB", "", "x"}, ""},
        ScanCase{"UnclosedQuoteEndsAtEnd", "\"AB,c", "T", {"AB,c"}, ""},
        ScanCase{"CommaEnds", "A,B", "T", {"A"}, "B"},
        ScanCase{"CrLfEnds", "A\r\nB", "T", {"A"}, "B"},
        ScanCase{"CrAloneEnds", "A\rB", "T", {"A"}, "B"},
        ScanCase{"OnlyOneLfAfterCr", "A\r\n\nB,", "TT", {"A", "B"}, ""},
        ScanCase{"LfInsideDropped", "A\nB,C", "TT", {"AB", "C"}, ""},
        ScanCase{"LfCrInsideDropped", "A\n\rB,C", "TT", {"AB", "C"}, ""},
        ScanCase{"BlanksBeforeLfDroppedAtEnd", "AB \n ,C", "T", {"AB"}, "C"},
        ScanCase{"NulDropped", "A\0B,"s, "T", {"AB"}, ""},
        ScanCase{"TabIsOrdinary", "\tA\t,", "T", {"\tA\t"}, ""},
        ScanCase{"QuoteInsideIsOrdinary", "A\"B,", "T", {"A\"B"}, ""},
        ScanCase{"EmptyFields", ",,\r\nx", "TTTT", {"", "", "", "x"}, ""},
        ScanCase{"EndsAtEndOfData", "last", "T", {"last"}, ""},
        ScanCase{"EndOfFileMarkEndsData", "A,B\x1a,C", "TT", {"A", "B"}, "\x1a,C"},
        ScanCase{"ShiftJisCarried",
                 "\x93\xfa\x96\x7b, \x8c\x9a",
                 "TT",
                 {"\x93\xfa\x96\x7b", "\x8c\x9a"},
                 ""}),
    test::CaseName());

// Here a blank ends the field as well, together with further blanks and at most one separator: 12
// ,,34 gives 12, then 0 for the empty field between the commas, then 34. An LF stays in the field
// but stops the number, so 12\n34,56 gives 12 and 56, and the 34 is lost. A quote or tab in front
// leaves no leading number, hence 0.
INSTANTIATE_TEST_SUITE_P(
    Numeric, FieldScannerTest,
    ::testing::Values(ScanCase{"BlankSeparates", "12 34", "II", {"12", "34"}, ""},
                      ScanCase{"BlanksThenComma", "12   ,34", "II", {"12", "34"}, ""},
                      ScanCase{"BlanksThenLineEnd", "12  \r\n34", "II", {"12", "34"}, ""},
                      ScanCase{"BlankThenOtherStays", "12 AB,", "IT", {"12", "AB"}, ""},
                      ScanCase{"BlankThenOneComma", "12 ,,34", "III", {"12", "0", "34"}, ""},
                      ScanCase{"LeadingBlanksSkipped", "   7,", "I", {"7"}, ""},
                      ScanCase{"LfTakenIntoField", "12\n34,56", "II", {"12", "56"}, ""},
                      ScanCase{"CrAloneEnds", "1\r2", "II", {"1", "2"}, ""},
                      ScanCase{"HalvesToEven", "2.5,3.5,-2.5", "III", {"2", "4", "-2"}, ""},
                      ScanCase{"RealFields", "12.5abc,abc,1E3", "SSS", {"12.5", "0", "1000"}, ""},
                      ScanCase{"EmptyGivesZero", ",\r\n", "SS", {"0", "0"}, ""},
                      ScanCase{"QuoteIsOrdinary", "\"5\",6", "II", {"0", "6"}, ""},
                      ScanCase{"TabIsOrdinary", "\t5,6", "II", {"0", "6"}, ""},
                      ScanCase{"RadixForms", "&H10,&O10", "II", {"16", "8"}, ""},
                      ScanCase{
                          "SuffixesAccepted", "5%,2.5!,7#,9&", "ISIS", {"5", "2.5", "7", "9"}, ""}),
    test::CaseName());

struct FailCase {
  std::string name;
  std::string bytes;
  std::string kinds;  // the last read fails
  ErrorKind error;
};

class FieldScannerFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(FieldScannerFailTest, RaisesTheRunTimeError) {
  const FailCase& c = GetParam();
  SequentialFile file("b:test", c.bytes);
  // These reads stand outside the try, so an error raised too early fails the test instead of
  // passing for the expected one. The kinds must hold at least one letter for back() below.
  for (std::size_t i = 0; i + 1 < c.kinds.size(); ++i) ReadAs(c.kinds[i], file);
  try {
    ReadAs(c.kinds.back(), file);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), c.error);
    EXPECT_EQ(error.Where(), "b:test");
  }
}


// A separator at the very end opens no further field: after A, a second read is past the end,
// although a lone comma does give an empty field. 32767.5 lies halfway and rounds to the even
// 32768, one above the largest 16-bit integer. 1E3& is refused for its exponent, although 1000 is
// whole. The end-of-file mark stands in its own literal so that the 12 does not join the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldScannerFailTest,
    ::testing::Values(FailCase{"EmptyFileText", "", "T", ErrorKind::kInputPastEnd},
                      FailCase{"EmptyFileNumber", "", "I", ErrorKind::kInputPastEnd},
                      FailCase{"OnlyBlanks", "   ", "T", ErrorKind::kInputPastEnd},
                      FailCase{"AfterLastField", "A,", "TT", ErrorKind::kInputPastEnd},
                      FailCase{"AfterLineEnd", "1\r\n", "II", ErrorKind::kInputPastEnd},
                      FailCase{"BlankAfterLineEnd", "1\r\n ", "II", ErrorKind::kInputPastEnd},
                      FailCase{"OnlyEndOfFileMark",
                               "\x1a"
                               "12",
                               "I", ErrorKind::kInputPastEnd},
                      FailCase{"IntegerOverflow", "40000", "I", ErrorKind::kOverflow},
                      FailCase{"IntegerRoundsOver", "32767.5", "I", ErrorKind::kOverflow},
                      FailCase{"SingleOverflow", "1E39", "S", ErrorKind::kOverflow},
                      FailCase{"PercentOnFraction", "1.5%", "S", ErrorKind::kTypeMismatch},
                      FailCase{"AmpersandOnExponent", "1E3&", "I", ErrorKind::kTypeMismatch}),
    test::CaseName());

}  // namespace
}  // namespace litvis
