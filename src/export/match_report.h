#pragma once
// What `litvis match` prints: per unknown its best entries with every
// score, as an aligned table, CSV or one JSON document.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "match/identify.h"
#include "match/match.h"

namespace litvis {

// An entry's sample ID, measurement ID and name as UTF-8 without padding,
// its mineral, and the reference a report names it by: a library's file
// for a library's entry, the sample ID for a disk entry.
struct EntryNames {
  std::string sampleId, measurementId, name, mineral, reference;
};
EntryNames NamesOf(const Catalog& catalog, int entry);

// The names of entry N of whatever catalogue the report ranks.
using EntryNamer = std::function<EntryNames(int entry)>;
EntryNamer NamerOf(const Catalog& catalog);

// One unknown as given, and what came of it.
struct MatchReport {
  std::string unknown;
  std::optional<MatchResult> result;  // none when it could not be matched
  std::string error;
  std::vector<MineralMatch> minerals;  // best first, with their confidences
  Verdict verdict;
  // With a sensor: its name, how many of its bands the unknown has values
  // in, and that in words ("16 WorldView-3 bands").
  std::string sensor;
  int sensorBands = 0;
  std::string sensorPhrase;
  // With a sensor: its bands (name, centre in micrometres), the unknown's
  // value at each (percent, NaN where it has none), and each reported
  // entry's values at the same bands, so that a page can draw them.
  std::vector<std::string> bandNames;
  std::vector<double> bandCentres;
  std::vector<double> unknownBands;
  std::vector<std::pair<int, std::vector<double>>> entryBands;
};

// The mineral of a catalogue entry: the first word of its sample name.
std::string EntryMineral(const Catalog& catalog, int entry);

// The report's minerals (each by its best entry, with its confidence under
// `calibration`) and verdict, from its whole ranking: call before the
// ranking is cut to the rows shown.
void JudgeMinerals(MatchReport& report, const EntryNamer& names, const Calibration& calibration);

// Every writer takes `forTerminal`: true when its text goes to a terminal,
// where every field's control bytes are shown escaped (\x1b; JSON's own
// \u escapes there), false for a pipe or a file, which get the data as it is.

// The JSON document: an array with one object per unknown in the order
// given, {"unknown", "verdict": {...}, "minerals": [...], "matches": [...],
// "mixture": {...}} (mixture only when asked for), or {"unknown", "error"}
// for one that failed.
std::string MatchReportJson(const std::vector<MatchReport>& reports, const EntryNamer& names,
                            int top, bool mixtures, bool forTerminal = false);
// One row per unknown and rank, with a header row; failed unknowns have no rows.
std::string MatchReportCsv(const std::vector<MatchReport>& reports, const EntryNamer& names,
                           int top, bool mixtures, bool forTerminal = false);
// Per unknown its name, the verdict line, the minerals, then the entries'
// aligned table cut to `width` columns (no cut when width is 0), then the
// mixture. With `explain`, each entry's features follow its row, one line
// each (FeatureLine).
std::string MatchReportTable(const std::vector<MatchReport>& reports, const EntryNamer& names,
                             int top, int width, bool forTerminal = false, bool explain = false);

// One fitted feature in words: where it is, how deep in the entry and in
// the unknown, how well the unknown's shape fits it and how far its centre
// lies off: "2.205 um  depth 45.3 %, unknown 42.9 %  fit 1.00  ratio 0.93
// shift +0.004 um".
std::string FeatureLine(const FeatureFit& feature);

}  // namespace litvis
