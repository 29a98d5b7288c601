/*
 * Renders finished match results as JSON, CSV or an aligned text table, each returned as one
 * string for the caller to print. The three writers share a path: walk the reports in order, take
 * the leading rows of the ranked result, look up each row's names in the catalogue by entry
 * number, and format. They differ on a report without a result: JSON records its error, while CSV
 * and the table pass over it. Nothing is kept between calls.
 */
#include "app/match_report.h"

#include <cmath>
#include <cstdio>

#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/json_export.h"
#include "text/number_text.h"
#include "text/terminal_escape.h"

namespace litvis {

// The entry number is used directly as the index into the catalogue's entries, so it must be one
// that the same catalogue produced. Padding is stripped before the conversion to UTF-8.
EntryNames NamesOf(const Catalog& catalog, int entry) {
  const CatalogEntry& e = catalog.entries[static_cast<std::size_t>(entry)];
  return {CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View())),
          CatalogTextToUtf8(WithoutPadding(e.lab.measurementId)),
          CatalogTextToUtf8(WithoutPadding(e.sample.sampleName))};
}

namespace {

// Relies on `ranked` being in order already and takes its front, so with 3 ranked entries and a
// `top` of 5 all 3 come back. A `top` of zero or less gives no rows. The pointers lead into
// `result`, which must outlive them unchanged.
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
  // For example, 0.98765 at 3 decimals becomes "0.988".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A dash stands in for a missing value, so that it can't be read as a score of zero.
std::string Fixed(const std::optional<double>& value, int decimals) {
  return value ? Fixed(*value, decimals) : "-";
}

// Outside text (file names, catalogue text) as this output carries it.
std::string Shown(const std::string& text, bool forTerminal) {
  return forTerminal ? EscapeForTerminal(text) : text;
}

// A missing value becomes null and its key stays in the object.
Json Optional(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json MixtureJson(const Mixture& m) {
  Json j = Json::object();
  // Entries and fractions run in parallel: the first fraction belongs to the first entry.
  j["entries"] = std::vector<int>{m.entryA, m.entryB};
  j["fractions"] = std::vector<double>{m.fractionA, m.fractionB};
  j["offset_percent"] = m.offset;
  j["rms"] = m.rms;
  j["channels"] = m.channels;
  return j;
}

}  // namespace

// Unlike the other two writers, this one escapes for the terminal once, over the finished text, so
// names go into the document as they are.
std::string MatchReportJson(const std::vector<MatchReport>& reports, const Catalog& catalog,
                            int top, bool mixtures, bool forTerminal) {
  Json document = Json::array();
  for (const MatchReport& report : reports) {
    Json item = Json::object();
    item["unknown"] = report.unknown;
    // A failed unknown keeps its place in the array, with `error` in place of `matches`.
    if (!report.result) {
      item["error"] = report.error;
      document.push_back(std::move(item));
      continue;
    }
    Json matches = Json::array();
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames names = NamesOf(catalog, p->entry);
      Json m = Json::object();
      m["rank"] = ++rank;
      m["entry"] = p->entry;
      m["sample_id"] = names.sampleId;
      m["measurement_id"] = names.measurementId;
      m["name"] = names.name;
      m["score"] = p->score;
      m["angle_reflectance"] = p->angleReflectance;
      m["angle_continuum_removed"] = p->angleContinuum;
      m["feature_fit"] = Optional(p->featureFit);
      m["depth_ratio"] = Optional(p->depthRatio);
      m["unknown_feature_fit"] = Optional(p->unknownFeatureFit);
      m["shift_um"] = Optional(p->shift);
      m["channels"] = p->channels;
      m["grid"] = p->unknownGrid ? "unknown" : "entry";
      Json features = Json::array();
      for (const FeatureFit& f : p->features) {
        Json feature = Json::object();
        feature["wavelength_um"] = f.wavelength;
        feature["depth_percent"] = f.depth;
        feature["fit"] = f.fit;
        feature["depth_ratio"] = f.depthRatio;
        feature["shift_um"] = f.shift;
        features.push_back(std::move(feature));
      }
      m["features"] = std::move(features);
      matches.push_back(std::move(m));
    }
    item["matches"] = std::move(matches);
    // When mixtures were asked for, null says that none was found; without the option the key is
    // absent.
    if (mixtures) {
      item["mixture"] = report.result->mixture ? MixtureJson(*report.result->mixture) : Json(nullptr);
    }
    document.push_back(std::move(item));
  }
  // JSON escapes C0 controls itself; on a terminal the rest go too.
  return forTerminal ? JsonForTerminal(JsonText(document)) : JsonText(document);
}

