#pragma once
// `litvis match`: ranks the catalogue's entries against unknown spectra.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/match_unknowns.h"
#include "export/match_report.h"
#include "library/index.h"
#include "catalog/catalog.h"
#include "match/identify.h"
#include "match/match.h"

namespace litvis {

enum class MatchFormat { kTable, kCsv, kJson };

struct MatchOptions : CatalogueOptions {
  int top = 5;
  MatchFormat format = MatchFormat::kTable;
  std::optional<std::filesystem::path> figure;  // .svg or .pdf
  bool replace = false;
  bool mixtures = false;
  bool explain = false;  // each entry's features under it in the table
  std::optional<std::filesystem::path> calibration;      // read instead of fitted
  std::optional<std::filesystem::path> saveCalibration;  // written once fitted
  std::optional<std::string> range;  // "A-B", micrometres
  int entry = 0;                     // a catalogue entry as the unknown
  std::vector<std::string> unknowns;
  std::optional<std::string> wavelengthUnit;   // um or nm, for tables that name none
  std::optional<std::string> reflectanceUnit;  // percent or fraction
  std::optional<int> width;                    // of the table; else the terminal's
  // The unknowns and the entries at a sensor's bands (a built-in name or a
  // sensor file).
  std::optional<std::string> sensor;
};

// The most entries a report lists per unknown.
inline constexpr int kMaxTop = 1000;

// The wavelengths --range keeps, micrometres; none: every one.
struct WavelengthWindow {
  std::optional<double> low, high;
};

// Refuses (UsageError) what the options cannot mean: a --top outside 1 to
// kMaxTop, a range that is no A-B with 0 < A < B <= 100, a figure that is
// no .svg or .pdf. Gives the range as numbers.
WavelengthWindow CheckMatchOptions(const MatchOptions& options);

// Prints the report on standard output and a line on standard error for
// each unknown that could not be matched. 0 when all were matched, 1 when
// any failed (the others are still reported), 2 for an entry that does not
// exist or a figure that exists without --replace.
int RunMatch(const MatchOptions& options);

// A file handed over in memory: its base name and its bytes. A library and
// its header, or a spectrum file and its wavelength file, are handed over
// together.
struct MatchFile {
  std::string name;
  std::string bytes;
};

// What `litvis match --format json` prints for `options` (no figure), with
// `files` as the unknowns besides any the options name; the lines standard
// error would get are in `errors`, the status in `status`. The files are
// written to a private temporary folder for the readers and removed after.
std::string MatchJson(const MatchOptions& options, const std::vector<MatchFile>& files,
                      std::vector<std::string>& errors, int& status);

// The confidence model fitted on the catalogue's own entries (the
// matcher's `candidates`) by leave-one-out over `window`: each entry
// matched against the others as an unknown would be, its mineral known.
Calibration CalibrateOnCatalogue(Matcher& matcher, const EntryNamer& names,
                                 const std::vector<MatchCandidate>& candidates,
                                 const WavelengthWindow& window = {});

class SensorMatcher;
struct SensorCalibration;

// The same at a sensor's bands (sensor_match.h's confidence): each entry,
// as the sensor sees it, matched against the others with its own sample
// left out, over the entries whose mineral has another sample.
SensorCalibration CalibrateAtSensor(const SensorMatcher& matcher, const EntryNamer& names,
                                    const WavelengthWindow& window = {});

class Library;

// `litvis match --format json` kept for many unknowns, one after another
// (a server's match worker, which runs one at a time): the catalogue's
// entries are analysed and the confidence calibrated once, by Make.
class KeptMatch {
 public:
  // Matches against `shared`, the catalogue `catalogue` names as the
  // caller loaded it: it is only read, by any number of KeptMatch at once,
  // and must outlive them; null, Make loads its own. Nothing when the
  // options cannot be used or the catalogue loaded. Either way, the lines
  // standard error would get (an entry left out, say) are in `errors`.
  static std::unique_ptr<KeptMatch> Make(const CatalogueOptions& catalogue, const Library* shared,
                                         std::vector<std::string>& errors);
  ~KeptMatch();

  // What the command prints for the unknown file at `path` with --top
  // `top` [--mixtures] [--sensor SENSOR] (a built-in sensor's name; empty
  // for none), the file named `shownAs`; the lines standard error would
  // get in `errors`, the status in `status`. The entries at a sensor and
  // the confidence's calibration there are made on its first match and
  // kept.
  std::string Json(const std::string& path, const std::string& shownAs, int top, bool mixtures,
                   const std::string& sensor, std::vector<std::string>& errors, int& status);
  // The same for the file `file` of `folder`, a folder held in memory (a
  // client's upload: a spectrum with the header or wavelength file it
  // needs), read from memory alone and named as given.
  std::string Json(const LibraryFolder& folder, const std::string& file, int top, bool mixtures,
                   const std::string& sensor, std::vector<std::string>& errors, int& status);

 private:
  struct Impl;
  explicit KeptMatch(std::unique_ptr<Impl> impl);
  std::string Report(const std::function<std::vector<UnknownSpectrum>(UnknownReader&)>& read,
                     const std::string& path, const std::string& shownAs, int top, bool mixtures,
                     const std::string& sensor, std::vector<std::string>& errors, int& status);
  std::unique_ptr<Impl> impl_;
};

// The names match's report gives an entry of `library`: a disk entry's as
// the catalogue holds them, a library's from its record, with its
// reference and mineral (the record's, else the first word of its name).
EntryNamer NamerOf(const Library& library);

// A calibration file: its first line "litvis match calibration", then
// "score_model N", "gain G" and "threshold T", one a line. Reading one
// raises UsageError naming the file and what is wrong (also one fitted
// under another score model).
std::string CalibrationFileText(const Calibration& calibration);
Calibration ReadCalibrationFile(const std::filesystem::path& path);

// What `litvis index` adds to an index for match: the table
// match_calibration (the confidence model fitted on the index's library by
// leave-one-out, for the score model it was fitted under), so that a match
// over the index need not fit it again.
IndexAddition MatchCalibrationTable();

class CommandLine;

// `litvis match` and its options on the command line.
void AddMatchCommand(CommandLine& line);

}  // namespace litvis
