#include "app/export_command.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>

#include "app/offscreen_run.h"
#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/figure.h"
#include "export/json_export.h"
#include "export/output_files.h"
#include "machine/run_time_error.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

bool Wants(const ExportOptions& options, std::string_view format) {
  return std::find(options.formats.begin(), options.formats.end(), format) != options.formats.end();
}

int WholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

// The entries named, in catalogue order, each once; every entry when none.
std::vector<std::int16_t> SelectEntries(const ExportOptions& options, const OffscreenRun& run) {
  const int count = run.EntryCount();
  std::set<std::int16_t> chosen;
  for (const std::string& range : options.entries) {
    const std::size_t dash = range.find('-');
    const int first = WholeNumber(std::string_view(range).substr(0, dash));
    const int last =
        dash == std::string::npos ? first : WholeNumber(std::string_view(range).substr(dash + 1));
    if (first < 1 || last < first) {
      throw UsageError("--entry takes N or N-M with 1 <= N <= M, not '" + range + "'");
    }
    if (last > count) {
      throw UsageError("--entry " + range + ": the catalogue has " + std::to_string(count) +
                       (count == 1 ? " entry" : " entries"));
    }
    for (int n = first; n <= last; ++n) chosen.insert(static_cast<std::int16_t>(n));
  }
  for (const std::string& sample : options.samples) {
    const std::string wanted = SearchForm(sample);
    bool found = false;
    for (std::int16_t n = 1; n <= count; ++n) {
      const auto& id = run.GetCatalog().entries[static_cast<std::size_t>(n)].sample.sampleId;
      if (SearchForm(CatalogTextToUtf8(WithoutPadding(id.View()))) == wanted) {
        chosen.insert(n);
        found = true;
      }
    }
    if (!found) throw UsageError("--sample " + sample + ": no entry has this sample ID");
  }
  if (options.entries.empty() && options.samples.empty()) {
    for (std::int16_t n = 1; n <= count; ++n) chosen.insert(n);
  }
  return {chosen.begin(), chosen.end()};
}

// The files one entry gives, by extension, in the order they are written.
std::vector<std::string> Extensions(const ExportOptions& options) {
  std::vector<std::string> extensions;
  if (Wants(options, "json")) extensions.push_back(".json");
  if (Wants(options, "csv")) {
    extensions.push_back(".spectrum.csv");
    extensions.push_back(".bands.csv");
  }
  for (const char* figure : {"svg", "pdf", "png"}) {
    if (Wants(options, figure)) extensions.push_back(std::string(".") + figure);
  }
  return extensions;
}

// One analysed entry's files, ready to be made and written.
struct EntryJob {
  fs::path folder;
  std::string stem;
  std::string name;  // "entry N (ID)", for reports
  NumberedEntry entry;
  const SpectrumValues* spectrum = nullptr;
  std::vector<std::string> texts;                             // extensions
  std::vector<std::pair<std::string, std::string>> pictures;  // extension, bytes
  Overwrite overwrite = Overwrite::kRefuse;
};

struct EntryOutcome {
  int written = 0;
  std::vector<std::string> errors;
};

EntryOutcome WriteEntry(const EntryJob& job) {
  EntryOutcome outcome;
  const auto write = [&](const std::string& extension, const std::string& bytes) {
    try {
      WriteWholeFile(job.folder / (job.stem + extension), bytes, job.overwrite);
      ++outcome.written;
    } catch (const std::runtime_error& error) {
      outcome.errors.push_back(job.name + ": " + error.what());
    }
  };
  for (const std::string& extension : job.texts) {
    write(extension, EntryTextBytes(job.entry, *job.spectrum, extension));
  }
  for (const auto& [extension, bytes] : job.pictures) write(extension, bytes);
  return outcome;
}

}  // namespace

std::string EntryTextBytes(const NumberedEntry& entry, const SpectrumValues& spectrum,
                           std::string_view extension) {
  if (extension == ".json") return EntryJsonText(entry, spectrum);
  if (extension == ".spectrum.csv") return SpectrumCsv(spectrum);
  if (extension == ".bands.csv") return BandsCsv(spectrum);
  throw std::logic_error("no text file " + std::string(extension));
}

