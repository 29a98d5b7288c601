#include "app/match_command.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <stdexcept>

#include "app/command_line.h"
#include "app/list_command.h"
#include "export/match_report.h"
#include "app/match_unknowns.h"
#include "app/offscreen_run.h"
#include "app/open_library.h"
#include "app/sensor_index.h"
#include "app/sensor_option.h"
#include "export/library_entry.h"
#include "export/export_text.h"
#include "export/output_files.h"
#include "export/overlay_figure.h"
#include "host/host_io.h"
#include "match/match.h"
#include "library/sqlite.h"
#include "match/reference_set.h"
#include "match/sensor_match.h"
#include "text/ascii.h"
#include "text/message_line.h"
#include "text/upload_name.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

std::string LowerExtension(const fs::path& path) {
  return AsciiLower(path.extension().string());
}

// The table fits the terminal it is printed on; into a pipe every cell
// stays whole, as list has it.
int OutputWidth(const MatchOptions& options) {
  // An explicit width also holds in a pipe; 0 is the value for uncut cells.
  if (options.width) return *options.width;
  return isatty(STDOUT_FILENO) == 1 ? TerminalColumns() : 0;
}

// The figure of the unknown numbered `index` (from 1) of `count`: FILE
// itself for one, FILE with "-N" before its extension for several.
fs::path FigurePath(const fs::path& figure, std::size_t index, std::size_t count) {
  if (count <= 1) return figure;
  fs::path path = figure;
  // The folder is kept: out/fig.svg as number 2 of 3 becomes out/fig-2.svg.
  path.replace_filename(figure.stem().string() + "-" + std::to_string(index) +
                        figure.extension().string());
  return path;
}

struct MatchRun {
  // The catalogue matched against: the one this run loaded, or one a
  // server loaded once and shares read-only with every worker.
  const Library* library = nullptr;
  std::optional<Library> ownLibrary;
  EntryNamer names;
  std::vector<std::unique_ptr<AnalysedSpectrum>> spectra;  // by entry number
  std::vector<MatchReport> reports;
  std::vector<std::optional<MatchSpectrum>> unknowns;  // beside the reports
  std::optional<Sensor> sensor;                        // --sensor, read
  std::optional<SensorMatcher> atSensor;               // with --sensor
  SensorCalibration atSensorCalibration;               // with --sensor
  // A library's entries on the fixed grid, at their own channels (not for
  // the disks, whose entries are compared as the viewer shows them).
  std::unique_ptr<ReferenceSet> references;
  std::vector<std::optional<std::vector<double>>> unknownBands;  // beside the reports
  std::vector<std::string> errors;
  WavelengthWindow window;  // --range, parsed
  Calibration calibration;  // of the confidence, on this catalogue
  std::optional<Calibration> given;  // --calibration FILE
  int status = 0;

  MatchRun() = default;
  // `library` may point into the run itself.
  MatchRun(const MatchRun&) = delete;
  MatchRun& operator=(const MatchRun&) = delete;
};

std::string EntryName(const MatchRun& flow, int entry) {
  const EntryNames names = flow.names(entry);
  return "entry " + std::to_string(entry) + " (" +
         (names.sampleId.empty() ? names.reference : names.sampleId) + ")";
}

// The options checked and the catalogue loaded (or `shared` taken); false
// (the status and lines in `flow`) when the run cannot go on.
bool CheckAndLoad(const MatchOptions& options, MatchRun& flow, const Library* shared = nullptr) {
  try {
    flow.window = CheckMatchOptions(options);
  } catch (const UsageError& error) {
    flow.errors.push_back(std::string("litvis match: ") + error.what());
    flow.status = kStatusUsage;
    return false;
  }
  if (options.calibration) {
    try {
      flow.given = ReadCalibrationFile(*options.calibration);
    } catch (const UsageError& error) {
      flow.errors.push_back(std::string("litvis match: ") + error.what());
      flow.status = kStatusUsage;
      return false;
    }
  }
  if (options.sensor) {
    try {
      flow.sensor = SensorFromOption(*options.sensor);
    } catch (const UsageError& error) {
      flow.errors.push_back(std::string("litvis match: ") + error.what());
      flow.status = kStatusUsage;
      return false;
    }
  }
  if (shared) {
    flow.library = shared;
  } else {
    int loadStatus = 0;
    flow.ownLibrary = OpenLibraryForCommand(options, "litvis match", {}, loadStatus);
    if (!flow.ownLibrary) {
      flow.status = loadStatus;
      return false;
    }
    flow.library = &*flow.ownLibrary;
  }
  flow.names = NamerOf(*flow.library);
  // The spectra a library folder could not give were named as it was read.
  if (flow.library->GetKind() == Library::Kind::kFolder && !flow.library->Refused().empty()) {
    flow.status = 1;
  }
  const int count = flow.library->Count();
  if (options.entry > count) {
    flow.errors.push_back("litvis match: --entry " + std::to_string(options.entry) +
                          ": the catalogue has " + std::to_string(count) +
                          (count == 1 ? " entry" : " entries"));
    flow.status = kStatusUsage;
    return false;
  }
  return true;
}

// Every entry analysed as the viewer shows it (a library's spectrum on as
// many points as the viewer keeps, which the matcher's pairs are sized
// for); one that cannot be is named and left out.
std::vector<MatchCandidate> AnalyseEntries(MatchRun& flow) {
  const Library& library = *flow.library;
  const int count = library.Count();
  flow.spectra.resize(static_cast<std::size_t>(count) + 1);
  std::vector<MatchCandidate> candidates;
  for (int n = 1; n <= count; ++n) {
    try {
      flow.spectra[static_cast<std::size_t>(n)] =
          std::make_unique<AnalysedSpectrum>(library.Analyse(n, kOwnCurveChannels).analysis);
      candidates.push_back({n, *flow.spectra[static_cast<std::size_t>(n)]});
    } catch (const RunTimeError& error) {
      flow.errors.push_back("litvis match: " + EntryName(flow, n) + ": " + ErrorLine(error) +
                            "; left out of the candidates");
      flow.status = 1;
    } catch (const MatchError& error) {
      flow.errors.push_back("litvis match: " + EntryName(flow, n) + ": " + error.what() +
                            "; left out of the candidates");
      flow.status = 1;
    }
  }
  return candidates;
}

