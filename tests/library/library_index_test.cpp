// A library read from a folder and from the index made of it: the same
// entries, records and float32 values, the same search results, and an
// index that says when it is older than its files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/list_command.h"
#include "library/index.h"
#include "library/read_folder.h"
#include "library/sqlite.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A two-column table of `n` channels from 0.4 um, with a band near 2.2 um.
std::string Table(int n, double level) {
  std::string text = "wavelength_um,reflectance\n";
  for (int i = 0; i < n; ++i) {
    const double w = 0.4 + 2.1 * i / (n - 1);
    const double r = level - 0.2 * std::exp(-std::pow((w - 2.2) / 0.03, 2));
    text += std::to_string(w) + "," + std::to_string(r) + "\n";
  }
  return text;
}

// A small library: the project's source fixtures (CSV, ECOSTRESS, ENVI),
// spectra on shared and on their own channels, names that look like
// selectors and search syntax, a file that is no spectrum, one that is
// broken.
class LibraryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path() / "library";
    fs::copy(test::Fixture("sources"), root_, fs::copy_options::recursive);
    WriteFile(root_ / "tables/alpha #1.csv", Table(120, 0.6));
    WriteFile(root_ / "tables/beta (Kaolin-like) 100%.csv", Table(120, 0.5));
    WriteFile(root_ / "tables/gamma \"AND\" NEAR.csv", Table(90, 0.4));
    WriteFile(root_ / "tables/ＫＡＯＬＩＮ wide.csv", Table(90, 0.45));
    WriteFile(root_ / "tables/broken.csv", "wavelength_um,reflectance\n0.5,0.3\n0.6,abc\n");
    WriteFile(root_ / "notes.html", "<html>not a spectrum</html>\n");
  }

  Library ReadFolder(FolderSummary& summary) const {
    return OpenLibraryPath(root_.string(), summary);
  }

  fs::path MakeIndex() const {
    const fs::path index = dir_.Path() / "library.sqlite";
    IndexSummary summary;
    WriteIndex({root_.string()}, index, Overwrite::kRefuse, summary);
    return index;
  }

  test::TempDir dir_;
  fs::path root_;
};

