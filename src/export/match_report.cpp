/*
 * Names the entries of a match, judges their minerals and writes the match reports as JSON, CSV or
 * a table for people. JudgeMinerals has to run first, since the writers read the minerals and the
 * verdict it stores in the report. Entry names reach the judging and the writers through an
 * EntryNamer, so these do not need the catalogue themselves; NamerOf makes one for a Catalog. The
 * writers leave the reports unchanged and share Top for the best entries, Shown for outside text
 * and, in the table, Fixed for rounding. A report without a result appears in the JSON with its
 * error, and the CSV and the table pass over it.
 */
#include "export/match_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/json_export.h"
#include "text/number_text.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

// The names the record itself gives.
EntryNames RecordNames(const Catalog& catalog, int entry) {
  // The entry number is used as the index as it stands, with no shift and no range check, so the
  // caller must pass a valid one. The last two names stay empty for NamesOf to fill. This is apart
  // from NamesOf because EntryMineral needs the record's name too, and calling NamesOf there would
  // recurse without end.
  const CatalogEntry& e = catalog.entries[static_cast<std::size_t>(entry)];
  return {CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View())),
          CatalogTextToUtf8(WithoutPadding(e.lab.measurementId)),
          CatalogTextToUtf8(WithoutPadding(e.sample.sampleName)), {}, {}};
}

}  // namespace

EntryNames NamesOf(const Catalog& catalog, int entry) {
  EntryNames names = RecordNames(catalog, entry);
  names.mineral = EntryMineral(catalog, entry);
  // A disk entry is known by its sample ID.
  names.reference = names.sampleId;
  return names;
}

// The namer holds a reference to the catalogue, not a copy, so the catalogue must outlive it.
EntryNamer NamerOf(const Catalog& catalog) {
  return [&catalog](int entry) { return NamesOf(catalog, entry); };
}

