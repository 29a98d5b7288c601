// Feeds arbitrary bytes to the catalogue loader as the control file of a
// disk. Every input either loads or ends with one of the reader's run-time
// errors; a crash, a hang, an access outside the tables, or a catalogue that
// breaks its bounds (1..120 entries, 1..10 detected minerals each) is a
// finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/load_catalog.h"
#include "host/disks/open_disks.h"
#include "machine/run_time_error.h"

namespace {

std::filesystem::path FuzzDisk() {
  static const std::filesystem::path disk = [] {
    char name[] = "/tmp/litvis-fuzz-control-XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) std::abort();
    return std::filesystem::path(made);
  }();
  return disk;
}

// Loading never waits for a key; a wait would be a finding too.
class NoKeyboard : public litvis::Frontend {
 public:
  bool ReadLine(const litvis::ScreenView&, litvis::LineEditor&) override { std::abort(); }
  bool WaitKey(const litvis::ScreenView&) override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace litvis;
  const std::filesystem::path disk = FuzzDisk();
  std::ofstream(disk / "litvis.cnt", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const Drive drive = DriveWithDisks(disk);
  TextScreen text;
  GraphicsPlane graphics;
  NoKeyboard keyboard;
  Console console(text, graphics, keyboard);
  auto catalog = std::make_unique<Catalog>();
  std::int16_t currentEntry = 0;
  std::int16_t entryCount = 0;
  try {
    LoadCatalog(console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, currentEntry,
                entryCount);
    if (entryCount < 1 || entryCount > kCatalogCapacity) std::abort();
    for (int slot = 1; slot <= entryCount; ++slot) {
      const std::int16_t count =
          catalog->entries[static_cast<std::size_t>(slot)].xray.detectedCount;
      if (count < 1 || count > kMaxDetectedMinerals) std::abort();
    }
  } catch (const RunTimeError& error) {
    const ErrorKind kind = error.Kind();
    if (kind != ErrorKind::kInputPastEnd && kind != ErrorKind::kOverflow &&
        kind != ErrorKind::kTypeMismatch) {
      std::abort();
    }
  }
  return 0;
}
