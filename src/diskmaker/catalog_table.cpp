#include "diskmaker/catalog_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "diskmaker/disk_files.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/strict_sjis.h"
#include "machine/fixed_string.h"
#include "machine/sjis.h"
#include "text/ascii.h"
#include "text/csv.h"

namespace litvis {

namespace {

constexpr std::size_t kSampleIdField = FieldIndex("sample_id");
constexpr std::size_t kMeasurementIdField = FieldIndex("lab_measurement_id");
constexpr std::size_t kDetectedMineralField = FieldIndex(kDetectedMineralsKey);

constexpr std::string_view kSpectrumFileColumn = "spectrum.file";
constexpr std::string_view kSpectrumLabelColumn = "spectrum.label";
constexpr std::string_view kSpectrumCommentColumn = "spectrum.comment";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

class RowError {
 public:
  RowError(const std::string& sourceName, int row)
      : prefix_(sourceName + " row " + std::to_string(row)) {}
  [[noreturn]] void Fail(std::string_view column, const std::string& what) const {
    throw MakeDiskError(prefix_ + ", field " + std::string(column) + ": " + what);
  }
  [[noreturn]] void FailRow(const std::string& what) const {
    throw MakeDiskError(prefix_ + ": " + what);
  }

 private:
  std::string prefix_;
};

// Where a text goes, for what it may hold.
enum class TextUse {
  kControlField,  // a field of the control file
  kSpectrumLine,  // the label and comment line of a spectrum file
};

std::string HexCode(unsigned char byte) {
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", byte);
  return code;
}

// A cell's Shift-JIS bytes: its UTF-8 text converted character by
// character, each \xHH escape the byte it names.
std::string DecodeCell(std::string_view cell, const RowError& where, std::string_view column) {
  std::string bytes;
  std::size_t start = 0;
  const auto convert = [&](std::string_view text) {
    std::string offending;
    const std::optional<std::string> sjis = StrictUtf8ToSjis(text, offending);
    if (!sjis) where.Fail(column, "the character " + offending + " has no Shift-JIS code");
    bytes += *sjis;
  };
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') continue;
    const int high = i + 3 < cell.size() && cell[i + 1] == 'x' ? HexDigit(cell[i + 2]) : -1;
    const int low = high >= 0 ? HexDigit(cell[i + 3]) : -1;
    if (low < 0) {
      where.Fail(column, "a backslash at character " + std::to_string(i + 1) +
                             " begins no escape \\xHH (a backslash itself is \\x5C)");
    }
    convert(cell.substr(start, i - start));
    bytes += static_cast<char>(high * 16 + low);
    i += 3;
    start = i + 1;
  }
  convert(cell.substr(start));
  return bytes;
}

// The bytes of a text that its reader gives back unchanged: the control
// file's field reader (the disk writer quotes what needs quotes; a double
// quote can only stand in a field that needs none), or the spectrum file's
// line. Nothing can hold the byte that ends the file for the viewer.
void CheckCarried(const std::string& text, TextUse use, const RowError& where,
                  std::string_view column) {
  if (const std::size_t end = text.find('\x1A'); end != std::string::npos) {
    where.Fail(column, "holds the byte 0x1A at byte " + std::to_string(end + 1) +
                           ", where the viewer's files end");
  }
  if (use == TextUse::kSpectrumLine) {
    if (const std::size_t cr = text.find('\r'); cr != std::string::npos) {
      where.Fail(column, "holds a line end (0x0D) at byte " + std::to_string(cr + 1) +
                             ", which would end the spectrum file's line");
    }
    return;
  }
  if (text.find('"') != std::string::npos && FieldNeedsQuotes(text)) {
    where.Fail(column,
               "holds a double quote together with a comma, a line end, a NUL, a blank at "
               "either end or a quote at its start, which no control-file field can carry");
  }
}

enum class NumberParse { kOk, kBad, kOutOfRange };

// A plain decimal number: optional sign, digits with an optional point, an
// optional exponent. Nothing else, so that no spreadsheet oddity ("1,5",
// "less than 0.1", "n/a") passes as a number.
bool IsDecimalSyntax(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == text.size();
}

NumberParse ParseSingle(std::string_view text, float& value) {
  if (!IsDecimalSyntax(text)) return NumberParse::kBad;
  if (text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest single is as good as 0; beyond the largest is not.
    double wide = 0;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    if (std::fabs(wide) < 1.0) {
      value = 0;
      return NumberParse::kOk;
    }
    return NumberParse::kOutOfRange;
  }
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return NumberParse::kBad;
  return NumberParse::kOk;
}

NumberParse ParseInteger(std::string_view text, std::int16_t& value) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return NumberParse::kBad;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return NumberParse::kBad;
  }
  if (text.front() == '+') text.remove_prefix(1);
  long wide = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (ec == std::errc::result_out_of_range || wide < -32768 || wide > 32767)
    return NumberParse::kOutOfRange;
  if (ec != std::errc() || end != text.data() + text.size()) return NumberParse::kBad;
  value = static_cast<std::int16_t>(wide);
  return NumberParse::kOk;
}

