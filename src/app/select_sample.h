#pragma once
// The numbered list of sample IDs, page by page, and the choice of an entry.

#include <cstdint>

#include "catalog/catalog.h"
#include "machine/console.h"

namespace litvis {

// `selection` becomes an entry number 1..count, or -1 to quit.
void SelectSample(Console& console, const Catalog& catalog, std::int16_t count,
                  std::int16_t& selection);

}  // namespace litvis
