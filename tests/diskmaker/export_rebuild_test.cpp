// Export, edit, rebuild: `litvis export` writes the bundled catalogue as a
// make-disk table beside each entry's points, and make-disk builds disks
// from them whose every screen (text and picture) is the original's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/offscreen_run.h"
#include "catalog/record_fields.h"
#include "host/disks/open_disks.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::ReadBytes;

namespace fs = std::filesystem;

const fs::path kData = LITVIS_SOURCE_DATA_DIR;

// Every entry in turn: its number, then Enter through every page, the graph
// and back to the list.
std::string TourInput(int entries) {
  std::string input = "\n";
  for (int i = 1; i <= entries; ++i) input += std::to_string(i) + "\n\n\n\n\n\n\n\n\n";
  return input + "-1\n";
}

test::RunResult Tour(const fs::path& control, const fs::path& data, const fs::path& screenshots) {
  fs::create_directories(screenshots);
  return test::RunLitvis({"--display", "transcript", "--control-disk", control.string(),
                          "--data-disk", data.string(), "--screenshots", screenshots.string()},
                         TourInput(62));
}

TEST(ExportThenRebuild, GivesDisksWhoseScreensAreTheOriginalsScreenForScreen) {
  test::TempDir dir;
  const fs::path out = dir.Path() / "out";
  const test::RunResult exported =
      test::RunLitvis({"export", "--control-disk", (kData / "control").string(), "--data-disk",
                       (kData / "data").string(), "--out", out.string()},
                      "");
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_TRUE(fs::exists(out / "catalog.csv"));

  const test::RunResult rebuilt =
      test::RunLitvis({"make-disk", "--catalog", (out / "catalog.csv").string(), "--library",
                       out.string(), "--control-disk", (dir.Path() / "control").string(),
                       "--data-disk", (dir.Path() / "data").string()},
                      "");
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;

  const test::RunResult original = Tour(kData / "control", kData / "data", dir.Path() / "s1");
  const test::RunResult again =
      Tour(dir.Path() / "control", dir.Path() / "data", dir.Path() / "s2");
  ASSERT_EQ(original.status, 0);
  ASSERT_EQ(again.status, 0);
  const std::vector<std::string> before = test::SplitScreens(original.out);
  const std::vector<std::string> after = test::SplitScreens(again.out);
  ASSERT_GT(before.size(), 62u * 4);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t s = 0; s < before.size(); ++s)
    EXPECT_EQ(after[s], before[s]) << "screen " << s + 1;

  std::vector<std::string> pictures;
  for (const auto& item : fs::directory_iterator(dir.Path() / "s1"))
    pictures.push_back(item.path().filename().string());
  std::sort(pictures.begin(), pictures.end());
  ASSERT_EQ(pictures.size(), before.size());
  for (const std::string& name : pictures) {
    EXPECT_EQ(ReadBytes(dir.Path() / "s2" / name), ReadBytes(dir.Path() / "s1" / name))
        << name << ": the graph plane differs";
  }
}

using namespace std::string_literals;

// A record of the control file: its 89 fields as the file spells them
// (quoted where the text needs it), one line.
std::string Record(std::vector<std::string> fields) {
  std::string line;
  for (std::size_t f = 0; f < fields.size(); ++f) line += (f ? "," : "") + fields[f];
  return line + "\r\n";
}

// Fields 1..89 of an entry that holds every kind of byte a field can carry.
std::vector<std::string> AwkwardFields(const std::string& sampleId, const std::string& measurement,
                                       const std::string& mineral) {
  std::vector<std::string> f(89, "0");
  for (const RecordField& field : RecordFields()) {
    if (field.kind == FieldKind::kText || field.kind == FieldKind::kFixedText)
      f[static_cast<std::size_t>(field.number - 1)] = "";
  }
  f[0] = sampleId;
  f[1] = "Kao\x07lin\x7Fite \\ back";  // BEL, DEL, a backslash
  f[2] = "\" white\x1B[2J \"";         // ESC, blanks at both ends
  f[4] =
      "\"a\x00"
      "b\r\nc,d\""s;                       // NUL, a line end, a comma
  f[5] = "Gun\"ma";                        // a double quote inside
  f[6] = "\x81 x \xB6\xB5 \x95\x5C \xFF";  // undecodable, kana, a kanji
  f[7] = "36";
  f[8] = "37.5";
  f[13] = measurement;
  f[15] = "\" 2001\"";      // a fixed field led by a blank
  f[17] = "C:\\data\\x41";  // backslashes, one before "x41"
  f[80] = "\"tail  \"";     // blanks at the end
  f[87] = "\"\x1B\x00\x7F\""s;
  f[88] = mineral;
  f[26] = "46.5";
  f[48] = "0.25";
  return f;
}

