/*
 * Turns one ECOSTRESS text file into a LibrarySpectrum with wavelengths in micrometres,
 * reflectance as a fraction and a record of catalogue fields. The format object recognises a file
 * by its first characters and opens it; the file object it returns does the parsing when Read is
 * called. Parsing is one forward pass: header lines go into a map until a line starts with a
 * number, the units found there fix the two scale factors, and the pairs are then scaled as they
 * are read. Problems with units, pairs or the count go to FailAt with a line number.
 */
#include "diskmaker/sources/ecostress_text.h"

#include <map>

#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "catalog/library_fields.h"
#include "text/ascii.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::LineReader;
using sources::ParseNumber;
using sources::Trim;

LibrarySpectrum ReadEcostress(LibraryFile& file) {
  const std::string& name = file.Name();
  // Starts from the top wherever an earlier read left the file, so Read can be called again.
  file.Rewind();
  LineReader lines(file);
  std::map<std::string, std::string> header;
  // Remembers where each key stood, so that a bad unit or count found after the header can still
  // be reported at its own line.
  std::map<std::string, std::size_t> headerLine;
  std::string lastKey;
  std::string_view line;
  bool atData = false;
  while (lines.Next(line)) {
    line = Trim(line);
    if (line.empty()) continue;
    double probe = 0;
    const std::string_view firstWord = line.substr(0, line.find_first_of(" \t,"));
    // The header has no end marker: the first line whose first word is a number ends it. That line
    // stays in `line` for the data loop.
    if (ParseNumber(firstWord, probe)) {
      atData = true;
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      // A description running on over several lines.
      if (lastKey.empty()) FailAt(name, lines.Number(), "a header line without a key");
      header[lastKey] += " " + std::string(line);
      continue;
    }
    // Keys are kept in lower case, so lookups below must use lower case too. Only the first colon
    // splits, so a value may hold more of them, and a repeated key replaces the earlier value.
    lastKey = AsciiLower(Trim(line.substr(0, colon)));
    header[lastKey] = std::string(Trim(line.substr(colon + 1)));
    headerLine[lastKey] = lines.Number();
  }
  // Looks up with find, not [], so asking for a missing key gives an empty string without adding
  // it to the map; the header.count test below relies on that.
  auto field = [&](const char* key) {
    const auto it = header.find(key);
    return it == header.end() ? std::string() : it->second;
  };

  const std::string xUnits = AsciiLower(field("x units"));
  double xScale = 1.0;
  if (xUnits.find("nanomet") != std::string::npos || xUnits.find("(nm)") != std::string::npos) {
    // 2500 nm becomes 2.5 micrometres.
    xScale = 0.001;
  } else if (xUnits.find("micromet") == std::string::npos &&
             xUnits.find("(um)") == std::string::npos &&
             xUnits.find("microns") == std::string::npos) {
    FailAt(name, header.count("x units") ? headerLine["x units"] : 1,
           "X Units say neither micrometres nor nanometres");
  }
  // Unlike X Units, a missing or empty Y Units is accepted, and the values are then taken as
  // fractions.
  const std::string yUnits = AsciiLower(field("y units"));
  double yScale = 1.0;
  if (yUnits.find("percent") != std::string::npos || yUnits.find('%') != std::string::npos) {
    yScale = 0.01;
  } else if (yUnits.find("0-1") == std::string::npos &&
             yUnits.find("fraction") == std::string::npos && yUnits != "reflectance" &&
             !yUnits.empty()) {
    FailAt(name, headerLine["y units"], "Y Units say neither percent nor 0-1");
  }

  LibrarySpectrum spectrum;
  spectrum.format = "ECOSTRESS";
  const std::string count = field("number of x values");
  double expected = 0;
  // The count is only a hint for reserving memory here, and the limit keeps a wrong one from
  // asking for a huge block. It is checked against the pairs once they are read.
  if (!count.empty() && ParseNumber(count, expected) && expected > 0 && expected < 1e6) {
    spectrum.wavelengths.reserve(static_cast<std::size_t>(expected));
    spectrum.values.reserve(static_cast<std::size_t>(expected));
  }
  // The first pass uses the line that ended the header; reading before parsing would lose the
  // first pair.
  for (; atData; atData = lines.Next(line)) {
    line = Trim(line);
    if (line.empty()) continue;
    // Two numbers separated by blanks, a tab or a comma.
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t cut = 0;
    while (cut < line.size() && !isSeparator(line[cut])) ++cut;
    // For "0.4, 45.1" cut is 3 and next is 5, so the comma and blank are skipped together.
    std::size_t next = cut;
    while (next < line.size() && isSeparator(line[next])) ++next;
    double wavelength = 0, value = 0;
    if (!ParseNumber(line.substr(0, cut), wavelength) || !ParseNumber(line.substr(next), value)) {
      FailAt(name, lines.Number(), "not a wavelength and a value");
    }
    spectrum.wavelengths.push_back(wavelength * xScale);
    // Values below kDeletedBelow stay exactly as read; others are scaled, so 45 percent becomes
    // 0.45.
    spectrum.values.push_back(value < kDeletedBelow ? value : value * yScale);
  }
  if (spectrum.values.empty()) FailAt(name, lines.Number(), "no wavelength / value pairs");
  if (!count.empty()) {
    double n = 0;
    if (!ParseNumber(count, n)) FailAt(name, headerLine["number of x values"], "not a count");
    // Compared as doubles, so a count such as 2.5 is refused rather than rounded to fit.
    if (n != static_cast<double>(spectrum.values.size())) {
      FailAt(name, headerLine["number of x values"],
             "Number of X Values says " + count + " but the file holds " +
                 std::to_string(spectrum.values.size()) + " pairs");
    }
  }
  spectrum.name = field("name");
  spectrum.sampleNumber = field("sample no.");
  spectrum.description = field("description");
  // This fallback applies to the spectrum only; the record's description below is taken from the
  // header field itself.
  if (spectrum.description.empty()) spectrum.description = spectrum.name;
  spectrum.origin = "ECOSTRESS " + spectrum.name + " " + spectrum.sampleNumber;

  LibraryRecord& record = spectrum.record;
  auto text = [&](const char* key) { return sources::SourceText(field(key)); };
  SetRecordField(record, "sample_id", text("sample no."));
  SetRecordField(record, "sample_name", text("name"));
  const std::string type = text("type");
  SetRecordField(record, "type", AsciiLower(type));
  // A mineral's Name is the mineral ("Hornblende (Pargasite)"); what is in
  // its brackets is kept as the group.
  if (AsciiLower(type) == "mineral") {
    const std::string name = text("name");
    const std::size_t open = name.find('(');
    // Without a bracket, open is npos and substr keeps the whole name.
    SetRecordField(record, "mineral", std::string(Trim(std::string_view(name).substr(0, open))));
    SetRecordField(record, "detected_minerals", std::string(RecordText(record, "mineral")));
    if (open != std::string::npos) {
      const std::size_t close = name.find(')', open);
      // In "Hornblende (Pargasite)" open is 11 and close 21, giving 9 characters, "Pargasite". If
      // the closing bracket is missing, the rest of the name is taken.
      SetRecordField(record, "group", std::string(Trim(std::string_view(name).substr(
                              open + 1, close == std::string::npos ? std::string::npos
                                                                   : close - open - 1))));
    }
  }
  SetRecordField(record, "class", text("class"));
  SetRecordField(record, "subclass", text("subclass"));
  SetRecordField(record, "particle_size", text("particle size"));
  SetRecordField(record, "owner", text("owner"));
  SetRecordField(record, "origin", text("origin"));
  SetRecordField(record, "description", text("description"));
  SetRecordField(record, "lab_parameter", text("measurement"));
  return spectrum;
}

class EcostressFile : public SpectrumFile {
 public:
  explicit EcostressFile(LibraryFile file) : file_(std::move(file)) {}
  // The index is ignored, as the whole file is read as one spectrum.
  LibrarySpectrum Read(std::size_t) override { return ReadEcostress(file_); }

 private:
  LibraryFile file_;
};

class EcostressFormat : public SpectrumFormat {
 public:
  explicit EcostressFormat(const FormatContext& context) : context_(context) {}
  const char* Name() const override { return "ECOSTRESS"; }
  int Identify(const FileProbe& probe) const override {
    // rfind from position 0 tests only the very start of the head, and the match is
    // case-sensitive.
    return probe.head.rfind("Name:", 0) == 0 ? fit::kSignature : fit::kNone;
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    LibraryFile file = context_.library.Open(probe.path);
    file.RefuseIfHuge();
    return std::make_unique<EcostressFile>(std::move(file));
  }

 private:
  // Held by reference, so the context must outlive this format.
  const FormatContext& context_;
};

}  // namespace

std::unique_ptr<SpectrumFormat> MakeEcostressFormat(const FormatContext& context) {
  return std::make_unique<EcostressFormat>(context);
}

}  // namespace litvis