std::string PictureBytes(const std::string& extension, OffscreenRun& run, std::int16_t number,
                         const NumberedEntry& entry, const SpectrumValues& spectrum) {
  if (extension == ".svg") return DrawFigure(entry, spectrum, FigureFormat::kSvg);
  if (extension == ".pdf") return DrawFigure(entry, spectrum, FigureFormat::kPdf);
  const std::vector<std::uint8_t> png = EncodePng(run.DrawGraph(number));
  return std::string(png.begin(), png.end());
}

std::string EntryFileBytes(OffscreenRun& run, std::int16_t number, std::string_view extension) {
  const NumberedEntry entry{number, &run.GetCatalog().entries[static_cast<std::size_t>(number)]};
  const SpectrumValues& spectrum = run.Analyse(number);
  if (extension == ".svg" || extension == ".pdf" || extension == ".png") {
    return PictureBytes(std::string(extension), run, number, entry, spectrum);
  }
  return EntryTextBytes(entry, spectrum, extension);
}

const std::vector<std::string>& ExportFormats() {
  static const std::vector<std::string> formats = {"csv", "json", "svg", "pdf", "png"};
  return formats;
}

int RunExport(const ExportOptions& options) {
  int loadStatus = 0;
  const std::optional<LoadedRun> loaded = LoadForCommand(options, "litvis export", loadStatus);
  if (!loaded) return loadStatus;
  OffscreenRun& run = *loaded->run;

  const Overwrite overwrite = options.replace ? Overwrite::kReplace : Overwrite::kRefuse;
  const std::vector<std::string> extensions = Extensions(options);
  std::vector<std::int16_t> numbers;
  try {
    numbers = SelectEntries(options, run);
    PrepareOutputFolder(options.out);
    // Every name is checked before anything is written, so a refused run
    // leaves the folder as it was.
    if (overwrite == Overwrite::kRefuse) {
      std::vector<fs::path> names;
      for (std::int16_t n : numbers) {
        const std::string stem =
            SafeFileStem(run.GetCatalog().entries[static_cast<std::size_t>(n)], n);
        for (const std::string& extension : extensions)
          names.push_back(options.out / (stem + extension));
      }
      if (Wants(options, "csv")) names.push_back(options.out / "catalog.csv");
      for (const fs::path& name : names) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec))) {
          throw UsageError(name.string() + " exists already; use --replace to overwrite it");
        }
      }
    }
  } catch (const std::runtime_error& error) {
    SayLine(std::string("litvis export: ") + error.what());
    return kStatusUsage;
  }

  int status = 0;
  int written = 0;
  std::vector<CatalogRow> catalogRows;
  const auto report = [&](const EntryOutcome& outcome) {
    written += outcome.written;
    for (const std::string& error : outcome.errors) {
      SayLine("litvis export: " + error);
      status = 1;
    }
  };
  for (std::int16_t n : numbers) {
    const CatalogEntry& catalogEntry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    const NumberedEntry entry{n, &catalogEntry};
    EntryJob job;
    job.folder = options.out;
    job.stem = SafeFileStem(catalogEntry, n);
    job.name = "entry " + std::to_string(n) + " (" +
               CatalogTextToUtf8(WithoutPadding(catalogEntry.sample.sampleId.View())) + ")";
    job.entry = entry;
    job.overwrite = overwrite;
    try {
      const SpectrumValues& spectrum = run.Analyse(n);
      job.spectrum = &spectrum;
      for (const std::string& extension : extensions) {
        if (extension == ".svg" || extension == ".pdf" || extension == ".png") {
          job.pictures.emplace_back(extension, PictureBytes(extension, run, n, entry, spectrum));
        } else {
          job.texts.push_back(extension);
        }
      }
      if (Wants(options, "csv")) {
        catalogRows.push_back(
            {entry, spectrum.label, spectrum.comment, job.stem + ".spectrum.csv"});
      }
      report(WriteEntry(job));
    } catch (const RunTimeError& error) {
      report({0, {job.name + ": " + ErrorLine(error) + "; skipped"}});
    } catch (const std::runtime_error& error) {
      report({0, {job.name + ": " + error.what()}});
    }
  }
  if (Wants(options, "csv")) {
    try {
      WriteWholeFile(options.out / "catalog.csv", CatalogCsv(catalogRows), overwrite);
      ++written;
    } catch (const std::runtime_error& error) {
      SayLine(std::string("litvis export: ") + error.what());
      status = 1;
    }
  }
  SayLine("litvis export: " + std::to_string(written) + (written == 1 ? " file" : " files") +
          " written to " + options.out.string());
  return status;
}

}  // namespace litvis
