// make-disk over a real library as users hold it (the fixture copied from
// the USGS library): a chapter given alone finds its tables and pages at
// the library's root, every spectrum of the library's odd ones is placed,
// the records the viewer shows come from the sample pages, and a
// catalogue's spectrum.file stays inside the folder it names.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/load_catalog.h"
#include "catalog/record_fields.h"
#include "host/disks/open_disks.h"
#include "support/files.h"
#include "support/make_disk_run.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

using test::MakeDisk;
using test::MakeDiskRun;

// Builds disks from a USGS library fixture in three ways: from one chapter, from the whole tree
// and from a handwritten catalogue. Results are checked on the control disk, loaded with the
// viewer's catalogue reader, and by the names and bytes of the files on the data disk. Every test
// writes to its own temporary folder, so the tests need no order among them.
const fs::path kLibrary = test::Fixture("usgs_library");
// Three folders below the library's root, so a run given only this path has to look upwards for
// the wavelength tables and sample pages.
const fs::path kMinerals = kLibrary / "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals";

// Reads litvis.cnt from the folder mounted for b: and hands the catalogue to the caller. The
// number of entries comes back through count, and they are counted from 1.
std::unique_ptr<Catalog> LoadControlDisk(const fs::path& folder, std::int16_t& count) {
  auto catalog = std::make_unique<Catalog>();
  test::TestMachine machine;
  const Drive drive = DriveWithDisks(folder);
  std::int16_t current = 0;
  LoadCatalog(machine.console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
  return catalog;
}

// Reads a record field as text by its catalogue key. The key must be one that FindRecordField
// knows, because the result is dereferenced at once.
std::string Field(const CatalogEntry& entry, std::string_view key) {
  std::string text(TextOf(entry, RecordFields()[*FindRecordField(key)]));
  // Drops the padding. For a field of spaces only, the search gives npos, and npos + 1 wraps to 0,
  // so the whole text is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(MakeDiskLibrary, AChapterAloneTakesTablesAndPagesFromTheLibrarysRoot) {
  test::TempDir dir;
  const MakeDiskRun run = MakeDisk({"--auto", "--library", kMinerals.string(), "--control-disk",
                                    (dir.Path() / "c").string(), "--data-disk",
                                    (dir.Path() / "d").string(), "--write-catalog",
                                    (dir.Path() / "t.csv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("passed over"), std::string::npos) << "the chapter holds spectra only";
  std::int16_t count = 0;
  const auto catalog = LoadControlDisk(dir.Path() / "c", count);
  // Stops here if an entry is missing, since the checks below pick entries 2 and 3 by position.
  ASSERT_EQ(count, 3);
  // Arsenopyrite, kaolinite, topaz: in file order.
  const CatalogEntry& kaolinite = catalog->entries[2];
  EXPECT_EQ(Field(kaolinite, "sample_id"), "CM9");
  // The same ID names the spectrum's file on the data disk, U7A05976.ref.
  EXPECT_EQ(Field(kaolinite, "lab_measurement_id"), "U7A05976") << "the library's record";
  EXPECT_EQ(Field(kaolinite, "locality"), "Mesa Alta, New Mexico");
  EXPECT_EQ(Field(kaolinite, "lab_equipment"), "Beckman");
  EXPECT_EQ(Field(kaolinite, "lab_parameter"), "absolute reflectance");
  EXPECT_EQ(Field(kaolinite, "detected_minerals"), "Kaolinite");
  EXPECT_EQ(Field(kaolinite, "chemical_equipment"), "XRF");
  EXPECT_FLOAT_EQ(SingleOf(kaolinite, RecordFields()[FieldIndex("sio2")]), 47.1f);
  EXPECT_FLOAT_EQ(SingleOf(kaolinite, RecordFields()[FieldIndex("feo")]), 0.0f)
      << "'less than 0.01' is no amount";
  EXPECT_EQ(Field(catalog->entries[3], "sample_id"), "Glen_Cove_") << "'#6' cut at 10 bytes";
  // One wavelength table serves all three spectra, so it is written once.
  EXPECT_EQ(test::Names(dir.Path() / "d"),
            (std::vector<std::string>{"U7A01670.ref", "U7A05976.ref", "U7A10723.ref",
                                      "beckman.wvl"}));

  // The table it wrote, given back with the same --library, makes the same
  // disks: its files are named from the chapter.
  const MakeDiskRun again = MakeDisk({"--catalog", (dir.Path() / "t.csv").string(), "--library",
                                      kMinerals.string(), "--control-disk",
                                      (dir.Path() / "c2").string(), "--data-disk",
                                      (dir.Path() / "d2").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  // The second run's folders are the first run's names with a 2 added: c2 and d2. Names are
  // compared before bytes, so a missing or extra file shows up as such.
  for (const char* disk : {"c", "d"}) {
    const fs::path first = dir.Path() / disk;
    const fs::path second = dir.Path() / (std::string(disk) + "2");
    ASSERT_EQ(test::Names(second), test::Names(first));
    for (const std::string& name : test::Names(first))
      EXPECT_EQ(test::ReadBytes(second / name), test::ReadBytes(first / name)) << name;
  }
}

// Output and error text are compared whole, so a file added to the fixture or a reworded message
// means changing this test.
TEST(MakeDiskLibrary, PlacesEveryOddSpectrumOfTheWholeLibrary) {
  test::TempDir dir;
  const MakeDiskRun run = MakeDisk({"--auto", "--split", "--library", kLibrary.string(),
                                    "--control-disk", (dir.Path() / "c").string(), "--data-disk",
                                    (dir.Path() / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // With --split the folders are numbered even when one pair is enough, hence c-1 and d-1.
  EXPECT_EQ(run.out,
            "litvis make-disk: 5 entries (5 records) on " + (dir.Path() / "c-1").string() +
                ", 5 spectra and 3 wavelength tables on " + (dir.Path() / "d-1").string() + "\n");
  // Warnings name files relative to the --library folder, here the root, so the chapter's path is
  // part of them.
  const std::string at = "ASCIIdata/ASCIIdata_splib07a/";
  // The groups add up to the total: 5 + 1 + 4 + 1 = 11. The value out of range and the shortened
  // ID are only warnings, so the status stays 0 and both spectra are among the five written.
  EXPECT_EQ(run.err,
            "litvis make-disk: passed over 11 files: 5 USGS wavelength and bandpass tables, 1 "
            "sensor-convolved copy (ASCIIdata_splib07b_rs*), 4 sample pages (HTMLmetadata), 1 "
            "file of no spectrum format\n"
            "litvis make-disk: warning: " +
                at +
                "ChapterA_ArtificialMaterials/"
                "splib07a_Oil92_Water08_DWH10-3_0.05mm_ASDHRa_AREF.txt: 1 value lies outside 0 "
                "to 150 percent; written unchanged (the viewer clips such values)\n"
                "litvis make-disk: warning: " +
                at +
                "ChapterM_Minerals/splib07a_Topaz_Glen_Cove_#6_BECKb_AREF.txt: the sample ID "
                "Glen_Cove_#6 has 12 bytes, more than the graph's 10; it is Glen_Cove_ on the "
                "disks\n");
  // Five spectra and three tables, the same numbers as in the summary line above.
  EXPECT_EQ(test::Names(dir.Path() / "d-1"),
            (std::vector<std::string>{"U7A01670.ref", "U7A05976.ref", "U7A10723.ref",
                                      "U7A17358.ref", "U7A19451.ref", "asd.wvl", "beckman.wvl",
                                      "res800.wvl"}))
      << "the Nicolet spectrum from 1.12 um averaged onto the viewer's window";
}

TEST(MakeDiskLibrary, ACataloguesFilesAreInsideTheChapterItNames) {
  test::TempDir dir;
  // Bare file names are enough because they are taken from the chapter folder. The second has a #
  // in its name, the sign that picks a spectrum inside an ENVI library, and must still be read as
  // a plain file name.
  test::WriteFile(dir.Path() / "ok.csv",
                  "sample_id,lab_measurement_id,spectrum.file\n"
                  "CM9,KAOL,splib07a_Kaolinite_CM9_BECKb_AREF.txt\n"
                  "GC6,TOPAZ,splib07a_Topaz_Glen_Cove_#6_BECKb_AREF.txt\n");
  const MakeDiskRun made = MakeDisk({"--catalog", (dir.Path() / "ok.csv").string(), "--library",
                                     kMinerals.string(), "--control-disk",
                                     (dir.Path() / "c").string(), "--data-disk",
                                     (dir.Path() / "d").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The catalogue's measurement IDs name the files here, not the library's record numbers as with
  // --auto.
  EXPECT_EQ(test::Names(dir.Path() / "d"),
            (std::vector<std::string>{"KAOL.ref", "TOPAZ.ref", "beckman.wvl"}));

  // One step up from the chapter is still inside the library, but outside the folder given as
  // --library, and that folder is the limit.
  test::WriteFile(dir.Path() / "out.csv",
                  "sample_id,lab_measurement_id,spectrum.file\n"
                  "T,T,../splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt\n");
  const MakeDiskRun refused = MakeDisk({"--catalog", (dir.Path() / "out.csv").string(),
                                        "--library", kMinerals.string(), "--control-disk",
                                        (dir.Path() / "c2").string(), "--data-disk",
                                        (dir.Path() / "d2").string()});
  EXPECT_EQ(refused.status, 2);
  // Compared whole, so the refusal must be this one line, with the catalogue's path, the row and
  // the field.
  EXPECT_EQ(refused.err, "litvis make-disk: " + (dir.Path() / "out.csv").string() +
                             " row 2, field spectrum.file: "
                             "../splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt leads out "
                             "of the --library folder\n");
}

}  // namespace
}  // namespace litvis
