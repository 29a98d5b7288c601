#include "app/match_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/match_report.h"
#include "app/match_unknowns.h"
#include "app/offscreen_run.h"
#include "export/export_text.h"
#include "export/output_files.h"
#include "export/overlay_figure.h"
#include "host/host_io.h"
#include "match/match.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

bool Number(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
         std::isfinite(value);
}

// "A-B" in micrometres, 0 < A < B.
bool ParseRange(const std::string& text, double& low, double& high) {
  const std::size_t dash = text.find('-', 1);
  if (dash == std::string::npos) return false;
  return Number(std::string_view(text).substr(0, dash), low) &&
         Number(std::string_view(text).substr(dash + 1), high) && low > 0 && high > low;
}

std::string Extension(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The terminal's width when standard output is one, else COLUMNS when set,
// else no limit.
int OutputWidth() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    double value = 0;
    if (Number(columns, value) && value >= 20 && value <= 10000) return static_cast<int>(value);
  }
  return 0;
}

// The figure of the unknown numbered `index` (from 1) of `count`: FILE
// itself for one, FILE with "-N" before its extension for several.
fs::path FigurePath(const fs::path& figure, std::size_t index, std::size_t count) {
  if (count <= 1) return figure;
  fs::path path = figure;
  path.replace_filename(figure.stem().string() + "-" + std::to_string(index) +
                        figure.extension().string());
  return path;
}

struct Flow {
  std::optional<LoadedRun> loaded;
  std::vector<std::unique_ptr<SpectrumValues>> spectra;  // by entry number
  std::vector<MatchReport> reports;
  std::vector<std::optional<MatchSpectrum>> unknowns;  // beside the reports
  std::vector<std::string> errors;
  int status = 0;
};

std::string EntryName(const Catalog& catalog, int entry) {
  return "entry " + std::to_string(entry) + " (" + NamesOf(catalog, entry).sampleId + ")";
}

// Loads the catalogue, analyses its entries, reads and matches the unknowns
// (`paths` besides those the options name, shown under `shownAs`).
void Execute(const MatchOptions& options, const std::vector<std::string>& paths,
             const std::vector<std::string>& shownAs, Flow& flow) {
  try {
    CheckMatchOptions(options);
  } catch (const UsageError& error) {
    flow.errors.push_back(std::string("litvis match: ") + error.what());
    flow.status = kStatusUsage;
    return;
  }
  int loadStatus = 0;
  flow.loaded = LoadForCommand(options, "litvis match", loadStatus);
  if (!flow.loaded) {
    flow.status = loadStatus;
    return;
  }
  OffscreenRun& run = *flow.loaded->run;
  const Catalog& catalog = run.GetCatalog();
  const int count = run.EntryCount();
  if (options.entry > count) {
    flow.errors.push_back("litvis match: --entry " + std::to_string(options.entry) +
                          ": the catalogue has " + std::to_string(count) +
                          (count == 1 ? " entry" : " entries"));
    flow.status = kStatusUsage;
    return;
  }

  flow.spectra.resize(static_cast<std::size_t>(count) + 1);
  std::vector<MatchCandidate> candidates;
  for (int n = 1; n <= count; ++n) {
    try {
      flow.spectra[static_cast<std::size_t>(n)] =
          std::make_unique<SpectrumValues>(run.Analyse(static_cast<std::int16_t>(n)));
      candidates.push_back({n, flow.spectra[static_cast<std::size_t>(n)].get()});
    } catch (const RunTimeError& error) {
      flow.errors.push_back("litvis match: " + EntryName(catalog, n) + ": " + ErrorLine(error) +
                            "; left out of the candidates");
      flow.status = 1;
    }
  }
  Matcher matcher(std::move(candidates));

  MatchRequest request;
  request.mixtures = options.mixtures;
  if (options.range) {
    double low = 0, high = 0;
    ParseRange(*options.range, low, high);
    request.rangeLow = low;
    request.rangeHigh = high;
  }
  const auto match = [&](UnknownSpectrum unknown, int exclude) {
    MatchReport report;
    report.unknown = unknown.name;
    if (unknown.spectrum) {
      try {
        request.excludeEntry = exclude;
        report.result = matcher.Match(*unknown.spectrum, request);
      } catch (const MatchError& error) {
        report.error = error.what();
      }
    } else {
      report.error = unknown.error;
    }
    if (!report.result) {
      flow.errors.push_back("litvis match: " + report.unknown + ": " + report.error);
      flow.status = 1;
    }
    flow.reports.push_back(std::move(report));
    flow.unknowns.push_back(std::move(unknown.spectrum));
  };

  if (options.entry > 0) {
    UnknownSpectrum unknown;
    unknown.name = EntryName(catalog, options.entry);
    if (const SpectrumValues* s = flow.spectra[static_cast<std::size_t>(options.entry)].get()) {
      std::vector<double> w, r;
      for (int j = 1; j <= s->pointCount; ++j) {
        w.push_back(s->wavelength[static_cast<std::size_t>(j)]);
        r.push_back(s->reflectance[static_cast<std::size_t>(j)]);
      }
      try {
        unknown.spectrum = PrepareSpectrum(w, r, 1.0);
      } catch (const MatchError& error) {
        unknown.error = error.what();
      }
    } else {
      unknown.error = "its spectrum could not be read";
    }
    match(std::move(unknown), options.entry);
  }

  TableUnits units;
  if (options.wavelengthUnit) units.toMicrometres = *options.wavelengthUnit == "nm" ? 0.001 : 1.0;
  if (options.reflectanceUnit) units.toFraction = *options.reflectanceUnit == "percent" ? 0.01 : 1.0;
  UnknownReader reader(units);
  std::vector<std::string> all = options.unknowns;
  all.insert(all.end(), paths.begin(), paths.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (UnknownSpectrum& unknown : reader.Read(all[i])) {
      if (i >= options.unknowns.size()) {
        // Shown under the name it was handed over with, not the folder it
        // was put in for the readers.
        const std::string& given = shownAs[i - options.unknowns.size()];
        unknown.name = given + unknown.name.substr(all[i].size());
      }
      match(std::move(unknown), 0);
    }
  }
}

