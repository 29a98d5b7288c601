#pragma once
// `litvis list`: the catalogue as LoadCatalog reads it, to find an entry.

#include <optional>
#include <string>

#include <vector>

#include "app/cli.h"
#include "export/entry_values.h"

namespace litvis {

enum class ListFormat { kTable, kCsv, kJson };

struct ListOptions : DriveOptions {
  std::optional<std::string> find;
  ListFormat format = ListFormat::kTable;
};

class OffscreenRun;

// The entries list shows: every one, or those --find finds.
std::vector<NumberedEntry> ListedEntries(const OffscreenRun& run,
                                         const std::optional<std::string>& find);

// 0 when something was listed, 1 when --find found nothing or the
// catalogue could not be read.
int RunList(const ListOptions& options);

}  // namespace litvis