FieldValue ConvertField(const RecordField& field, std::string_view column, std::string_view cell,
                        const RowError& where) {
  FieldValue value;
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      value.text = DecodeCell(cell, where, column);
      CheckCarried(value.text, TextUse::kControlField, where, column);
      if (field.kind == FieldKind::kFixedText &&
          value.text.size() > static_cast<std::size_t>(field.width)) {
        where.Fail(column, "is " + std::to_string(value.text.size()) +
                               " bytes in Shift-JIS; the field holds " +
                               std::to_string(field.width));
      }
      break;
    case FieldKind::kInteger:
      if (!cell.empty()) {
        const NumberParse r = ParseInteger(cell, value.integer);
        if (r == NumberParse::kBad)
          where.Fail(column, "'" + std::string(cell) + "' is not a whole number");
        if (r == NumberParse::kOutOfRange) {
          where.Fail(column, std::string(cell) + " is outside -32768 to 32767");
        }
      }
      break;
    case FieldKind::kSingle:
      if (!cell.empty()) {
        const NumberParse r = ParseSingle(cell, value.single);
        if (r == NumberParse::kBad)
          where.Fail(column, "'" + std::string(cell) + "' is not a number");
        if (r == NumberParse::kOutOfRange) {
          where.Fail(column, std::string(cell) + " is beyond the single-precision range");
        }
      }
      break;
  }
  return value;
}

bool SameValue(const RecordField& field, const FieldValue& a, const FieldValue& b) {
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      return a.text == b.text;
    case FieldKind::kInteger:
      return a.integer == b.integer;
    case FieldKind::kSingle:
      return a.single == b.single;
  }
  return false;
}

// The table's names for the columns: a field's as its header spelt it
// (messages name the column the user wrote), else its key.
struct Columns {
  std::array<std::optional<std::size_t>, kRecordFieldCount> ofField{};
  std::array<std::string, kRecordFieldCount> name{};
  std::optional<std::size_t> file, label, comment;
  std::vector<std::string> header;  // every column's name, blanks dropped
};

// A measurement ID names the spectrum file "<id>.ref": a short file name of
// letters, digits, '-' and '_' only, with no separator of any kind.
void CheckMeasurementId(const std::string& id, std::string_view column, const RowError& where) {
  if (id.empty()) where.Fail(column, "is empty; it names the spectrum file");
  if (id.size() > static_cast<std::size_t>(kMeasurementIdMaxLength)) {
    where.Fail(column, "'" + id + "' has " + std::to_string(id.size()) +
                           " characters; a spectrum file name allows at most " +
                           std::to_string(kMeasurementIdMaxLength));
  }
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) where.Fail(column, "'" + id + "' may hold only letters, digits, '-' and '_'");
  }
  // Names the original's file system keeps for its devices.
  std::string upper = id;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool device =
      upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
      (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
       upper[3] >= '1' && upper[3] <= '9');
  if (device) where.Fail(column, "'" + id + "' is a device name, not a file name");
}