// Catalogue entry `entry` as an unknown: its kept points.
UnknownSpectrum EntryAsUnknown(const MatchRun& flow, int entry) {
  UnknownSpectrum unknown;
  unknown.name = EntryName(flow, entry);
  const AnalysedSpectrum* analysed = flow.spectra[static_cast<std::size_t>(entry)].get();
  if (!analysed) {
    unknown.error = "its spectrum could not be read";
    return unknown;
  }
  const SpectrumView s = *analysed;
  std::vector<double> w, r;
  for (int j = 1; j <= s.pointCount; ++j) {
    w.push_back(s.wavelength[static_cast<std::size_t>(j)]);
    r.push_back(s.reflectance[static_cast<std::size_t>(j)]);
  }
  if (flow.atSensor) {
    // As the sensor sees the entry, every one of them.
    const auto at = std::find(flow.atSensor->Entries().begin(), flow.atSensor->Entries().end(), entry);
    unknown.bands = flow.atSensor->CandidateValues()[static_cast<std::size_t>(at - flow.atSensor->Entries().begin())];
    return unknown;
  }
  try {
    unknown.spectrum = PrepareSpectrum(w, r, 1.0);
  } catch (const MatchError& error) {
    unknown.error = error.what();
  }
  return unknown;
}

// Unknown files are read in this many blocks at most, each on a thread of
// its own when the machine has them.
constexpr std::size_t kReadingBlocks = 16;

// Whether unknowns can be ranked on several threads at once: a library's
// references are, the disks' matcher (its caches) and mixtures are not.
bool RanksInParallel(const MatchOptions& options, const MatchRun& flow) {
  return flow.references && !flow.window.low && !flow.window.high && !options.mixtures;
}

// Ranks one unknown (leaving entry `exclude` out): its report.
MatchReport RankOne(const MatchOptions& options, Matcher& matcher, const UnknownSpectrum& unknown,
                    int exclude, const MatchRun& flow) {
  MatchReport report;
  report.unknown = unknown.name;
  MatchSettings request;
  request.mixtures = options.mixtures;
  request.rangeLow = flow.window.low;
  request.rangeHigh = flow.window.high;
  request.excludeEntry = exclude;
  if (flow.atSensor) {
    const Sensor& s = flow.atSensor->GetSensor();
    report.sensor = s.name;
    if (unknown.bands) {
      report.sensorBands = static_cast<int>(std::count_if(
          unknown.bands->begin(), unknown.bands->end(), [](double v) { return !std::isnan(v); }));
    }
    report.sensorPhrase = BandsPhrase(s, static_cast<std::size_t>(report.sensorBands));
  }
  if (unknown.bands && flow.atSensor) {
    try {
      report.result = flow.atSensor->Match(*unknown.bands, request);
      JudgeMinerals(report, flow.names, flow.calibration);
      SetSensorConfidences(report.minerals, flow.atSensorCalibration);
      report.verdict = SensorVerdict(report.minerals);
      auto& ranked = report.result->ranked;
      ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(std::max(options.top, 3))));
      const Sensor& s = flow.atSensor->GetSensor();
      for (const SensorBand& band : s.bands) {
        report.bandNames.push_back(band.name);
        report.bandCentres.push_back(band.centre);
      }
      report.unknownBands = *unknown.bands;
      const std::vector<int>& entries = flow.atSensor->Entries();
      for (const PairScore& row : ranked) {
        const auto at = std::find(entries.begin(), entries.end(), row.entry);
        if (at == entries.end()) continue;
        report.entryBands.emplace_back(
            row.entry, flow.atSensor->CandidateValues()[static_cast<std::size_t>(at - entries.begin())]);
      }
    } catch (const MatchError& error) {
      report.error = error.what();
    }
  } else if (unknown.spectrum) {
    try {
      if (flow.references && !flow.window.low && !flow.window.high) {
        MatchResult result;
        result.ranked = flow.references->Rank(*unknown.spectrum, [exclude](int e) { return e == exclude; });
        if (options.mixtures) result.mixture = matcher.Match(*unknown.spectrum, request).mixture;
        report.result = std::move(result);
      } else {
        report.result = matcher.Match(*unknown.spectrum, request);
      }
      JudgeMinerals(report, flow.names, flow.calibration);
      // Only the reported entries (and the figure's three) are kept, so a
      // run over thousands of unknowns holds a few rows for each.
      auto& ranked = report.result->ranked;
      ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(std::max(options.top, 3))));
    } catch (const MatchError& error) {
      report.error = error.what();
    }
  } else {
    report.error = unknown.error;
  }
  return report;
}

// Keeps one unknown's report (and what its figure needs).
void Keep(const MatchOptions& options, MatchReport report, UnknownSpectrum& unknown, MatchRun& flow) {
  if (!report.result) {
    flow.errors.push_back("litvis match: " + report.unknown + ": " + report.error);
    flow.status = 1;
  }
  flow.reports.push_back(std::move(report));
  // The figure draws the unknown again; without one it is done with.
  flow.unknowns.push_back(options.figure ? std::move(unknown.spectrum) : std::nullopt);
  flow.unknownBands.push_back(options.figure ? std::move(unknown.bands) : std::nullopt);
}

// The entries as the sensor sees them: a disk entry's kept points, as the
// viewer has them; a library's entry at its own channels.
// An index made with this sensor holds them already.
SensorMatcher EntriesAtSensor(const Sensor& sensor, const MatchRun& flow,
                              const std::vector<MatchCandidate>& candidates) {
  std::vector<int> entries;
  for (const MatchCandidate& c : candidates) entries.push_back(c.entry);
  if (std::optional<std::vector<std::vector<double>>> stored =
          StoredSensorValues(*flow.library, sensor, entries)) {
    return SensorMatcher(sensor, std::move(entries), std::move(*stored));
  }
  std::vector<std::vector<double>> values;
  for (const MatchCandidate& c : candidates) {
    const Library::Entry& e = flow.library->At(c.entry);
    if (e.disk == nullptr && e.channels) {
      values.push_back(LibraryEntryAtSensor(sensor, e));
      continue;
    }
    std::vector<double> w, r;
    const SpectrumView& s = c.spectrum;
    for (int j = 1; j <= s.pointCount; ++j) {
      w.push_back(s.wavelength[static_cast<std::size_t>(j)]);
      r.push_back(s.reflectance[static_cast<std::size_t>(j)]);
    }
    values.push_back(BandValues(sensor, w, r));
  }
  return SensorMatcher(sensor, std::move(entries), std::move(values));
}

