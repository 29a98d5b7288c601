// Speed of every stage, in the machine, with the screen kept in memory.
// Run: scripts/bench.sh (or build with -DLITVIS_BENCH=ON and run litvis_bench).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/load_catalog.h"
#include "app/select_sample.h"
#include "frontends/terminal_frame.h"
#include "graph/graph.h"
#include "host/disks/open_disks.h"
#include "machine/print_format.h"
#include "pages/record_pages.h"
#include "picture/screen_image.h"
#include "spectrum/spectrum.h"

namespace fs = std::filesystem;
using namespace litvis;

namespace {

// A keyboard that is never asked: the stages measured here do not wait.
class NoKeyboard : public Frontend {
 public:
  bool ReadLine(const ScreenView&, LineEditor&) override { return false; }
  bool WaitKey(const ScreenView&) override { return false; }
};

// The members are built in the order they are declared, so the console comes last: its initialiser
// uses the other three, which must already exist.
struct Machine {
  TextScreen text;
  GraphicsPlane graphics;
  NoKeyboard keyboard;
  Console console{text, graphics, keyboard};
};

// LITVIS_BENCH_FIXTURES comes from the build as a string. The benchmarks that read a single
// spectrum share this disk and its KAO1 measurement, so their times can be compared.
const fs::path kFixtureDisk = fs::path(LITVIS_BENCH_FIXTURES) / "disk";

// A control disk of 120 entries with distinct sample IDs, made once.
const fs::path& LargeControlDisk() {
  // The static's initialiser runs on the first call only, so the disk is written once per process
  // however often the benchmark function is entered. A file left by an earlier run is truncated
  // and written again.
  static const fs::path disk = [] {
    const fs::path dir = fs::temp_directory_path() / "litvis-bench-control";
    fs::create_directories(dir);
    // Binary mode writes the "\r\n" line ends as they stand on every platform. The stream is
    // closed when the lambda returns, so the file is complete before a drive is opened on its
    // folder.
    std::ofstream out(dir / "litvis.cnt", std::ios::binary);
    // Each entry takes four lines, of 22, 25, 35 and 8 fields. The sample ID and the measurement
    // number are the only fields that vary: entry 7 begins with S7 and holds M7, while the other
    // IDs stay the same in all 120.
    for (int i = 1; i <= 120; ++i) {
      std::string fields = "S" + std::to_string(i) + ",Sample name,white,2001/01/01,Japan,";
      fields += "Gunma,Kusatsu,36,37.5,138,35.25,powder,argillic,M" + std::to_string(i) +
                ",S1,2001/02/03,BECKMAN,ref,par,dried,halogen,\r\n";
      fields += "S1,CH1,2001/02/04,XRF,bead";
      for (int k = 0; k < 20; ++k) fields += "," + std::to_string(k) + ".25";
      fields += "\r\nS1,CH1";
      // The 31 values cycle through 0.5 to 6.5, so the last one, k = 30, is 30 % 7 = 2 and gives
      // 2.5.
      for (int k = 0; k < 31; ++k) fields += "," + std::to_string(k % 7) + ".5";
      fields += ",cond,comment\r\nS1,XR1,2001/02/05,XRD,CuKa,none,remark,Kaolinite\r\n";
      out << fields;
    }
    return dir;
  }();
  return disk;
}

// The control disk is written and the drive opened before the loop, so neither is timed. The
// catalogue is allocated once and filled again by each pass.
void BM_LoadCatalog120(benchmark::State& state) {
  Drive drive = DriveWithDisks(LargeControlDisk());
  auto catalog = std::make_unique<Catalog>();
  Machine m;
  for (auto _ : state) {
    std::int16_t current = 0, count = 0;
    LoadCatalog(m.console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_LoadCatalog120);

// What one spectrum needs on its way through reading, continuum and band detection. The arrays are
// filled from index 1, as the synthetic spectra below show, and slot 0 stays at its zero. The
// wavelength table lives here so that it lasts from one read to the next.
struct SpectrumBuffers {
  WavelengthTable table;
  SpectrumArray wavelength{}, reflectance{};
  HullArray hull{}, removed{};
  AbsorptionList bands{};
  std::int16_t pointCount = 0, bandCount = 0;
  std::string label, comment;
};

// Fixes the drive prefix, the file extension and the 0.5 to 2.6 limits, so that the benchmarks
// read alike and differ only in the ID and in what b.table already holds.
void Read(const Drive& drive, SpectrumBuffers& b, const std::string& id) {
  ReadSpectrum(drive, "b:", ".ref", b.table, id, b.wavelength, b.reflectance, b.pointCount, 0.5f,
               2.6f, b.label, b.comment);
}

void BM_ReadSpectrumCached(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  // This untimed read fills b.table, so that the timed ones start with the table of the same
  // measurement in place.
  Read(drive, b, "KAO1");
  for (auto _ : state) {
    Read(drive, b, "KAO1");
    benchmark::DoNotOptimize(b.pointCount);
  }
}
BENCHMARK(BM_ReadSpectrumCached);

void BM_ReadSpectrumUncached(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  for (auto _ : state) {
    // A fresh table throws away what the last pass left, so each read has to get its wavelengths
    // again. Without this line, all passes but the first would measure the cached case. The reset
    // itself is inside the timing.
    b.table = WavelengthTable{};
    Read(drive, b, "KAO1");
    benchmark::DoNotOptimize(b.pointCount);
  }
}
BENCHMARK(BM_ReadSpectrumUncached);

void BM_ComputeContinuumRealSpectrum(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  Read(drive, b, "KAO1");
  for (auto _ : state) {
    ComputeContinuum(b.wavelength, b.reflectance, b.hull, b.removed, b.pointCount);
    // The loop never reads the results. ClobberMemory makes the compiler treat memory as observed,
    // so the writes into b cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.counters["points"] = b.pointCount;
}
BENCHMARK(BM_ComputeContinuumRealSpectrum);

// Every point of an arch is a hull vertex: the vertex search does the most
// work there.
void BM_ComputeContinuumArch800(benchmark::State& state) {
  SpectrumBuffers b;
  b.pointCount = 800;
  // x runs from 0.5 at i = 1 to 2.5 at i = 800. The reflectance is 100 at x = 1.5 and falls to 100
  // - 60 = 40 at both ends, a curve that bends downwards throughout.
  for (int i = 1; i <= 800; ++i) {
    const float x = 0.5f + 2.0f * static_cast<float>(i - 1) / 799.0f;
    b.wavelength[i] = x;
    b.reflectance[i] = 100.0f - 60.0f * (x - 1.5f) * (x - 1.5f);
  }
  for (auto _ : state) {
    ComputeContinuum(b.wavelength, b.reflectance, b.hull, b.removed, b.pointCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComputeContinuumArch800);

void BM_DetectAbsorptionsManyBands(benchmark::State& state) {
  SpectrumBuffers b;
  b.pointCount = 800;
  for (int i = 1; i <= 800; ++i) {
    const float x = 0.5f + 2.0f * static_cast<float>(i - 1) / 799.0f;
    b.wavelength[i] = x;
    // The reflectance swings between 60 and 80. |sin| repeats every pi / 0.15, or about 21 points,
    // which makes some 38 dips in the 800 points.
    b.reflectance[i] = 80.0f - 20.0f * std::fabs(std::sin(static_cast<float>(i) * 0.15f));
  }
  // Detection takes the hull and the removed continuum as input. They are computed once out here,
  // so that the loop times the detection alone.
  ComputeContinuum(b.wavelength, b.reflectance, b.hull, b.removed, b.pointCount);
  for (auto _ : state) {
    DetectAbsorptions(b.hull, b.removed, b.reflectance, b.pointCount, b.bands, b.bandCount);
    benchmark::DoNotOptimize(b.bandCount);
  }
  state.counters["bands"] = b.bandCount;
}
BENCHMARK(BM_DetectAbsorptionsManyBands);

void BM_FormatTemplate(benchmark::State& state) {
  static const std::string label = "  Sample name    ";
  struct Case {
    const char* tmpl;
    std::vector<PrintItem> items;
  };
  // The items hold views into `label` and into string literals. As this list is static, `label`
  // must be static too and stand before it, or the views would dangle the next time the benchmark
  // is entered.
  const std::vector<Case> cases = {
      {"@", {std::string_view(label), std::string_view("Kaolinite")}},
      {"@###.##", {std::string_view(label), 63.456f}},
      {"@### ###.##", {std::string_view(label), std::int16_t{35}, 12.5f}},
      {"@@", {std::string_view("Sample no. : "), std::string_view("KAO-01              ")}},
      {"#.#", {1.5f}},
      {"###", {120.0f}},
      {"## #.### ###.#", {std::int16_t{1}, 2.2f, 12.34f}},
      {"### &            & ", {std::int16_t{7}, std::string_view("ABCDEFGHIJKLMNOPQRST")}},
  };
  const Case& c = cases[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.tmpl);
  for (auto _ : state) benchmark::DoNotOptimize(FormatTemplate(c.tmpl, c.items));
}
// Both ends are included, so 0 to 7 covers the eight cases. A ninth case needs the upper end
// raised as well, or it is never run; an argument past the list would index outside the vector.
BENCHMARK(BM_FormatTemplate)->DenseRange(0, 7);

// One graph as the main loop draws it, from the set-up to the table.
void DrawWholeGraph(Console& console, SpectrumBuffers& b, const std::string& measurementId,
                    const std::string& sampleId) {
  const GraphLayout layout{639, 399, 3, 1, 30, 20};
  float maxReflectance = 0;
  std::int16_t scale = 0;
  // The vertical scale follows from the highest reflectance and has to be known before the frame
  // is drawn. Both curves use the same scale, so that the hull lies correctly over the spectrum.
  FindMaximum(b.reflectance, b.pointCount, maxReflectance);
  ChooseVerticalScale(maxReflectance, scale);
  SetUpGraphScreen(console, layout);
  DrawGraphFrame(console, layout, measurementId, sampleId, b.comment, scale);
  DrawCurve(console.Graphics(), b.wavelength, b.reflectance, b.pointCount, scale);
  // This fills b.hull and b.removed, which the second curve, the detection and the table all read,
  // so it must come before them. Detection in turn fills the bands that the table lists.
  ComputeContinuum(b.wavelength, b.reflectance, b.hull, b.removed, b.pointCount);
  DrawCurve(console.Graphics(), b.wavelength, b.hull, b.pointCount, scale);
  DetectAbsorptions(b.hull, b.removed, b.reflectance, b.pointCount, b.bands, b.bandCount);
  DrawAbsorptionTable(console, layout, b.removed, b.wavelength, b.bands, b.bandCount);
}

void DrawWholeGraph(Machine& m, SpectrumBuffers& b) {
  DrawWholeGraph(m.console, b, "KAO1", "KAO-01              ");
}

void BM_WholeGraphPass(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  Read(drive, b, "KAO1");
  Machine m;
  for (auto _ : state) {
    DrawWholeGraph(m, b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeGraphPass);

void BM_TerminalFrameForGraph(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  Read(drive, b, "KAO1");
  Machine m;
  // One untimed pass puts a full graph on the screen; the loop then only turns that unchanged
  // screen into terminal output.
  DrawWholeGraph(m, b);
  for (auto _ : state) {
    const TerminalFrame frame = ComposeTerminalFrame(m.console.View());
    // The default TerminalState is made anew each time, so no pass can profit from what the one
    // before it had already sent.
    const TerminalUpdate update = RenderTerminalUpdate(frame, TerminalState{}, {25, 80});
    benchmark::DoNotOptimize(update.bytes.size());
  }
}
BENCHMARK(BM_TerminalFrameForGraph);

void BM_ScreenPicturePng(benchmark::State& state) {
  Drive drive = DriveWithDisks(kFixtureDisk);
  SpectrumBuffers b;
  Read(drive, b, "KAO1");
  Machine m;
  DrawWholeGraph(m, b);
  for (auto _ : state) {
    const GrayImage image = ComposeScreen(m.console.View());
    benchmark::DoNotOptimize(EncodePng(image).size());
  }
}
BENCHMARK(BM_ScreenPicturePng);

// A keyboard that types the entry's number at the selection prompt and Enter
// everywhere else.
class PassKeyboard : public Frontend {
 public:
  std::string first;
  // False until the first ReadLine, which is the only one that types anything. The benchmark has
  // to clear it before each pass.
  bool answered = false;
  bool ReadLine(const ScreenView&, LineEditor& editor) override {
    if (!answered) {
      // The text goes in one character at a time, as from a real keyboard: "12" becomes two
      // inserts. Each view points at the loop variable and is good for that one call only.
      for (char ch : first) editor.Insert(std::string_view(&ch, 1));
      answered = true;
    }
    return true;
  }
  bool WaitKey(const ScreenView&) override { return true; }
};

// One pass of the main loop on the bundled disks, from the selection list
// to the graph prompt: the list, every record page, the spectrum, the graph.
void BM_WholePassOnSampleDisks(benchmark::State& state) {
  const fs::path data = LITVIS_SOURCE_DATA_DIR;
  // The catalogue and the spectra come from two drives, since both are addressed as b: and each
  // needs its own disk there.
  Drive control = DriveWithDisks(data / "control");
  Drive drive = DriveWithDisks(data / "data");
  auto catalog = std::make_unique<Catalog>();
  TextScreen text;
  GraphicsPlane graphics;
  PassKeyboard keyboard;
  Console console(text, graphics, keyboard);
  std::int16_t current = 0, count = 0;
  LoadCatalog(console, control, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
  const std::int16_t entry = static_cast<std::int16_t>(state.range(0));
  SpectrumBuffers b;
  PagePosition position;
  for (auto _ : state) {
    // The keyboard is armed again for each pass. Otherwise the second pass would answer the
    // selection prompt with a bare Enter instead of the entry's number.
    keyboard.first = std::to_string(entry);
    keyboard.answered = false;
    console.SetScreenMode(ScreenMode::kText);
    std::int16_t selection = 0;
    SelectSample(console, *catalog, count, selection);
    ShowRecordPages(console, position, *catalog, selection);
    const CatalogEntry& chosen = catalog->entries[selection];
    Read(drive, b, chosen.lab.measurementId);
    DrawWholeGraph(console, b, chosen.lab.measurementId, chosen.sample.sampleId.Str());
    benchmark::ClobberMemory();
  }
}
// Entry 1 (ASD) and 2 (Beckman): the wavelength table changes every pass.
BENCHMARK(BM_WholePassOnSampleDisks)->Arg(1)->Arg(2);

}  // namespace

// This expands to main(), which must have global scope, so it stands outside the unnamed
// namespace.
BENCHMARK_MAIN();
