#pragma once
// One entry's five record groups as labelled lines in two-column pages.
// Order of calls: AdvanceLine(0) starts a display, AdvanceLine(n > 0) before
// every further line, AdvanceLine(-1) holds the last page.

#include <cstdint>

#include "catalog/catalog.h"
#include "machine/console.h"

namespace litvis {

struct PagePosition {
  std::int16_t pageRow = 0;
  std::int16_t pageColumn = 0;
};

void AdvanceLine(Console& console, PagePosition& position, std::int16_t count);
void ShowRecordPages(Console& console, PagePosition& position, const Catalog& catalog,
                     std::int16_t entry);

}  // namespace litvis
