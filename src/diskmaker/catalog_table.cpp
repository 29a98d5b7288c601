#include "diskmaker/catalog_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "text/csv.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/strict_sjis.h"
#include "machine/fixed_string.h"
#include "text/ascii.h"

namespace litvis {

namespace {

constexpr std::size_t kSampleIdField = 0;          // field 1
constexpr std::size_t kMeasurementIdField = 13;    // field 14
constexpr std::size_t kDetectedMineralField = 88;  // field 89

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

// Shift-JIS text that the control file's reader gives back unchanged.
std::string ConvertText(std::string_view cell, const RowError& where, std::string_view column,
                        bool quotesAllowed) {
  for (const char c : cell) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      where.Fail(column, "holds a control character (tab or line end)");
    if (c == '"' && !quotesAllowed) {
      where.Fail(column, "holds a double quote, which a control-file field cannot carry");
    }
  }
  std::string offending;
  std::optional<std::string> sjis = StrictUtf8ToSjis(cell, offending);
  if (!sjis) where.Fail(column, "the character " + offending + " has no Shift-JIS code");
  return *sjis;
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

FieldValue ConvertField(const ControlField& field, std::string_view cell, const RowError& where) {
  FieldValue value;
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      value.text = ConvertText(cell, where, field.column, false);
      if (field.kind == FieldKind::kFixedText &&
          value.text.size() > static_cast<std::size_t>(field.width)) {
        where.Fail(field.column, "is " + std::to_string(value.text.size()) +
                                     " bytes in Shift-JIS; the field holds " +
                                     std::to_string(field.width));
      }
      break;
    case FieldKind::kInteger:
      if (!cell.empty()) {
        const NumberParse r = ParseInteger(cell, value.integer);
        if (r == NumberParse::kBad)
          where.Fail(field.column, "'" + std::string(cell) + "' is not a whole number");
        if (r == NumberParse::kOutOfRange) {
          where.Fail(field.column, std::string(cell) + " is outside -32768 to 32767");
        }
      }
      break;
    case FieldKind::kSingle:
      if (!cell.empty()) {
        const NumberParse r = ParseSingle(cell, value.single);
        if (r == NumberParse::kBad)
          where.Fail(field.column, "'" + std::string(cell) + "' is not a number");
        if (r == NumberParse::kOutOfRange) {
          where.Fail(field.column, std::string(cell) + " is beyond the single-precision range");
        }
      }
      break;
  }
  return value;
}

bool SameValue(const ControlField& field, const FieldValue& a, const FieldValue& b) {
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

// A measurement ID names the spectrum file "<id>.ref": a short file name of
// letters, digits, '-' and '_' only, with no separator of any kind.
void CheckMeasurementId(const std::string& id, const RowError& where) {
  const std::string_view column = ControlFields()[kMeasurementIdField].column;
  if (id.empty()) where.Fail(column, "is empty; it names the spectrum file");
  if (id.size() > static_cast<std::size_t>(kMaxMeasurementIdLength)) {
    where.Fail(column, "'" + id + "' has " + std::to_string(id.size()) +
                           " characters; a spectrum file name allows at most 8");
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
bool IsEmptyValue(const ControlField& field, const FieldValue& value) {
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

// The sample ID of the lab, chemical, mineral and X-ray groups, left empty,
// is the entry's own sample ID (cut to the group's 12 bytes); a group with
// nothing in it (empty text and zeros) stays empty, as its page has nothing
// to show.
void DefaultGroupSampleIds(TableRecord& row, const std::array<bool, kControlFieldCount>& given) {
  const std::string_view groups[] = {"lab.", "chemical.", "mineral.", "xray."};
  for (const std::string_view group : groups) {
    std::optional<std::size_t> idField;
    bool anyGiven = false;
    for (std::size_t f = 0; f < kControlFieldCount; ++f) {
      const std::string_view column = ControlFields()[f].column;
      if (column.rfind(group, 0) != 0) continue;
      if (column.substr(group.size()) == "sampleId") {
        idField = f;
      } else if (given[f] && !IsEmptyValue(ControlFields()[f], row.fields[f])) {
        anyGiven = true;
      }
    }
    if (!idField || given[*idField] || !anyGiven) continue;
    const std::string& sampleId = row.fields[kSampleIdField].text;
    const auto width = static_cast<std::size_t>(ControlFields()[*idField].width);
    // Cut at a character's end, never inside a double-byte one.
    std::size_t cut = 0;
    while (cut < sampleId.size()) {
      const auto lead = static_cast<unsigned char>(sampleId[cut]);
      const std::size_t size =
          ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 2 : 1;
      if (cut + size > width) break;
      cut += size;
    }
    row.fields[*idField].text = sampleId.substr(0, cut);
  }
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

  // The header: which column feeds which field.
  const CsvRecord& header = csv.front();
  const RowError headerError(sourceName, header.row);
  std::array<std::optional<std::size_t>, kControlFieldCount> columnOfField{};
  std::optional<std::size_t> fileColumn, labelColumn, commentColumn;
  std::map<std::string, std::size_t> seen;
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string name(Trim(header.fields[c]));
    if (name.empty()) headerError.FailRow("column " + std::to_string(c + 1) + " has no name");
    std::optional<std::size_t>* target = nullptr;
    std::string canonical = name;
    if (name == kSpectrumFileColumn) {
      target = &fileColumn;
    } else if (name == kSpectrumLabelColumn) {
      target = &labelColumn;
    } else if (name == kSpectrumCommentColumn) {
      target = &commentColumn;
    } else if (const auto field = FindControlField(name)) {
      target = &columnOfField[*field];
      canonical = std::string(ControlFields()[*field].column);
    } else {
      headerError.Fail(name, "no such column (see make-disk --help for the column names)");
    }
    if (seen.count(canonical) != 0) headerError.Fail(name, "appears twice in the header");
    seen[canonical] = c;
    *target = c;
  }
  const std::string_view required[] = {ControlFields()[kSampleIdField].column,
                                       ControlFields()[kMeasurementIdField].column,
                                       kSpectrumFileColumn};
  for (const std::string_view column : required) {
    if (seen.count(std::string(column)) == 0)
      headerError.Fail(column, "the column is missing from the header");
  }

  std::vector<TableEntry> entries;
  std::map<std::string, int> measurementRows;  // lower-case ID -> row
  for (std::size_t r = 1; r < csv.size(); ++r) {
    const CsvRecord& record = csv[r];
    const RowError where(sourceName, record.row);
    if (record.fields.size() != header.fields.size()) {
      where.FailRow("has " + std::to_string(record.fields.size()) + " fields; the header has " +
                    std::to_string(header.fields.size()));
    }
    // No cell may carry a control byte: a NUL would cut a file name short,
    // an escape would reach the terminal of whoever reads the disk.
    for (std::size_t c = 0; c < record.fields.size(); ++c) {
      const std::string& cell = record.fields[c];
      for (std::size_t b = 0; b < cell.size(); ++b) {
        const unsigned char byte = static_cast<unsigned char>(cell[b]);
        if (byte < 0x20 || byte == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "0x%02X", byte);
          where.Fail(
              std::string(Trim(header.fields[c])),
              "holds the control byte " + std::string(code) + " at byte " + std::to_string(b + 1) +
                  (byte == '\t' || byte == '\r' || byte == '\n' ? " (tab or line end)" : ""));
        }
      }
    }
    auto cellOf = [&](const std::optional<std::size_t>& column) -> std::string_view {
      return column ? Trim(record.fields[*column]) : std::string_view();
    };

    TableRecord row;
    row.row = record.row;
    std::array<bool, kControlFieldCount> given{};
    for (std::size_t f = 0; f < kControlFieldCount; ++f) {
      const std::string_view cell = cellOf(columnOfField[f]);
      given[f] = !cell.empty();
      row.fields[f] = ConvertField(ControlFields()[f], cell, where);
    }
    const std::string file(cellOf(fileColumn));
    const std::string_view label = cellOf(labelColumn);
    const std::string_view comment = cellOf(commentColumn);

    const std::string& sampleId = row.fields[kSampleIdField].text;
    if (sampleId.empty()) where.Fail(ControlFields()[kSampleIdField].column, "is empty");

    // The reader merges consecutive records whose 20-byte sample IDs agree,
    // so compare them the same way.
    const bool continues =
        !entries.empty() &&
        FixedString<20>(entries.back().records.front().fields[kSampleIdField].text) ==
            FixedString<20>(sampleId);
    if (continues) {
      TableEntry& entry = entries.back();
      const TableRecord& first = entry.records.front();
      if (entry.records.size() >= static_cast<std::size_t>(kMaxRecordsPerEntry)) {
        where.Fail(ControlFields()[kSampleIdField].column,
                   "an entry has at most 10 rows (10 detected minerals); this is the 11th for this "
                   "sample ID");
      }
      for (std::size_t f = 0; f < kControlFieldCount; ++f) {
        if (f == kDetectedMineralField || !given[f]) continue;
        if (!SameValue(ControlFields()[f], row.fields[f], first.fields[f])) {
          where.Fail(ControlFields()[f].column,
                     "differs from row " + std::to_string(first.row) +
                         " of the same sample; a following row of a sample may only "
                         "add xray.detectedMineral");
        }
      }
      const std::string_view spectrumColumn = kSpectrumFileColumn;
      if (!file.empty() && file != entry.spectrumFile) {
        where.Fail(spectrumColumn,
                   "differs from row " + std::to_string(first.row) + " of the same sample");
      }
      TableRecord merged = first;
      merged.row = record.row;
      merged.fields[kDetectedMineralField] = row.fields[kDetectedMineralField];
      entry.records.push_back(std::move(merged));
      continue;
    }

    if (entries.size() >= static_cast<std::size_t>(kMaxEntries)) {
      where.Fail(ControlFields()[kSampleIdField].column, "a catalogue holds at most 120 entries");
    }
    DefaultGroupSampleIds(row, given);
    CheckMeasurementId(row.fields[kMeasurementIdField].text, where);
    const std::string key = AsciiLower(row.fields[kMeasurementIdField].text);
    if (const auto it = measurementRows.find(key); it != measurementRows.end()) {
      where.Fail(ControlFields()[kMeasurementIdField].column,
                 "'" + row.fields[kMeasurementIdField].text +
                     "' names the same spectrum file as row " + std::to_string(it->second) +
                     " (file names ignore letter case)");
    }
    measurementRows[key] = record.row;
    if (file.empty()) where.Fail(kSpectrumFileColumn, "is empty; every entry needs its spectrum");

    TableEntry entry;
    entry.spectrumFile = file;
    entry.labelGiven = !label.empty();
    entry.commentGiven = !comment.empty();
    entry.spectrumLabel = ConvertText(label, where, kSpectrumLabelColumn, true);
    entry.spectrumComment = ConvertText(comment, where, kSpectrumCommentColumn, true);
    if (entry.spectrumLabel.size() > static_cast<std::size_t>(kLabelWidth)) {
      where.Fail(kSpectrumLabelColumn, "is " + std::to_string(entry.spectrumLabel.size()) +
                                           " bytes in Shift-JIS; the label holds 18");
    }
    if (entry.spectrumComment.size() > static_cast<std::size_t>(kCommentWidth)) {
      where.Fail(kSpectrumCommentColumn, "is " + std::to_string(entry.spectrumComment.size()) +
                                             " bytes in Shift-JIS; the comment holds 60");
    }
    entry.records.push_back(std::move(row));
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) throw MakeDiskError(sourceName + ": the table has a header but no rows");
  return entries;
}

}  // namespace litvis
