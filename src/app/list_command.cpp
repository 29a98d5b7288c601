#include "app/list_command.h"

#include <iostream>

#include "app/offscreen_run.h"
#include "export/catalog_listing.h"

namespace litvis {

std::vector<NumberedEntry> ListedEntries(const OffscreenRun& run,
                                         const std::optional<std::string>& find) {
  std::vector<NumberedEntry> entries;
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    const CatalogEntry& entry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    if (!find || EntryMatches(entry, *find)) entries.push_back({n, &entry});
  }
  return entries;
}

int RunList(const ListOptions& options) {
  int loadStatus = 0;
  const std::optional<LoadedRun> loaded = LoadForCommand(options, "litvis list", loadStatus);
  if (!loaded) return loadStatus;
  const std::vector<NumberedEntry> entries = ListedEntries(*loaded->run, options.find);
  // Nothing found is a status of its own, as grep has it; a table header
  // alone would only look like an empty catalogue.
  if (entries.empty()) return 1;
  switch (options.format) {
    case ListFormat::kTable:
      std::cout << ListingTable(entries);
      break;
    case ListFormat::kCsv:
      std::cout << ListingCsv(entries);
      break;
    case ListFormat::kJson:
      std::cout << ListingJson(entries);
      break;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "litvis list: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace litvis
