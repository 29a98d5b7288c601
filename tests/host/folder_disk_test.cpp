/*
 * Checks what a drive gives for a name when its disk is a host folder, a path that is no disk, or
 * an object built in memory. The tests lay out files in a temporary folder, put a drive over it
 * and pass a name to the Open helper, which turns either result, a first line or a RunTimeError,
 * into an Outcome to compare. Where OpenDisks is called on a bad path, the throw itself is
 * expected; a drive over the same path reports the error only when a name is opened.
 */
#include "host/disks/folder_disk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/disks/open_disks.h"
#include "machine/drive.h"
#include "machine/run_time_error.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using test::WriteFile;

// Holds either result of an open. The kind stays kOverflow when nothing is thrown, a value no test
// here expects of a refusal, so a test that compares only the kind still fails if the file opens.
struct Outcome {
  bool opened = false;
  std::string firstLine;
  ErrorKind kind = ErrorKind::kOverflow;
  std::string detail;
};

// Only a RunTimeError becomes an Outcome; any other exception leaves the helper and fails the
// test.
Outcome Open(const Drive& drive, const std::string& name) {
  Outcome outcome;
  try {
    SequentialFile file = drive.OpenInput(name);
    // Set before the read, so an error while reading would show as opened with a kind, apart from
    // a refusal to open.
    outcome.opened = true;
    // The end is asked for first, so an empty file gives an empty line instead of a read past its
    // end.
    outcome.firstLine = file.AtEnd() ? "" : file.ReadLine();
  } catch (const RunTimeError& error) {
    outcome.kind = error.Kind();
    outcome.detail = error.Detail();
  }
  return outcome;
}

// What lies at a name on the disk, and what opening it must give. The
// objects are what a swap between a check and an open would put there: the
// open itself must refuse them.
struct PlacedCase {
  const char* name;
  std::function<void(const fs::path& disk, const fs::path& outside)> place;
  bool opened;
  ErrorKind kind;
};

class FolderDiskPlacedTest : public ::testing::TestWithParam<PlacedCase> {
 protected:
  // The case places its object last because it needs the disk folder, which comes into being with
  // the first file written into it.
  void SetUp() override {
    disk_ = tmp_.Path() / "disk";
    WriteFile(disk_ / "INSIDE.TXT", "inside");
    WriteFile(tmp_.Path() / "outside.txt", "outside");
    GetParam().place(disk_, tmp_.Path());
  }
  test::TempDir tmp_;
  fs::path disk_;
};

TEST_P(FolderDiskPlacedTest, OpensOnlyARegularFileOnTheDisk) {
  const Drive drive = DriveWithDisks(disk_);
  // The name is asked in lower case while a case may place TARGET.TXT. Were the match
  // case-sensitive, that link would give kFileNotFound instead of the expected kBadFileName.
  const Outcome outcome = Open(drive, "b:target.txt");
  EXPECT_EQ(outcome.opened, GetParam().opened) << outcome.detail;
  if (GetParam().opened) {
    EXPECT_EQ(outcome.firstLine, "inside");
  } else {
    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_FALSE(outcome.detail.empty());
  }
}

// Two refusals are kept apart: a link that leads off the disk is a bad file name, while a FIFO or
// a folder at the name counts as no file. The kind in the opened case is a filler that the test
// does not compare.
const PlacedCase kPlacedCases[] = {
    {"LinkToOutsideFile",
     [](const fs::path& d, const fs::path& o) {
       fs::create_symlink(o / "outside.txt", d / "TARGET.TXT");
     },
     false, ErrorKind::kBadFileName},
    {"RelativeLinkOut",
     [](const fs::path& d, const fs::path&) {
       // A relative target is resolved from the folder of the link, so this one leads from disk/
       // up to outside.txt beside it.
       fs::create_symlink("../outside.txt", d / "target.txt");
     },
     false, ErrorKind::kBadFileName},
    {"LinkInsideTheDisk",
     [](const fs::path& d, const fs::path&) { fs::create_symlink("INSIDE.TXT", d / "target.txt"); },
     true, ErrorKind::kOverflow},
    {"FifoReturnsAtOnce",
     [](const fs::path& d, const fs::path&) {
       // Opening a FIFO to read normally blocks until a writer comes, so a plain blocking open
       // would hang here. The assertion leaves only this function, not the test.
       ASSERT_EQ(::mkfifo((d / "target.txt").c_str(), 0600), 0);
     },
     false, ErrorKind::kFileNotFound},
    {"Folder", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "Target.txt"); },
     false, ErrorKind::kFileNotFound},
};

INSTANTIATE_TEST_SUITE_P(AtTheName, FolderDiskPlacedTest, ::testing::ValuesIn(kPlacedCases),
                         test::CaseName());

TEST(FolderDisk, AFolderLinkOutOfTheDiskIsABadFileNameOnTheWay) {
  test::TempDir tmp;
  WriteFile(tmp.Path() / "disk" / "a.txt", "a");
  WriteFile(tmp.Path() / "elsewhere" / "Secret.txt", "outside");
  fs::create_directory_symlink(tmp.Path() / "elsewhere", tmp.Path() / "disk" / "sub");
  const Drive drive = DriveWithDisks(tmp.Path() / "disk");
  // SUB has to match the link named sub. If the link were followed, Secret.txt would open and the
  // kind would stay kOverflow.
  EXPECT_EQ(Open(drive, "b:SUB\\secret.txt").kind, ErrorKind::kBadFileName);
}

