/*
 * Pins down how CSV text turns into records and which message a malformed text raises. Good cases
 * run twice, through ParseCsv on the whole text and through a CsvParser fed in pieces, and both
 * ways must give the same fields and row numbers. Bad cases go through ParseCsv alone and must
 * throw CsvError with the exact message.
 */
#include "text/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace litvis {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows Fields(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const CsvRecord& r : records) rows.push_back(r.fields);
  return rows;
}

// rows[i] is the line, counted from 1, on which the record with fields[i] starts, so both lists
// need the same length.
struct CsvCase {
  const char* name;
  std::string text;
  Rows fields;
  std::vector<int> rows;
};

class CsvReads : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReads, FieldsAndRows) {
  const CsvCase& c = GetParam();
  const std::vector<CsvRecord> records = ParseCsv(c.text, "t.csv");
  EXPECT_EQ(Fields(records), c.fields);
  std::vector<int> rows;
  for (const CsvRecord& r : records) rows.push_back(r.row);
  EXPECT_EQ(rows, c.rows);
}

// A file read in blocks may cut anywhere: inside a quoted field, between
// CR and LF, inside the byte-order mark.
TEST_P(CsvReads, TheSameWhenFedInPiecesOfAnySize) {
  const CsvCase& c = GetParam();
  // A piece of 1 cuts at every byte and the last round feeds the text whole. In LoneCrEndsARecord
  // a piece of 4 parts the CR from the LF after b; counting them as two line ends would move q
  // from row 3 to row 4.
  for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
    CsvParser parser("t.csv");
    std::vector<CsvRecord> records;
    for (std::size_t at = 0; at < c.text.size(); at += piece)
      parser.Feed(std::string_view(c.text).substr(at, piece), records);
    // In CrLfAndLf no line end follows e,f, so that record is complete only once Finish tells the
    // parser that the input is over.
    parser.Finish(records);
    EXPECT_EQ(Fields(records), c.fields) << "pieces of " << piece;
    std::vector<int> rows;
    for (const CsvRecord& r : records) rows.push_back(r.row);
    EXPECT_EQ(rows, c.rows) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CsvReads,
    ::testing::Values(
        CsvCase{"CrLfAndLf", "a,b\r\nc,d\ne,f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}, {1, 2, 3}},
        CsvCase{"QuotedCommaQuoteAndLineEnd",
                "\"x, y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\nnext\r\n",
                {{"x, y", "say \"hi\"", "two\r\nlines"}, {"next"}},
                {1, 3}},
        CsvCase{"EmptyFieldsStay", ",,\r\n\"\",x\r\n", {{"", "", ""}, {"", "x"}}, {1, 2}},
        CsvCase{"EmptyLinesAreDropped", "a\r\n\r\nb\r\n\r\n", {{"a"}, {"b"}}, {1, 3}},
        CsvCase{"ByteOrderMarkIsSkipped",
                "\xEF\xBB\xBFsample.sampleId\r\n",
                {{"sample.sampleId"}},
                {1}},
        CsvCase{"Utf8PassesUnchanged", "カオリナイト,é\r\n", {{"カオリナイト", "é"}}, {1}},
        CsvCase{"ByteOrderMarkOnlyAtTheStart",
                "\xEF\xBB\xBF" "a\r\n\xEF\xBB\xBF\r\n",
                {{"a"}, {"\xEF\xBB\xBF"}},
                {1, 2}},
        CsvCase{"LoneCrEndsARecord", "a\rb\r\n\"q\"\r", {{"a"}, {"b"}, {"q"}}, {1, 2, 3}}),
    test::CaseName());

struct CsvFault {
  const char* name;
  std::string text;
  std::string message;
};

class CsvRefuses : public ::testing::TestWithParam<CsvFault> {};

TEST_P(CsvRefuses, NamingRowAndColumn) {
  const CsvFault& c = GetParam();
  // FAIL returns from the test when the text parses. Only CsvError is caught, so an exception of
  // another type fails the test as well.
  try {
    ParseCsv(c.text, "t.csv");
    FAIL() << "accepted";
  } catch (const CsvError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CsvRefuses,
    ::testing::Values(CsvFault{"QuoteInsideUnquotedField", "a,b\r\nc,d\"e\r\n",
                               "t.csv row 2, column 2: a quote inside an unquoted field"},
                      CsvFault{"TextAfterClosingQuote", "\"a\"b,c\r\n",
                               "t.csv row 1, column 1: text after the closing quote"},
                      CsvFault{"QuoteNeverCloses", "a\r\nb,\"c\r\nd\r\n",
                               "t.csv row 2, column 2: quoted field never closes"},
                      CsvFault{"TextAfterAQuotedFieldOverLines", "a,\"b\nc\"d\n",
                               "t.csv row 2, column 2: text after the closing quote"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