// A library's entries on the fixed grid the references are ranked on, each
// at its own channels; one that cannot be compared is named and left out.
std::unique_ptr<ReferenceSet> ReferencesOf(const Library& library, const std::vector<int>& entries,
                                           const EntryNamer& names,
                                           const std::function<void(int, const std::string&)>& refused) {
  auto set = std::make_unique<ReferenceSet>();
  std::map<std::string, int> minerals;  // the groups of the quick first ranking
  for (const int entry : entries) {
    const Library::Entry& e = library.At(entry);
    if (!e.channels) continue;
    try {
      const std::vector<double> w(e.channels->wavelength.begin(), e.channels->wavelength.end());
      const std::vector<double> v(e.values.begin(), e.values.end());
      const std::vector<double> fwhm(e.channels->fwhm.begin(), e.channels->fwhm.end());
      const std::string mineral = names(entry).mineral;
      const int group = minerals.emplace(mineral, static_cast<int>(minerals.size())).first->second;
      set->Add(entry, PrepareSpectrum(w, v, 100.0, fwhm), group);
    } catch (const MatchError& error) {
      refused(entry, error.what());
    }
  }
  return set;
}

// The confidence fitted by leave-one-out over a library's references, each
// with its own sample left out.
Calibration CalibrateOnReferences(const ReferenceSet& set, const EntryNamer& names) {
  return FitCalibration(LeaveOneOutCases(
      set, [&](int e) { return names(e).mineral; },
      [&](int e) {
        const EntryNames n = names(e);
        return n.sampleId.empty() ? std::string() : n.mineral + " " + SampleOfId(n.sampleId);
      }));
}

constexpr const char* kCalibrationFileHead = "litvis match calibration";

}  // namespace

std::string CalibrationFileText(const Calibration& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s\nscore_model %d\ngain %.17g\nthreshold %.17g\n", kCalibrationFileHead,
                kScoreModelVersion, c.gain, c.threshold);
  return text;
}

Calibration ReadCalibrationFile(const fs::path& path) {
  std::ifstream in(path);
  const std::string name = "--calibration " + path.string();
  if (!in) throw UsageError(name + ": cannot be read");
  std::string line;
  if (!std::getline(in, line) || line != kCalibrationFileHead) {
    throw UsageError(name + ": not a calibration that litvis match --save-calibration wrote");
  }
  std::optional<double> gain, threshold;
  std::optional<int> model;
  for (int number = 2; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string key, rest;
    double value = 0;
    if (!(words >> key >> value) || (words >> rest)) {
      throw UsageError(name + " line " + std::to_string(number) + ": not 'KEY NUMBER'");
    }
    if (key == "score_model") model = static_cast<int>(value);
    else if (key == "gain") gain = value;
    else if (key == "threshold") threshold = value;
  }
  if (!model || !gain || !threshold || !(*gain > 0) || !std::isfinite(*threshold)) {
    throw UsageError(name + ": needs score_model, a gain above 0 and a threshold");
  }
  if (*model != kScoreModelVersion) {
    throw UsageError(name + ": fitted under score model " + std::to_string(*model) + ", not this litvis's " +
                     std::to_string(kScoreModelVersion) + "; save it anew with --save-calibration");
  }
  return {*gain, *threshold};
}

namespace {

// The confidence at `matcher`'s sensor: the one the index keeps for it
// when it holds one fitted as this run would fit it, else fitted now.
SensorCalibration SensorCalibrationFor(const Library& library, const SensorMatcher& matcher,
                                       const EntryNamer& names, const WavelengthWindow& window) {
  // The index's is fitted over the whole range only.
  if (!window.low && !window.high) {
    if (std::optional<SensorCalibration> stored = StoredSensorCalibration(library, matcher)) return *stored;
  }
  return CalibrateAtSensor(matcher, names, window);
}

// The calibration an index holds for today's score, if it holds one.
std::optional<Calibration> StoredCalibration(const Library& library) {
  if (library.GetKind() != Library::Kind::kIndex) return std::nullopt;
  try {
    SqliteDatabase db = SqliteDatabase::Open(library.Root(), SqliteMode::kReadOnly);
    SqliteStatement exists =
        db.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'match_calibration'");
    if (!exists.Step() || exists.Integer(0) == 0) return std::nullopt;
    SqliteStatement row = db.Prepare("SELECT score_model, gain, threshold FROM match_calibration");
    if (!row.Step() || row.Integer(0) != kScoreModelVersion) return std::nullopt;
    // Text that is not wholly one finite number is no calibration: NaN or
    // infinity would turn every confidence into null, a trailing word would
    // be dropped unseen.
    const auto number = [](std::string_view text) -> std::optional<double> {
      const std::string whole(text);
      std::size_t used = 0;
      const double value = std::stod(whole, &used);
      if (used != whole.size() || !std::isfinite(value)) return std::nullopt;
      return value;
    };
    const std::optional<double> gain = number(row.Text(1));
    const std::optional<double> threshold = number(row.Text(2));
    if (!gain || !threshold) return std::nullopt;
    Calibration c;
    c.gain = *gain;
    c.threshold = *threshold;
    return c;
  } catch (const std::exception&) {
    return std::nullopt;  // computed anew
  }
}

// A library's references and the confidence's calibration (the index's
// own when it holds one for today's score); the disks keep their matcher
// and are calibrated on it.
void PrepareRanking(MatchRun& flow, Matcher& matcher, const std::vector<MatchCandidate>& candidates) {
  if (flow.library->GetKind() == Library::Kind::kDisks) {
    flow.calibration = flow.given ? *flow.given
                                  : CalibrateOnCatalogue(matcher, flow.names, candidates, flow.window);
    return;
  }
  std::vector<int> entries;
  for (const MatchCandidate& c : candidates) entries.push_back(c.entry);
  flow.references = ReferencesOf(*flow.library, entries, flow.names, [&](int entry, const std::string& why) {
    flow.errors.push_back("litvis match: " + EntryName(flow, entry) + ": " + why + "; left out of the candidates");
    flow.status = 1;
  });
  if (flow.given) {
    flow.calibration = *flow.given;
  } else if (const std::optional<Calibration> stored = StoredCalibration(*flow.library)) {
    flow.calibration = *stored;
  } else {
    flow.calibration = CalibrateOnReferences(*flow.references, flow.names);
  }
}

TableUnits UnitsOf(const MatchOptions& options) {
  TableUnits units;
  if (options.wavelengthUnit) units.toMicrometres = *options.wavelengthUnit == "nm" ? 0.001 : 1.0;
  if (options.reflectanceUnit) units.toFraction = *options.reflectanceUnit == "percent" ? 0.01 : 1.0;
  return units;
}

// Loads the catalogue, analyses its entries, reads and matches the unknowns
// (`paths` besides those the options name, shown under `shownAs`).
void LoadAndMatch(const MatchOptions& options, const std::vector<std::string>& paths,
                  const std::vector<std::string>& shownAs, MatchRun& flow) {
  if (!CheckAndLoad(options, flow)) return;
  const std::vector<MatchCandidate> candidates = AnalyseEntries(flow);
  if (flow.sensor) {
    flow.atSensor.emplace(EntriesAtSensor(*flow.sensor, flow, candidates));
    flow.atSensorCalibration = SensorCalibrationFor(*flow.library, *flow.atSensor, flow.names, flow.window);
  }
  Matcher matcher(flow.sensor ? std::vector<MatchCandidate>{} : candidates);
  if (!flow.sensor) PrepareRanking(flow, matcher, candidates);
  if (options.saveCalibration) {
    try {
      const fs::path& path = *options.saveCalibration;
      const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
      OutputFolder::Open(folder).Write(path.filename().string(), CalibrationFileText(flow.calibration),
                                       options.replace ? Overwrite::kReplace : Overwrite::kRefuse);
    } catch (const std::exception& error) {
      flow.errors.push_back(std::string("litvis match: ") + error.what());
      flow.status = std::max(flow.status, 1);
    }
  }
  std::vector<UnknownSpectrum> unknowns;
  std::vector<int> excluded;
  if (options.entry > 0) {
    unknowns.push_back(EntryAsUnknown(flow, options.entry));
    excluded.push_back(options.entry);
  }
  std::vector<std::string> all = options.unknowns;
  all.insert(all.end(), paths.begin(), paths.end());
  // Read in blocks of consecutive files, a reader each (a reader keeps what
  // one folder's files share), on several threads; kept in the order given.
  std::vector<std::vector<UnknownSpectrum>> read(all.size());
  std::vector<std::vector<std::string>> notes(all.size());
  const std::size_t blocks = std::min<std::size_t>(all.size(), kReadingBlocks);
  ParallelFor(blocks, 0, [&](std::size_t b) {
    UnknownReader reader(UnitsOf(options), flow.atSensor ? &flow.atSensor->GetSensor() : nullptr);
    for (std::size_t i = all.size() * b / blocks; i < all.size() * (b + 1) / blocks; ++i) {
      read[i] = reader.Read(all[i]);
      notes[i] = reader.TakeNotes();
    }
  });
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (UnknownSpectrum& unknown : read[i]) {
      if (i >= options.unknowns.size()) {
        // Shown under the name it was handed over with, not the folder it
        // was put in for the readers.
        const std::string& given = shownAs[i - options.unknowns.size()];
        unknown.name = given + unknown.name.substr(all[i].size());
      }
      unknowns.push_back(std::move(unknown));
      excluded.push_back(0);
    }
    for (const std::string& note : notes[i]) flow.errors.push_back("litvis match: " + note);
  }
  std::vector<MatchReport> reports(unknowns.size());
  const auto rank = [&](std::size_t i) { reports[i] = RankOne(options, matcher, unknowns[i], excluded[i], flow); };
  if (RanksInParallel(options, flow)) {
    ParallelFor(unknowns.size(), 0, rank);
  } else {
    for (std::size_t i = 0; i < unknowns.size(); ++i) rank(i);
  }
  for (std::size_t i = 0; i < unknowns.size(); ++i) Keep(options, std::move(reports[i]), unknowns[i], flow);
}

