#include "diskmaker/make_disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diskmaker/catalog_table.h"
#include "diskmaker/disk_files.h"
#include "diskmaker/disk_output.h"
#include "diskmaker/fat_image_writer.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/make_disk_messages.h"
#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/library_scan.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "diskmaker/wavelength_tables.h"
#include "machine/fixed_string.h"
#include "text/ascii.h"
#include "text/counted.h"
#include "text/csv.h"
#include "text/message_line.h"

namespace litvis {

namespace {

namespace fs = std::filesystem;

constexpr int kStatusError = 2;
// The disks were made, without the spectra that were refused.
constexpr int kStatusRefused = 1;

// What the graph and the list show of an entry; longer text is kept, but
// cut on the screen.
constexpr std::size_t kCaptionSampleIdWidth = 10;  // "Measurement no." covers the rest
constexpr std::size_t kListSampleIdWidth = 14;
// The comment starts in column 15 of its caption row; the absorption
// table's heading covers that row from column 59.
constexpr std::size_t kReadableCommentWidth = 44;

std::string ColumnList() {
  std::string out;
  const auto& fields = RecordFields();
  std::string line = " ";
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string item = " " + std::string(fields[f].key);
    if (line.size() + item.size() > 80) {
      out += line + "\n";
      line = " ";
    }
    line += item;
  }
  return out + line + "\n";
}

}  // namespace

std::string MakeDiskDescription() {
  return "Builds a control disk (litvis.cnt) and a data disk (one <measurement ID>.ref per\n"
         "entry and the wavelength files they name) from a catalogue table, or from\n"
         "every spectrum under --library with --auto. Spectra are read from the USGS\n"
         "spectral library's ASCII layout (splib07a, splib07b), ECOSTRESS / ASTER text,\n"
         "ENVI spectral libraries (spectrum.file LIB.sli#NAME or LIB.sli#N), CSV or TSV\n"
         "tables with a header row (wavelength_um or wavelength_nm; reflectance_percent\n"
         "or reflectance; else the units given by option), and litvis' own spectrum\n"
         "files with their wavelength file.";
}

std::string MakeDiskFooter() {
  return "One control record per row; consecutive rows with the same sample_id make one\n"
         "entry, whose following rows only add one of its detected_minerals. Required\n"
         "columns: sample_id, lab_measurement_id (1 to 8 letters, digits, - or _),\n"
         "spectrum.file (inside --library). Optional: spectrum.label (18 bytes),\n"
         "spectrum.comment (60 bytes; the graph shows the first 44 above the plot) and\n"
         "any of the control-file fields below; a column left out is empty or 0. An\n"
         "empty lab_sample_id, chemical_sample_id, mineral_sample_id or xray_sample_id\n"
         "takes sample_id (its first 12 bytes) when its group holds anything but empty\n"
         "text and zeros. The former names (sample.sampleId, lab.measurementId, ...)\n"
         "are read too.\n"
         "Blanks around a cell are dropped. Text must convert to Shift-JIS; \\xHH stands\n"
         "for the byte HH (\\x1B, \\x00, \\x20 for a blank kept at an end, \\x5C for a\n"
         "backslash), as export's catalog.csv writes them. A double quote only in a\n"
         "text without commas or line ends; numbers are plain decimals.\n"
         "\n"
         "Control-file columns, in record order:\n" +
         ColumnList() +
         "\n"
         "Beckman spectra keep their own channels; ASD spectra are resampled onto 800\n"
         "points in three overlapping segments. Other sources keep their channels when\n"
         "at most 800 lie inside 0.5-2.6 um (1151 in all), else they are averaged onto\n"
         "800 points over 0.5-2.6 um. Reflectance is written in percent.\n"
         "Warnings (standard error) name sample IDs the screens cut and comments the\n"
         "graph cuts. On an error nothing is left behind and the status is 2.\n"
         "\n"
         "--auto reads --library recursively; a folder of the USGS library given at any\n"
         "depth takes its tables and sample pages from the library's root, and the\n"
         "records the pages give (locality, instrument, chemical analysis, mineral).\n"
         "Tables, sample pages and the sensor-convolved copies (ASCIIdata_splib07b_rs*)\n"
         "are passed over, in one line that counts them. A spectrum that cannot be read\n"
         "is refused alone, in one line naming it: the disks hold the others and the\n"
         "status is 1. Sample IDs are cut to the graph's 10 bytes, unique in the run.";
}

