#include "diskmaker/csv_reader.h"

#include "diskmaker/make_disk_error.h"

namespace litvis {

namespace {

[[noreturn]] void Fail(const std::string& sourceName, int row, std::size_t field,
                       const std::string& what) {
  throw MakeDiskError(sourceName + " row " + std::to_string(row) + ", column " +
                      std::to_string(field) + ": " + what);
}

}  // namespace

std::vector<CsvRecord> ParseCsv(std::string_view text, const std::string& sourceName) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::vector<CsvRecord> records;
  CsvRecord record;
  record.row = 1;
  std::string field;
  int row = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();

  auto endRecord = [&]() {
    record.fields.push_back(std::move(field));
    field.clear();
    const bool emptyLine = record.fields.size() == 1 && record.fields[0].empty();
    if (!emptyLine) records.push_back(std::move(record));
    record = CsvRecord{};
    ++row;
    record.row = row;
  };

  // Whether the data ended right after a record end: then there is no
  // further record to close.
  bool atRecordStart = true;
  while (i < n) {
    atRecordStart = false;
    if (text[i] == '"' && field.empty()) {
      // A quoted field: up to the quote that is not doubled.
      const int openedOn = row;
      ++i;
      bool closed = false;
      while (i < n) {
        const char c = text[i];
        if (c == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (c == '\n') ++row;
        field.push_back(c);
        ++i;
      }
      if (!closed)
        Fail(sourceName, openedOn, record.fields.size() + 1, "quoted field never closes");
      if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        Fail(sourceName, row, record.fields.size() + 1, "text after the closing quote");
      }
      // The quoted field may be empty, so mark it as taken: the separator
      // that follows ends it below.
      if (i >= n) break;
    }
    const char c = text[i];
    if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\r' || c == '\n') {
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      endRecord();
      atRecordStart = true;
    } else if (c == '"') {
      Fail(sourceName, row, record.fields.size() + 1, "a quote inside an unquoted field");
    } else {
      field.push_back(c);
      ++i;
    }
  }
  if (!atRecordStart) endRecord();
  return records;
}

}  // namespace litvis
