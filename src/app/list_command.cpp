#include "app/list_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "app/offscreen_run.h"
#include "export/catalog_listing.h"

namespace litvis {

namespace {

// The columns of the terminal on standard output; 80 when it does not say.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int RunList(const ListOptions& options) {
  int loadStatus = 0;
  const std::optional<LoadedRun> loaded = LoadForCommand(options, "litvis list", loadStatus);
  if (!loaded) return loadStatus;
  OffscreenRun& run = *loaded->run;
  std::vector<ListedEntry> entries;
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    const CatalogEntry& entry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    if (!options.find) {
      entries.push_back({{n, &entry}, std::nullopt});
    } else if (auto found = FindInEntry(entry, *options.find)) {
      entries.push_back({{n, &entry}, std::move(found)});
    }
  }
  // Nothing found is a status of its own, as grep has it; a table header
  // alone would only look like an empty catalogue.
  if (entries.empty()) return 1;
  // A person at a terminal gets a table that fits it and text that cannot
  // move the cursor; a program reading a pipe gets every cell whole, as data.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  ListingStyle style;
  style.forTerminal = terminal;
  style.showFound = options.find.has_value();
  if (options.width) {
    style.width = *options.width;
  } else if (terminal) {
    style.width = TerminalColumns();
  }
  switch (options.format) {
    case ListFormat::kTable:
      std::cout << ListingTable(entries, style);
      break;
    case ListFormat::kCsv:
      std::cout << ListingCsv(entries, style);
      break;
    case ListFormat::kJson:
      std::cout << ListingJson(entries, style);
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