std::string MatchReportCsv(const std::vector<MatchReport>& reports, const Catalog& catalog,
                           int top, bool mixtures, bool forTerminal) {
  // Escaping comes before the CSV quoting, so the quoting applies to the text as finally written.
  const auto cell = [forTerminal](const std::string& text) {
    return CsvCell(Shown(text, forTerminal));
  };
  std::string out =
      "unknown,rank,entry,sample_id,measurement_id,name,score,angle_reflectance,"
      "angle_continuum_removed,feature_fit,depth_ratio,unknown_feature_fit,shift_um,channels";
  if (mixtures) out += ",mixture_entries,mixture_fractions,mixture_offset_percent,mixture_rms";
  out += "\r\n";
  const auto number = [](const std::optional<double>& v) { return v ? PlainText(*v) : std::string(); };
  for (const MatchReport& report : reports) {
    if (!report.result) continue;
    // Ranks start again at 1 for each unknown.
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames names = NamesOf(catalog, p->entry);
      out += cell(report.unknown) + "," + std::to_string(++rank) + "," +
             std::to_string(p->entry) + "," + cell(names.sampleId) + "," +
             cell(names.measurementId) + "," + cell(names.name) + "," + PlainText(p->score) +
             "," + PlainText(p->angleReflectance) + "," + PlainText(p->angleContinuum) + "," +
             number(p->featureFit) + "," + number(p->depthRatio) + "," +
             number(p->unknownFeatureFit) + "," + number(p->shift) + "," +
             std::to_string(p->channels);
      if (mixtures) {
        // The mixture belongs to the unknown as a whole, so its values repeat on each of that
        // unknown's rows. The pair shares one cell, split by a space: entries 12 and 40 give "12
        // 40".
        const auto& m = report.result->mixture;
        out += m ? "," + std::to_string(m->entryA) + " " + std::to_string(m->entryB) + "," +
                       PlainText(m->fractionA) + " " + PlainText(m->fractionB) + "," +
                       PlainText(m->offset) + "," + PlainText(m->rms)
                 : std::string(",,,");
      }
      out += "\r\n";
    }
  }
  return out;
}

// Takes no mixtures flag: the mixture line appears whenever the result holds one.
std::string MatchReportTable(const std::vector<MatchReport>& reports, const Catalog& catalog,
                             int top, int width, bool forTerminal) {
  std::string out;
  bool first = true;
  for (const MatchReport& report : reports) {
    if (!report.result) continue;
    // The blank line goes between printed reports only; skipped ones leave no gap, even at the
    // start.
    if (!first) out += "\n";
    first = false;
    // A width of zero or less means no limit, expressed as 1 << 20, or 1048576 columns.
    out += FitToWidth(Shown(report.unknown, forTerminal), width > 0 ? width : 1 << 20) + "\n";
    std::vector<std::vector<std::string>> rows = {{"Rank", "No.", "Sample ID", "Name", "Score",
                                                   "Angle", "CR angle", "Fit", "Depth", "U fit"}};
    int rank = 0;
    for (const PairScore* p : Top(*report.result, top)) {
      const EntryNames names = NamesOf(catalog, p->entry);
      rows.push_back({std::to_string(++rank), std::to_string(p->entry),
                      Shown(names.sampleId, forTerminal), Shown(names.name, forTerminal),
                      Fixed(p->score, 3), Fixed(p->angleReflectance, 3), Fixed(p->angleContinuum, 3),
                      Fixed(p->featureFit, 2), Fixed(p->depthRatio, 2),
                      Fixed(p->unknownFeatureFit, 2)});
    }
    // One flag per column, true for the numeric ones and false for sample ID and name. A new
    // column needs a heading, a cell in each row and a flag here, all at the same position.
    out += AlignedTable(rows, {true, true, false, false, true, true, true, true, true, true}, width);
    if (const auto& m = report.result->mixture) {
      const EntryNames a = NamesOf(catalog, m->entryA), b = NamesOf(catalog, m->entryB);
      // With fractions 0.6 and 0.3, offset 1.5 and rms 0.25, entries 12 and 40 read "0.60 x 12 ...
      // + 0.30 x 40 ... + 1.50 %, rms 0.25 %". A negative offset keeps the plus sign before it, as
      // "+ -1.50 %".
      std::string line = "Mixture: " + Fixed(m->fractionA, 2) + " x " + std::to_string(m->entryA) +
                         " " + Shown(a.sampleId, forTerminal) + " + " + Fixed(m->fractionB, 2) +
                         " x " + std::to_string(m->entryB) + " " + Shown(b.sampleId, forTerminal) +
                         " + " +
                         Fixed(m->offset, 2) + " %, rms " + Fixed(m->rms, 2) + " %";
      out += FitToWidth(line, width > 0 ? width : 1 << 20) + "\n";
    }
  }
  return out;
}

}  // namespace litvis
