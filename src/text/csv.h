#pragma once
// CSV as RFC 4180 has it, the one set of rules for every table litvis reads
// or writes: fields separated by commas (or another separator, a tab for
// TSV), records by CR LF, LF or CR, fields that hold a separator, a quote or
// a line end enclosed in double quotes, a quote inside them doubled. Bytes
// are taken as they are (UTF-8 or not); a UTF-8 byte-order mark at the very
// start is skipped.
//
//   std::vector<CsvRecord> records = ParseCsv(text, "table.csv");
//
// or, for data that arrives in pieces (a file read in blocks):
//
//   CsvParser parser("table.csv");
//   while (...) parser.Feed(block, records);   // complete records appended
//   parser.Finish(records);

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace litvis {

struct CsvRecord {
  int row = 0;  // the line the record starts on, 1 for the first, as a spreadsheet counts
  std::vector<std::string> fields;
};

// "<source> row R, column C: <what>" for a quote inside an unquoted field,
// text after a closing quote, or a quoted field that never closes.
class CsvError : public std::runtime_error {
 public:
  explicit CsvError(const std::string& message) : std::runtime_error(message) {}
};

class CsvParser {
 public:
  explicit CsvParser(std::string sourceName, char separator = ',');

  // Parses the next bytes; the records they complete are appended to
  // `records`. A record that is one empty field (an empty line) is dropped.
  void Feed(std::string_view bytes, std::vector<CsvRecord>& records);
  // The end of the data: closes the last record.
  void Finish(std::vector<CsvRecord>& records);

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kAfterQuoted, kAfterCr };

  [[noreturn]] void Fail(int row, const std::string& what) const;
  void EndField();
  void EndRecord(std::vector<CsvRecord>& records);

  std::string sourceName_;
  char separator_;
  State state_ = State::kFieldStart;
  bool started_ = false;       // a byte of the data was seen (for the byte-order mark)
  std::string pendingMark_;    // the first bytes while they may be a byte-order mark
  bool recordOpen_ = false;    // a byte of the current record was seen
  int row_ = 1;
  int quoteOpenedOn_ = 0;
  CsvRecord record_;
  std::string field_;
};

// The whole of `text` at once.
std::vector<CsvRecord> ParseCsv(std::string_view text, const std::string& sourceName,
                                char separator = ',');

// One field as written: quoted, its quotes doubled, when it holds a comma,
// a quote or a line end; else as it is.
std::string CsvCell(std::string_view text);

}  // namespace litvis
