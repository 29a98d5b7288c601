// The program reading its disks from floppy-disk image files, as a user with
// image files of the original disks runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/bundled_images.h"
#include "support/files.h"
#include "support/test_support.h"
#include "support/tools.h"
#include "support/case_name.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::RunLitvis;
using test::SplitScreens;

// The bundled disk folders are reached from the fixtures folder: two levels up, then down into
// data.
fs::path Bundled(const std::string& disk) {
  return fs::path(LITVIS_TEST_FIXTURES) / ".." / ".." / "data" / disk;
}
// An image of a bundled disk; empty when the tools to make it are missing.
fs::path Image(const std::string& name) {
  const fs::path images = test::BundledImages();
  // An empty folder joined with a name would give the bare name, a path in the current folder, so
  // the missing case is passed on as an empty path.
  return images.empty() ? fs::path() : images / name;
}

// Every entry in turn: its number, Enter for every page, the hold and the
// graph prompt, then -1.
std::string TourInput(int entries) {
  // This first line feed answers the disk swap. Further down, the line feed straight after a
  // number ends that reply, and the others answer the waits that follow it.
  std::string input = "\n";
  for (int i = 1; i <= entries; ++i) input += std::to_string(i) + "\n\n\n\n\n\n\n\n\n";
  return input + "-1\n";
}

// Names the two disks one by one instead of through --drive. Both paths may be the same file, as
// in the run with the two-disk D88.
std::vector<std::string> Disks(const fs::path& control, const fs::path& data) {
  return {"--display",      "transcript",  "--control-disk",
          control.string(), "--data-disk", data.string()};
}

TEST(ImageDisksE2eTest, TourOfTheBundledDisksFromImagesMatchesTheFoldersScreenForScreen) {
  if (test::BundledImages().empty()) LITVIS_SKIP_WITHOUT_TOOL() << "mtools or python3 is missing";
  const std::string input = TourInput(62);
  const auto folders = RunLitvis(Disks(Bundled("control"), Bundled("data")), input);
  ASSERT_EQ(folders.status, 0) << folders.err;
  const auto expected = SplitScreens(folders.out);
  // More than 248 screens, over four for each of the 62 entries. A folder run that ended early
  // would otherwise be a short reference that the image runs could match without showing much.
  ASSERT_GT(expected.size(), 62u * 4);

  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"raw control disk and FDI data disk", Disks(Image("control.hdm"), Image("data.fdi"))},
      {"one two-disk D88 in the drive",
       {"--display", "transcript", "--drive", Image("bundled.d88").string()}},
      {"one two-disk D88 named as both disks", Disks(Image("bundled.d88"), Image("bundled.d88"))},
  };
  for (const auto& [what, args] : runs) {
    const auto images = RunLitvis(args, input);
    EXPECT_EQ(images.status, 0) << what << ": " << images.err;
    EXPECT_EQ(images.err, "") << what;
    const auto screens = SplitScreens(images.out);
    // Has to hold before the loop, which uses the index of one list in the other.
    ASSERT_EQ(screens.size(), expected.size()) << what;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      // Stops the whole test at the first differing screen, so one early slip is not reported
      // again for hundreds of later screens; the remaining runs are then not tried.
      ASSERT_EQ(screens[i], expected[i]) << what << ", screen " << i + 1;
    }
  }
}

// One damaged image for the whole program: how to spoil a fixture and what
// the standard error line must say about it.
struct Damage {
  const char* name;
  const char* fixture;
  // Changes the bytes in memory, and may also resize them; the test writes the result to a file of
  // its own.
  std::function<void(std::string&)> change;
  // A snprintf format whose single %s takes the image path, so any other percent sign must be
  // doubled. It is compared only with the start of the error line and may therefore break off in
  // the middle, as "track 7 is at 0x40" does.
  const char* message;
};

// Sets a 12-bit FAT entry in both copies of the table, at bytes 1024 and 3072, so that the copies
// still agree. The value must fit in 12 bits, since it is not masked.
void SetFatEntry(std::string& b, unsigned cluster, unsigned value) {
  for (std::size_t fat : {1024u, 3072u}) {
    // An entry takes one and a half bytes: cluster 10 starts at 1024 + 10 + 5 = 1039 in the first
    // copy.
    const std::size_t at = fat + cluster + cluster / 2;
    unsigned pair = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    // Two neighbouring entries share a byte. An odd cluster has the upper 12 bits of the pair and
    // an even one the lower 12; the four bits left over belong to the neighbour and are kept.
    pair = (cluster & 1) ? (pair & 0x000f) | (value << 4) : (pair & 0xf000) | value;
    b[at] = static_cast<char>(pair & 0xff);
    b[at + 1] = static_cast<char>(pair >> 8);
  }
}