// A curve through the values at the sensor's bands, by centre: what the
// sensor shows of a spectrum.
OverlayCurve BandCurve(const Sensor& sensor, const std::vector<double>& values, std::string label) {
  OverlayCurve curve;
  curve.label = std::move(label);
  const std::vector<double> removed = ContinuumRemovedAtBands(sensor, values);
  std::vector<std::size_t> order;
  for (std::size_t b = 0; b < values.size(); ++b) {
    if (!std::isnan(values[b])) order.push_back(b);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sensor.bands[a].centre < sensor.bands[b].centre;
  });
  for (const std::size_t b : order) {
    curve.wavelength.push_back(static_cast<float>(sensor.bands[b].centre));
    curve.reflectance.push_back(static_cast<float>(values[b]));
    curve.continuumRemoved.push_back(static_cast<float>(removed[b]));
  }
  return curve;
}

// The mixture a x A + b x B + c on the unknown's channels (`unknown`'s
// wavelengths), each entry's kept points interpolated there, with its own
// continuum; none when an entry does not cover them.
std::optional<OverlayCurve> MixtureCurve(const Mixture& m, const OverlayCurve& unknown, const MatchRun& flow) {
  const auto valueOf = [&](int entry, double x) -> double {
    const AnalysedSpectrum* analysed = flow.spectra[static_cast<std::size_t>(entry)].get();
    if (!analysed) return NAN;
    const SpectrumView s = *analysed;
    for (int j = 2; j <= s.pointCount; ++j) {
      const double a = s.wavelength[static_cast<std::size_t>(j - 1)], b = s.wavelength[static_cast<std::size_t>(j)];
      if (x >= a && x <= b && b > a) {
        const double t = (x - a) / (b - a);
        return s.reflectance[static_cast<std::size_t>(j - 1)] * (1 - t) + s.reflectance[static_cast<std::size_t>(j)] * t;
      }
    }
    return NAN;
  };
  std::vector<double> w, r;
  for (const double x : unknown.wavelength) {
    const double a = valueOf(m.entryA, x);
    const double b = m.entryB ? valueOf(m.entryB, x) : 0.0;
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    w.push_back(x);
    r.push_back(m.fractionA * a + m.fractionB * b + m.offset);
  }
  if (w.size() < static_cast<std::size_t>(kMinCommonChannels)) return std::nullopt;
  try {
    const std::unique_ptr<GridCurve> curve = MakeGridCurve(w, r);
    OverlayCurve out;
    char label[96];
    if (m.entryB) {
      std::snprintf(label, sizeof label, "mixture %.2f x %d + %.2f x %d", m.fractionA, m.entryA, m.fractionB, m.entryB);
    } else {
      std::snprintf(label, sizeof label, "mixture %.2f x %d", m.fractionA, m.entryA);
    }
    out.label = label;
    for (int j = 1; j <= curve->values.pointCount; ++j) {
      const auto k = static_cast<std::size_t>(j);
      out.wavelength.push_back(curve->values.wavelength[k]);
      out.reflectance.push_back(curve->values.reflectance[k]);
      out.continuumRemoved.push_back(curve->values.continuumRemoved[k]);
    }
    return out;
  } catch (const MatchError&) {
    return std::nullopt;
  }
}

// An unknown as a figure names it: its file's name without the folders.
std::string FigureName(const std::string& unknown) {
  // Folders end before any '#' (a library's spectrum named FILE#NAME may
  // hold a slash in its NAME).
  const std::size_t hash = unknown.find('#');
  const std::size_t slash = unknown.rfind('/', hash);
  return slash == std::string::npos || slash + 1 == unknown.size() ? unknown
                                                                   : unknown.substr(slash + 1);
}

