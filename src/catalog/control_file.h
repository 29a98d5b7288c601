#pragma once
// The control file reader: one record of 89 fields into one catalogue slot.

#include <cstdint>

#include "catalog/catalog.h"
#include "machine/sequential_file.h"

namespace litvis {

// Reads the next record of the open control file into catalog slot `slot`
// (1..120); its detected mineral goes to detected-mineral slot 1.
void ReadControlRecord(SequentialFile& file, Catalog& catalog, std::int16_t slot);

}  // namespace litvis