TEST(ExportThenRebuild, KeepsEveryByteOfEveryField) {
  test::TempDir dir;
  const fs::path disk = dir.Path() / "disk";
  fs::create_directories(disk);
  for (const char* name : {"KAO1.REF", "GYP2.REF", "FLAT3.REF", "FIXWL"})
    fs::copy_file(test::Fixture("disk") / name, disk / name);
  {
    // A comment with control bytes and a backslash after the 18-byte label.
    std::string flat = ReadBytes(disk / "FLAT3.REF");
    const std::size_t trailer = flat.rfind("FLAT3");
    flat =
        flat.substr(0, trailer) + "FLAT3" + std::string(13, ' ') + "flat\x07\\ \x1B[1m " + "\r\n";
    std::ofstream(disk / "FLAT3.REF", std::ios::binary) << flat;
  }
  {
    std::ofstream cnt(disk / "LITVIS.CNT", std::ios::binary);
    cnt << Record(AwkwardFields("KAO\\01", "KAO1", "Q\x1Bz"))
        << Record(AwkwardFields("KAO\\01", "KAO1", "\"Quartz\x07 \""))
        << Record(AwkwardFields("GYP-02", "GYP2", "\"\x00\x1B\""s))
        << Record(AwkwardFields("FLAT-03", "FLAT3", "plain"));
  }
  const fs::path out = dir.Path() / "out";
  const auto exported = test::RunLitvis(
      {"export", "--drive", disk.string(), "--format", "csv", "--out", out.string()}, "");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto rebuilt = test::RunLitvis(
      {"make-disk", "--catalog", (out / "catalog.csv").string(), "--library", out.string(),
       "--control-disk", (dir.Path() / "c").string(), "--data-disk", (dir.Path() / "d").string()},
      "");
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;

  Drive before = DriveWithDisks(disk);
  Drive after = DriveWithDisks(dir.Path() / "c", dir.Path() / "d");
  OffscreenRun original(before), again(after);
  original.Load();
  again.Load();
  ASSERT_EQ(original.EntryCount(), 3);
  ASSERT_EQ(again.EntryCount(), 3);
  for (std::size_t n = 1; n <= 3; ++n) {
    const CatalogEntry& a = original.GetCatalog().entries[n];
    const CatalogEntry& b = again.GetCatalog().entries[n];
    for (const RecordField& field : RecordFields()) {
      SCOPED_TRACE("entry " + std::to_string(n) + " " + std::string(field.key));
      EXPECT_EQ(TextOf(b, field), TextOf(a, field));
      EXPECT_EQ(IntegerOf(b, field), IntegerOf(a, field));
      EXPECT_EQ(SingleOf(b, field), SingleOf(a, field));
    }
    ASSERT_EQ(b.xray.detectedCount, a.xray.detectedCount);
    for (std::size_t k = 1; k <= static_cast<std::size_t>(a.xray.detectedCount); ++k)
      EXPECT_EQ(b.xray.detectedMinerals[k], a.xray.detectedMinerals[k]) << n << " " << k;
    EXPECT_EQ(again.Analyse(static_cast<std::int16_t>(n)).origin.comment,
              original.Analyse(static_cast<std::int16_t>(n)).origin.comment);
  }
  // The stored bytes really are the awkward ones.
  EXPECT_EQ(original.GetCatalog().entries[1].sample.color, " white\x1B[2J ");
  EXPECT_EQ(original.GetCatalog().entries[1].sample.nation, std::string("a\0b\r\nc,d", 8));
  EXPECT_EQ(original.GetCatalog().entries[1].sample.prefecture, "Gun\"ma");

  // And the table written again is the same table.
  const fs::path out2 = dir.Path() / "out2";
  ASSERT_EQ(
      test::RunLitvis({"export", "--control-disk", (dir.Path() / "c").string(), "--data-disk",
                       (dir.Path() / "d").string(), "--format", "csv", "--out", out2.string()},
                      "")
          .status,
      0);
  const std::string table = ReadBytes(out / "catalog.csv");
  EXPECT_EQ(ReadBytes(out2 / "catalog.csv"), table);
  // Escapes, not raw bytes, in the table; the backslash too.
  EXPECT_NE(table.find("Kao\\x07lin\\x7Fite \\x5C back"), std::string::npos) << table;
  EXPECT_NE(table.find("\\x20white\\x1B[2J\\x20"), std::string::npos) << table;
  EXPECT_EQ(table.find_first_of(std::string("\x00\x07\x1B\x7F", 4)), std::string::npos);
}

}  // namespace
}  // namespace litvis