namespace {

std::string ReadHostFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw MakeDiskError("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw MakeDiskError("cannot read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::string Cut(const std::string& text, std::size_t width) {
  return text.size() > width ? text.substr(0, width) : text;
}

// Text from a source for a catalogue cell: printable ASCII only (so that
// every cell converts to Shift-JIS and the written table reads back alike).
std::string CellText(const std::string& text, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < width; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB5) {
      out += 'u';  // the micro sign of "um"
      ++i;
    } else if (c == '"') {
      out += '\'';
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x80 || (c & 0xC0) != 0x80) {
      out += c < 0x80 ? ' ' : '?';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out;
}

bool IsDeviceName(const std::string& id) {
  std::string upper = id;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
         (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
          upper[3] >= '1' && upper[3] <= '9');
}

// A measurement ID from a name: its letters, digits, '-' and '_', cut to
// 8, numbered where it would repeat another (letter case ignored, as file
// names are).
std::string UniqueMeasurementId(const std::string& name, std::set<std::string>& taken) {
  std::string base;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (ok) base += c;
  }
  if (base.empty() || IsDeviceName(base.substr(0, 8))) base = "S" + base;
  std::string id = Cut(base, 8);
  for (int n = 2; taken.count(AsciiLower(id)) != 0 || IsDeviceName(id); ++n) {
    const std::string number = std::to_string(n);
    id = Cut(base, 8 - number.size()) + number;
  }
  taken.insert(AsciiLower(id));
  return id;
}

// A source's description as a comment the graph shows whole: ending at a
// word boundary with a column free before the absorption table's heading.
std::string CommentCell(const std::string& description) {
  constexpr std::size_t kWidth = kReadableCommentWidth - 1;
  const std::string text = CellText(description, kWidth + 1);
  if (text.size() <= kWidth) return text;
  std::size_t cut = text.rfind(' ', kWidth);
  if (cut == std::string::npos || cut == 0) cut = kWidth;  // one word longer than the room
  std::string comment = text.substr(0, cut);
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  return comment;
}

// What a catalogue entry --auto makes takes from its spectrum.
struct FoundSpectrum {
  std::string reference;  // inside the library's root
  std::string file;       // the same, as the table names it: relative to --library
  std::string name;
  std::string sampleNumber;
  std::string description;
  LibraryRecord record;
};

FoundSpectrum FoundIn(const LibrarySpectrum& spectrum, const std::string& reference) {
  FoundSpectrum found{reference, reference, spectrum.name, spectrum.sampleNumber,
                      spectrum.description, spectrum.record};
  // The record's sample ID, where there is one, has seen the sample page.
  if (const std::string_view id = RecordText(spectrum.record, "sample_id"); !id.empty())
    found.sampleNumber = std::string(id);
  return found;
}

// The IDs --auto has given so far, across every disk pair of the run.
struct TakenIds {
  std::set<std::string> sample;
  std::set<std::string> measurement;  // lower case, as file names compare
};

bool IsMeasurementId(std::string_view id) {
  if (id.empty() || id.size() > 8) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return !IsDeviceName(std::string(id));
}

// A sample ID the graph shows whole (10 bytes) and no other entry has: a
// longer one is cut, and numbered where the cut would meet another; the
// warning says what it became.
std::string ShortSampleId(const FoundSpectrum& s, std::set<std::string>& taken) {
  const std::string full = CellText(s.sampleNumber.empty() ? s.name : s.sampleNumber, 60);
  std::string id = Cut(full, kCaptionSampleIdWidth);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  if (id.empty()) id = "sample";
  const std::string base = id;
  for (int n = 2; taken.count(id) != 0; ++n) {
    const std::string number = "-" + std::to_string(n);
    id = Cut(base, kCaptionSampleIdWidth - number.size());
    while (!id.empty() && id.back() == ' ') id.pop_back();
    id += number;
  }
  taken.insert(id);
  if (full.size() > kCaptionSampleIdWidth) {
    Warn(s.reference + ": the sample ID " + full + " has " + std::to_string(full.size()) +
         " bytes, more than the graph's 10; it is " + id + " on the disks");
  }
  return id;
}

// Text for a table cell: a backslash begins an escape there, so a backslash
// of the text is written as one.
std::string TableText(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\\' ? std::string("\\x5C") : std::string(1, c);
  return out;
}

// The record's fields --auto writes beside the IDs: the short ones the
// record pages show (where the sample was found, how it was measured, its
// chemical analysis, its mineral); longer texts stay in the library. A
// width of 0 is a number.
struct AutoColumn {
  std::string_view key;
  std::size_t width;
};
constexpr AutoColumn kAutoColumns[] = {
    {"locality", 60},          {"lab_equipment", 12}, {"lab_reference", 60},
    {"lab_parameter", 60},     {"chemical_equipment", 12}, {"chemical_parameter", 20},
    {"sio2", 0},  {"tio2", 0}, {"al2o3", 0}, {"fe2o3", 0}, {"feo", 0},  {"mgo", 0},
    {"cao", 0},   {"na2o", 0}, {"k2o", 0},   {"p2o5", 0},  {"s", 0},    {"h2o_plus", 0},
    {"h2o_minus", 0}, {"loi", 0}, {"bao", 0}, {"detected_minerals", 20},
};

std::string AutoCell(const LibraryRecord& record, const AutoColumn& column) {
  const std::string value(RecordText(record, column.key));
  if (column.width > 0) return CsvCell(TableText(CellText(value, column.width)));
  double number = 0;
  // Only what a single-precision field holds as it is.
  return sources::ParseNumber(value, number) && std::fabs(number) < 1e6 ? value : std::string();
}

// The catalogue table --auto makes: one entry per spectrum, in file order.
// Two entries with one sample ID would merge into one, and two spectra
// with one measurement ID would be one file: both are unique in the run.
std::string AutoCatalog(const std::vector<FoundSpectrum>& found, TakenIds& taken) {
  std::string table = "sample_id,sample_name,lab_measurement_id";
  for (const AutoColumn& column : kAutoColumns) table += "," + std::string(column.key);
  table += ",spectrum.file,spectrum.comment\r\n";
  for (const FoundSpectrum& s : found) {
    const std::string sampleId = ShortSampleId(s, taken.sample);
    // The library's own measurement ID when it has one (USGS "U7A05976").
    std::string measurementId(RecordText(s.record, "lab_measurement_id"));
    if (IsMeasurementId(measurementId) && taken.measurement.count(AsciiLower(measurementId)) == 0) {
      taken.measurement.insert(AsciiLower(measurementId));
    } else {
      measurementId = UniqueMeasurementId(s.sampleNumber.empty() ? s.name : s.sampleNumber,
                                          taken.measurement);
    }
    table += CsvCell(TableText(sampleId)) + "," + CsvCell(TableText(CellText(s.name, 60))) + "," +
             measurementId;
    for (const AutoColumn& column : kAutoColumns) table += "," + AutoCell(s.record, column);
    table += "," + CsvCell(s.file) + "," + CsvCell(TableText(CommentCell(s.description))) +
             "\r\n";
  }
  return table;
}

// The wavelength tables of one data disk, each written once.
class TableSet {
 public:
  // An equal table already there is shared; a table without a name, or
  // whose name another table holds, is named chanNNN.wvl.
  const DiskWavelengthTable& Add(DiskWavelengthTable table) {
    for (const DiskWavelengthTable& known : tables_) {
      if (known.units == table.units && known.bounds == table.bounds) return known;
    }
    if (table.fileName.empty() || Taken(table.fileName)) {
      char text[24];
      do {
        std::snprintf(text, sizeof text, "chan%03d.wvl", ++counter_);
      } while (Taken(text));
      table.fileName = text;
    }
    tables_.push_back(std::move(table));
    return tables_.back();
  }
  const std::deque<DiskWavelengthTable>& Tables() const { return tables_; }