// What the control file holds for a field never filled in: empty text, 0.
// A table written out whole (every cell, zeros included) says no more.
bool IsEmptyValue(const RecordField& field, const FieldValue& value) {
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      return value.text.empty();
    case FieldKind::kInteger:
      return value.integer == 0;
    case FieldKind::kSingle:
      return value.single == 0;
  }
  return true;
}

// The first bytes of `text` that fit `width`, cut at a character's end,
// never inside a double-byte one.
std::string CutToCharacters(const std::string& text, std::size_t width) {
  std::size_t cut = 0;
  while (cut < text.size()) {
    const std::size_t size = IsSjisLeadByte(static_cast<unsigned char>(text[cut])) ? 2 : 1;
    if (cut + size > width) break;
    cut += size;
  }
  return text.substr(0, cut);
}

// The sample ID of the lab, chemical, mineral and X-ray groups, left empty,
// is the entry's own sample ID (cut to the group's 12 bytes); a group with
// nothing in it (empty text and zeros) stays empty, as its page has nothing
// to show.
void DefaultGroupSampleIds(TableRecord& row, const std::array<bool, kRecordFieldCount>& given) {
  constexpr std::array<std::size_t, 4> kGroupSampleIds = {
      FieldIndex("lab_sample_id"), FieldIndex("chemical_sample_id"),
      FieldIndex("mineral_sample_id"), FieldIndex("xray_sample_id")};
  for (const std::size_t idField : kGroupSampleIds) {
    const RecordGroup group = RecordFields()[idField].group;
    bool anyGiven = false;
    for (std::size_t f = 0; f < kRecordFieldCount; ++f) {
      if (f != idField && RecordFields()[f].group == group && given[f] &&
          !IsEmptyValue(RecordFields()[f], row.fields[f])) {
        anyGiven = true;
      }
    }
    if (given[idField] || !anyGiven) continue;
    row.fields[idField].text = CutToCharacters(
        row.fields[kSampleIdField].text, static_cast<std::size_t>(RecordFields()[idField].width));
  }
}

// The header: which column feeds which field.
Columns ReadHeader(const CsvRecord& header, const std::string& sourceName) {
  const RowError where(sourceName, header.row);
  Columns columns;
  for (std::size_t f = 0; f < kRecordFieldCount; ++f) {
    columns.name[f] = std::string(RecordFields()[f].key);
  }
  std::map<std::string, std::string> seen;  // canonical name -> as written
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string name(Trim(header.fields[c]));
    columns.header.push_back(name);
    if (name.empty()) where.FailRow("column " + std::to_string(c + 1) + " has no name");
    std::optional<std::size_t>* target = nullptr;
    std::string canonical = name;
    if (name == kSpectrumFileColumn) {
      target = &columns.file;
    } else if (name == kSpectrumLabelColumn) {
      target = &columns.label;
    } else if (name == kSpectrumCommentColumn) {
      target = &columns.comment;
    } else if (const auto field = FindRecordField(name)) {
      target = &columns.ofField[*field];
      canonical = std::string(RecordFields()[*field].key);
      columns.name[*field] = name;
    } else {
      where.Fail(name, "no such column (see make-disk --help for the column names)");
    }
    if (const auto it = seen.find(canonical); it != seen.end()) {
      where.Fail(name, it->second == name ? "appears twice in the header"
                                          : "names the same field as " + it->second);
    }
    seen[canonical] = name;
    *target = c;
  }
  if (!columns.ofField[kSampleIdField]) {
    where.Fail(columns.name[kSampleIdField], "the column is missing from the header");
  }
  if (!columns.ofField[kMeasurementIdField]) {
    where.Fail(columns.name[kMeasurementIdField], "the column is missing from the header");
  }
  if (!columns.file) where.Fail(kSpectrumFileColumn, "the column is missing from the header");
  return columns;
}