// The figure of each matched unknown over its best three entries.
void WriteFigures(const MatchOptions& options, Flow& flow) {
  if (!options.figure) return;
  const FigureFormat format = Extension(*options.figure) == ".pdf" ? FigureFormat::kPdf
                                                                   : FigureFormat::kSvg;
  const Catalog& catalog = flow.loaded->run->GetCatalog();
  OverlayRequest request;
  request.view = FigureView::kBoth;
  if (options.range) {
    double low = 0, high = 0;
    ParseRange(*options.range, low, high);
    request.rangeLow = low;
    request.rangeHigh = high;
  }
  for (std::size_t i = 0; i < flow.reports.size(); ++i) {
    const MatchReport& report = flow.reports[i];
    if (!report.result || !flow.unknowns[i]) continue;
    const fs::path path = FigurePath(*options.figure, i + 1, flow.reports.size());
    try {
      std::vector<OverlayCurve> curves;
      OverlayCurve unknown;
      unknown.label = report.unknown;
      const std::unique_ptr<GridCurve> own = OwnCurve(*flow.unknowns[i]);
      const NumberedEntry none{0, nullptr};
      static_cast<void>(none);
      for (int j = 1; j <= own->values.pointCount; ++j) {
        const auto k = static_cast<std::size_t>(j);
        unknown.wavelength.push_back(own->values.wavelength[k]);
        unknown.reflectance.push_back(own->values.reflectance[k]);
        unknown.continuumRemoved.push_back(own->values.continuumRemoved[k]);
      }
      curves.push_back(std::move(unknown));
      int shown = 0;
      for (const PairScore& pair : report.result->ranked) {
        if (shown++ == 3) break;
        const NumberedEntry entry{pair.entry,
                                  &catalog.entries[static_cast<std::size_t>(pair.entry)]};
        OverlayCurve curve = OverlayCurveOf(entry, *flow.spectra[static_cast<std::size_t>(pair.entry)]);
        char score[32];
        std::snprintf(score, sizeof score, " (score %.3f)", pair.score);
        curve.label += " " + NamesOf(catalog, pair.entry).name + score;
        curves.push_back(std::move(curve));
      }
      request.title = "Best matches of " + report.unknown;
      WriteWholeFile(path, DrawOverlayFigure(curves, request, format),
                     options.replace ? Overwrite::kReplace : Overwrite::kRefuse);
    } catch (const std::exception& error) {
      flow.errors.push_back(std::string("litvis match: ") + error.what());
      flow.status = std::max(flow.status, 1);
    }
  }
}

}  // namespace

