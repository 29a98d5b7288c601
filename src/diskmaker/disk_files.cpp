/*
 * Builds the text of the control, spectrum and wavelength files in memory and returns it as
 * strings. Control records go field by field through FieldText, and the two numeric files share
 * AppendValueLines.
 */
#include "diskmaker/disk_files.h"

#include <cstdio>

namespace litvis {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kValuesPerLine = 10;

std::string TextField(const std::string& text) {
  return FieldNeedsQuotes(text) ? "\"" + text + "\"" : text;
}

std::string FieldText(const RecordField& field, const FieldValue& value) {
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kFixedText:
      return TextField(value.text);
    case FieldKind::kInteger:
      return std::to_string(value.integer);
    case FieldKind::kSingle:
      return FormatSingle(value.single);
  }
  return {};
}

// Asks `valueText` for values 1 to `count`, so slot 0 of the arrays is never written. With 1151
// values, the last stands alone on its line, ended by the `k == count` test.
void AppendValueLines(std::string& out, int count, const auto& valueText) {
  for (int k = 1; k <= count; ++k) {
    out += valueText(k);
    out += (k % kValuesPerLine == 0 || k == count) ? kLineEnd : ",";
  }
}

}  // namespace

bool FieldNeedsQuotes(std::string_view text) {
  // The explicit length 4 keeps the NUL in the search set; without it the view would stop before
  // it.
  return text.find_first_of(std::string_view(",\r\n\0", 4)) != std::string_view::npos ||
         (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '"'));
}

std::string ControlFileText(const std::vector<TableEntry>& entries) {
  std::string out;
  const auto& fields = RecordFields();
  for (const TableEntry& entry : entries) {
    for (const TableRecord& record : entry.records) {
      // One line per read step of the reader.
      for (std::size_t f = 0; f < kRecordFieldCount; ++f) {
        out += FieldText(fields[f], record.fields[f]);
        // The end-of-record test comes first, so `fields[f + 1]` is never read past the last
        // field.
        const bool stepEnds = f + 1 == kRecordFieldCount || fields[f + 1].step != fields[f].step;
        out += stepEnds ? kLineEnd : ",";
      }
    }
  }
  return out;
}

std::string SpectrumFileText(const std::string& header, const std::string& tableName,
                             const std::array<float, 1152>& percent, const std::string& label,
                             const std::string& comment) {
  std::string out = header + kLineEnd + tableName + kLineEnd;
  AppendValueLines(out, kTablePoints, [&](int k) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(percent[k]));
    return std::string(text);
  });
  std::string trailer = label;
  // Counts bytes, not characters. A longer label is not cut and would push the comment along.
  if (trailer.size() < static_cast<std::size_t>(kSpectrumLabelLength)) {
    trailer.resize(kSpectrumLabelLength, ' ');
  }
  out += trailer + comment + kLineEnd;
  return out;
}

std::string WavelengthFileText(const DiskWavelengthTable& table) {
  std::string out = table.header + kLineEnd;
  AppendValueLines(out, kTablePoints, [&](int k) { return std::to_string(table.units[k]); });
  // The bounds, too, are taken from slot 1.
  for (int j = 1; j <= 8; ++j) {
    out += std::to_string(table.bounds[j]);
    out += j == 8 ? kLineEnd : ",";
  }
  return out;
}

}  // namespace litvis
