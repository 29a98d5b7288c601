#pragma once
// A small RFC 4180 reader for the catalogue table: fields separated by
// commas, records by CR LF or LF, fields that hold a comma, a quote or a line
// end enclosed in double quotes, a quote inside them doubled. The text is
// taken as UTF-8 bytes unchanged; a UTF-8 byte-order mark at the start is
// skipped.

#include <string>
#include <string_view>
#include <vector>

namespace litvis {

struct CsvRecord {
  int row = 0;  // 1 for the first record (the header), as a spreadsheet counts
  std::vector<std::string> fields;
};

// Splits `text` into records. A record that is one empty field (an empty
// line) is dropped. Raises MakeDiskError naming `sourceName` and the row for
// a quote inside an unquoted field, text after a closing quote, or a quoted
// field that never closes.
std::vector<CsvRecord> ParseCsv(std::string_view text, const std::string& sourceName);

}  // namespace litvis