 private:
  bool Taken(const std::string& name) const {
    for (const DiskWavelengthTable& known : tables_) {
      if (AsciiLower(known.fileName) == AsciiLower(name)) return true;
    }
    return false;
  }
  // A deque keeps the references Add returns valid.
  std::deque<DiskWavelengthTable> tables_;
  int counter_ = 0;
};

// One spectrum file's contents, on the table it is written on.
struct PlacedSpectrum {
  std::string header;
  std::string tableName;
  std::array<float, 1152> percent{};
  std::string label;    // default when the table gives none
  std::string comment;  // default when the table gives none
};

// The source's channels in its own order, so that a message numbers a
// channel as the source does: every wavelength a number a table can hold,
// every value a number or a deleted channel's marker.
void CheckChannels(const LibrarySpectrum& spectrum) {
  using sources::ShortNumber;
  for (std::size_t j = 0; j < spectrum.wavelengths.size(); ++j) {
    const double w = spectrum.wavelengths[j];
    const std::string channel = "channel " + std::to_string(j + 1);
    if (!std::isfinite(w) || std::fabs(w) > 1000.0)
      throw MakeDiskError(channel + ": the wavelength " + ShortNumber(w) +
                          " um lies beyond 1000 um");
    if (j >= spectrum.values.size()) continue;
    const double v = spectrum.values[j];
    if (v < kDeletedBelow) continue;
    // Kept values must still be numbers a single and the file's text can
    // carry; a million times full reflectance is no reading at all.
    if (!std::isfinite(v) || std::fabs(v) >= 1e6)
      throw MakeDiskError(channel + " (" + ShortNumber(w) + " um) has reflectance " +
                          ShortNumber(v) + ", outside 0 to 1.5");
  }
}

void WarnOutside(const std::string& reference, int outside) {
  if (outside > 0) {
    Warn(reference + ": " + Counted(static_cast<std::size_t>(outside), "value lies", "values lie") +
         " outside 0 to 150 percent; written unchanged (the viewer clips such values)");
  }
}

PlacedSpectrum Place(const LibrarySpectrum& spectrum, TableSet& tables,
                     const std::string& reference) {
  PlacedSpectrum placed;
  switch (spectrum.plan) {
    case ChannelPlan::kBeckmanTable:
    case ChannelPlan::kAsdTable: {
      // The instruments' tables, the same bytes as ever.
      DiskWavelengthTable made = spectrum.plan == ChannelPlan::kBeckmanTable
                                     ? MakeBeckmanTable(spectrum.tableChannels)
                                     : MakeAsdTable();
      const DiskWavelengthTable& table = tables.Add(std::move(made));
      // A reflectance a little below 0 (an oil's -2e-06) is the library's
      // own reading: written as it is, as for any other source.
      int outside = 0;
      placed.percent = ResampleOntoTable(table, spectrum.wavelengths, spectrum.values,
                                         OutsideRange::kKeep, &outside);
      WarnOutside(reference, outside);
      placed.tableName = table.fileName;
      placed.header = "Reflectance in percent on " + table.fileName + ", from " + spectrum.origin;
      placed.label = Cut(spectrum.label, 18);
      placed.comment = Cut(spectrum.comment, 60);
      return placed;
    }
    case ChannelPlan::kAsStored: {
      // A litvis disk read back: table and values as they stand.
      const StoredSpectrum& stored = *spectrum.stored;
      DiskWavelengthTable kept;
      kept.fileName = stored.tableName;
      kept.header = stored.tableHeader;
      kept.units = stored.units;
      kept.bounds = stored.bounds;
      const DiskWavelengthTable& table = tables.Add(std::move(kept));
      placed.percent = stored.percent;
      placed.tableName = table.fileName;
      placed.header = stored.header;
      placed.label = spectrum.label;
      placed.comment = spectrum.comment;
      return placed;
    }
    case ChannelPlan::kOwnChannels:
      break;
  }

  const std::vector<double>& wavelengths = spectrum.wavelengths;
  if (wavelengths.size() != spectrum.values.size()) {
    throw MakeDiskError("the spectrum has " + std::to_string(spectrum.values.size()) +
                        " values but " + std::to_string(wavelengths.size()) + " wavelengths");
  }
  CheckChannels(spectrum);
  // Any order of wavelengths; equal ones would leave a point undefined.
  std::vector<std::size_t> order(wavelengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return wavelengths[a] < wavelengths[b]; });
  std::vector<double> w, v;
  w.reserve(order.size());
  v.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (!w.empty() && wavelengths[i] == w.back()) {
      const std::size_t before = order[k - 1];
      throw MakeDiskError("channels " + std::to_string(std::min(before, i) + 1) + " and " +
                          std::to_string(std::max(before, i) + 1) + " both lie at " +
                          sources::ShortNumber(wavelengths[i]) + " um");
    }
    w.push_back(wavelengths[i]);
    v.push_back(spectrum.values[i]);
  }
  std::optional<DiskWavelengthTable> channels =
      MakeChannelTable(w, "", spectrum.format + " " + CellText(spectrum.name, 60));
  const DiskWavelengthTable& table =
      channels ? tables.Add(std::move(*channels)) : tables.Add(MakeResampledTable("res800.wvl"));
  int outside = 0;
  placed.percent = ResampleOntoTable(table, w, v, OutsideRange::kKeep, &outside);
  WarnOutside(reference, outside);
  placed.tableName = table.fileName;
  placed.header =
      "Reflectance in percent on " + table.fileName + ", from " + CellText(spectrum.origin, 120);
  placed.label = CellText(
      spectrum.label.empty() ? spectrum.format + " " + spectrum.sampleNumber : spectrum.label, 18);
  placed.comment = CellText(spectrum.comment.empty() ? spectrum.description : spectrum.comment,
                            kReadableCommentWidth);
  return placed;
}

