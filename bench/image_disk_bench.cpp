// Opening a floppy-disk image and loading the catalogue from it, beside the
// same from the bundled folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/load_catalog.h"
#include "host/disks/open_disks.h"
#include "machine/drive.h"

namespace fs = std::filesystem;
using namespace litvis;

namespace {

class SilentKeyboard : public Frontend {
 public:
  bool ReadLine(const ScreenView&, LineEditor&) override { return false; }
  bool WaitKey(const ScreenView&) override { return false; }
};

// Images of the bundled disks, made by scripts/bench.d/images.sh (which
// names their folder in LITVIS_BENCH_IMAGES).
fs::path Images() {
  const char* folder = std::getenv("LITVIS_BENCH_IMAGES");
  return folder == nullptr ? fs::path() : fs::path(folder);
}

// The image file is opened, read and mounted anew every time, as at start-up.
void OpenAndLoad(benchmark::State& state, const fs::path& disk) {
  if (!fs::exists(disk)) {
    state.SkipWithError("no images: run scripts/bench.d/images.sh");
    return;
  }
  auto catalog = std::make_unique<Catalog>();
  TextScreen text;
  GraphicsPlane graphics;
  SilentKeyboard keyboard;
  Console console(text, graphics, keyboard);
  for (auto _ : state) {
    Drive drive = DriveWithDisks(disk);
    std::int16_t current = 0, count = 0;
    LoadCatalog(console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
    benchmark::DoNotOptimize(count);
  }
}

void BM_OpenAndLoadCatalogFolder(benchmark::State& state) {
  OpenAndLoad(state, fs::path(LITVIS_SOURCE_DATA_DIR) / "control");
}
BENCHMARK(BM_OpenAndLoadCatalogFolder)->Unit(benchmark::kMicrosecond);

void BM_OpenAndLoadCatalogRawImage(benchmark::State& state) {
  OpenAndLoad(state, Images() / "control.hdm");
}
BENCHMARK(BM_OpenAndLoadCatalogRawImage)->Unit(benchmark::kMicrosecond);

void BM_OpenAndLoadCatalogTwoDiskD88(benchmark::State& state) {
  OpenAndLoad(state, Images() / "bundled.d88");
}
BENCHMARK(BM_OpenAndLoadCatalogTwoDiskD88)->Unit(benchmark::kMicrosecond);

}  // namespace
