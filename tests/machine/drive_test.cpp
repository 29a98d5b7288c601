/*
 * Checks which names a Drive opens on a folder used as its disk, which error each refused name
 * raises, and where SequentialFile ends a line and the data. The fixture lays out a small disk
 * with one file just outside it. The tests build a Drive over that folder, then read a line back
 * or take the error's kind through ErrorOf.
 */
#include "machine/drive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/disks/open_disks.h"
#include "machine/run_time_error.h"
#include "support/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using test::WriteFile;

// ADD_FAILURE does not leave the function, so a value is still needed when the file opens:
// kOverflow is a kind no caller here expects.
ErrorKind ErrorOf(const Drive& drive, const std::string& name) {
  try {
    drive.OpenInput(name);
  } catch (const RunTimeError& e) {
    return e.Kind();
  }
  ADD_FAILURE() << name << " opened";
  return ErrorKind::kOverflow;
}

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = tmp_.Path() / "disk";
    WriteFile(disk_ / "LITVIS.CNT", "control");
    WriteFile(disk_ / "Sub" / "Wave.Tab", "table");
    WriteFile(tmp_.Path() / "secret.txt", "outside");
  }
  test::TempDir tmp_;
  fs::path disk_;
};

TEST_F(DriveTest, NamesMatchCaseInsensitivelyAndReachSubfolders) {
  Drive drive = DriveWithDisks(disk_);
  for (const char* name : {"b:litvis.cnt", "B:LITVIS.CNT", "b:LitVis.Cnt", "b:\\litvis.cnt"}) {
    SequentialFile f = drive.OpenInput(name);
    EXPECT_EQ(f.ReadLine(), "control") << name;
  }
  for (const char* name : {"b:sub\\wave.tab", "b:SUB/WAVE.TAB", "b:sub\\..\\sub\\wave.tab"}) {
    SequentialFile f = drive.OpenInput(name);
    EXPECT_EQ(f.ReadLine(), "table") << name;
  }
}

TEST_F(DriveTest, EveryWayOutOfTheDiskIsABadFileName) {
  // Both links have ordinary names inside the disk; only following them shows that they lead out.
  fs::create_symlink(tmp_.Path() / "secret.txt", disk_ / "link.txt");
  fs::create_directory_symlink(tmp_.Path(), disk_ / "up");
  Drive drive = DriveWithDisks(disk_);
  // The explicit length 7 keeps the NUL and the x behind it, where the literal alone would end at
  // b:nul.
  for (const std::string& name :
       {std::string("b:..\\secret.txt"), std::string("b:../secret.txt"),
        std::string("b:sub\\..\\..\\secret.txt"), std::string("b:link.txt"),
        std::string("b:up\\secret.txt"), "b:" + (tmp_.Path() / "secret.txt").string(),
        (tmp_.Path() / "secret.txt").string(), std::string("a:litvis.cnt"),
        std::string("litvis.cnt"), std::string("b:"), std::string("b:nul\0x", 7)}) {
    // Only the host's full path behind b: meets this condition. Its leading slash counts from the
    // disk's own root, where no such file exists, so it is not found rather than badly named.
    EXPECT_EQ(ErrorOf(drive, name), name.find("secret") != std::string::npos &&
                                            name.rfind("b:/", 0) == 0
                                        ? ErrorKind::kFileNotFound
                                        : ErrorKind::kBadFileName)
        << name;
  }
}

TEST_F(DriveTest, MissingFileAndMissingDisk) {
  Drive drive = DriveWithDisks(disk_);
  EXPECT_EQ(ErrorOf(drive, "b:nothing.ref"), ErrorKind::kFileNotFound);
  EXPECT_EQ(ErrorOf(drive, "b:sub"), ErrorKind::kFileNotFound);  // a folder is no file
  Drive empty = DriveWithDisks(tmp_.Path() / "no-such-disk");
  EXPECT_EQ(ErrorOf(empty, "b:litvis.cnt"), ErrorKind::kDiskNotReady);
}

TEST_F(DriveTest, SwapPutsTheDataDiskIn) {
  const fs::path data = tmp_.Path() / "data";
  WriteFile(data / "A.REF", "spectrum");
  Drive drive = DriveWithDisks(disk_, data);
  EXPECT_EQ(ErrorOf(drive, "b:a.ref"), ErrorKind::kFileNotFound);
  drive.SwapToDataDisk();
  EXPECT_EQ(drive.OpenInput("b:a.ref").ReadLine(), "spectrum");
  EXPECT_EQ(ErrorOf(drive, "b:litvis.cnt"), ErrorKind::kFileNotFound);
}

TEST(SequentialFileTest, DataEndAtTheEndOfFileMarkAndLinesEndAtCr) {
  // The literal is split after \x1a because the a and f of "after" are hex digits and would join
  // the escape.
  SequentialFile f("t", std::string("one\r\ntwo\rthree\nx\r\n\x1a" "after"));
  EXPECT_EQ(f.ReadLine(), "one");
  EXPECT_EQ(f.ReadLine(), "two");
  EXPECT_EQ(f.ReadLine(), "three\nx");
  EXPECT_TRUE(f.AtEnd());
  EXPECT_THROW(f.ReadLine(), RunTimeError);
  SequentialFile last("t", "no line end");
  EXPECT_EQ(last.ReadLine(), "no line end");
  EXPECT_TRUE(last.AtEnd());
}

}  // namespace
}  // namespace litvis
