#include "app/load_catalog.h"

#include <algorithm>

#include "app/banner.h"
#include "catalog/control_file.h"

namespace litvis {

namespace {

constexpr int kProgressRow = 23;

// Reads every record of the open control file, merging runs of one sample
// ID, until the data end or `capacity` entries are filled.
void ReadEntries(Console& console, SequentialFile& file, Catalog& catalog, std::int16_t capacity,
                 std::int16_t& currentEntry) {
  auto& entries = catalog.entries;

  // The first record is read before any end-of-file test, and before the
  // banner appears.
  currentEntry = 1;
  ReadControlRecord(file, catalog, currentEntry);
  entries[1].xray.detectedCount = 1;

  console.ClearScreen();
  ShowBanner(console);

  // Both conditions are tested before every record.
  while (!file.AtEnd() && currentEntry < capacity) {
    // Shows the last slot filled, rewritten in place on every record.
    console.Locate(kProgressRow, 1);
    console.Print(" Reading control file ---");
    console.PrintInteger(currentEntry);
    console.NewLine();

    currentEntry = static_cast<std::int16_t>(currentEntry + 1);
    ReadControlRecord(file, catalog, currentEntry);

    CatalogEntry& previous = entries[static_cast<std::size_t>(currentEntry - 1)];
    CatalogEntry& current = entries[static_cast<std::size_t>(currentEntry)];
    // All 20 bytes of the sample ID, trailing blanks and letter case included.
    if (current.sample.sampleId == previous.sample.sampleId) {
      // The record continues the previous entry and gives only its detected
      // mineral; its slot is free again. An entry holds ten detected
      // minerals: an eleventh or later record of one run is read, but its
      // mineral is left out.
      XrayRecord& xray = previous.xray;
      if (xray.detectedCount < kMaxDetectedMinerals) {
        xray.detectedCount = static_cast<std::int16_t>(xray.detectedCount + 1);
        xray.detectedMinerals[static_cast<std::size_t>(xray.detectedCount)] =
            current.xray.detectedMinerals[1];
      }
      currentEntry = static_cast<std::int16_t>(currentEntry - 1);
    } else {
      current.xray.detectedCount = 1;
    }
  }
}

}  // namespace

void LoadCatalog(Console& console, const Drive& drive, Catalog& catalog,
                 const std::string& controlFileName, std::int16_t catalogCapacity,
                 std::int16_t& currentEntry, std::int16_t& entryCount) {
  // The tables have no slot above kCatalogCapacity, whatever the caller asks.
  const std::int16_t capacity = std::clamp<std::int16_t>(catalogCapacity, 1, kCatalogCapacity);
  {
    SequentialFile file = drive.OpenInput(controlFileName);
    ReadEntries(console, file, catalog, capacity, currentEntry);
  }  // the file is closed here
  entryCount = currentEntry;
}

}  // namespace litvis