TEST_F(LibraryFolder, IndexHoldsWhatTheFolderGives) {
  FolderSummary summary;
  const Library folder = ReadFolder(summary);
  ASSERT_GT(folder.Count(), 6);
  ASSERT_EQ(summary.refused.size(), 1u);
  EXPECT_NE(summary.refused[0].why.find("broken.csv"), std::string::npos);
  EXPECT_GE(summary.passedOver, 1);  // the page, the ENVI headers

  std::vector<std::string> notes;
  const Library index = OpenIndex(MakeIndex().string(), {}, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(index.Count(), folder.Count());
  ASSERT_EQ(index.Refused().size(), 1u);
  EXPECT_EQ(index.Refused()[0].why, summary.refused[0].why);
  for (int n = 1; n <= folder.Count(); ++n) {
    const Library::Entry& a = folder.At(n);
    const Library::Entry& b = index.At(n);
    SCOPED_TRACE(a.reference);
    EXPECT_EQ(b.reference, a.reference);
    EXPECT_EQ(b.format, a.format);
    EXPECT_EQ(b.record, a.record);
    EXPECT_EQ(b.file.size, a.file.size);
    EXPECT_EQ(b.file.modifiedNs, a.file.modifiedNs);
    ASSERT_TRUE(b.channels);
    // Bit for bit, NaN where a channel has no value.
    ASSERT_EQ(b.values.size(), a.values.size());
    EXPECT_EQ(std::memcmp(b.values.data(), a.values.data(), a.values.size() * 4), 0);
    ASSERT_EQ(b.channels->wavelength.size(), a.channels->wavelength.size());
    EXPECT_EQ(std::memcmp(b.channels->wavelength.data(), a.channels->wavelength.data(),
                          a.channels->wavelength.size() * 4),
              0);
    EXPECT_EQ(b.channels->fwhm.size(), a.channels->fwhm.size());
  }
  // Spectra on one set of channels share it, in the folder and the index.
  const auto shares = [](const Library& library, const std::string& a, const std::string& b) {
    const Library::Entry* x = nullptr;
    const Library::Entry* y = nullptr;
    for (const Library::Entry& e : library.Entries()) {
      if (e.reference == a) x = &e;
      if (e.reference == b) y = &e;
    }
    return x != nullptr && y != nullptr && x->channels == y->channels;
  };
  EXPECT_TRUE(shares(folder, "tables/alpha #1.csv", "tables/beta (Kaolin-like) 100%.csv"));
  EXPECT_TRUE(shares(index, "tables/alpha #1.csv", "tables/beta (Kaolin-like) 100%.csv"));
  EXPECT_FALSE(shares(index, "tables/alpha #1.csv", "tables/gamma \"AND\" NEAR.csv"));
}

// What --find lists, as numbers and the field that held the text.
std::string Found(const Library& library, const std::string& text) {
  std::string out;
  for (const ListedEntry& e : ListedEntries(library, text)) {
    out += std::to_string(e.numbered.number) + " " + e.found->field + "=" + e.found->text + "\n";
  }
  return out;
}

TEST_F(LibraryFolder, SearchOverTheIndexFindsWhatTheFolderFinds) {
  FolderSummary summary;
  const Library folder = ReadFolder(summary);
  const std::string index = MakeIndex().string();
  // Long and short texts (a short one has no trigram and is scanned), case
  // and width alike, FTS5's own syntax taken as text, text that is no UTF-8.
  for (const std::string text :
       {"kaolin", "KAOLIN", "ｋａｏｌｉｎ", "ka", "#1", "%", "\"AND\"", "AND", "NEAR", "kao*",
        "(Kaolin-like)", "tables/", "alunite", "nothing like it", "\xff\xfe", "wide.csv"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> notes;
    IndexQuery query;
    query.spectra = false;
    query.find = text;
    const Library found = OpenIndex(index, query, notes);
    EXPECT_EQ(Found(found, text), Found(folder, text));
  }
  EXPECT_NE(Found(folder, "kaolin"), "");
  // The full-text index, not a scan of every record, chose what was read.
  std::vector<std::string> notes;
  IndexQuery query;
  query.find = "alunite";
  EXPECT_LT(OpenIndex(index, query, notes).Count(), folder.Count() / 2);
}

TEST_F(LibraryFolder, AnIndexOlderThanItsFilesSaysSo) {
  const fs::path index = MakeIndex();
  std::vector<std::string> notes;
  OpenIndex(index.string(), {}, notes);
  EXPECT_TRUE(notes.empty());

  WriteFile(root_ / "tables/alpha #1.csv", Table(121, 0.6));
  OpenIndex(index.string(), {}, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("alpha #1.csv"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("older than its files"), std::string::npos) << notes[0];

  // Copied away from its files, an index is read as it is.
  notes.clear();
  fs::rename(root_, dir_.Path() / "moved");
  const Library moved = OpenIndex(index.string(), {}, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_GT(moved.Count(), 0);
}

// A search looks at what it shows and at the folders, not at every file:
// a shown file that changed is named, a file added anywhere names its
// folder, and a changed file the search does not show stays unread.
TEST_F(LibraryFolder, ASearchChecksItsOwnFilesAndTheFolders) {
  const fs::path index = MakeIndex();
  const auto search = [&](const std::string& text) {
    std::vector<std::string> notes;
    IndexQuery query;
    query.spectra = false;
    query.find = text;
    const Library found = OpenIndex(index.string(), query, notes);
    EXPECT_GT(found.Count(), 0) << text;
    return notes;
  };
  EXPECT_TRUE(search("alpha").empty());

  // Rewritten in place: its folder's time stays, its own does not.
  WriteFile(root_ / "tables/alpha #1.csv", Table(121, 0.6));
  std::vector<std::string> notes = search("alpha");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("alpha #1.csv has changed"), std::string::npos) << notes[0];
  EXPECT_TRUE(search("kaolin").empty());
  // A whole listing still looks at every file.
  notes.clear();
  OpenIndex(index.string(), {}, notes);
  EXPECT_EQ(notes.size(), 1u);

  WriteFile(root_ / "tables/delta.csv", Table(90, 0.3));
  notes = search("kaolin");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("/tables has changed"), std::string::npos) << notes[0];
}

// A folder of spectra added where none were is found by the folder above.
TEST_F(LibraryFolder, ASearchFindsAFolderAddedToTheLibrary) {
  fs::remove_all(root_ / "tables");
  WriteFile(root_ / "deep/er/alpha.csv", Table(120, 0.6));
  const fs::path index = MakeIndex();
  std::vector<std::string> notes;
  IndexQuery query;
  query.spectra = false;
  query.find = "alpha";
  OpenIndex(index.string(), query, notes);
  EXPECT_TRUE(notes.empty());
  WriteFile(root_ / "deep/new/beta.csv", Table(120, 0.5));
  OpenIndex(index.string(), query, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("/deep has changed"), std::string::npos) << notes[0];
}

TEST_F(LibraryFolder, AnIndexIsWrittenWholeOrNotAtAll) {
  const fs::path index = MakeIndex();
  const auto size = fs::file_size(index);
  IndexSummary summary;
  // Not over an existing file without being told to.
  EXPECT_THROW(WriteIndex({root_.string()}, index, Overwrite::kRefuse, summary),
               std::runtime_error);
  EXPECT_EQ(fs::file_size(index), size);
  // A library that cannot be read leaves no file, not even a temporary one.
  const fs::path other = dir_.Path() / "other.sqlite";
  EXPECT_THROW(WriteIndex({(dir_.Path() / "missing").string()}, other, Overwrite::kRefuse, summary),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(other));
  for (const auto& file : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
  }
  // Replaced when asked to.
  fs::remove(root_ / "tables/ＫＡＯＬＩＮ wide.csv");
  summary = {};
  WriteIndex({root_.string()}, index, Overwrite::kReplace, summary);
  std::vector<std::string> notes;
  FolderSummary folder;
  EXPECT_EQ(OpenIndex(index.string(), {}, notes).Count(), ReadFolder(folder).Count());
}

// Another part of litvis adds a table of its own as the index is made,
// from the library the index holds; one that fails leaves no index.
TEST_F(LibraryFolder, AnIndexTakesTablesOfOtherParts) {
  const fs::path index = dir_.Path() / "with-table.sqlite";
  IndexSummary summary;
  int seen = 0;
  const IndexAddition addition = [&seen](SqliteDatabase& db, const Library& library) {
    seen = library.Count();
    db.Execute("CREATE TABLE extra(entry INTEGER PRIMARY KEY, channels INTEGER)");
    SqliteStatement insert = db.Prepare("INSERT INTO extra VALUES (?, ?)");
    for (const Library::Entry& entry : library.Entries()) {
      insert.Bind(1, entry.number);
      insert.Bind(2, static_cast<std::int64_t>(entry.values.size()));
      insert.Step();
      insert.Reset();
    }
  };
  WriteIndex({root_.string()}, index, Overwrite::kRefuse, summary, {addition});
  EXPECT_EQ(seen, summary.entries);
  std::vector<std::string> notes;
  EXPECT_EQ(OpenIndex(index.string(), {}, notes).Count(), summary.entries);
  SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kReadOnly);
  SqliteStatement count = db.Prepare("SELECT count(*), min(channels) FROM extra");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Integer(0), summary.entries);
  EXPECT_GT(count.Integer(1), 0);

  const fs::path failed = dir_.Path() / "failed.sqlite";
  const IndexAddition failing = [](SqliteDatabase&, const Library&) {
    throw std::runtime_error("the table cannot be made");
  };
  EXPECT_THROW(WriteIndex({root_.string()}, failed, Overwrite::kRefuse, summary, {failing}),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(failed));
  for (const auto& file : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
  }
}

