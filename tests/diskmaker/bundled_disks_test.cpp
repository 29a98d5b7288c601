// The sample disks that ship with the program: every entry loads, every
// spectrum reads and analyses, and the bands that the literature puts at
// known wavelengths are found there. A fault in resampling or in the
// wavelength units moves or smears these bands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/load_catalog.h"
#include "host/disks/open_disks.h"
#include "machine/sjis.h"
#include "spectrum/spectrum.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

const fs::path kData = LITVIS_SOURCE_DATA_DIR;

// Catalog fields are padded with spaces on the right. For a field of nothing but spaces
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase empties the string.
std::string Trimmed(std::string_view text) {
  std::string s(text);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// One entry's results, copied out so that the tests can compare entries after the drive and the
// cache are gone. The arrays count from 1: points 1 to pointCount are filled, and element 0 is not
// a point.
struct Analysed {
  std::string sampleId;
  std::string measurementId;
  std::string tableName;
  std::int16_t pointCount = 0;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::vector<float> bandWavelengths;  // deepest first
};

class BundledDisks : public ::testing::Test {
 protected:
  // Loads and analyses every entry once for the whole suite; the tests only read the result. A new
  // test must not change these statics, since the next one sees the same objects.
  static void SetUpTestSuite() {
    catalog_ = std::make_unique<Catalog>();
    test::TestMachine machine;
    Drive drive = DriveWithDisks(kData / "control", kData / "data");
    std::int16_t currentEntry = 0;
    LoadCatalog(machine.console, drive, *catalog_, "b:litvis.cnt", kCatalogCapacity, currentEntry,
                entryCount_);
    // Both disks answer to "b:", so the swap has to come after the catalog is loaded from the
    // control disk and before the first spectrum is read.
    drive.SwapToDataDisk();
    // Shared by all the reads on purpose: each spectrum goes through whatever wavelength table the
    // one before it left here.
    WavelengthTable cache;
    for (int slot = 1; slot <= entryCount_; ++slot) {
      const CatalogEntry& entry = catalog_->entries[static_cast<std::size_t>(slot)];
      Analysed a;
      a.sampleId = Trimmed(entry.sample.sampleId.View());
      a.measurementId = entry.lab.measurementId;
      HullArray hull{};
      HullArray removed{};
      AbsorptionList bands{};
      std::int16_t bandCount = 0;
      std::string label, comment;
      ReadSpectrum(drive, "b:", ".ref", cache, entry.lab.measurementId, a.wavelength, a.reflectance,
                   a.pointCount, 0.5f, 2.6f, label, comment);
      // Copied now, because the next read may put another table in the cache.
      a.tableName = cache.name;
      ComputeContinuum(a.wavelength, a.reflectance, hull, removed, a.pointCount);
      DetectAbsorptions(hull, removed, a.reflectance, a.pointCount, bands, bandCount);
      // A band is kept as the index of its point, so its wavelength is looked up in this entry's
      // own array; bands, too, count from 1.
      for (int k = 1; k <= bandCount; ++k) a.bandWavelengths.push_back(a.wavelength[bands[k]]);
      analysed_.push_back(std::move(a));
    }
  }
  static void TearDownTestSuite() {
    catalog_.reset();
    analysed_.clear();
  }

  // Returns the first entry with this sample ID, or null. The pointer leads into analysed_ and
  // holds until the suite is torn down.
  static const Analysed* Find(const std::string& sampleId) {
    for (const Analysed& a : analysed_) {
      if (a.sampleId == sampleId) return &a;
    }
    return nullptr;
  }

  static std::unique_ptr<Catalog> catalog_;
  static std::int16_t entryCount_;
  static std::vector<Analysed> analysed_;
};

std::unique_ptr<Catalog> BundledDisks::catalog_;
std::int16_t BundledDisks::entryCount_ = 0;
std::vector<Analysed> BundledDisks::analysed_;

TEST_F(BundledDisks, EveryEntryLoadsWithItsRecordsAndAJapaneseName) {
  // Stops here on a short catalog, since the loop below would pass without checking anything on an
  // empty one.
  ASSERT_GE(entryCount_, 40);
  std::set<std::string> measurementIds;
  for (int slot = 1; slot <= entryCount_; ++slot) {
    const CatalogEntry& entry = catalog_->entries[static_cast<std::size_t>(slot)];
    SCOPED_TRACE(entry.sample.sampleId.Str());
    EXPECT_FALSE(Trimmed(entry.sample.sampleId.View()).empty());
    EXPECT_TRUE(measurementIds.insert(entry.lab.measurementId).second)
        << "measurement IDs are unique";
    // The ID is also the stem of the .ref file's name, which has eight characters in the 8.3 form.
    EXPECT_LE(entry.lab.measurementId.size(), 8u);
    EXPECT_GE(entry.xray.detectedCount, 1);
    // Every name carries katakana, so every record page goes through the
    // double-byte path.
    const std::string& name = entry.sample.sampleName;
    EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](char c) {
      return IsSjisLeadByte(static_cast<unsigned char>(c));
    })) << RowToUtf8(name);
  }
}

