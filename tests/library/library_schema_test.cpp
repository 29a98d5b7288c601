// The export schema in docs/ names every key a library's record may hold,
// under the label the library's own list gives it: a key added to the list
// and not to the schema would make every export holding it invalid.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "catalog/library_fields.h"
#include "library/record_columns.h"

namespace litvis {
namespace {

nlohmann::json Schema(const std::string& name) {
  // tests/fixtures, two folders below the repository's docs/.
  const std::filesystem::path path =
      std::filesystem::path(LITVIS_TEST_FIXTURES).parent_path().parent_path() / "docs" / name;
  std::ifstream in(path);
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

TEST(LibrarySchema, NamesEveryKeyALibraryRecordMayHold) {
  const nlohmann::json schema = Schema("export-entry.schema.json");
  ASSERT_TRUE(schema.is_object());
  const nlohmann::json& records =
      schema["$defs"]["library_entry"]["properties"]["records"]["properties"];
  for (const RecordColumn& column : RecordColumns()) {
    SCOPED_TRACE(column.key);
    ASSERT_TRUE(records.contains(column.key));
    if (const LibraryField* field = FindLibraryField(column.key)) {
      EXPECT_EQ(records[column.key]["title"], std::string(field->label));
    }
  }
  EXPECT_EQ(records.size(), RecordColumns().size()) << "the schema names a key no record holds";
}

// list prints each of the library's own fields an entry has, so its schema
// names every one of them, under the same label.
TEST(LibrarySchema, ListNamesEveryLibraryField) {
  const nlohmann::json schema = Schema("list.schema.json");
  ASSERT_TRUE(schema.is_object());
  const nlohmann::json& item = schema["items"]["properties"];
  for (const LibraryField& field : kLibraryFields) {
    SCOPED_TRACE(field.key);
    ASSERT_TRUE(item.contains(field.key));
    if (item[field.key].contains("title")) {
      EXPECT_EQ(item[field.key]["title"], std::string(field.label));
    }
  }
}

}  // namespace
}  // namespace litvis