// The figure of each matched unknown over its best three entries.
void WriteFigures(const MatchOptions& options, MatchRun& flow) {
  if (!options.figure) return;
  const FigureFormat format = LowerExtension(*options.figure) == ".pdf" ? FigureFormat::kPdf
                                                                   : FigureFormat::kSvg;
  const Library& library = *flow.library;
  OverlayRequest request;
  request.view = FigureView::kBoth;
  for (std::size_t i = 0; i < flow.reports.size(); ++i) {
    const MatchReport& report = flow.reports[i];
    if (!report.result || (!flow.unknowns[i] && !flow.unknownBands[i])) continue;
    const fs::path path = FigurePath(*options.figure, i + 1, flow.reports.size());
    try {
      std::vector<OverlayCurve> curves;
      if (flow.unknownBands[i]) {
        curves.push_back(BandCurve(flow.atSensor->GetSensor(), *flow.unknownBands[i],
                                   FigureName(report.unknown)));
      } else {
        OverlayCurve unknown;
        unknown.label = FigureName(report.unknown);
        const std::unique_ptr<GridCurve> own = OwnCurve(*flow.unknowns[i]);
        for (int j = 1; j <= own->values.pointCount; ++j) {
          const auto k = static_cast<std::size_t>(j);
          unknown.wavelength.push_back(own->values.wavelength[k]);
          unknown.reflectance.push_back(own->values.reflectance[k]);
          unknown.continuumRemoved.push_back(own->values.continuumRemoved[k]);
        }
        curves.push_back(std::move(unknown));
      }
      int shown = 0;
      for (const PairScore& pair : report.result->ranked) {
        if (shown++ == 3) break;
        const Library::Entry& e = library.At(pair.entry);
        const SpectrumView spectrum = *flow.spectra[static_cast<std::size_t>(pair.entry)];
        OverlayCurve curve;
        if (e.disk != nullptr) {
          curve = OverlayCurveOf({pair.entry, e.disk}, spectrum);
        } else {
          LibraryEntryData data;
          data.number = pair.entry;
          data.reference = e.reference;
          data.record = &e.record;
          curve = LibraryOverlayCurve(data, spectrum);
        }
        if (flow.unknownBands[i]) {
          const SensorMatcher& m = *flow.atSensor;
          const auto at = std::find(m.Entries().begin(), m.Entries().end(), pair.entry);
          curve = BandCurve(m.GetSensor(),
                            m.CandidateValues()[static_cast<std::size_t>(at - m.Entries().begin())],
                            curve.label);
        }
        char score[32];
        std::snprintf(score, sizeof score, " (%.3f)", pair.score);
        curve.label += score;
        curves.push_back(std::move(curve));
      }
      // The unknown's own range unless --range names one: an entry measured
      // far into the infrared would otherwise squeeze the unknown into a
      // corner of the figure.
      request.rangeLow = flow.window.low;
      request.rangeHigh = flow.window.high;
      if (const std::vector<double>& w = curves.front().wavelength;
          !flow.window.low && !flow.window.high && w.size() >= 2) {
        const auto [low, high] = std::minmax_element(w.begin(), w.end());
        if (*low < *high) {
          request.rangeLow = *low;
          request.rangeHigh = *high;
        }
      }
      // The best match's fitted features: their windows and centres.
      request.windows.clear();
      if (!report.result->ranked.empty() && !flow.unknownBands[i]) {
        for (const FeatureFit& f : report.result->ranked.front().features) {
          request.windows.push_back({f.low, f.high, f.centre + f.shift, f.centre});
        }
      }
      if (const auto& m = report.result->mixture; m && !flow.unknownBands[i]) {
        if (std::optional<OverlayCurve> mixture = MixtureCurve(*m, curves.front(), flow)) {
          curves.push_back(std::move(*mixture));
        }
      }
      // The file's name alone: a whole path would run off the figure.
      request.title = "Best matches of " + FigureName(report.unknown) +
                      (report.sensor.empty() ? std::string() : " at " + report.sensorPhrase);
      const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
      OutputFolder::Open(folder).Write(path.filename().string(),
                                       DrawOverlayFigure(curves, request, format),
                                       options.replace ? Overwrite::kReplace : Overwrite::kRefuse);
    } catch (const std::exception& error) {
      flow.errors.push_back(std::string("litvis match: ") + error.what());
      flow.status = std::max(flow.status, 1);
    }
  }
}

}  // namespace

// The names the report gives a library's entry: its record's, and its
// reference.
EntryNamer NamerOf(const Library& library) {
  if (library.GetKind() == Library::Kind::kDisks) return NamerOf(library.Disks()->GetCatalog());
  return [&library](int number) {
    const Library::Entry& e = library.At(number);
    EntryNames names{std::string(RecordText(e.record, "sample_id")),
                     std::string(RecordText(e.record, "lab_measurement_id")),
                     std::string(RecordText(e.record, "sample_name")), {}, e.reference};
    // The species the library names the sample by, the first word of its
    // name (Albite HS143, whose page's mineral field says Oligoclase, is
    // the library's albite; "Chlorite Mg-rich" is chlorite), so that an
    // identification names what the library calls its samples; a sample
    // with no name takes the record's mineral.
    names.mineral = MineralOfName(names.name);
    if (names.mineral.empty()) names.mineral = MineralOfName(RecordText(e.record, "mineral"));
    return names;
  };
}

Calibration CalibrateOnCatalogue(Matcher& matcher, const EntryNamer& names,
                                 const std::vector<MatchCandidate>& candidates,
                                 const WavelengthWindow& window) {
  std::vector<CalibrationCase> cases;
  MatchSettings request;
  request.rangeLow = window.low;
  request.rangeHigh = window.high;
  for (const MatchCandidate& candidate : candidates) {
    const SpectrumView& s = candidate.spectrum;
    std::vector<double> w, r;
    for (int j = 1; j <= s.pointCount; ++j) {
      w.push_back(s.wavelength[static_cast<std::size_t>(j)]);
      r.push_back(s.reflectance[static_cast<std::size_t>(j)]);
    }
    request.excludeEntry = candidate.entry;
    try {
      const MatchResult result = matcher.Match(PrepareSpectrum(w, r, 1.0), request);
      const std::string own = names(candidate.entry).mineral;
      const std::vector<MineralMatch> minerals =
          RankMinerals(result.ranked, [&](int entry) { return names(entry).mineral; });
      CalibrationCase c;
      for (std::size_t k = 0; k < minerals.size(); ++k) {
        c.scores.push_back(minerals[k].score);
        if (minerals[k].mineral == own) c.right = k;
      }
      cases.push_back(std::move(c));
    } catch (const MatchError&) {
      // An entry nothing else overlaps tells the model nothing.
    }
  }
  return FitCalibration(cases);
}

