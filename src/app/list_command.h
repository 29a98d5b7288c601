#pragma once
// `litvis list`: the catalogue as LoadCatalog reads it, to find an entry.

#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "export/catalog_listing.h"

namespace litvis {

enum class ListFormat { kTable, kCsv, kJson };

struct ListOptions : CatalogueOptions {
  std::optional<std::string> find;
  ListFormat format = ListFormat::kTable;
  std::optional<int> width;  // the table's columns; else the terminal's, or no cut
};

class OffscreenRun;

// The entries list shows: every one, or those --find finds.
std::vector<ListedEntry> ListedEntries(const OffscreenRun& run,
                                       const std::optional<std::string>& find);

class Library;

// The same of any library.
std::vector<ListedEntry> ListedEntries(const Library& library,
                                       const std::optional<std::string>& find);

// How the entries are written for a person (a terminal) or a program.
ListingStyle ListingStyleFor(const std::vector<ListedEntry>& entries, const Library& library,
                             bool showFound, bool forTerminal);

// 0 when something was listed, 1 when --find found nothing, the catalogue
// could not be read or a library's spectrum was left out (the others are
// listed).
int RunList(const ListOptions& options);

class CommandLine;

// The columns of the terminal on standard output; 80 when it does not say.
int TerminalColumns();

// `litvis list` and its options on the command line.
void AddListCommand(CommandLine& line);

}  // namespace litvis
