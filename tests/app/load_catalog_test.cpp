/*
 * Runs LoadCatalog on small fixture disks and checks the catalogue, the counters and the screen it
 * leaves. Each test makes a Loaded, which owns a test machine, an empty catalogue and the two
 * counters that the load fills by reference. These stay readable after the load has thrown, and
 * some tests depend on that. Neighbouring records with the same sample ID become one entry with
 * several minerals, and row 23 of the screen shows the progress.
 */
#include "app/load_catalog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/disks/open_disks.h"
#include "machine/run_time_error.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;

// The most entries a load gives: a caller asking for 500 also ends at 120.
constexpr std::int16_t kCapacity = 120;

// Takes off the blanks that pad a fixed-length field. For a field of blanks alone find_last_not_of
// returns npos, and npos + 1 wraps to 0, so the whole string is erased.
std::string Trimmed(const FixedString<20>& text) {
  std::string s = text.Str();
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// One load with everything it touches. A fresh object per load keeps counters and screen text from
// carrying over.
struct Loaded {
  test::TestMachine machine;
  std::unique_ptr<Catalog> catalog = std::make_unique<Catalog>();
  std::int16_t currentEntry = 0;
  std::int16_t entryCount = 0;

  // Builds a drive from the folder and loads under the name "b:litvis.cnt", which is also the name
  // a RunTimeError reports through Where().
  void Load(const std::filesystem::path& disk, std::int16_t capacity = kCapacity) {
    const Drive drive = DriveWithDisks(disk);
    LoadCatalog(machine.console, drive, *catalog, "b:litvis.cnt", capacity, currentEntry,
                entryCount);
  }
  // Slots count from 1 up to entryCount, and so do the minerals within an entry.
  const CatalogEntry& Entry(int slot) const {
    return catalog->entries[static_cast<std::size_t>(slot)];
  }
  std::vector<std::string> Minerals(int slot) const {
    std::vector<std::string> minerals;
    const XrayRecord& xray = Entry(slot).xray;
    for (int k = 1; k <= xray.detectedCount; ++k) {
      minerals.push_back(Trimmed(xray.detectedMinerals[static_cast<std::size_t>(k)]));
    }
    return minerals;
  }
  std::vector<std::string> SampleIds() const {
    std::vector<std::string> ids;
    for (int slot = 1; slot <= entryCount; ++slot)
      ids.push_back(Trimmed(Entry(slot).sample.sampleId));
    return ids;
  }
};

TEST(LoadCatalog, SingleRecordWritesNoProgressLine) {
  Loaded run;
  run.Load(Fixture("control/single"));
  EXPECT_EQ(run.entryCount, 1);
  EXPECT_EQ(run.currentEntry, 1);
  EXPECT_EQ(run.SampleIds(), std::vector<std::string>{"S-1"});
  EXPECT_EQ(run.Minerals(1), std::vector<std::string>{"Mineral 1"});
  // The progress line is written before the second and later records, so a single record leaves
  // row 23 blank.
  EXPECT_EQ(run.machine.Row(23), "");
}

TEST(LoadCatalog, ConsecutiveRecordsWithOneIdMergeIntoOneEntry) {
  // Four records go in, three of them for S-1, and two entries come out with the minerals in the
  // order of the records.
  Loaded run;
  run.Load(Fixture("control/three_merge"));
  EXPECT_EQ(run.entryCount, 2);
  EXPECT_EQ(run.SampleIds(), (std::vector<std::string>{"S-1", "S-2"}));
  EXPECT_EQ(run.Minerals(1), (std::vector<std::string>{"Quartz", "Kaolinite", "Alunite"}));
  // Every other field comes from the first record of the run.
  EXPECT_EQ(run.Entry(1).sample.sampleName, "Sample 1");
  EXPECT_EQ(run.Entry(1).lab.measurementId, "M1");
  EXPECT_EQ(run.Entry(1).xray.xrayRemark, "remark 1");
  EXPECT_EQ(run.Minerals(2), std::vector<std::string>{"Calcite"});
  EXPECT_EQ(run.Entry(2).sample.sampleName, "Sample 4");
  // The line shows the last slot filled before each record: 1 before each of
  // records 2 to 4, so 1 at the end too.
  EXPECT_EQ(run.machine.Row(23), " Reading control file --- 1");
}

// A record is merged only with the entry just before it. S-1, S-2, S-1 therefore stays three
// entries, although the first and the last have the same ID.
TEST(LoadCatalog, MergingNeedsNeighbouringRecordsAndAllTwentyBytes) {
  struct Case {
    const char* disk;
    std::vector<std::string> ids;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {"control/separated", {"S-1", "S-2", "S-1"}, {1, 1, 1}},
      // "AB" and "AB" with trailing blanks pad to the same 20 bytes; "ab" differs.
      {"control/blanks_and_case", {"AB", "ab"}, {2, 1}},
  };
  for (const Case& c : cases) {
    Loaded run;
    run.Load(Fixture(c.disk));
    EXPECT_EQ(run.SampleIds(), c.ids) << c.disk;
    std::vector<int> counts;
    for (int slot = 1; slot <= run.entryCount; ++slot)
      counts.push_back(run.Entry(slot).xray.detectedCount);
    EXPECT_EQ(counts, c.counts) << c.disk;
  }
}

// The fixture gives more records than fit. The line ends at 119 because it shows the last slot
// filled before record 120 is read, and row 24 stays empty because no message is written.
TEST(LoadCatalog, StopsAtTheCapacityWithoutAWord) {
  Loaded run;
  run.Load(Fixture("control/distinct130"));
  EXPECT_EQ(run.entryCount, 120);
  EXPECT_EQ(Trimmed(run.Entry(120).sample.sampleId), "S-120");
  EXPECT_EQ(run.machine.Row(23), " Reading control file --- 119");
  EXPECT_EQ(run.machine.Row(24), "");
}

// The load ends as soon as slot 120 is filled, without looking whether the next record belongs to
// that entry, so entry 120 keeps just its own mineral.
TEST(LoadCatalog, RecordContinuingTheLastEntryIsNotRead) {
  Loaded run;
  run.Load(Fixture("control/full_then_continued"));
  EXPECT_EQ(run.entryCount, 120);
  EXPECT_EQ(run.Minerals(120), std::vector<std::string>{"Mineral 120"});
}

// The capacity given is a limit as well as a request: 3 gives three entries with the line ending
// at 2, 1 gives no progress line, and 500 is cut to 120.
TEST(LoadCatalog, CapacityFromTheCallerIsHeldToTheTables) {
  struct Case {
    std::int16_t capacity;
    std::int16_t entries;
    const char* progress;
  };
  for (const Case& c : {Case{3, 3, " Reading control file --- 2"}, Case{1, 1, ""},
                        Case{500, 120, " Reading control file --- 119"}}) {
    Loaded run;
    run.Load(Fixture("control/distinct130"), c.capacity);
    EXPECT_EQ(run.entryCount, c.entries) << c.capacity;
    EXPECT_EQ(run.machine.Row(23), c.progress) << c.capacity;
  }
}

// Minerals past the tenth are dropped, but their records still belong to the run: they start no
// entry of their own, so the second entry holds Mineral 13.
TEST(LoadCatalog, RunLongerThanTenKeepsTheFirstTenMinerals) {
  Loaded run;
  run.Load(Fixture("control/run_of_twelve"));
  EXPECT_EQ(run.entryCount, 2);
  std::vector<std::string> firstTen;
  for (int k = 1; k <= 10; ++k) firstTen.push_back("Mineral " + std::to_string(k));
  EXPECT_EQ(run.Minerals(1), firstTen);
  EXPECT_EQ(run.Entry(1).xray.detectedCount, 10);
  EXPECT_EQ(run.SampleIds(), (std::vector<std::string>{"S-1", "S-2"}));
  EXPECT_EQ(run.Minerals(2), std::vector<std::string>{"Mineral 13"});
}

// A line end, the bare end of the last field and an end-of-file mark must all finish the load
// without an error or an extra entry.
TEST(LoadCatalog, CleanEndingsLoadCompletely) {
  for (const char* disk : {"control/ends_with_line_end", "control/ends_after_last_field",
                           "control/ends_with_eof_mark"}) {
    Loaded run;
    run.Load(Fixture(disk));
    EXPECT_EQ(run.SampleIds(), (std::vector<std::string>{"S-1", "S-2"})) << disk;
    EXPECT_EQ(run.Minerals(2), std::vector<std::string>{"Mineral 2"}) << disk;
  }
}

TEST(LoadCatalog, FailuresEndTheLoadWithTheirError) {
  struct Case {
    const char* disk;
    ErrorKind error;
  };
  const Case cases[] = {
      {"control/empty", ErrorKind::kInputPastEnd},
      {"control/empty_line_after", ErrorKind::kInputPastEnd},
      {"control/blank_after", ErrorKind::kInputPastEnd},
      {"control/short_record", ErrorKind::kInputPastEnd},
      {"control/lf_only", ErrorKind::kInputPastEnd},
      {"control/integer_overflow", ErrorKind::kOverflow},
      {"control/type_mismatch", ErrorKind::kTypeMismatch},
  };
  for (const Case& c : cases) {
    Loaded run;
    // A try block is used instead of EXPECT_THROW because the error's kind and file name are
    // checked too; ADD_FAILURE reports a load that went through.
    try {
      run.Load(Fixture(c.disk));
      ADD_FAILURE() << c.disk << " loaded";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), c.error) << c.disk;
      EXPECT_EQ(error.Where(), "b:litvis.cnt") << c.disk;
    }
  }
}