// Reads the spectrum `reference` names and places it; a message names the
// file (readers' messages do already).
PlacedSpectrum PlaceNamed(const LibrarySpectrum& spectrum, TableSet& tables,
                          const std::string& reference) {
  try {
    return Place(spectrum, tables, reference);
  } catch (const MakeDiskError& error) {
    throw MakeDiskError(reference + ": " + error.what());
  }
}

PlacedSpectrum ReadAndPlace(SpectrumReader& reader, TableSet& tables,
                            const std::string& reference) {
  return PlaceNamed(reader.Read(reference), tables, reference);
}

// What the screens will cut of the entries, said before anyone looks.
void WarnAboutScreens(const std::vector<TableEntry>& entries,
                      const std::vector<std::string>& comments, const std::string& source) {
  std::map<std::string, int> listed;  // the list's 14 characters -> row
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const TableEntry& entry = entries[e];
    const std::string& id = entry.SampleId();
    const std::string where = source + " row " + std::to_string(entry.Row()) + ": ";
    if (id.size() > kListSampleIdWidth) {
      Warn(where + "the sample ID has " + std::to_string(id.size()) +
           " bytes; the list shows 14 and the graph 10");
    } else if (id.size() > kCaptionSampleIdWidth) {
      Warn(where + "the sample ID has " + std::to_string(id.size()) + " bytes; the graph shows 10");
    }
    const std::string shown = FixedString<20>(id).Str().substr(0, kListSampleIdWidth);
    if (const auto it = listed.find(shown); it != listed.end()) {
      Warn(where + "the sample ID looks the same in the list as row " + std::to_string(it->second) +
           "'s (the list shows 14 characters)");
    } else {
      listed[shown] = entry.Row();
    }
    if (comments[e].size() > kReadableCommentWidth) {
      Warn(where + "the comment has " + std::to_string(comments[e].size()) +
           " bytes; the graph shows 44 before the absorption table covers it");
    }
  }
}

