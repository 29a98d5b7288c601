#pragma once
// Loading the catalogue from the control disk, with the banner on screen.

#include <cstdint>
#include <string>

#include "catalog/catalog.h"
#include "machine/console.h"
#include "machine/drive.h"

namespace litvis {

void LoadCatalog(Console& console, const Drive& drive, Catalog& catalog,
                 const std::string& controlFileName, std::int16_t catalogCapacity,
                 std::int16_t& currentEntry, std::int16_t& entryCount);

}  // namespace litvis
