#include "app/list_command.h"

#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/offscreen_run.h"
#include "export/catalog_listing.h"

namespace litvis {

int RunList(const ListOptions& options) {
  int loadStatus = 0;
  const std::optional<LoadedRun> loaded = LoadForCommand(options, "litvis list", loadStatus);
  if (!loaded) return loadStatus;
  OffscreenRun& run = *loaded->run;
  std::vector<NumberedEntry> entries;
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    const CatalogEntry& entry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    if (!options.find || EntryMatches(entry, *options.find)) entries.push_back({n, &entry});
  }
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

void AddListCommand(CommandLine& line) {
  auto options = std::make_shared<ListOptions>();
  CLI::App& list = line.Add(
      {.name = "list",
       .summary = "find an entry (a table, CSV or JSON)",
       .synopsis = {},
       .usage = {},
       .description =
           "Lists the catalogue as the viewer loads it: number, sample ID, sample name,\n"
           "measurement ID, locality and detected minerals. Only the control disk is read.",
       .footer = "Without drive options the bundled sample disks are used. The status is 1\n"
                 "when --find finds nothing."},
      [options] {
        CheckDriveOptions(*options, DisksRead::kControlOnly);
        return RunList(*options);
      });
  AddDriveOptions(list, *options);
  list.add_option("--find", options->find,
                  "entries whose ID, name, locality or minerals hold\n"
                  "TEXT (ASCII case, full and half width alike)")
      ->option_text("TEXT");
  list.add_option("--format", options->format, "table (default), csv or json")
      ->option_text("FORMAT")
      ->transform(EnumChoice<ListFormat>(
          "list format",
          {{"table", ListFormat::kTable}, {"csv", ListFormat::kCsv}, {"json", ListFormat::kJson}}));
}

}  // namespace litvis