// "cat.csv" with "-2" is "cat-2.csv".
std::string NumberedFile(const std::string& path, const std::string& suffix) {
  if (suffix.empty()) return path;
  const fs::path given(path);
  return (given.parent_path() / (given.stem().string() + suffix + given.extension().string()))
      .string();
}

struct DiskPair {
  std::vector<TableEntry> entries;
  std::string catalogText;  // the table --auto made
  std::string sourceName;   // the table's name in messages
  std::string control;
  std::string data;
  // With --auto, the spectra as they were read and placed, and the tables
  // they were placed on.
  std::vector<FoundSpectrum> found;
  std::vector<PlacedSpectrum> placed;
  TableSet tables;
};

// The target of one of several disk pairs: the number goes before an image
// file's extension, so the path still names the image.
std::string Numbered(const fs::path& target, const std::string& suffix) {
  if (suffix.empty() || !ImageKindForPath(target)) return target.string() + suffix;
  return (target.parent_path() / (target.stem().string() + suffix + target.extension().string()))
      .string();
}

// A disk path as the user wrote it, without trailing slashes, so that a
// number can follow its last part.
fs::path AsGiven(const std::string& target) {
  fs::path path = fs::path(target).lexically_normal();
  while (!path.empty() && path.filename().empty() && path != path.root_path())
    path = path.parent_path();
  return path;
}

