#include "diskmaker/sources/two_column_table.h"

#include <algorithm>
#include <optional>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "text/ascii.h"
#include "text/csv.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::IsNoNumber;
using sources::ParseNumber;
using sources::Trim;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops a leading UTF-8 byte order mark, which would otherwise stick to the first column's name.
// Without a newline, find gives npos and the whole text counts as the line.
std::string_view FirstLine(std::string_view text) {
  if (text.rfind(kByteOrderMark, 0) == 0) text.remove_prefix(kByteOrderMark.size());
  return text.substr(0, text.find('\n'));
}

// Whether the first bytes of a table could be a spectrum: a header that
// names a wavelength, or a row holding two numbers. A table of
// names and checksums beside a library (its manifest, say) has neither and
// is no spectrum at all, where a table of numbers without units is one
// whose reader says what it lacks.
bool LooksLikeSpectrum(std::string_view head) {
  if (AsciiLower(FirstLine(head)).find("wavelength") != std::string::npos) return true;
  // Only whole lines: the probe may end inside one.
  const std::size_t lastEnd = head.rfind('\n');
  if (lastEnd != std::string_view::npos) head = head.substr(0, lastEnd + 1);
  const char separator = FirstLine(head).find('\t') != std::string_view::npos ? '\t' : ',';
  std::vector<CsvRecord> records;
  try {
    records = ParseCsv(head, "", separator);
  } catch (const CsvError&) {
    return true;  // the reader names what is wrong with it
  }
  double number = 0;
  for (const CsvRecord& record : records) {
    int numbers = 0;
    for (const std::string& field : record.fields) {
      if (ParseNumber(Trim(field), number) && ++numbers == 2) return true;
    }
  }
  return false;
}

// Looks for the two words anywhere in the first line, so this is looser than the exact column
// names ReadTwoColumnTable asks for; a file may pass here and still be refused there.
bool HeaderNamesUnits(std::string_view head) {
  const std::string header = AsciiLower(FirstLine(head));
  return header.find("wavelength") != std::string::npos &&
         header.find("reflectance") != std::string::npos;
}

// The records of a table, one at a time, through the one CSV rule.
class TableRecords {
 public:
  explicit TableRecords(LibraryFile& file) : lines_(file) {}

  // Feeds lines to the parser until at least one record is pending, since a line need not complete
  // a record. Returns false only when the input has ended and the queue is empty.
  bool Next(CsvRecord& record) {
    while (pending_.empty()) {
      if (ended_) return false;
      std::string_view line;
      if (!lines_.Next(line)) {
        // Set before Finish, so that the next turn of the loop either hands out a record Finish
        // released or ends with false.
        ended_ = true;
        try {
          if (parser_) parser_->Finish(pending_);
        } catch (const CsvError& error) {
          throw SourceError(error.what());
        }
        continue;
      }
      if (!parser_) {
        // The first line alone decides the separator, and it holds for the rest of the file: one
        // tab anywhere in it makes the table tab-separated, even if it also has commas.
        separator_ = line.find('\t') != std::string_view::npos ? '\t' : ',';
        parser_.emplace(lines_.Name(), separator_);
      }
      try {
        parser_->Feed(line, pending_);
        parser_->Feed("\n", pending_);
      } catch (const CsvError& error) {
        throw SourceError(error.what());
      }
    }
    record = std::move(pending_.front());
    pending_.erase(pending_.begin());
    for (std::string& field : record.fields) field = std::string(Trim(field));
    return true;
  }
  std::size_t LastLine() const { return lines_.Number(); }

 private:
  sources::LineReader lines_;
  std::optional<CsvParser> parser_;
  char separator_ = ',';
  std::vector<CsvRecord> pending_;
  bool ended_ = false;
};

std::string BaseOf(const std::string& name) {
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  // The longest ending comes first: "a.spectrum.csv" becomes "a", where trying ".csv" first would
  // leave "a.spectrum". One ending at most is cut, and a name that is nothing but the ending stays
  // whole, so the base does not become empty.
  for (const char* ext : {".spectrum.csv", ".csv", ".tsv", ".txt"}) {
    const std::string_view e = ext;
    if (base.size() > e.size() && EndsWithIgnoringAsciiCase(base, e)) {
      base.resize(base.size() - e.size());
      break;
    }
  }
  return base;
}