// A blob of another length than its channels is a damaged index: read as it
// is, a spectrum would pair values with the wrong wavelengths or run past
// its channels' end, and the run would still report success.
TEST_F(LibraryFolder, ABlobOfTheWrongLengthIsRefusedAndNamed) {
  const fs::path made = MakeIndex();
  const struct {
    const char* damage;
    const char* named;
  } cases[] = {
      {"UPDATE spectra SET reflectance = substr(reflectance, 1, 100) WHERE entry = 3", ": entry 3: reflectance holds 100 bytes"},
      {"UPDATE spectra SET reflectance = substr(reflectance, 1, 101) WHERE entry = 3", ": entry 3: reflectance holds 101 bytes"},
      {"UPDATE spectra SET reflectance = reflectance || reflectance WHERE entry = 3", ": entry 3: reflectance holds"},
      {"UPDATE channels SET wavelength_um = substr(wavelength_um, 1, 40) WHERE channels = 2", ": channels 2: wavelength_um holds 40 bytes"},
      {"UPDATE channels SET fwhm_um = x'00' WHERE channels = 1", ": channels 1: fwhm_um holds 1 bytes"},
      {"UPDATE channels SET count = count + 1 WHERE channels = 1", ": channels 1: wavelength_um holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const fs::path index = dir_.Path() / "damaged.sqlite";
    fs::copy_file(made, index, fs::copy_options::overwrite_existing);
    {
      SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kCreate);
      db.Execute(c.damage);
    }
    std::vector<std::string> notes;
    try {
      OpenIndex(index.string(), {}, notes);
      FAIL() << "a damaged index was read as whole";
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find(index.string() + c.named), std::string::npos) << what;
      EXPECT_NE(what.find("damaged"), std::string::npos) << what;
    }
    // A listing reads no spectrum, so it still lists the entries.
    IndexQuery records;
    records.spectra = false;
    EXPECT_NO_THROW(OpenIndex(index.string(), records, notes));
  }
}

TEST_F(LibraryFolder, OnlyAnIndexOfThisVersionIsRead) {
  const fs::path plain = dir_.Path() / "plain.sqlite";
  {
    SqliteDatabase db = SqliteDatabase::Open(plain.string(), SqliteMode::kCreate);
    db.Execute("CREATE TABLE t(x)");
  }
  std::vector<std::string> notes;
  try {
    OpenIndex(plain.string(), {}, notes);
    FAIL() << "a database of something else was read as an index";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no index made by litvis index"), std::string::npos)
        << error.what();
  }
  const fs::path index = MakeIndex();
  {
    SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kCreate);
    db.Execute("PRAGMA user_version = 99");
  }
  try {
    OpenIndex(index.string(), {}, notes);
    FAIL() << "an index of another version was read";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("another version"), std::string::npos) << error.what();
  }
  const fs::path text = dir_.Path() / "text.sqlite";
  WriteFile(text, "SQLite format 2 and then some\n");
  EXPECT_FALSE(IsSqliteFile(text.string()));
}

}  // namespace
}  // namespace litvis