DiskOutput Files(const std::string& target) {
  DiskOutput output;
  output.target = NormalTarget(target);
  return output;
}

// The units of a table whose header names none, as the options give them.
TableUnits UnitsFrom(const MakeDiskOptions& options) {
  TableUnits units;
  if (!options.wavelengthUnit.empty())
    units.toMicrometres = options.wavelengthUnit == "nm" ? 0.001 : 1.0;
  if (!options.reflectanceUnit.empty())
    units.toFraction = options.reflectanceUnit == "percent" ? 0.01 : 1.0;
  return units;
}

// The "-N" of disk pair `p` of `count`: none for a single pair, unless
// --split asked for numbered ones.
std::string PairSuffix(const MakeDiskOptions& options, std::size_t p, std::size_t count) {
  return count > 1 || options.split ? "-" + std::to_string(p + 1) : "";
}

// A spectrum --auto left out, in one line that names it.
std::string RefusalLine(const Refusal& refusal) {
  const std::string& why = refusal.why;
  return "litvis make-disk: refused " +
         (why.rfind(refusal.reference, 0) == 0 ? why : refusal.reference + ": " + why);
}

// With --auto: every spectrum under --library read and placed, 120 to a
// disk pair. A spectrum that cannot be read or placed is refused alone:
// its line is said, and the pairs go on without it.
std::vector<DiskPair> AutoPairs(const MakeDiskOptions& options, LibraryScan& scan,
                                std::vector<Refusal>& refused) {
  if (const std::string line = scan.PassedOverLine(); !line.empty())
    SayLine("litvis make-disk: " + line);
  const std::size_t listed = scan.Entries().size();
  for (const Refusal& refusal : scan.Unlisted()) {
    SayLine(RefusalLine(refusal));
    refused.push_back(refusal);
  }
  if (listed == 0)
    throw MakeDiskError("--library " + options.library + " holds no spectrum this tool reads");
  if (listed > static_cast<std::size_t>(kMaxEntries) && !options.split) {
    throw MakeDiskError("--library " + options.library + " holds " + std::to_string(listed) +
                        " spectra; a catalogue holds at most 120 (use --split for several "
                        "disk pairs)");
  }
  std::vector<DiskPair> pairs;
  for (const std::string& reference : scan.Entries()) {
    if (pairs.empty() || pairs.back().placed.size() == static_cast<std::size_t>(kMaxEntries))
      pairs.emplace_back();
    DiskPair& pair = pairs.back();
    // Placed on a copy of the pair's tables, so that a spectrum refused
    // half-way leaves no table of its own behind.
    TableSet tables = pair.tables;
    try {
      const LibrarySpectrum spectrum = scan.Read(reference);
      PlacedSpectrum placed = PlaceNamed(spectrum, tables, reference);
      pair.found.push_back(FoundIn(spectrum, reference));
      // Given back with --catalog and the same --library, the table's
      // files are found again.
      if (const std::string& under = scan.Root().under; !under.empty())
        pair.found.back().file.erase(0, under.size() + 1);
      pair.placed.push_back(std::move(placed));
      pair.tables = std::move(tables);
    } catch (const SourceError& error) {
      refused.push_back({reference, error.what()});
      SayLine(RefusalLine(refused.back()));
    } catch (const MakeDiskError& error) {
      refused.push_back({reference, error.what()});
      SayLine(RefusalLine(refused.back()));
    }
  }
  if (!pairs.empty() && pairs.back().placed.empty()) pairs.pop_back();
  if (pairs.empty()) {
    throw MakeDiskError("--library " + options.library + ": every one of its " +
                        Counted(listed, "spectrum", "spectra") + " was refused");
  }
  const std::size_t count = pairs.size();
  TakenIds taken;
  for (std::size_t p = 0; p < count; ++p) {
    DiskPair& pair = pairs[p];
    const std::string suffix = PairSuffix(options, p, count);
    pair.sourceName = options.writeCatalog.empty() ? "the table made by --auto"
                                                   : NumberedFile(options.writeCatalog, suffix);
    // Named as the user wrote them, as a table's disks are.
    pair.control = Numbered(AsGiven(options.controlDisk), suffix);
    pair.data = Numbered(AsGiven(options.dataDisk), suffix);
    pair.catalogText = AutoCatalog(pair.found, taken);
    pair.entries = ParseCatalogTable(pair.catalogText, pair.sourceName);
    std::vector<FoundSpectrum>().swap(pair.found);
  }
  return pairs;
}