TEST_F(BundledDisks, EverySpectrumReadsAscendingInsideTheWindow) {
  // One analysis for each slot; without this, the loop would pass on an empty list.
  ASSERT_EQ(static_cast<int>(analysed_.size()), entryCount_);
  for (const Analysed& a : analysed_) {
    SCOPED_TRACE(a.sampleId + " " + a.measurementId);
    // Beckman keeps about 370 of its channels, ASD 680 resampled points.
    EXPECT_GT(a.pointCount, 300);
    for (int k = 1; k <= a.pointCount; ++k) {
      EXPECT_GT(a.wavelength[k], 0.5f);
      EXPECT_LT(a.wavelength[k], 2.6f);
      // Point 1 has no predecessor. The comparison is strict, so a repeated wavelength fails as
      // well as a falling one.
      if (k > 1) {
        EXPECT_GT(a.wavelength[k], a.wavelength[k - 1]) << "point " << k;
      }
      // Laboratory reflectance: never clipped at either end.
      EXPECT_GT(a.reflectance[k], 0.0f) << "point " << k;
      EXPECT_LT(a.reflectance[k], 100.0f) << "point " << k;
    }
  }
}

TEST_F(BundledDisks, BothWavelengthTablesAreUsedAndConsecutiveEntriesAlternate) {
  std::map<std::string, int> uses;
  for (const Analysed& a : analysed_) uses[a.tableName] += 1;
  EXPECT_EQ(uses.size(), 2u);
  for (const auto& [name, count] : uses) EXPECT_GE(count, 2) << name;
  // Looks for the pattern A B A in three consecutive entries, which makes the shared cache change
  // its table and change back. With tables A, A, B, A the entry at i = 3 matches i = 1 and differs
  // from i = 2, so it counts.
  bool alternates = false;
  for (std::size_t i = 2; i < analysed_.size(); ++i) {
    alternates = alternates || (analysed_[i].tableName == analysed_[i - 2].tableName &&
                                analysed_[i].tableName != analysed_[i - 1].tableName);
  }
  EXPECT_TRUE(alternates) << "somewhere an entry's table differs from both neighbours'";
}

// A band counts as found within the tolerance on either side: 2.165 with 0.010 accepts 2.155 to
// 2.175. The two CM9 ranges do not overlap, so one smeared band cannot satisfy both.
struct KnownBand {
  const char* sampleId;
  const char* mineral;
  float micrometres;
  float tolerance;
};

// Where the literature puts the diagnostic bands.
const KnownBand kKnownBands[] = {
    {"CM9", "kaolinite", 2.165f, 0.010f},   {"CM9", "kaolinite", 2.205f, 0.010f},
    {"KGa-1", "kaolinite", 2.205f, 0.010f}, {"GDS84", "alunite", 1.76f, 0.010f},
    {"WS272", "calcite", 2.34f, 0.010f},    {"GDS27", "hematite", 0.87f, 0.020f},
    {"SU2202", "gypsum", 1.75f, 0.010f},    {"SU2202", "gypsum", 1.94f, 0.010f},
};

TEST_F(BundledDisks, KnownBandsAreFoundWhereTheLiteraturePutsThem) {
  for (const KnownBand& known : kKnownBands) {
    SCOPED_TRACE(std::string(known.mineral) + " " + known.sampleId + " near " +
                 std::to_string(known.micrometres));
    const Analysed* a = Find(known.sampleId);
    ASSERT_NE(a, nullptr);
    // Any detected band will do, however shallow; its rank by depth is not tested.
    const bool found =
        std::any_of(a->bandWavelengths.begin(), a->bandWavelengths.end(),
                    [&](float w) { return std::fabs(w - known.micrometres) <= known.tolerance; });
    std::string bands;
    for (float w : a->bandWavelengths) bands += " " + std::to_string(w);
    EXPECT_TRUE(found) << "bands found:" << bands;
  }
}

}  // namespace
}  // namespace litvis
