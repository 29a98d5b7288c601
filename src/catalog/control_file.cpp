#include "catalog/control_file.h"

#include <string>

#include "catalog/record_fields.h"
#include "machine/field_scanner.h"
#include "machine/run_time_error.h"

namespace litvis {

void ReadControlRecord(SequentialFile& file, Catalog& catalog, std::int16_t slot) {
  if (slot < 1 || slot > kCatalogCapacity) {
    throw RunTimeError(ErrorKind::kIllegalFunctionCall, "ReadControlRecord");
  }
  CatalogEntry& entry = catalog.entries[static_cast<std::size_t>(slot)];

  // Every field is stored as soon as it is read, in the order of the record
  // (the lab group names its measurement before its sample, the chemical
  // and X-ray groups their sample first); a failure part way leaves the
  // fields before it in place. Field 89 is the record's one detected
  // mineral, stored in detected-mineral slot 1.
  for (const RecordField& field : RecordFields()) {
    switch (field.kind) {
      case FieldKind::kText:
        StoreText(entry, field, ReadTextField(file));
        break;
      case FieldKind::kFixedText:
        StoreText(entry, field, ReadTextField(file, static_cast<std::size_t>(field.width)));
        break;
      case FieldKind::kInteger:
        StoreInteger(entry, field, ReadIntegerField(file));
        break;
      case FieldKind::kSingle:
        StoreSingle(entry, field, ReadSingleField(file));
        break;
    }
  }
}

}  // namespace litvis
