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

}  // namespace
}  // namespace litvis