TEST(FolderDisk, UnreadableFileIsFileNotFoundWithTheHostReason) {
  test::TempDir tmp;
  test::Share(tmp.Path());
  WriteFile(tmp.Path() / "LOCKED.REF", "x");
  fs::permissions(tmp.Path() / "LOCKED.REF", fs::perms::none);
  // Root reads every file: the drive is opened as a user who cannot.
  std::string whyNot;
  // The callback gives back one string, so the kind and the host's reason are both folded into it.
  // No value means the run as another user was not possible, and the test is skipped.
  const std::optional<std::string> seen = test::AsUnprivilegedUser([&] {
    const Outcome outcome = Open(DriveWithDisks(tmp.Path()), "b:locked.ref");
    return std::string(outcome.kind == ErrorKind::kFileNotFound ? "File not found"
                                                                : "another error") +
           " (" + outcome.detail + ")";
  }, &whyNot);
  if (!seen) GTEST_SKIP() << whyNot;
  EXPECT_EQ(*seen, "File not found (Permission denied)");
}

// Something that is neither folder nor file as the disk: the reason names
// what it is and what a disk may be, and nothing waits on it.
struct NoDiskCase {
  const char* name;
  const char* kind;
};

class OpenDisksOnSpecialFiles : public ::testing::TestWithParam<NoDiskCase> {};

TEST_P(OpenDisksOnSpecialFiles, SayWhatTheyAreAndWhatIsAccepted) {
  test::TempDir tmp;
  fs::path path;
  // Stays -1 unless the socket case opens a listener, so the close at the end applies to that case
  // alone.
  int held = -1;
  const std::string which = GetParam().name;
  if (which == "Fifo") {
    path = tmp.Path() / "fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  } else if (which == "CharacterDevice") {
    path = "/dev/null";
  } else {
    path = tmp.Path() / "sock";
    held = test::SilentListener(path);
    ASSERT_GE(held, 0);
  }
  try {
    OpenDisks(path);
    // Reached only when OpenDisks returns without throwing, which would otherwise pass unnoticed.
    ADD_FAILURE() << path << " opened";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
    EXPECT_EQ(error.Detail(), std::string(GetParam().kind) +
                                  ", not a disk: a disk is a folder or a floppy-disk image file");
  }
  if (held >= 0) close(held);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenDisksOnSpecialFiles,
                         ::testing::Values(NoDiskCase{"Fifo", "a FIFO (named pipe)"},
                                           NoDiskCase{"CharacterDevice", "a character device"},
                                           NoDiskCase{"Socket", "a socket"}),
                         test::CaseName());

TEST(OpenDisks, AFileOrAMissingPathIsNoDiskAndSaysWhy) {
  test::TempDir tmp;
  WriteFile(tmp.Path() / "plain.img", "not a disk");
  for (const fs::path& path : {tmp.Path() / "plain.img", tmp.Path() / "none"}) {
    try {
      OpenDisks(path);
      ADD_FAILURE() << path << " opened";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
      EXPECT_FALSE(error.Detail().empty());
    }
    // The drive reports it when the program first reads, as an empty drive.
    const Outcome outcome = Open(DriveWithDisks(path), "b:litvis.cnt");
    EXPECT_EQ(outcome.kind, ErrorKind::kDiskNotReady);
    // The detail has to carry the path, because the program named only a file on drive B and not
    // the host path behind it.
    EXPECT_NE(outcome.detail.find(path.string()), std::string::npos) << outcome.detail;
  }
}

// A disk built in memory: the drive hands it the components and nothing
// else, whatever the disk is made of.
class RecordingDisk : public Disk {
 public:
  // The list belongs to the test and must outlive the disk, which the drive owns. Being a
  // reference, it can also be added to from the const Open.
  explicit RecordingDisk(std::vector<std::vector<std::string>>& asked) : asked_(asked) {}
  std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                 const std::string&) const override {
    asked_.push_back(components);
    // A null file is how this disk says it has no such name; the drive turns it into
    // kFileNotFound.
    return nullptr;
  }
  std::string Describe() const override { return "memory"; }

 private:
  std::vector<std::vector<std::string>>& asked_;
};

TEST(Drive, HandsTheDiskTheComponentsOfTheName) {
  std::vector<std::vector<std::string>> asked;
  Drive drive(std::make_unique<RecordingDisk>(asked));
  // The drive resolves the dots itself: "." is dropped and ".." takes b away, which leaves a and
  // C.REF with their case kept.
  EXPECT_EQ(Open(drive, "B:\\a\\.\\b\\..\\C.REF").kind, ErrorKind::kFileNotFound);
  EXPECT_EQ(Open(drive, "b:x/y").kind, ErrorKind::kFileNotFound);
  EXPECT_EQ(Open(drive, "b:..\\x").kind, ErrorKind::kBadFileName);
  // Two entries for three opens: "..\\x" climbs above the root and is refused before the disk is
  // asked.
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"a", "C.REF"}, {"x", "y"}}));
}

TEST(Drive, SwapsBetweenDisksGivenOpen) {
  test::TempDir tmp;
  WriteFile(tmp.Path() / "c" / "F.TXT", "control");
  WriteFile(tmp.Path() / "d" / "F.TXT", "data");
  auto control = OpenDisks(tmp.Path() / "c");
  auto data = OpenDisks(tmp.Path() / "d");
  Drive drive(std::move(control[0]), std::move(data[0]));
  EXPECT_EQ(Open(drive, "b:f.txt").firstLine, "control");
  // The same name must now find the other disk's file, so nothing found before the swap may be
  // reused.
  drive.SwapToDataDisk();
  EXPECT_EQ(Open(drive, "b:f.txt").firstLine, "data");
}

}  // namespace
}  // namespace litvis
