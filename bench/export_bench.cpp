// The exports: every bundled entry as CSV and JSON, and one figure.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/offscreen_run.h"
#include "export/csv_export.h"
#include "export/figure.h"
#include "export/json_export.h"
#include "export/output_files.h"
#include "host/disks/open_disks.h"

namespace litvis {
namespace {

const std::filesystem::path kBundled = LITVIS_SOURCE_DATA_DIR;

// Reading, analysing, formatting and writing every entry, as
// `litvis export --format csv,json` does after start-up.
void BM_ExportAllEntriesCsvJson(benchmark::State& state) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "litvis-bench-export";
  const OutputFolder folder = OutputFolder::Open(out);
  for (auto _ : state) {
    Drive drive = DriveWithDisks(kBundled / "control", kBundled / "data");
    OffscreenRun run(drive);
    run.Load();
    std::vector<CatalogRow> rows;
    for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
      const EntrySpectrum& s = run.Analyse(n);
      const NumberedEntry entry{n, &run.GetCatalog().entries[static_cast<std::size_t>(n)]};
      const std::string stem = SafeFileStem(*entry.entry, n);
      folder.Write(stem + ".json", EntryJsonText(entry, s), Overwrite::kReplace);
      folder.Write(stem + ".spectrum.csv", SpectrumCsv(s.analysis), Overwrite::kReplace);
      folder.Write(stem + ".bands.csv", BandsCsv(s.analysis), Overwrite::kReplace);
      rows.push_back({entry, s.origin.label, s.origin.comment, stem + ".spectrum.csv"});
    }
    folder.Write("catalog.csv", CatalogCsv(rows), Overwrite::kReplace);
  }
  std::filesystem::remove_all(out);
}
BENCHMARK(BM_ExportAllEntriesCsvJson)->Unit(benchmark::kMillisecond);

void BM_Figure(benchmark::State& state) {
  const auto format = static_cast<FigureFormat>(state.range(0));
  Drive drive = DriveWithDisks(kBundled / "control", kBundled / "data");
  OffscreenRun run(drive);
  run.Load();
  const EntrySpectrum& s = run.Analyse(1);
  const NumberedEntry entry{1, &run.GetCatalog().entries[1]};
  // The first PDF loads cairo and its fonts; that is counted once per
  // run, not per figure.
  benchmark::DoNotOptimize(DrawFigure(entry, s, format));
  for (auto _ : state) benchmark::DoNotOptimize(DrawFigure(entry, s, format));
  state.SetLabel(format == FigureFormat::kSvg ? "svg" : "pdf");
}
BENCHMARK(BM_Figure)
    ->Arg(static_cast<int>(FigureFormat::kSvg))
    ->Arg(static_cast<int>(FigureFormat::kPdf))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace litvis