SensorCalibration CalibrateAtSensor(const SensorMatcher& matcher, const EntryNamer& names,
                                    const WavelengthWindow& window) {
  MatchSettings request;
  request.rangeLow = window.low;
  request.rangeHigh = window.high;
  // Each entry's sample: an unknown's other measurements (its grain sizes,
  // another instrument's spectrum) would make the first mineral right far
  // more often than it is for a pixel of a sample the library lacks.
  std::map<int, std::string> sampleOf;
  for (const int entry : matcher.Entries()) {
    const EntryNames n = names(entry);
    if (!n.sampleId.empty()) sampleOf[entry] = n.mineral + " " + SampleOfId(n.sampleId);
  }
  std::map<std::string, std::set<std::string>> samplesOfMineral;
  for (const int entry : matcher.Entries()) {
    const auto at = sampleOf.find(entry);
    samplesOfMineral[names(entry).mineral].insert(at != sampleOf.end() ? at->second
                                                                      : "entry " + std::to_string(entry));
  }
  std::vector<CalibrationCase> cases;
  for (std::size_t c = 0; c < matcher.Entries().size(); ++c) {
    const int entry = matcher.Entries()[c];
    const std::string own = names(entry).mineral;
    // An entry whose mineral has no other sample has no right answer
    // among the others: it would teach the verdict that the first is
    // wrong whatever the margin.
    if (samplesOfMineral[own].size() < 2) continue;
    request.excludeEntry = entry;
    const auto sample = sampleOf.find(entry);
    const auto sameSample = [&](int e) {
      if (sample == sampleOf.end()) return false;
      const auto other = sampleOf.find(e);
      return other != sampleOf.end() && other->second == sample->second;
    };
    try {
      const std::vector<PairScore> ranked = matcher.Rank(matcher.CandidateValues()[c], request, sameSample);
      const std::vector<MineralMatch> minerals = RankMinerals(ranked, [&](int e) { return names(e).mineral; });
      CalibrationCase one;
      for (std::size_t k = 0; k < minerals.size(); ++k) {
        one.scores.push_back(minerals[k].score);
        if (minerals[k].mineral == own) one.right = k;
      }
      cases.push_back(std::move(one));
    } catch (const MatchError&) {
      // An entry that shares too few bands with the others tells nothing.
    }
  }
  return FitSensorCalibration(cases);
}

WavelengthWindow CheckMatchOptions(const MatchOptions& options) {
  if (options.entry < 0) throw UsageError("--entry takes a number from 1");
  if (options.top < 1 || options.top > kMaxTop) {
    throw UsageError("--top takes a whole number from 1 to " + std::to_string(kMaxTop));
  }
  WavelengthWindow window;
  if (options.range) {
    double low = 0, high = 0;
    if (!ParseWavelengthRange(*options.range, low, high)) {
      throw UsageError("--range takes A-B in micrometres with 0 < A < B <= 100, not '" + *options.range +
                       "'");
    }
    window = {low, high};
  }
  // A calibration file holds the full-resolution score's confidence model;
  // at a sensor's bands the confidence has a form of its own, fitted on
  // each run: reading one would be a wrong model, and writing one would
  // store a model no run at full resolution should take.
  if (options.sensor && (options.calibration || options.saveCalibration)) {
    throw UsageError(std::string(options.calibration ? "--calibration" : "--save-calibration") +
                     " is for the full-resolution score; with --sensor the confidence is fitted at the "
                     "sensor's bands on each run");
  }
  if (options.figure) {
    const std::string extension = LowerExtension(*options.figure);
    if (extension != ".svg" && extension != ".pdf") {
      throw UsageError("--figure " + options.figure->string() + ": the name must end in .svg or .pdf");
    }
  }
  return window;
}

int RunMatch(const MatchOptions& options) {
  if (options.unknowns.empty() && options.entry == 0) {
    throw UsageError("name an unknown spectrum file, or --entry N");
  }
  for (const auto* output : {&options.figure, &options.saveCalibration}) {
    std::error_code ec;
    if (*output && !options.replace && fs::exists(fs::symlink_status(**output, ec))) {
      throw UsageError((*output)->string() + " exists already; use --replace to overwrite it");
    }
  }
  MatchRun flow;
  LoadAndMatch(options, {}, {}, flow);
  for (const std::string& line : flow.errors) SayLine(line);
  flow.errors.clear();
  if (!flow.library || flow.status == kStatusUsage) return flow.status;
  const EntryNamer& catalog = flow.names;
  // A person at a terminal gets text that cannot move the cursor; a program
  // reading a pipe gets the data as it is, as list has it.
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  switch (options.format) {
    case MatchFormat::kTable:
      std::cout << MatchReportTable(flow.reports, catalog, options.top, OutputWidth(options),
                                    terminal, options.explain);
      break;
    case MatchFormat::kCsv:
      std::cout << MatchReportCsv(flow.reports, catalog, options.top, options.mixtures, terminal);
      break;
    case MatchFormat::kJson:
      std::cout << MatchReportJson(flow.reports, catalog, options.top, options.mixtures, terminal);
      break;
  }
  std::cout.flush();
  WriteFigures(options, flow);
  for (const std::string& line : flow.errors) SayLine(line);
  if (!std::cout) {
    SayLine("litvis match: cannot write to standard output");
    return 1;
  }
  return flow.status;
}