// With --catalog: the one pair the table describes.
DiskPair TablePair(const MakeDiskOptions& options) {
  DiskPair pair;
  pair.entries = ParseCatalogTable(ReadHostFile(options.catalog), options.catalog);
  pair.sourceName = options.catalog;
  pair.control = options.controlDisk;
  pair.data = options.dataDisk;
  return pair;
}

// Whether the two disks of a pair are one folder or one raw or FDI image,
// which then holds every file; one D88 file for both holds them as two
// disks instead, control disk first.
bool OneDiskForBoth(const DiskOutput& control, const DiskOutput& data) {
  std::error_code ec, ec2;
  return (control.target == data.target ||
          (fs::weakly_canonical(control.target, ec) == fs::weakly_canonical(data.target, ec2) &&
           !ec && !ec2)) &&
         ImageKindForPath(control.target) != ImageContainerKind::kD88;
}

// A table's spectrum.file, which is relative to --library, as a path
// inside the library's root; it may not lead out of --library.
std::string InsideLibrary(const std::string& file, const std::string& under) {
  if (under.empty()) return file;
  if (!file.empty() && file.front() == '/')
    throw SourceError(file + " is an absolute path; give a path inside --library");
  int depth = 0;
  std::size_t start = 0;
  while (start <= file.size()) {
    std::size_t end = file.find('/', start);
    if (end == std::string::npos) end = file.size();
    const std::string_view part(file.data() + start, end - start);
    if (part == "..") --depth;
    else if (!part.empty() && part != ".") ++depth;
    if (depth < 0) throw SourceError(file + " leads out of the --library folder");
    start = end + 1;
  }
  return under + "/" + file;
}

// Each entry's spectrum read and placed on its wavelength table, one at a
// time, as the table names it.
void PlaceSpectra(DiskPair& pair, SpectrumReader& reader, const std::string& under) {
  for (const TableEntry& entry : pair.entries) {
    try {
      pair.placed.push_back(ReadAndPlace(reader, pair.tables, InsideLibrary(entry.spectrumFile, under)));
    } catch (const std::runtime_error& error) {
      throw MakeDiskError(pair.sourceName + " row " + std::to_string(entry.Row()) +
                          ", field spectrum.file: " + error.what());
    }
  }
}

// The spectrum files of a pair, with the label and comment the table gives
// or the source's; the comments are kept for the warnings.
std::vector<MadeFile> SpectrumFiles(const DiskPair& pair, const std::vector<PlacedSpectrum>& placed,
                                    std::vector<std::string>& comments) {
  std::vector<MadeFile> spectra;
  for (std::size_t e = 0; e < pair.entries.size(); ++e) {
    const TableEntry& entry = pair.entries[e];
    const PlacedSpectrum& made = placed[e];
    const std::string label = entry.labelGiven ? entry.spectrumLabel : made.label;
    const std::string comment = entry.commentGiven ? entry.spectrumComment : made.comment;
    comments.push_back(comment);
    spectra.push_back(
        {entry.MeasurementId() + kSpectrumExtension,
         SpectrumFileText(made.header, made.tableName, made.percent, label, comment)});
  }
  return spectra;
}

std::string Summary(const DiskPair& pair, const TableSet& tables) {
  std::size_t records = 0;
  for (const TableEntry& entry : pair.entries) records += entry.records.size();
  return "litvis make-disk: " + Counted(pair.entries.size(), "entry", "entries") + " (" +
         Counted(records, "record", "records") + ") on " + pair.control + ", " +
         Counted(pair.entries.size(), "spectrum", "spectra") + " and " +
         Counted(tables.Tables().size(), "wavelength table", "wavelength tables") + " on " +
         pair.data;
}