TEST(LoadCatalog, EmptyLineAfterTheLastRecordFailsOnlyAfterReadingEverything) {
  Loaded run;
  // The slot is taken before the record's fields are complete, so the counter already stands at 3
  // with a blank ID when the read fails. The first two entries are intact.
  EXPECT_THROW(run.Load(Fixture("control/empty_line_after")), RunTimeError);
  // The extra line became the first field of a third record.
  EXPECT_EQ(run.currentEntry, 3);
  EXPECT_EQ(Trimmed(run.Entry(2).sample.sampleId), "S-2");
  EXPECT_EQ(Trimmed(run.Entry(3).sample.sampleId), "");
  EXPECT_EQ(run.machine.Row(23), " Reading control file --- 2");
}

TEST(LoadCatalog, MissingControlFileIsFileNotFound) {
  test::TempDir disk;
  Loaded run;
  try {
    run.Load(disk.Path());
    ADD_FAILURE() << "loaded from an empty disk";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kFileNotFound);
  }
}

// The scopes give each half its own machine. When the first read fails, the old text is still on
// row 1; after a record has been read, the text on row 23 is gone.
TEST(LoadCatalog, ScreenIsClearedOnlyAfterTheFirstRecord) {
  {
    Loaded run;
    run.machine.console.Print("left over");
    EXPECT_THROW(run.Load(Fixture("control/empty")), RunTimeError);
    EXPECT_EQ(run.machine.Row(1), "left over");
  }
  {
    Loaded run;
    run.machine.console.Locate(23, 1);
    run.machine.console.Print("left over");
    run.Load(Fixture("control/single"));
    EXPECT_EQ(run.machine.Row(23), "");
  }
}

}  // namespace
}  // namespace litvis