std::string MatchJson(const MatchOptions& options, const std::vector<MatchFile>& files,
                      std::vector<std::string>& errors, int& status) {
  status = 0;
  MatchOptions o = options;
  o.figure.reset();
  MatchRun flow;
  std::vector<std::string> paths, shownAs, companions;
  fs::path folder;
  if (!files.empty()) {
    std::string pattern = (fs::temp_directory_path() / "litvis-match-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      errors.push_back("litvis match: cannot make a temporary folder");
      status = 1;
      return "[]\n";
    }
    folder = pattern;
    const OutputFolder out = OutputFolder::Open(folder);
    for (const MatchFile& file : files) {
      if (!IsUploadName(file.name)) {
        flow.errors.push_back("litvis match: '" + file.name + "' is not a plain file name");
        status = kStatusUsage;
        continue;
      }
      try {
        out.Write(file.name, file.bytes, Overwrite::kRefuse);
      } catch (const std::exception& error) {
        flow.errors.push_back(std::string("litvis match: ") + error.what());
        status = 1;
        continue;
      }
      // A header or a wavelength file goes with its spectra and is no
      // unknown of its own.
      const std::string extension = LowerExtension(file.name);
      if (extension == ".hdr" || extension == ".wvl") {
        companions.push_back(file.name);
        continue;
      }
      paths.push_back((folder / file.name).string());
      shownAs.push_back(file.name);
    }
  }
  // Only companions sent is nothing to rank, and an empty answer would read
  // as "nothing fits".
  const bool onlyCompanions = paths.empty() && !companions.empty() && options.unknowns.empty() &&
                              options.entry == 0;
  for (const std::string& name : onlyCompanions ? companions : std::vector<std::string>{}) {
    flow.errors.push_back("litvis match: " + name + ": a " + LowerExtension(name).substr(1) +
                          " file only describes the spectra of a file sent with it; send the "
                          "spectrum file too");
    status = std::max(status, 1);
  }
  std::string text = "[]\n";
  if (status != kStatusUsage && !onlyCompanions) {
    LoadAndMatch(o, paths, shownAs, flow);
    if (flow.library && flow.status != kStatusUsage) {
      text = MatchReportJson(flow.reports, flow.names, o.top, o.mixtures);
    }
    status = std::max(status, flow.status);
  }
  // The readers name the files by their paths in the private folder; the
  // caller knows them by the names it gave.
  const std::string prefix = folder.empty() ? std::string() : (folder / "").string();
  for (std::string line : flow.errors) {
    for (std::size_t at; !prefix.empty() && (at = line.find(prefix)) != std::string::npos;) {
      line.erase(at, prefix.size());
    }
    errors.push_back(std::move(line));
  }
  if (!folder.empty()) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  return text;
}

struct KeptMatch::Impl {
  MatchRun flow;
  std::optional<Matcher> matcher;
  std::vector<MatchCandidate> candidates;  // views of flow.spectra
  // Each sensor matched at so far: its entries at its bands, and the
  // calibration of the confidence there.
  struct AtSensor {
    std::optional<SensorMatcher> matcher;
    SensorCalibration calibration;
  };
  std::map<std::string, AtSensor> sensors;
};

namespace {

// While a match at a sensor runs, the run's state for whole spectra steps
// aside for the sensor's, as `match --sensor` would have made the run.
class SensorInPlace {
 public:
  // `matcher` and `calibration` are the sensor's; none, nothing changes.
  SensorInPlace(MatchRun& flow, std::optional<SensorMatcher>* matcher,
                SensorCalibration* calibration)
      : flow_(flow), matcher_(matcher), calibration_(calibration) {
    if (matcher_) Swap();
  }
  ~SensorInPlace() {
    if (matcher_) Swap();
  }
  SensorInPlace(const SensorInPlace&) = delete;
  SensorInPlace& operator=(const SensorInPlace&) = delete;

 private:
  void Swap() {
    std::swap(flow_.atSensor, *matcher_);
    std::swap(flow_.atSensorCalibration, *calibration_);
    std::swap(flow_.calibration, wholeSpectra_);
    std::swap(flow_.references, references_);
  }
  MatchRun& flow_;
  std::optional<SensorMatcher>* matcher_;
  SensorCalibration* calibration_;
  // What a run at a sensor has not: the calibration and references of
  // whole spectra.
  Calibration wholeSpectra_;
  std::unique_ptr<ReferenceSet> references_;
};

}  // namespace

KeptMatch::KeptMatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeptMatch::~KeptMatch() = default;

std::unique_ptr<KeptMatch> KeptMatch::Make(const CatalogueOptions& catalogue,
                                           const Library* shared,
                                           std::vector<std::string>& errors) {
  auto impl = std::make_unique<Impl>();
  MatchOptions options;
  static_cast<CatalogueOptions&>(options) = catalogue;
  MatchRun& flow = impl->flow;
  const bool loaded = CheckAndLoad(options, flow, shared);
  if (loaded) {
    impl->candidates = AnalyseEntries(flow);
    impl->matcher.emplace(impl->candidates);
    PrepareRanking(flow, *impl->matcher, impl->candidates);
  }
  errors.insert(errors.end(), flow.errors.begin(), flow.errors.end());
  flow.errors.clear();
  if (!loaded) return nullptr;
  return std::unique_ptr<KeptMatch>(new KeptMatch(std::move(impl)));
}

std::string KeptMatch::Json(const std::string& path, const std::string& shownAs, int top,
                            bool mixtures, const std::string& sensor,
                            std::vector<std::string>& errors, int& status) {
  return Report([&](UnknownReader& reader) { return reader.Read(path); }, path, shownAs, top,
                mixtures, sensor, errors, status);
}

std::string KeptMatch::Json(const LibraryFolder& folder, const std::string& file, int top,
                            bool mixtures, const std::string& sensor,
                            std::vector<std::string>& errors, int& status) {
  return Report([&](UnknownReader& reader) { return reader.ReadFrom(folder, file); }, file, file,
                top, mixtures, sensor, errors, status);
}

std::string KeptMatch::Report(
    const std::function<std::vector<UnknownSpectrum>(UnknownReader&)>& read,
    const std::string& path, const std::string& shownAs, int top, bool mixtures,
    const std::string& sensor, std::vector<std::string>& errors, int& status) {
  MatchRun& flow = impl_->flow;
  Impl::AtSensor* at = nullptr;
  if (!sensor.empty()) {
    const Sensor* builtIn = FindBuiltInSensor(sensor);
    if (!builtIn) throw std::invalid_argument("no built-in sensor is named " + sensor);
    const auto [found, added] = impl_->sensors.try_emplace(builtIn->name);
    at = &found->second;
    if (added) {
      at->matcher.emplace(EntriesAtSensor(*builtIn, flow, impl_->candidates));
      at->calibration = SensorCalibrationFor(*flow.library, *at->matcher, flow.names, flow.window);
    }
  }
  const SensorInPlace atSensor(flow, at ? &at->matcher : nullptr, at ? &at->calibration : nullptr);
  // At a sensor the entries are compared at its bands only, as the command
  // does: the matcher of whole spectra has no candidates there.
  Matcher none(std::vector<MatchCandidate>{});
  Matcher& matcher = at ? none : *impl_->matcher;
  flow.reports.clear();
  flow.unknowns.clear();
  flow.errors.clear();
  flow.status = 0;
  MatchOptions options;
  options.format = MatchFormat::kJson;
  options.top = top;
  options.mixtures = mixtures;
  UnknownReader reader(UnitsOf(options), at ? &flow.atSensor->GetSensor() : nullptr);
  for (UnknownSpectrum& unknown : read(reader)) {
    unknown.name = shownAs + unknown.name.substr(std::min(unknown.name.size(), path.size()));
    Keep(options, RankOne(options, matcher, unknown, 0, flow), unknown, flow);
  }
  errors = flow.errors;
  status = flow.status;
  return MatchReportJson(flow.reports, flow.names, top, mixtures);
}