// No cell may carry a raw control byte: a NUL would cut a file name short,
// a line end would split a row for whoever edits the table. Text that
// holds one on purpose writes it as an escape \xHH.
void RefuseControlBytes(const CsvRecord& record, const Columns& columns, const RowError& where) {
  for (std::size_t c = 0; c < record.fields.size(); ++c) {
    const std::string& cell = record.fields[c];
    for (std::size_t b = 0; b < cell.size(); ++b) {
      const unsigned char byte = static_cast<unsigned char>(cell[b]);
      if (byte < 0x20 || byte == 0x7F) {
        const std::string& column = columns.header[c];
        // A path has no escapes; text has.
        const std::string hint = column == kSpectrumFileColumn
                                     ? ""
                                     : "; text writes it as \\x" + HexCode(byte).substr(2);
        where.Fail(column,
                   "holds the control byte " + HexCode(byte) + " at byte " + std::to_string(b + 1) +
                       (byte == '\t' || byte == '\r' || byte == '\n' ? " (tab or line end)" : "") +
                       hint);
      }
    }
  }
}

// One row of the table as the record it stands for, and which of its
// fields the row gave.
struct ConvertedRow {
  TableRecord record;
  std::array<bool, kRecordFieldCount> given{};
  std::string file;
  std::string_view label;
  std::string_view comment;
};

ConvertedRow ConvertRow(const CsvRecord& record, const Columns& columns, const RowError& where) {
  auto cellOf = [&](const std::optional<std::size_t>& column) -> std::string_view {
    return column ? Trim(record.fields[*column]) : std::string_view();
  };
  ConvertedRow row;
  row.record.row = record.row;
  for (std::size_t f = 0; f < kRecordFieldCount; ++f) {
    const std::string_view cell = cellOf(columns.ofField[f]);
    row.given[f] = !cell.empty();
    row.record.fields[f] = ConvertField(RecordFields()[f], columns.name[f], cell, where);
  }
  row.file = std::string(cellOf(columns.file));
  row.label = cellOf(columns.label);
  row.comment = cellOf(columns.comment);
  if (row.record.fields[kSampleIdField].text.empty()) {
    where.Fail(columns.name[kSampleIdField], "is empty");
  }
  return row;
}

// A following row of a sample adds its detected mineral; anything else it
// gives must repeat the entry's first row.
void AddToEntry(TableEntry& entry, const ConvertedRow& row, const Columns& columns,
                const RowError& where) {
  const TableRecord& first = entry.records.front();
  if (entry.records.size() >= static_cast<std::size_t>(kMaxRecordsPerEntry)) {
    where.Fail(columns.name[kSampleIdField],
               "an entry has at most 10 rows (10 detected minerals); this is the 11th for this "
               "sample ID");
  }
  for (std::size_t f = 0; f < kRecordFieldCount; ++f) {
    if (f == kDetectedMineralField || !row.given[f]) continue;
    if (!SameValue(RecordFields()[f], row.record.fields[f], first.fields[f])) {
      where.Fail(columns.name[f], "differs from row " + std::to_string(first.row) +
                                      " of the same sample; a following row of a sample may "
                                      "only add " +
                                      columns.name[kDetectedMineralField]);
    }
  }
  if (!row.file.empty() && row.file != entry.spectrumFile) {
    where.Fail(kSpectrumFileColumn,
               "differs from row " + std::to_string(first.row) + " of the same sample");
  }
  TableRecord merged = first;
  merged.row = row.record.row;
  merged.fields[kDetectedMineralField] = row.record.fields[kDetectedMineralField];
  entry.records.push_back(std::move(merged));
}