void CheckMatchOptions(const MatchOptions& options) {
  if (options.unknowns.empty() && options.entry == 0) {
    // The in-memory form adds its files itself.
  }
  if (options.entry < 0) throw UsageError("--entry takes a number from 1");
  if (options.top < 1) throw UsageError("--top takes a whole number from 1");
  if (options.range) {
    double low = 0, high = 0;
    if (!ParseRange(*options.range, low, high)) {
      throw UsageError("--range takes A-B in micrometres with 0 < A < B, not '" + *options.range +
                       "'");
    }
  }
  if (options.figure) {
    const std::string extension = Extension(*options.figure);
    if (extension != ".svg" && extension != ".pdf") {
      throw UsageError("--figure " + options.figure->string() + ": the name must end in .svg or .pdf");
    }
  }
}

int RunMatch(const MatchOptions& options) {
  if (options.unknowns.empty() && options.entry == 0) {
    SayLine("litvis match: name an unknown spectrum file, or --entry N (try --help)");
    return kStatusUsage;
  }
  if (options.figure && !options.replace) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*options.figure, ec))) {
      SayLine("litvis match: " + options.figure->string() +
              " exists already; use --replace to overwrite it");
      return kStatusUsage;
    }
  }
  Flow flow;
  Execute(options, {}, {}, flow);
  for (const std::string& line : flow.errors) SayLine(line);
  flow.errors.clear();
  if (!flow.loaded || flow.status == kStatusUsage) return flow.status;
  const Catalog& catalog = flow.loaded->run->GetCatalog();
  switch (options.format) {
    case MatchFormat::kTable:
      std::cout << MatchReportTable(flow.reports, catalog, options.top, OutputWidth());
      break;
    case MatchFormat::kCsv:
      std::cout << MatchReportCsv(flow.reports, catalog, options.top, options.mixtures);
      break;
    case MatchFormat::kJson:
      std::cout << MatchReportJson(flow.reports, catalog, options.top, options.mixtures);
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
  MatchOptions o = options;
  o.figure.reset();
  Flow flow;
  std::vector<std::string> paths, shownAs;
  fs::path folder;
  if (!files.empty()) {
    std::string pattern = (fs::temp_directory_path() / "litvis-match-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      errors.push_back("litvis match: cannot make a temporary folder");
      status = 1;
      return "[]\n";
    }
    folder = pattern;
    for (const MatchFile& file : files) {
      const bool plain = !file.name.empty() && file.name != "." && file.name != ".." &&
                         file.name.find('/') == std::string::npos &&
                         file.name.find('\0') == std::string::npos;
      if (!plain) {
        errors.push_back("litvis match: '" + file.name + "' is not a plain file name");
        status = kStatusUsage;
        continue;
      }
      try {
        WriteWholeFile(folder / file.name, file.bytes, Overwrite::kRefuse);
      } catch (const std::exception& error) {
        errors.push_back(std::string("litvis match: ") + error.what());
        status = 1;
        continue;
      }
      // A header or a wavelength file goes with its spectra and is no
      // unknown of its own.
      const std::string extension = Extension(file.name);
      if (extension == ".hdr" || extension == ".wvl") continue;
      paths.push_back((folder / file.name).string());
      shownAs.push_back(file.name);
    }
  }
  std::string text = "[]\n";
  if (status != kStatusUsage) {
    Execute(o, paths, shownAs, flow);
    if (flow.loaded && flow.status != kStatusUsage) {
      text = MatchReportJson(flow.reports, flow.loaded->run->GetCatalog(), o.top, o.mixtures);
    }
    status = std::max(status, flow.status);
  }
  errors.insert(errors.end(), flow.errors.begin(), flow.errors.end());
  if (!folder.empty()) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  return text;
}

}  // namespace litvis
