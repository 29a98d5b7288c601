#pragma once
// `litvis export`: records, spectra and bands as JSON and CSV, the graph as
// a figure, per entry; catalog.csv beside them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "export/entry_values.h"
#include "export/sensor_export.h"
#include "export/output_files.h"

namespace litvis {

struct ExportOptions : CatalogueOptions {
  std::vector<std::string> entries;  // "N" or "N-M"
  std::vector<std::string> samples;  // sample IDs
  std::filesystem::path out;
  std::vector<std::string> formats = {"csv", "json"};
  bool replace = false;
  // Which bands the JSON and the .bands.csv list (the screen and the
  // figures keep the table's): none shallower than this depth in percent,
  // none within this many micrometres of a deeper one listed.
  std::optional<double> minDepth;
  std::optional<double> mergeWithin;
  // The figures (svg, pdf): every entry on one figure (overlay.svg), and
  // which panels over which wavelengths; without them each entry's figure
  // is the graph as the screen lays it out.
  bool overlay = false;
  std::optional<std::string> view;   // reflectance, continuum-removed or both
  std::optional<std::string> range;  // "A-B", micrometres
  // The entries at a sensor's bands besides: in the JSON, as .sensor.csv,
  // and as the sli and wide-csv libraries (a built-in name or a file).
  std::optional<std::string> sensor;
};

// The formats export knows, in the order the help lists them.
const std::vector<std::string>& ExportFormats();

class OffscreenRun;

// The bytes export writes for entry `number` into the file with this
// extension (".json", ".spectrum.csv", ".bands.csv", ".svg", ".pdf", ".png")
// with export's default options: the entry analysed as the viewer does.
// Run-time errors propagate.
std::string EntryFileBytes(OffscreenRun& run, std::int16_t number, std::string_view extension);
class Library;

// The same for entry `number` of any library (a disk entry as above).
// Raises as above, and MatchError for a spectrum that cannot be analysed.
std::string EntryFileBytes(const Library& library, int number, std::string_view extension);
// The name export gives the entry's files, without the extension.
std::string EntryFileStem(const Library& library, int number);

// The text files of an analysed entry, with the bands chosen (and, for
// the JSON and .sensor.csv, the entry at a sensor's bands).
std::string EntryTextBytes(const NumberedEntry& entry, const EntrySpectrum& spectrum,
                           std::string_view extension, const BandSelection& bands,
                           const SensorValues* sensor = nullptr);
struct LibraryEntryData;
std::string LibraryTextBytes(const LibraryEntryData& entry, const EntrySpectrum& spectrum,
                             std::string_view extension, const BandSelection& bands,
                             const SensorValues* sensor = nullptr);

// 0 when every entry was exported, 1 when a run-time error skipped one or a
// file could not be written, 2 for an entry, sample or format that does not
// exist or a file that exists without --replace. `fault` is handed to the
// output folder (a test's step between two files).
int RunExport(const ExportOptions& options, const OutputFolder::Fault& fault = {});

class CommandLine;

// `litvis export` and its options on the command line.
void AddExportCommand(CommandLine& line);

}  // namespace litvis