// LITVIS.CNT is the first file on the control disk image: clusters from 2.
const Damage kDamages[] = {
    {"NoImageAtAll", "control.hdm", [](std::string& b) { b = std::string(3000, 'x'); },
     "Disk not ready in b:litvis.cnt (%s: neither a known image container nor a FAT file system"},
    {"EmptyFile", "control.hdm", [](std::string& b) { b.clear(); },
     "Disk not ready in b:litvis.cnt (%s: the file is empty"},
    {"BpbOfZeros", "control.hdm",
     [](std::string& b) {
       // Bytes 11 to 35 are BPB fields, beginning with the bytes per sector, which is why the
       // message reports 0 for it. The next line also clears the first byte of the first FAT.
       std::memset(b.data() + 11, 0, 25);
       b[1024] = 0;
     },
     "Disk not ready in b:litvis.cnt (%s: the boot sector's BPB is broken: bytes per sector 0"},
    {"LoopingChain", "control.hdm", [](std::string& b) { SetFatEntry(b, 10, 3); },
     "Disk not ready in b:litvis.cnt (%s: the FAT chain of litvis.cnt loops back from cluster "
     "10 to 3"},
    {"ChainPastTheDisk", "control.hdm", [](std::string& b) { SetFatEntry(b, 4, 2000); },
     "Disk not ready in b:litvis.cnt (%s: the FAT chain of litvis.cnt goes from cluster 4 to "
     "2000, outside 2..1222"},
    {"ChainShorterThanTheFile", "control.hdm", [](std::string& b) { SetFatEntry(b, 4, 0xfff); },
     "Disk not ready in b:litvis.cnt (%s: the FAT chain of litvis.cnt ends after 3 clusters"},
    {"D88TrackTablePastTheFile", "bundled.d88", [](std::string& b) { b[0x20 + 4 * 7 + 3] = 0x40; },
     "Disk not ready in b:litvis.cnt (%s: D88 disk 1: track 7 is at 0x40"},
    {"D88TrackSlotRepeated", "bundled.d88",
     [](std::string& b) { std::memcpy(b.data() + 0x20 + 4 * 9, b.data() + 0x20 + 4 * 3, 4); },
     "Disk not ready in b:litvis.cnt (%s: D88 disk 1: tracks 3 and 9 name the same place 0x"},
    {"FdiCutShort", "data.fdi", [](std::string& b) { b.resize(b.size() - 4096); },
     "Disk not ready in b:litvis.cnt (%s: FDI header states 1261568 bytes of sectors"},
};

class DamagedImageE2eTest : public testing::TestWithParam<Damage> {};

// Spoils a private copy of the image, runs the program on it, and checks the error line, the last
// screen and then the file itself.
TEST_P(DamagedImageE2eTest, EndsWithTheDiskErrorStatus1AndTheImageUnchanged) {
  const Damage& damage = GetParam();
  if (test::BundledImages().empty()) LITVIS_SKIP_WITHOUT_TOOL() << "mtools or python3 is missing";
  test::TempDir dir;
  const fs::path image = dir.Path() / ("bad-" + std::string(damage.fixture));
  std::string bytes = test::ReadBytes(Image(damage.fixture));
  damage.change(bytes);
  { std::ofstream(image, std::ios::binary) << bytes; }
  // Taken once the block above has closed the stream, so that size and time stamp are final before
  // the program starts.
  struct stat before {};
  ASSERT_EQ(stat(image.c_str(), &before), 0);

  const auto run = RunLitvis({"--display", "transcript", "--drive", image.string()}, "\n\n");
  EXPECT_EQ(run.status, 1) << run.err;
  char expected[512];
  std::snprintf(expected, sizeof expected, damage.message, image.c_str());
  EXPECT_EQ(run.err.rfind("litvis: " + std::string(expected), 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  const auto screens = SplitScreens(run.out);
  ASSERT_FALSE(screens.empty());
  // The line feed right after the file name shows that the reason in brackets goes to standard
  // error and not to the screen.
  EXPECT_NE(screens.back().find("Disk not ready in b:litvis.cnt\n"), std::string::npos);
  // Nothing is written, not even a time stamp.
  struct stat after {};
  ASSERT_EQ(stat(image.c_str(), &after), 0);
  EXPECT_EQ(test::ReadBytes(image), bytes);
  // Equal bytes alone would not reveal a file rewritten with the same content; the time stamp,
  // compared down to the nanoseconds, does.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedImageE2eTest, testing::ValuesIn(kDamages),
                         test::CaseName());

}  // namespace
}  // namespace litvis
