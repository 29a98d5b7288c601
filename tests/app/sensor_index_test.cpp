// The library at a sensor's bands as an index keeps it: the values match
// would convolve itself, bit for bit, found by the sensor's responses, and
// the confidence calibration match would fit there.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/match_command.h"
#include "app/sensor_index.h"
#include "library/index.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

class SensorIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.Path() / "library";
    fs::copy(test::Fixture("sources"), root, fs::copy_options::recursive);
    index_ = dir_.Path() / "library.sqlite";
    const double centres[] = {0.55, 0.85, 1.65, 2.2};
    const double widths[] = {0.05, 0.1, 0.1, 0.05};
    camera_ = GaussianSensor("camera.csv", "", centres, widths);
    Sensor again = *FindBuiltInSensor("worldview3");
    again.name = "another name";  // the same responses: stored once
    IndexSummary summary;
    WriteIndex({root.string()}, index_, Overwrite::kRefuse, summary,
               {SensorValuesTable({*FindBuiltInSensor("worldview3"), *FindBuiltInSensor("aster"),
                                   camera_, again})});
    std::vector<std::string> notes;
    library_.emplace(OpenIndex(index_.string(), {}, notes));
    for (const Library::Entry& entry : library_->Entries()) numbers_.push_back(entry.number);
  }

  test::TempDir dir_;
  fs::path index_;
  Sensor camera_;
  std::optional<Library> library_;
  std::vector<int> numbers_;
};

TEST_F(SensorIndex, StoredValuesAreTheRunTimeConvolution) {
  ASSERT_GT(numbers_.size(), 3u);
  for (const Sensor* sensor : {FindBuiltInSensor("worldview3"), FindBuiltInSensor("aster"),
                               static_cast<const Sensor*>(&camera_)}) {
    SCOPED_TRACE(sensor->name);
    const auto stored = StoredSensorValues(*library_, *sensor, numbers_);
    ASSERT_TRUE(stored.has_value());
    bool someValue = false;
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
      const std::vector<double> now = LibraryEntryAtSensor(*sensor, library_->At(numbers_[i]));
      EXPECT_TRUE(SameBits((*stored)[i], now)) << "entry " << numbers_[i];
      for (const double v : now) someValue |= std::isfinite(v);
    }
    EXPECT_TRUE(someValue);  // not only bands the spectra miss
  }
  // Asked in another order, or for a few: in that order.
  const std::vector<int> some = {numbers_.back(), numbers_.front()};
  const auto two = StoredSensorValues(*library_, camera_, some);
  ASSERT_TRUE(two.has_value());
  EXPECT_TRUE(SameBits((*two)[0], LibraryEntryAtSensor(camera_, library_->At(some[0]))));
}

TEST_F(SensorIndex, OnlyTheSameResponsesAreTakenFromTheIndex) {
  // Not indexed; a sensor file of the same name whose widths changed; an
  // entry the index does not hold.
  EXPECT_FALSE(StoredSensorValues(*library_, *FindBuiltInSensor("sentinel2"), numbers_));
  const double centres[] = {0.55, 0.85, 1.65, 2.2};
  const double wider[] = {0.05, 0.1, 0.1, 0.06};
  EXPECT_FALSE(StoredSensorValues(*library_, GaussianSensor("camera.csv", "", centres, wider), numbers_));
  EXPECT_FALSE(StoredSensorValues(*library_, camera_, {numbers_.back() + 1}));
}

std::vector<double> NumbersOf(const SensorCalibration& c) {
  return {c.first.intercept, c.first.margin, c.first.level, c.pair.intercept, c.pair.margin, c.pair.level, c.floor};
}

TEST_F(SensorIndex, StoredCalibrationIsTheOneFittedAtRunTime) {
  const EntryNamer names = NamerOf(*library_);
  for (const Sensor* sensor : {FindBuiltInSensor("worldview3"), FindBuiltInSensor("aster"),
                               static_cast<const Sensor*>(&camera_)}) {
    SCOPED_TRACE(sensor->name);
    const SensorMatcher matcher(*sensor, numbers_, *StoredSensorValues(*library_, *sensor, numbers_));
    const std::optional<SensorCalibration> stored = StoredSensorCalibration(*library_, matcher);
    ASSERT_TRUE(stored.has_value());
    const SensorCalibration fitted = CalibrateAtSensor(matcher, names);
    EXPECT_TRUE(SameBits(NumbersOf(*stored), NumbersOf(fitted)));
    // Fitted on cases, not the defaults a fit without any leaves.
    EXPECT_FALSE(SameBits(NumbersOf(fitted), NumbersOf(SensorCalibration{})));
  }
}

TEST_F(SensorIndex, AStoredCalibrationFittedOtherwiseIsRefused) {
  const Sensor& wv3 = *FindBuiltInSensor("worldview3");
  const auto at = [&](const Sensor& sensor, std::vector<int> entries) {
    std::vector<std::vector<double>> values;
    for (const int e : entries) values.push_back(LibraryEntryAtSensor(sensor, library_->At(e)));
    return SensorMatcher(sensor, std::move(entries), std::move(values));
  };
  // The same responses scored under another sensor's model; fewer
  // entries than it was fitted over; a sensor not indexed.
  Sensor renamed = wv3;
  renamed.name = "another name";
  EXPECT_FALSE(StoredSensorCalibration(*library_, at(renamed, numbers_)));
  EXPECT_FALSE(StoredSensorCalibration(*library_, at(wv3, {numbers_.begin() + 1, numbers_.end()})));
  EXPECT_FALSE(StoredSensorCalibration(*library_, at(*FindBuiltInSensor("sentinel2"), numbers_)));
  EXPECT_TRUE(StoredSensorCalibration(*library_, at(wv3, numbers_)));

  // An index made without the calibration holds none.
  const fs::path bare = dir_.Path() / "bare.sqlite";
  IndexSummary summary;
  WriteIndex({(dir_.Path() / "library").string()}, bare, Overwrite::kRefuse, summary,
             {SensorValuesTable({wv3}, false)});
  std::vector<std::string> notes;
  const Library without = OpenIndex(bare.string(), {}, notes);
  EXPECT_FALSE(StoredSensorCalibration(without, at(wv3, numbers_)));
}

}  // namespace
}  // namespace litvis