// One pair's disks, whole in memory: the control file on the control disk,
// the spectra and their wavelength tables on the data disk. Adds one output
// (one disk for both) or two, and the summary line.
void MakePair(DiskPair& pair, std::vector<DiskOutput>& outputs,
              std::vector<std::string>& summaries) {
  const TableSet& tables = pair.tables;
  DiskOutput control = Files(pair.control);
  DiskOutput data = Files(pair.data);
  const bool oneDisk = OneDiskForBoth(control, data);
  std::vector<std::string> comments;
  std::vector<MadeFile> spectra = SpectrumFiles(pair, pair.placed, comments);
  WarnAboutScreens(pair.entries, comments, pair.sourceName);

  control.files.push_back({kControlFileName, ControlFileText(pair.entries)});
  DiskOutput& dataOut = oneDisk ? control : data;
  for (MadeFile& file : spectra) dataOut.files.push_back(std::move(file));
  for (const DiskWavelengthTable& table : tables.Tables())
    dataOut.files.push_back({table.fileName, WavelengthFileText(table)});
  summaries.push_back(Summary(pair, tables));
  outputs.push_back(std::move(control));
  if (!oneDisk) outputs.push_back(std::move(data));
  std::vector<TableEntry>().swap(pair.entries);
  std::vector<PlacedSpectrum>().swap(pair.placed);
}

// The tables --write-catalog keeps, one per pair.
std::vector<MadeFile> CatalogFiles(const MakeDiskOptions& options,
                                   const std::vector<DiskPair>& pairs) {
  std::vector<MadeFile> files;
  if (options.writeCatalog.empty()) return files;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const std::string path =
        NumberedFile(options.writeCatalog, PairSuffix(options, p, pairs.size()));
    files.push_back({NormalTarget(path).string(), pairs[p].catalogText});
  }
  return files;
}

int MakeDisks(const MakeDiskOptions& options) {
  // A folder of the USGS library given at any depth is read from the
  // library's root, where its tables and sample pages are.
  std::vector<DiskPair> pairs;
  std::vector<Refusal> refused;
  if (options.automatic) {
    LibraryScan scan(options.library, UnitsFrom(options));
    pairs = AutoPairs(options, scan, refused);
  } else {
    const LibraryRoot root = FindLibraryRoot(options.library);
    const LibraryFolder library(root.root);
    SpectrumReader reader(library, UnitsFrom(options));
    pairs.push_back(TablePair(options));
    PlaceSpectra(pairs.back(), reader, root.under);
  }
  std::size_t placedCount = 0;
  for (const DiskPair& pair : pairs) placedCount += pair.placed.size();

  // Everything is computed before any folder is touched; one spectrum at a
  // time is read, and only what its file will hold is kept.
  std::vector<DiskOutput> outputs;
  std::vector<std::string> summaries;
  for (DiskPair& pair : pairs) MakePair(pair, outputs, summaries);

  // The tables --write-catalog keeps go out with the disks: as a disk of
  // their own would, they replace an older file only with --replace. Image
  // files are made whole here and go out with the folders.
  std::vector<MadeFile> looseFiles = CatalogFiles(options, pairs);
  for (MadeFile& image : ImagesForDisks(outputs, *GeometryNamed(options.geometry)))
    looseFiles.push_back(std::move(image));
  WriteDisks(outputs, looseFiles, options.replace ? ExistingDisk::kReplace : ExistingDisk::kRefuse);
  for (const std::string& line : summaries) WriteLine(std::cout, line);
  if (refused.empty()) return 0;
  SayLine("litvis make-disk: " + std::to_string(refused.size()) +
          " refused (each named above); the disks hold the other " +
          Counted(placedCount, "spectrum", "spectra"));
  return kStatusRefused;
}

}  // namespace

int RunMakeDisk(const MakeDiskOptions& options) {
  try {
    return MakeDisks(options);
  } catch (const std::exception& error) {
    SayLine(std::string("litvis make-disk: ") + error.what());
  }
  return kStatusError;
}

}  // namespace litvis