LibrarySpectrum ReadTwoColumnTable(LibraryFile& file, const TableUnits& units) {
  const std::string& name = file.Name();
  file.Rewind();
  TableRecords records(file);
  CsvRecord headerRecord;
  if (!records.Next(headerRecord)) FailAt(name, 1, "no header row");
  const std::vector<std::string>& header = headerRecord.fields;
  const std::size_t headerLine = static_cast<std::size_t>(headerRecord.row);
  std::optional<std::size_t> wavelengthColumn, valueColumn;
  double xScale = 1.0, yScale = 1.0;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string column = AsciiLower(header[c]);
    auto take = [&](std::optional<std::size_t>& slot, double& scale, double factor) {
      if (slot)
        FailAt(name, headerLine, "two columns give the " + column.substr(0, column.find('_')));
      slot = c;
      scale = factor;
    };
    if (column == "wavelength_um" || column == "wavelength_micrometers") {
      take(wavelengthColumn, xScale, 1.0);
    } else if (column == "wavelength_nm" || column == "wavelength_nanometers") {
      take(wavelengthColumn, xScale, 0.001);
    } else if (column == "reflectance_percent") {
      take(valueColumn, yScale, 0.01);
    } else if (column == "reflectance" || column == "reflectance_fraction") {
      take(valueColumn, yScale, 1.0);
    }
  }
  // Without units in the header, the units given apply to the first two
  // columns; a first row of numbers is then data, not a header.
  if (!wavelengthColumn && units.toMicrometres > 0) {
    wavelengthColumn = 0;
    xScale = units.toMicrometres;
  }
  if (!valueColumn && units.toFraction > 0 && header.size() >= 2) {
    valueColumn = 1;
    yScale = units.toFraction;
  }
  double probe = 0;
  const bool headerIsData = wavelengthColumn && ParseNumber(header[*wavelengthColumn], probe);
  // A first row of two numbers is data without a header: say what the
  // numbers look like and how to name their units.
  if ((!wavelengthColumn || !valueColumn) && header.size() >= 2 && ParseNumber(header[0], probe) &&
      ParseNumber(header[1], probe)) {
    double widest = 0, brightest = 0;
    const auto look = [&](const std::vector<std::string>& fields) {
      double w = 0, v = 0;
      if (fields.size() >= 2 && ParseNumber(fields[0], w) && ParseNumber(fields[1], v)) {
        widest = std::max(widest, w);
        if (v > kDeletedBelow) brightest = std::max(brightest, v);
      }
    };
    look(header);
    for (CsvRecord record; records.Next(record);) look(record.fields);
    const bool nanometres = widest > 100;
    const bool percent = brightest > 1.5;
    FailAt(name, headerLine,
           std::string("no header names the units; the numbers look like ") +
               (nanometres ? "nanometres" : "micrometres") + " and " +
               (percent ? "percent" : "fractions") + ": give --wavelength-unit " +
               (nanometres ? "nm" : "um") + " --reflectance-unit " + (percent ? "percent" : "fraction"));
  }
  if (!wavelengthColumn)
    FailAt(name, headerLine,
           "no column wavelength_um or wavelength_nm in the header row (or give "
           "--wavelength-unit)");
  if (!valueColumn)
    FailAt(name, headerLine,
           "no column reflectance_percent or reflectance in the header row (or give "
           "--reflectance-unit)");

  LibrarySpectrum spectrum;
  spectrum.format = "CSV";
  auto take = [&](const CsvRecord& record) {
    const std::vector<std::string>& fields = record.fields;
    const std::size_t line = static_cast<std::size_t>(record.row);
    if (fields.size() == 1 && fields[0].empty()) return;  // a line of blanks
    if (fields.size() != header.size()) {
      FailAt(name, line,
             "has " + std::to_string(fields.size()) + " fields; the header has " +
                 std::to_string(header.size()));
    }
    double w = 0, v = 0;
    if (!ParseNumber(fields[*wavelengthColumn], w))
      FailAt(name, line, "field " + header[*wavelengthColumn] + " is not a number");
    // A cell with no number (NaN, an infinity) is a channel without a
    // value, as a deleted one is: dropped later, not a fault of the file.
    if (IsNoNumber(fields[*valueColumn])) {
      v = kNoValue;
    } else if (!ParseNumber(fields[*valueColumn], v)) {
      FailAt(name, line, "field " + header[*valueColumn] + " is not a number");
    }
    spectrum.wavelengths.push_back(w * xScale);
    spectrum.values.push_back(v < kDeletedBelow ? v : v * yScale);
  };
  if (headerIsData) take(headerRecord);
  for (CsvRecord record; records.Next(record);) take(record);
  if (spectrum.values.empty()) FailAt(name, records.LastLine(), "no rows after the header");
  const std::string base = BaseOf(name);
  spectrum.name = base;
  spectrum.sampleNumber = base;
  spectrum.description = base;
  spectrum.origin = "table " + base;
  SetRecordField(spectrum.record, "sample_id", sources::SourceText(base));
  SetRecordField(spectrum.record, "sample_name", sources::SourceText(base));
  return spectrum;
}

// Owns the open file. The index passed to Read is ignored, as a table holds one spectrum.
class TableFile : public SpectrumFile {
 public:
  TableFile(LibraryFile file, const TableUnits& units) : file_(std::move(file)), units_(units) {}
  LibrarySpectrum Read(std::size_t) override { return ReadTwoColumnTable(file_, units_); }

 private:
  LibraryFile file_;
  TableUnits units_;
};

class TableFormat : public SpectrumFormat {
 public:
  explicit TableFormat(const FormatContext& context) : context_(context) {}
  const char* Name() const override { return "CSV"; }
  int Identify(const FileProbe& probe) const override {
    if (HeaderNamesUnits(probe.head)) return fit::kContent;
    // A table whose header names no units is still a table: its reader
    // says what the header lacks. In a folder read whole, a table that
    // holds no spectrum is passed over rather than refused.
    if (probe.HasExtension(".csv") || probe.HasExtension(".tsv")) {
      if (context_.wholeFolder && !LooksLikeSpectrum(probe.head)) return fit::kNone;
      return fit::kExtension;
    }
    // Units given on the command line make any other two-column text a table.
    if (probe.units.toMicrometres > 0 && probe.units.toFraction > 0 &&
        !probe.HasExtension(".ref") && !probe.HasExtension(".sli"))
      return fit::kUnitsGiven;
    return fit::kNone;
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    LibraryFile file = context_.library.Open(probe.path);
    file.RefuseIfHuge();
    return std::make_unique<TableFile>(std::move(file), context_.units);
  }

 private:
  // Held by reference, so the context must outlive this format.
  const FormatContext& context_;
};

}  // namespace

std::unique_ptr<SpectrumFormat> MakeTwoColumnTableFormat(const FormatContext& context) {
  return std::make_unique<TableFormat>(context);
}

}  // namespace litvis
