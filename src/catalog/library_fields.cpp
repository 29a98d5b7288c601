#include "catalog/library_fields.h"

namespace litvis {

namespace {

// Each library key once, and none that the record table already has: a
// writer that puts both lists in one table must never see a name twice.
constexpr bool KeysAreUnique() {
  for (std::size_t i = 0; i < kLibraryFields.size(); ++i) {
    for (const RecordField& field : RecordFields())
      if (field.key == kLibraryFields[i].key) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (kLibraryFields[j].key == kLibraryFields[i].key) return false;
  }
  return true;
}
static_assert(KeysAreUnique());

}  // namespace

const LibraryField* FindLibraryField(std::string_view key) {
  for (const LibraryField& field : kLibraryFields)
    if (field.key == key) return &field;
  return nullptr;
}

std::optional<RecordKey> RecordKey::Find(std::string_view key) {
  // The key handed out must outlive the caller's text: take it from the
  // lists themselves.
  for (const RecordField& field : RecordFields())
    if (field.key == key) return RecordKey(field.key, Checked{});
  if (const LibraryField* field = FindLibraryField(key)) return RecordKey(field->key, Checked{});
  return std::nullopt;
}

void SetRecordField(LibraryRecord& record, RecordKey key, std::string value) {
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it->first != key.View()) continue;
    if (value.empty()) {
      record.erase(it);
    } else {
      it->second = std::move(value);
    }
    return;
  }
  if (!value.empty()) record.emplace_back(std::string(key.View()), std::move(value));
}

}  // namespace litvis
