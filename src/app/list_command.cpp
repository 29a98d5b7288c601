#include "app/list_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/offscreen_run.h"
#include "export/catalog_listing.h"
#include "text/message_line.h"

namespace litvis {

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::vector<ListedEntry> ListedEntries(const OffscreenRun& run,
                                       const std::optional<std::string>& find) {
  std::vector<ListedEntry> entries;
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    const CatalogEntry& entry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    if (!find) {
      entries.push_back({{n, &entry}, std::nullopt});
    } else if (auto found = FindInEntry(entry, *find)) {
      entries.push_back({{n, &entry}, std::move(found)});
    }
  }
  return entries;
}

int RunList(const ListOptions& options) {
  int loadStatus = 0;
  const std::optional<LoadedRun> loaded = LoadForCommand(options, "litvis list", loadStatus);
  if (!loaded) return loadStatus;
  const std::vector<ListedEntry> entries = ListedEntries(*loaded->run, options.find);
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
    SayLine("litvis list: cannot write to standard output");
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
           "measurement ID, locality and detected minerals. Only the control disk is read.\n"
           "On a terminal, control bytes in the catalogue's text are shown escaped (\\x1b).",
       .footer = "Without drive options the bundled sample disks are used. The status is 1\n"
                 "when --find finds nothing."},
      [options] {
        CheckDriveOptions(*options, DisksRead::kControlOnly);
        return RunList(*options);
      });
  AddDriveOptions(list, *options);
  list.add_option("--find", options->find,
                  "entries with a text field that holds TEXT (ASCII\n"
                  "case, full and half width alike); the field is shown")
      ->option_text("TEXT");
  list.add_option("--width", options->width,
                  "fit the table in N columns (default: the terminal's\n"
                  "width; every cell whole when not on a terminal)")
      ->option_text("N")
      ->check(WholeNumber("--width", 1, 100000));
  list.add_option("--format", options->format, "table (default), csv or json")
      ->option_text("FORMAT")
      ->transform(EnumChoice<ListFormat>(
          "list format",
          {{"table", ListFormat::kTable}, {"csv", ListFormat::kCsv}, {"json", ListFormat::kJson}}));
}

}  // namespace litvis
