/*
 * Turns bytes into records with a state machine that lives between calls, so a piece may end
 * inside a quoted field or between CR and LF. Feed gathers a field in field_, EndField moves it
 * into record_, and EndRecord hands the record to the caller's vector. Finish must follow the last
 * Feed, because a last record without a line end is delivered only there.
 */
#include "text/csv.h"

#include <utility>

namespace litvis {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

CsvParser::CsvParser(std::string sourceName, char separator)
    : sourceName_(std::move(sourceName)), separator_(separator) {
  record_.row = 1;
}

// The column is that of the field being read: with two fields already closed, the message says
// column 3.
void CsvParser::Fail(int row, const std::string& what) const {
  throw CsvError(sourceName_ + " row " + std::to_string(row) + ", column " +
                 std::to_string(record_.fields.size() + 1) + ": " + what);
}

void CsvParser::EndField() {
  record_.fields.push_back(std::move(field_));
  // A moved-from string has unspecified contents, so it is cleared before the next field.
  field_.clear();
}

void CsvParser::EndRecord(std::vector<CsvRecord>& records) {
  EndField();
  const bool emptyLine = record_.fields.size() == 1 && record_.fields[0].empty();
  if (!emptyLine) records.push_back(std::move(record_));
  record_ = CsvRecord{};
  // Line feeds inside quotes have already raised row_: a record that starts on row 2 and holds one
  // gives the next record row 4.
  record_.row = ++row_;
  recordOpen_ = false;
}

void CsvParser::Feed(std::string_view bytes, std::vector<CsvRecord>& records) {
  if (!started_) {
    // The mark may arrive split over several pieces.
    while (!bytes.empty() && pendingMark_.size() < kByteOrderMark.size() &&
           bytes.front() == kByteOrderMark[pendingMark_.size()]) {
      pendingMark_ += bytes.front();
      bytes.remove_prefix(1);
    }
    if (pendingMark_.size() == kByteOrderMark.size()) {
      started_ = true;
      pendingMark_.clear();
    } else if (bytes.empty()) {
      return;
    } else {
      // Set before the held bytes are fed again, or the nested call would take them for a possible
      // mark once more.
      started_ = true;
      const std::string held = std::move(pendingMark_);
      pendingMark_.clear();
      Feed(held, records);  // not a mark after all: its bytes are data
    }
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kQuoteInQuoted;
        } else {
          if (c == '\n') ++row_;
          field_ += c;
        }
        continue;
      case State::kQuoteInQuoted:
        if (c == '"') {
          field_ += '"';
          state_ = State::kQuoted;
          continue;
        }
        // Leaves the switch so that this same byte is judged below: a separator or line end closes
        // the field, anything else fails.
        state_ = State::kAfterQuoted;
        break;
      case State::kAfterCr:
        state_ = State::kFieldStart;
        if (c == '\n') continue;  // the LF of a CR LF
        break;
      default:
        break;
    }
    // Stays set after a separator, so "a," at the end of the data still yields a second, empty
    // field in Finish.
    recordOpen_ = true;
    if (c == separator_) {
      EndField();
      state_ = State::kFieldStart;
    } else if (c == '\r' || c == '\n') {
      EndRecord(records);
      state_ = c == '\r' ? State::kAfterCr : State::kFieldStart;
    } else if (state_ == State::kAfterQuoted) {
      Fail(row_, "text after the closing quote");
    } else if (c == '"') {
      if (state_ == State::kUnquoted) Fail(row_, "a quote inside an unquoted field");
      quoteOpenedOn_ = row_;
      state_ = State::kQuoted;
    } else {
      field_ += c;
      state_ = State::kUnquoted;
    }
  }
}

void CsvParser::Finish(std::vector<CsvRecord>& records) {
  if (!started_ && !pendingMark_.empty()) {
    started_ = true;
    const std::string held = std::move(pendingMark_);
    pendingMark_.clear();
    Feed(held, records);
  }
  if (state_ == State::kQuoted) Fail(quoteOpenedOn_, "quoted field never closes");
  if (recordOpen_) EndRecord(records);
  state_ = State::kFieldStart;
}

std::vector<CsvRecord> ParseCsv(std::string_view text, const std::string& sourceName,
                                char separator) {
  std::vector<CsvRecord> records;
  CsvParser parser(sourceName, separator);
  parser.Feed(text, records);
  parser.Finish(records);
  return records;
}

std::string CsvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace litvis