IndexAddition MatchCalibrationTable() {
  return [](SqliteDatabase& db, const Library& library) {
    const EntryNamer names = NamerOf(library);
    std::vector<int> entries;
    for (int n = 1; n <= library.Count(); ++n) entries.push_back(n);
    const std::unique_ptr<ReferenceSet> set = ReferencesOf(library, entries, names, [](int, const std::string&) {});
    const Calibration c = CalibrateOnReferences(*set, names);
    db.Execute(
        "CREATE TABLE match_calibration(score_model INTEGER NOT NULL, gain TEXT NOT NULL, "
        "threshold TEXT NOT NULL, references_ INTEGER NOT NULL)");
    SqliteStatement insert = db.Prepare("INSERT INTO match_calibration VALUES(?, ?, ?, ?)");
    char gain[40], threshold[40];
    std::snprintf(gain, sizeof gain, "%.17g", c.gain);
    std::snprintf(threshold, sizeof threshold, "%.17g", c.threshold);
    insert.Bind(1, static_cast<std::int64_t>(kScoreModelVersion));
    insert.Bind(2, std::string_view(gain));
    insert.Bind(3, std::string_view(threshold));
    insert.Bind(4, static_cast<std::int64_t>(set->Size()));
    insert.Step();
  };
}

void AddMatchCommand(CommandLine& line) {
  auto options = std::make_shared<MatchOptions>();
  CLI::App& match = line.Add(
      {.name = "match",
       .summary = "rank the entries against unknown spectra",
       .synopsis = {},
       .usage = {"litvis match [options] UNKNOWN...", "litvis match [options] --entry N"},
       .description =
           "Ranks the catalogue's entries against each unknown spectrum: a USGS, ECOSTRESS\n"
           "or two-column CSV / TSV file (export's .spectrum.csv too), an ENVI library (each\n"
           "of its spectra, named FILE#NAME), or a .ref spectrum file with its .wvl beside\n"
           "it. Each pair is compared on one grid over its overlap: the side with more\n"
           "channels there is convolved to the other's with Gaussian responses. Scores: the\n"
           "spectral angle on reflectance (Angle) and on continuum-removed depth (CR angle),\n"
           "in radians; for each band of the entry deeper than 3 %, the fit of the unknown\n"
           "over the band's shoulders (Fit, 0-1, weighted by depth; Depth: the depth\n"
           "ratio), and the same for the unknown's bands (U fit). The score, 0 to 1, is the\n"
           "likelihood that the two are of one mineral: a logistic function of these and of\n"
           "the band shift and the continuum-removed angle by regions, its weights fitted on\n"
           "a reference library's pairs (README: Identifying a spectrum); ties go to the\n"
           "lower entry. Each mineral is scored from its best two entries.\n"
           "--sensor compares at a sensor's bands (litvis sensors lists them); an unknown\n"
           "may then be a CSV band,reflectance, a CSV of a column per band and a row per\n"
           "pixel, or a file of the USGS's convolutions. At the bands the score is fitted\n"
           "for the sensor and the confidence on the catalogue at those bands on each run,\n"
           "or taken from an index made with that --sensor (so not with --calibration or\n"
           "--save-calibration).",
       .footer = "Without drive options the bundled sample disks are used. An unknown that cannot\n"
                 "be read or matched is named on standard error with the reason, the others are\n"
                 "still ranked, and the status is 1."},
      [options] {
        CheckCatalogueOptions(*options);
        return RunMatch(*options);
      });
  AddCatalogueOptions(match, *options);
  match.add_option("--top", options->top, "how many entries to report per unknown (default 5)")
      ->option_text("N");
  match.add_option("--format", options->format, "table (default), csv or json")
      ->option_text("FORMAT")
      ->transform(EnumChoice<MatchFormat>("match format", {{"table", MatchFormat::kTable},
                                                           {"csv", MatchFormat::kCsv},
                                                           {"json", MatchFormat::kJson}}));
  match.add_option("--entry", options->entry, "catalogue entry N is the unknown (left out)")
      ->option_text("N")
      ->check(WholeNumber("--entry", 1, 32767));
  match.add_flag("--explain", options->explain,
                 "each entry's features under its row in the table:\n"
                 "where, how deep (the entry, the unknown), the fit,\n"
                 "the depth ratio and the shift of the centre");
  match.add_flag("--mixtures", options->mixtures,
                 "also the best mixture of two entries (with an offset)");
  match.add_option("--range", options->range, "compare over A to B micrometres, e.g. 2.0-2.4")
      ->option_text("A-B");
  match.add_option("--figure", options->figure,
                   "the unknown over its best three entries, SVG or PDF\n"
                   "(FILE-N.svg for the Nth of several unknowns)")
      ->option_text("FILE");
  match.add_flag("--replace", options->replace,
                 "overwrite a figure or a saved calibration that\n"
                 "exists already");
  match.add_option("--calibration", options->calibration,
                   "the confidence's calibration from FILE (written by\n"
                   "--save-calibration), not fitted on the library again")
      ->option_text("FILE");
  match.add_option("--save-calibration", options->saveCalibration,
                   "write the confidence's calibration to FILE, for\n"
                   "--calibration in later runs over the same library")
      ->option_text("FILE");
  match.add_option("--width", options->width,
                   "fit the table in N columns (default: the terminal's\n"
                   "width; every cell whole when not on a terminal)")
      ->option_text("N")
      ->check(WholeNumber("--width", 20, 100000));
  match.add_option("--wavelength-unit", options->wavelengthUnit,
                   "um or nm, for a table whose header names no units")
      ->option_text("UNIT")
      ->transform(OneOf("wavelength unit", {"um", "nm"}));
  match.add_option("--reflectance-unit", options->reflectanceUnit,
                   "percent or fraction, for such a table")
      ->option_text("UNIT")
      ->transform(OneOf("reflectance unit", {"percent", "fraction"}));
  match.add_option("--sensor", options->sensor,
                   "compare at a sensor's bands: aster, worldview3,\n"
                   "sentinel2, landsat8, aviris or a sensor file; the\n"
                   "unknowns may then be band values")
      ->option_text("NAME|FILE");
  match.add_option("UNKNOWN", options->unknowns, "spectrum files");
}

}  // namespace litvis
