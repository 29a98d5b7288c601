/*
 * Lists a library's entries on standard output as a table, CSV or JSON. RunList opens the library,
 * ListedEntries turns it into rows, ListingStyleFor picks the columns from those rows, and the
 * chosen writer prints them. That order matters, since the columns depend on which entries passed
 * the search. The rows hold pointers into the library, so it must outlive them.
 */
#include "app/list_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/offscreen_run.h"
#include "app/open_library.h"
#include "library/record_columns.h"
#include "export/catalog_listing.h"
#include "text/message_line.h"

namespace litvis {

// Asks standard output itself, so a redirected listing fails the query and gets 80. A terminal
// that reports zero columns gets 80 too.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The rows of a disk catalogue. Entries are numbered from 1 and n is also the slot in the
// catalogue, so slot 0 is skipped and the last number is included. Without a search every entry is
// listed with no match; with one, an entry is kept only if a field holds the text, and the match
// travels with the row.
std::vector<ListedEntry> ListedEntries(const OffscreenRun& run,
                                       const std::optional<std::string>& find) {
  std::vector<ListedEntry> entries;
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    const CatalogEntry& entry = run.GetCatalog().entries[static_cast<std::size_t>(n)];
    if (!find) {
      entries.push_back({{n, &entry}, nullptr, std::nullopt});
    } else if (auto found = FindInEntry(entry, *find)) {
      entries.push_back({{n, &entry}, nullptr, std::move(found)});
    }
  }
  return entries;
}

namespace {

// Tells FindInRecord which keys to look in: a key must be a known record column and be marked as
// text, so an unknown key is not searched.
bool Searched(std::string_view key) {
  const auto position = RecordColumnPosition(key);
  return position && RecordColumns()[*position].text;
}

}  // namespace

std::vector<ListedEntry> ListedEntries(const Library& library,
                                       const std::optional<std::string>& find) {
  std::vector<ListedEntry> entries;
  for (const Library::Entry& entry : library.Entries()) {
    ListedEntry listed;
    listed.numbered = {entry.number, entry.disk};
    // Set only for an entry that is not from a disk; ListingStyleFor relies on this to tell which
    // rows have library fields.
    if (entry.disk == nullptr) listed.record = &entry.record;
    if (find) {
      listed.found = entry.disk != nullptr ? FindInEntry(*entry.disk, *find)
                                           : FindInRecord(entry.record, *find, Searched);
      // With a search, a row without a match is dropped here, before it reaches the list.
      if (!listed.found) continue;
    }
    entries.push_back(listed);
  }
  return entries;
}

ListingStyle ListingStyleFor(const std::vector<ListedEntry>& entries, const Library& library,
                             bool showFound, bool forTerminal) {
  ListingStyle style;
  style.forTerminal = forTerminal;
  style.showFound = showFound;
  // The library fields of the entries listed: a search over an index and
  // over its folder list the same entries with the same columns.
  const std::vector<std::string> held = LibraryKeysHeld(library);
  // Goes through the keys in the library's order, which the columns therefore keep. A key needs
  // one listed entry with text in it: if only entries dropped by the search have a formula, there
  // is no formula column.
  for (const std::string& key : held) {
    const bool listed = std::any_of(entries.begin(), entries.end(), [&key](const ListedEntry& e) {
      return e.record != nullptr && !RecordText(*e.record, key).empty();
    });
    if (listed) style.libraryKeys.push_back(key);
  }
  return style;
}

int RunList(const ListOptions& options) {
  int loadStatus = 0;
  LibraryRequest request;
  // A listing shows records only, so the spectra are not asked for. The search text goes with the
  // request, yet ListedEntries still tests each entry, because its row carries the match.
  request.spectra = false;
  request.find = options.find;
  const std::optional<Library> library =
      OpenLibraryForCommand(options, "litvis list", request, loadStatus);
  if (!library) return loadStatus;
  const std::vector<ListedEntry> entries = ListedEntries(*library, options.find);
  // Nothing found is a status of its own, as grep has it; a table header
  // alone would only look like an empty catalogue.
  if (entries.empty()) return 1;
  // A person at a terminal gets a table that fits it and text that cannot
  // move the cursor; a program reading a pipe gets every cell whole, as data.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  // Must follow the rows, as the columns come from them; the found field is shown only when there
  // was a search.
  ListingStyle style = ListingStyleFor(entries, *library, options.find.has_value(), terminal);
  // A given --width wins even into a pipe. Otherwise a terminal sets the width, and for a pipe the
  // style's default stands.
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
  // Output is buffered, so a full disk or closed pipe may show only at the flush; testing the
  // stream before it could report success for a listing that was cut short.
  std::cout.flush();
  if (!std::cout) {
    SayLine("litvis list: cannot write to standard output");
    return 1;
  }
  // The others are listed; the status says the library was not read whole.
  return library->GetKind() == Library::Kind::kFolder && !library->Refused().empty() ? 1 : 0;
}

void AddListCommand(CommandLine& line) {
  // Shared, so that the object the options write into during parsing still exists when the
  // callback reads it.
  auto options = std::make_shared<ListOptions>();
  CLI::App& list = line.Add(
      {.name = "list",
       .summary = "find an entry (a table, CSV or JSON)",
       .synopsis = {},
       .usage = {},
       .description =
           "Lists the catalogue as the viewer loads it: number, sample ID, sample name,\n"
           "measurement ID, locality and detected minerals. Only the control disk is read.\n"
           "On a terminal, control bytes in the catalogue's text are shown escaped (\\x1b).\n"
           "A library (--library) lists its own fields beside them: reference, mineral,\n"
           "formula, ...",
       .footer = "Without drive options the bundled sample disks are used. The status is 1\n"
                 "when --find finds nothing, or when a spectrum of a library folder cannot be\n"
                 "read (it is named on standard error; the others are listed)."},
      [options] {
        // Runs once parsing is done and before any library is opened; kControlOnly fits a listing,
        // which needs no spectra.
        CheckCatalogueOptions(*options, DisksRead::kControlOnly);
        return RunList(*options);
      });
  AddCatalogueOptions(list, *options);
  list.add_option("--find", options->find,
                  "entries with a text field that holds TEXT (ASCII\n"
                  "case, full and half width alike); the field is shown")
      ->option_text("TEXT");
  // Left unset unless given, which is how RunList tells a chosen width from the default; values
  // outside 1 to 100000 are refused while parsing.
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