namespace {

// The first `top` scores in the order the result ranks them, or fewer if it has fewer; a top of 0
// gives none. The pointers lead into result.ranked, so the result must stay alive and unchanged
// while they are used.
std::vector<const PairScore*> Top(const MatchResult& result, int top) {
  std::vector<const PairScore*> rows;
  for (const PairScore& p : result.ranked) {
    if (static_cast<int>(rows.size()) >= top) break;
    rows.push_back(&p);
  }
  return rows;
}

// Scores rounded for people; JSON and CSV keep every digit.
std::string Fixed(double value, int decimals) {
  char text[32];
  // With two decimals -0.004 prints as "-0.00", which holds nothing but zeros and the point after
  // its sign and so returns "0.00"; -0.01 has another digit and keeps its sign.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to zero is zero, whatever its sign.
  if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
  return text;
}

// A missing value shows as "-", so that it is not taken for a zero.
std::string Fixed(const std::optional<double>& value, int decimals) {
  return value ? Fixed(*value, decimals) : "-";
}

// Outside text (file names, catalogue text) as this output carries it.
std::string Shown(const std::string& text, bool forTerminal) {
  return forTerminal ? EscapeForTerminal(text) : text;
}

// An absent value becomes null, so its key stays in the document.
Json Optional(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json MixtureJson(const Mixture& m) {
  Json j = Json::object();
  // An entryB of 0 means a mixture of one entry. Both lists then hold one item, so that entries
  // and fractions always pair up by position.
  j["entries"] = m.entryB ? std::vector<int>{m.entryA, m.entryB} : std::vector<int>{m.entryA};
  j["fractions"] = m.entryB ? std::vector<double>{m.fractionA, m.fractionB}
                            : std::vector<double>{m.fractionA};
  j["offset_percent"] = m.offset;
  j["rms"] = m.rms;
  j["channels"] = m.channels;
  return j;
}

Json VerdictJson(const Verdict& v, const EntryNamer& names) {
  Json j = Json::object();
  j["status"] = VerdictWord(v.status);
  j["mineral"] = v.mineral.empty() ? Json(nullptr) : Json(v.mineral);
  // Entry 0 stands for no entry. The namer must not be asked about it, so reference and entry are
  // both null.
  j["reference"] = v.entry > 0 ? Json(names(v.entry).reference) : Json(nullptr);
  j["entry"] = v.entry > 0 ? Json(v.entry) : Json(nullptr);
  j["confidence"] = v.confidence;
  j["score"] = v.score;
  j["best_score"] = v.bestScore;
  // The second mineral's keys exist only for an ambiguous verdict; a reader must not expect them
  // under the others.
  if (v.status == VerdictStatus::kAmbiguous) {
    j["second_mineral"] = v.second;
    j["second_confidence"] = v.secondConfidence;
  }
  return j;
}

Json MineralsJson(const std::vector<MineralMatch>& minerals, const EntryNamer& names, int top) {
  Json list = Json::array();
  int rank = 0;
  for (const MineralMatch& m : minerals) {
    // Tested before the entry is added, so a top of 0 gives an empty array; the ranks written
    // start at 1.
    if (rank == top) break;
    Json j = Json::object();
    j["rank"] = ++rank;
    j["mineral"] = m.mineral;
    j["reference"] = names(m.entry).reference;
    j["score"] = m.score;
    j["best_score"] = m.bestScore;
    j["confidence"] = m.confidence;
    j["entries"] = m.entries;
    list.push_back(std::move(j));
  }
  return list;
}

// The verdict in one line for people.
std::string VerdictLine(const Verdict& v, const EntryNamer& names, bool forTerminal) {
  // The outside texts are escaped one by one here, before they are joined with the fixed wording;
  // callers must not escape the line again.
  const std::string best = v.entry > 0 ? Shown(names(v.entry).sampleId, forTerminal) : "";
  const std::string mineral = Shown(v.mineral, forTerminal);
  switch (v.status) {
    case VerdictStatus::kIdentified:
      return "identified: " + mineral + " (confidence " + Fixed(v.confidence, 2) + "; best " + best + ")";
    case VerdictStatus::kAmbiguous:
      return "ambiguous: " + mineral + " or " + Shown(v.second, forTerminal) + " (" +
             Fixed(v.confidence, 2) + " / " + Fixed(v.secondConfidence, 2) + ")";
    case VerdictStatus::kUnidentified:
      // Leaves the switch for the unidentified wording below, which also serves as the return for
      // any status without a case.
      break;
  }
  // The number beside the best is how likely it is to be right, on the
  // scale of the other verdicts' confidences: a leaf's best may still look
  // alike in parts (a high score), but a high score there would read as a
  // contradiction of "nothing fits".
  if (v.mineral.empty()) return "unidentified: nothing in the library fits";
  return "unidentified: nothing in the library fits well enough (best: " + mineral + ", confidence " +
         Fixed(v.confidence, 2) + ")";
}

}  // namespace

std::string EntryMineral(const Catalog& catalog, int entry) {
  // A name in Latin letters begins with the mineral's; one in kana alone
  // ("ハロイサイト") is the mineral the X-ray record found first.
  const std::string word = MineralOfName(RecordNames(catalog, entry).name);
  const auto ascii = [](const std::string& w) {
    return !w.empty() && ((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'));
  };
  // Looks at the first letter alone. A Latin name wins without a look at the X-ray record; if
  // neither source gives a Latin name, the word from the record's name is returned after all, and
  // it may be empty.
  if (ascii(word)) return word;
  const CatalogEntry& e = catalog.entries[static_cast<std::size_t>(entry)];
  // The first detected mineral is at index 1, so a count of at least 1 is needed before it is
  // read.
  if (e.xray.detectedCount >= 1) {
    const std::string found =
        MineralOfName(CatalogTextToUtf8(WithoutPadding(e.xray.detectedMinerals[1].View())));
    if (ascii(found)) return found;
  }
  return word;
}

// Fills in the report's minerals and verdict from its ranked scores. The order matters: the
// minerals are grouped by the name the namer gives, the confidences are then set on that list, and
// the verdict is made from the list with its confidences. A report without a result is left as it
// is.
void JudgeMinerals(MatchReport& report, const EntryNamer& names, const Calibration& calibration) {
  if (!report.result) return;
  report.minerals =
      RankMinerals(report.result->ranked, [&](int entry) { return names(entry).mineral; });
  SetConfidences(report.minerals, calibration);
  report.verdict = MakeVerdict(report.minerals);
}

std::string MatchReportJson(const std::vector<MatchReport>& reports, const EntryNamer& names,
                            int top, bool mixtures, bool forTerminal) {
  Json document = Json::array();
  for (const MatchReport& report : reports) {
    Json item = Json::object();
    item["unknown"] = report.unknown;
    // Written before the check for a result, so a report that failed at a sensor still names the
    // sensor and its bands next to its error.
    if (!report.sensor.empty()) {
      item["sensor"] = report.sensor;
      item["sensor_bands"] = report.sensorBands;
      if (!report.bandNames.empty()) {
        Json bands = Json::array();
        for (std::size_t i = 0; i < report.bandNames.size(); ++i) {
          Json band = Json::object();
          band["band"] = report.bandNames[i];
          // The centres are the sensor tables' singles.
          band["centre_um"] = static_cast<float>(report.bandCentres[i]);
          // unknownBands may be shorter than the list of names; a band past its end counts as NaN
          // and is written as null, so each named band has an object.
          const double v = i < report.unknownBands.size() ? report.unknownBands[i] : std::nan("");
          band["reflectance_percent"] = std::isnan(v) ? Json(nullptr) : Json(v);
          bands.push_back(std::move(band));
        }
        item["bands"] = std::move(bands);
      }
    }
    // A failed report carries its error in place of verdict, minerals and matches; readers have to
    // test for it first.
    if (!report.result) {
      item["error"] = report.error;
      document.push_back(std::move(item));
      continue;
    }
    item["verdict"] = VerdictJson(report.verdict, names);
    item["minerals"] = MineralsJson(report.minerals, names, top);
    Json matches = Json::array();
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames named = names(p->entry);
      Json m = Json::object();
      m["rank"] = ++rank;
      m["entry"] = p->entry;
      m["sample_id"] = named.sampleId;
      m["measurement_id"] = named.measurementId;
      m["name"] = named.name;
      m["mineral"] = named.mineral;
      m["reference"] = named.reference;
      m["score"] = p->score;
      m["angle_reflectance"] = p->angleReflectance;
      m["angle_continuum_removed"] = p->angleContinuum;
      m["angle_regions"] = p->angleRegions;
      m["angle_slope"] = p->angleSlope;
      // These fits can be absent from a score and are then null, unlike slope_distance below,
      // whose key is left out altogether.
      m["feature_fit"] = Optional(p->featureFit);
      m["depth_ratio"] = Optional(p->depthRatio);
      m["unknown_feature_fit"] = Optional(p->unknownFeatureFit);
      m["shift_um"] = Optional(p->shift);
      // At a sensor's bands: the shape's sub-score (feature_fit is its fit).
      if (p->slopeDistance) m["slope_distance"] = *p->slopeDistance;
      m["channels"] = p->channels;
      // A sensor run takes precedence; otherwise the score's flag says whether the unknown's or
      // the entry's channels were the grid.
      m["grid"] = !report.sensor.empty() ? "sensor" : p->unknownGrid ? "unknown" : "entry";
      Json features = Json::array();
      for (const FeatureFit& f : p->features) {
        Json feature = Json::object();
        // The band's wavelength is one of the spectrum's own singles.
        feature["wavelength_um"] = static_cast<float>(f.wavelength);
        feature["depth_percent"] = f.depth;
        feature["unknown_depth_percent"] = f.unknownDepth;
        feature["fit"] = f.fit;
        feature["depth_ratio"] = f.depthRatio;
        feature["shift_um"] = f.shift;
        features.push_back(std::move(feature));
      }
      m["features"] = std::move(features);
      // The entry at the sensor's bands, in the order of the unknown's.
      for (const auto& [entry, values] : report.entryBands) {
        if (entry != p->entry) continue;
        Json at = Json::array();
        for (double v : values) at.push_back(std::isnan(v) ? Json(nullptr) : Json(v));
        m["bands"] = std::move(at);
        break;
      }
      matches.push_back(std::move(m));
    }
    item["matches"] = std::move(matches);
    // The key appears whenever mixtures are asked for, with null where the result has none, so
    // that a reader can tell "none found" from "not asked".
    if (mixtures) {
      item["mixture"] = report.result->mixture ? MixtureJson(*report.result->mixture) : Json(nullptr);
    }
    document.push_back(std::move(item));
  }
  // JSON escapes C0 controls itself; on a terminal the rest go too.
  return forTerminal ? JsonForTerminal(JsonText(document)) : JsonText(document);
}

// One row for each shown match. The verdict belongs to the unknown rather than to the row, so it
// is repeated on each of its rows, and a report without shown matches leaves no trace. Optional
// columns are added to the header here and to the rows below under the same conditions; a new
// column has to go into both at the same place.
std::string MatchReportCsv(const std::vector<MatchReport>& reports, const EntryNamer& names,
                           int top, bool mixtures, bool forTerminal) {
  // Text is escaped for the terminal first and quoted for CSV after that, so that the quoting
  // covers the text as it is finally written.
  const auto cell = [forTerminal](const std::string& text) {
    return CsvCell(Shown(text, forTerminal));
  };
  std::string out =
      "unknown,rank,entry,sample_id,measurement_id,name,score,angle_reflectance,"
      "angle_continuum_removed,feature_fit,depth_ratio,unknown_feature_fit,shift_um,channels";
  out += ",mineral,verdict,verdict_mineral,confidence";
  if (mixtures) out += ",mixture_entries,mixture_fractions,mixture_offset_percent,mixture_rms";
  // The sensor's column only in a run at a sensor, so that other runs'
  // tables keep their columns.
  const bool sensor = std::any_of(reports.begin(), reports.end(),
                                  [](const MatchReport& r) { return !r.sensor.empty(); });
  if (sensor) out += ",sensor";
  out += "\r\n";
  // A missing number is an empty cell here, where the table shows "-" and the JSON null.
  const auto number = [](const std::optional<double>& v) { return v ? PlainText(*v) : std::string(); };
  for (const MatchReport& report : reports) {
    if (!report.result) continue;
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames named = names(p->entry);
      out += cell(report.unknown) + "," + std::to_string(++rank) + "," +
             std::to_string(p->entry) + "," + cell(named.sampleId) + "," +
             cell(named.measurementId) + "," + cell(named.name) + "," + PlainText(p->score) +
             "," + PlainText(p->angleReflectance) + "," + PlainText(p->angleContinuum) + "," +
             number(p->featureFit) + "," + number(p->depthRatio) + "," +
             number(p->unknownFeatureFit) + "," + number(p->shift) + "," +
             std::to_string(p->channels) + "," + cell(named.mineral) + "," +
             VerdictWord(report.verdict.status) + "," + cell(report.verdict.mineral) + "," +
             PlainText(report.verdict.confidence);
      if (mixtures) {
        const auto& m = report.result->mixture;
        // Two components share one cell, parted by a space so that no further comma arises:
        // entries 12 and 40 give "12 40", their fractions "0.6 0.4". With an entryB of 0 the cell
        // holds the first alone.
        const auto second = [&](const std::string& text) { return m->entryB ? " " + text : std::string(); };
        out += m ? "," + std::to_string(m->entryA) + second(std::to_string(m->entryB)) + "," +
                       PlainText(m->fractionA) + second(PlainText(m->fractionB)) + "," +
                       PlainText(m->offset) + "," + PlainText(m->rms)
                 : std::string(",,,");
      }
      // Tested on the whole run, not on this report, so a report without a sensor still gets its
      // cell, an empty one.
      if (sensor) out += "," + cell(report.sensor);
      out += "\r\n";
    }
  }
  return out;
}

std::string FeatureLine(const FeatureFit& f) {
  char text[160];
  // The band's own channel as the spectrum stores it, in the fewest digits
  // that give that single back.
  char at[32];
  // One byte is held back for the terminating zero, which to_chars does not write itself and the
  // "%s" below needs.
  const auto written = std::to_chars(at, at + sizeof at - 1, static_cast<float>(f.wavelength));
  *written.ptr = '\0';
  std::snprintf(text, sizeof text, "%s um  depth %.1f %%, unknown %.1f %%  fit %.2f  ratio %.2f  shift %+.3f um",
                at, f.depth, f.unknownDepth, f.fit, f.depthRatio, f.shift);
  std::string line = text;
  // A shift that rounds to zero has no sign.
  const std::size_t at0 = line.find("shift -0.000");
  // A shift of -0.0004 prints as "-0.000" and is changed here, while -0.0006 prints as "-0.001"
  // and stays. Both texts are 12 characters long, so the line keeps its length.
  if (at0 != std::string::npos) line.replace(at0, 12, "shift +0.000");
  return line;
}

// Writes for each report a title, the verdict, a short table of minerals, the table of matches
// and, where there is one, the mixture. With explain, each match is followed by its features. A
// width of 0 or less means no limit.
std::string MatchReportTable(const std::vector<MatchReport>& reports, const EntryNamer& names,
                             int top, int width, bool forTerminal, bool explain) {
  std::string out;
  bool first = true;
  for (const MatchReport& report : reports) {
    if (!report.result) continue;
    // The blank line goes before each report but the first one printed, so a report that was
    // passed over leaves no gap.
    if (!first) out += "\n";
    first = false;
    // A million columns stand for "no limit", as FitToWidth is given a number in either case.
    const int cut = width > 0 ? width : 1 << 20;
    const std::string title =
        report.sensor.empty() ? report.unknown : report.unknown + " at " + report.sensorPhrase;
    out += FitToWidth(Shown(title, forTerminal), cut) + "\n";
    std::string verdict = VerdictLine(report.verdict, names, forTerminal);
    // Replaces the usual wording only if there is a best mineral to name; without one the line
    // "nothing in the library fits" stands at a sensor too.
    if (!report.sensor.empty() && report.verdict.status == VerdictStatus::kUnidentified &&
        !report.verdict.mineral.empty()) {
      // A few broad bands rarely tell one mineral from its look-alikes: the
      // best may well be right, but no mineral is likelier than none.
      verdict = "unidentified: at " + report.sensorPhrase +
                " no mineral is likelier than none of the library (best: " +
                Shown(report.verdict.mineral, forTerminal) + ", confidence " +
                Fixed(report.verdict.confidence, 2) + ")";
    }
    out += FitToWidth(verdict, cut) + "\n";
    // A mineral is ranked by its best two entries together, so its score
    // differs from its best entry's: both are shown, each under its name,
    // the best's as the entries' table below has it.
    std::vector<std::vector<std::string>> minerals = {
        {"Rank", "Mineral", "Best", "Best's score", "Mineral score", "Confidence"}};
    for (const MineralMatch& m : report.minerals) {
      // The header row counts in the size. With a top of 10 the limit is 3: the size is 1, 2 and 3
      // before the three rows and 4 at the break. With a top of 0 the header stays alone.
      if (static_cast<int>(minerals.size()) > std::min(top, 3)) break;
      // The size before the row is added is its rank, again because of the header: the first
      // mineral gets 1.
      minerals.push_back({std::to_string(minerals.size()), Shown(m.mineral, forTerminal),
                          Shown(names(m.entry).sampleId, forTerminal), Fixed(m.bestScore, 3),
                          Fixed(m.score, 3), Fixed(m.confidence, 2)});
    }
    out += AlignedTable(minerals, {true, false, false, true, true, true}, width);
    out += "\n";
    // At a sensor's bands the band ratios' fit (Shape), the depth ratio at
    // its diagnostic bands and the bands compared stand for the band fits.
    const bool sensor = !report.sensor.empty();
    // Both headers have ten columns and differ from the eighth on. The rows below branch on the
    // same flag, so a change to the columns has to be made in both places.
    std::vector<std::vector<std::string>> rows = {
        sensor ? std::vector<std::string>{"Rank", "No.", "Sample ID", "Name", "Score", "Angle",
                                          "CR angle", "Shape", "Depth", "Bands"}
               : std::vector<std::string>{"Rank", "No.", "Sample ID", "Name", "Score", "Angle",
                                          "CR angle", "Fit", "Depth", "U fit"}};
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames named = names(p->entry);
      std::vector<std::string> row = {std::to_string(++rank),
                                      std::to_string(p->entry),
                                      Shown(named.sampleId, forTerminal),
                                      Shown(named.name, forTerminal),
                                      Fixed(p->score, 3),
                                      Fixed(p->angleReflectance, 3),
                                      Fixed(p->angleContinuum, 3)};
      if (sensor) {
        row.insert(row.end(), {Fixed(p->featureFit, 2), Fixed(p->depthRatio, 2),
                               std::to_string(p->channels)});
      } else {
        row.insert(row.end(), {Fixed(p->featureFit, 2), Fixed(p->depthRatio, 2),
                               Fixed(p->unknownFeatureFit, 2)});
      }
      rows.push_back(std::move(row));
    }
    // Marks the columns that hold numbers. Only the sample ID and the name, at 2 and 3, are text
    // in either layout.
    std::vector<bool> numbers(rows.front().size(), true);
    numbers[2] = numbers[3] = false;
    const std::string table = AlignedTable(rows, numbers, width);
    if (!explain) {
      out += table;
    } else {
      // Each entry's features under its row, indented past its rank.
      const std::vector<const PairScore*> shown = Top(*report.result, top);
      std::size_t line = 0, start = 0;
      for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1, ++line) {
        out += table.substr(start, end - start + 1);
        // The header has no features, and lines past the last match have no score to look up.
        if (line == 0 || line > shown.size()) continue;
        for (const FeatureFit& f : shown[line - 1]->features) {
          out += FitToWidth("        " + FeatureLine(f), width > 0 ? width : 1 << 20) + "\n";
        }
      }
      // Whatever follows the last line end, which is nothing if the table ends with one.
      out += table.substr(start);
    }
    if (const auto& m = report.result->mixture) {
      // Each part ends in " + " because the offset always follows: "0.60 x 12 A + 0.30 x 40 B +
      // 1.20 %, rms 0.35 %". With an entryB of 0 the second part drops out and the line still
      // reads correctly.
      const auto part = [&](double fraction, int entry) {
        return Fixed(fraction, 2) + " x " + std::to_string(entry) + " " +
               Shown(names(entry).sampleId, forTerminal) + " + ";
      };
      std::string line = "Mixture: " + part(m->fractionA, m->entryA) +
                         (m->entryB ? part(m->fractionB, m->entryB) : std::string()) +
                         Fixed(m->offset, 2) + " %, rms " + Fixed(m->rms, 2) + " %";
      out += FitToWidth(line, width > 0 ? width : 1 << 20) + "\n";
    }
  }
  return out;
}

}  // namespace litvis
