#pragma once
// The catalogue table: one control-file record per row, a column per
// record field named by its key (catalog/record_fields.h; the former
// "group.field" names are read too), plus the columns that say where each
// entry's spectrum comes from:
//   spectrum.file     the spectrum in the USGS splib ASCII layout, relative
//                     to the library folder (or absolute)
//   spectrum.label    the spectrum file's 18-character label (optional)
//   spectrum.comment  the comment the graph shows, up to 60 bytes (optional)
// A control-file column left out is empty or 0. sample_id,
// lab_measurement_id and spectrum.file are required. Consecutive rows with
// the same sample ID make one entry: its first row says everything, the
// others only add a detected mineral (their other cells must be empty or
// repeat the first row).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/record_fields.h"
#include "spectrum/spectrum.h"

namespace litvis {

// One field as it will be written: Shift-JIS text, or a number.
struct FieldValue {
  std::string text;
  std::int16_t integer = 0;
  float single = 0;
};

struct TableRecord {
  int row = 0;                                         // row of the table it came from
  std::array<FieldValue, kRecordFieldCount> fields{};  // fields 1..89 in slots 0..88
};

struct TableEntry {
  std::vector<TableRecord> records;  // the first one describes the entry
  std::string spectrumFile;          // as the table gives it (UTF-8)
  std::string spectrumLabel;         // Shift-JIS, empty when not given
  std::string spectrumComment;       // Shift-JIS, empty when not given
  bool labelGiven = false;
  bool commentGiven = false;

  const std::string& SampleId() const {
    return records.front().fields[FieldIndex("sample_id")].text;
  }
  const std::string& MeasurementId() const {
    return records.front().fields[FieldIndex("lab_measurement_id")].text;
  }
  int Row() const { return records.front().row; }
};

// A disk's catalogue holds as many entries as the viewer loads, and an
// entry as many rows as it has detected-mineral slots.
inline constexpr int kMaxEntries = kCatalogCapacity;
inline constexpr int kMaxRecordsPerEntry = kMaxDetectedMinerals;

// Reads and checks the whole table. Every problem raises MakeDiskError with
// "<sourceName> row N, field <column>: <what>".
std::vector<TableEntry> ParseCatalogTable(std::string_view csvText, const std::string& sourceName);

// The decimal text of a single-precision value that reads back as the very
// same value: the shortest such form.
std::string FormatSingle(float value);

}  // namespace litvis