// The first row of a sample: the entry with its spectrum's file, label and
// comment. `measurementRows` holds the row of every spectrum file name so far.
TableEntry StartEntry(ConvertedRow row, const Columns& columns, const RowError& where,
                      std::map<std::string, int>& measurementRows) {
  DefaultGroupSampleIds(row.record, row.given);
  const std::string& measurementId = row.record.fields[kMeasurementIdField].text;
  const std::string& column = columns.name[kMeasurementIdField];
  CheckMeasurementId(measurementId, column, where);
  const std::string key = AsciiLower(measurementId);
  if (const auto it = measurementRows.find(key); it != measurementRows.end()) {
    where.Fail(column, "'" + measurementId + "' names the same spectrum file as row " +
                           std::to_string(it->second) + " (file names ignore letter case)");
  }
  measurementRows[key] = row.record.row;
  if (row.file.empty()) where.Fail(kSpectrumFileColumn, "is empty; every entry needs its spectrum");

  TableEntry entry;
  entry.spectrumFile = row.file;
  entry.labelGiven = !row.label.empty();
  entry.commentGiven = !row.comment.empty();
  entry.spectrumLabel = DecodeCell(row.label, where, kSpectrumLabelColumn);
  CheckCarried(entry.spectrumLabel, TextUse::kSpectrumLine, where, kSpectrumLabelColumn);
  entry.spectrumComment = DecodeCell(row.comment, where, kSpectrumCommentColumn);
  CheckCarried(entry.spectrumComment, TextUse::kSpectrumLine, where, kSpectrumCommentColumn);
  if (entry.spectrumLabel.size() > static_cast<std::size_t>(kSpectrumLabelLength)) {
    where.Fail(kSpectrumLabelColumn, "is " + std::to_string(entry.spectrumLabel.size()) +
                                         " bytes in Shift-JIS; the label holds " +
                                         std::to_string(kSpectrumLabelLength));
  }
  if (entry.spectrumComment.size() > static_cast<std::size_t>(kSpectrumCommentLength)) {
    where.Fail(kSpectrumCommentColumn, "is " + std::to_string(entry.spectrumComment.size()) +
                                           " bytes in Shift-JIS; the comment holds " +
                                           std::to_string(kSpectrumCommentLength));
  }
  entry.records.push_back(std::move(row.record));
  return entry;
}

}  // namespace

std::string FormatSingle(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::vector<TableEntry> ParseCatalogTable(std::string_view csvText, const std::string& sourceName) {
  const std::vector<CsvRecord> csv = ParseCsv(csvText, sourceName);
  if (csv.empty()) throw MakeDiskError(sourceName + ": the table is empty (no header row)");
  const Columns columns = ReadHeader(csv.front(), sourceName);

  std::vector<TableEntry> entries;
  std::map<std::string, int> measurementRows;  // lower-case ID -> row
  for (std::size_t r = 1; r < csv.size(); ++r) {
    const CsvRecord& record = csv[r];
    const RowError where(sourceName, record.row);
    if (record.fields.size() != columns.header.size()) {
      where.FailRow("has " + std::to_string(record.fields.size()) + " fields; the header has " +
                    std::to_string(columns.header.size()));
    }
    RefuseControlBytes(record, columns, where);
    ConvertedRow row = ConvertRow(record, columns, where);

    // The reader merges consecutive records whose 20-byte sample IDs agree,
    // so compare them the same way.
    const bool continues =
        !entries.empty() && FixedString<20>(entries.back().SampleId()) ==
                                FixedString<20>(row.record.fields[kSampleIdField].text);
    if (continues) {
      AddToEntry(entries.back(), row, columns, where);
      continue;
    }
    if (entries.size() >= static_cast<std::size_t>(kMaxEntries)) {
      where.Fail(columns.name[kSampleIdField], "a catalogue holds at most 120 entries");
    }
    entries.push_back(StartEntry(std::move(row), columns, where, measurementRows));
  }
  if (entries.empty()) throw MakeDiskError(sourceName + ": the table has a header but no rows");
  return entries;
}

}  // namespace litvis
