// The disk maker's output stage: every target checked before anything is
// touched, and a failure at any step (made to happen here) leaving every
// folder exactly as it was.

#include "diskmaker/disk_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "diskmaker/make_disk_error.h"
#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// Every path under a folder with its content ("<dir>" for a folder), so
// that two moments can be compared whole.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Names are relative to the root and sorted by the map, so the order of the directory walk does
  // not matter. Names starting with a dot are walked too, so a forgotten staging folder shows up
  // as a difference.
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(item.path(), root).string();
    if (item.is_directory()) {
      tree[name] = "<dir>";
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      tree[name] = bytes.str();
    }
  }
  return tree;
}

// The parent folder must exist already. The temporary stream closes at the end of the statement,
// so the text is on disk when this returns.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Two disks under one parent, with one file and two files. The occurrence numbers in the fault
// cases count on this: the third kWriteFile is the last file of the second disk.
std::vector<DiskOutput> TwoDisks(const fs::path& root) {
  return {{NormalTarget(root / "disks" / "control"), {{"litvis.cnt", "new control"}}},
          {NormalTarget(root / "disks" / "data"), {{"a.ref", "new a"}, {"t.wvl", "new table"}}}};
}

// An older pair of disks in place.
void MakeOldDisks(const fs::path& root) {
  fs::create_directories(root / "disks" / "control");
  fs::create_directories(root / "disks" / "data");
  WriteText(root / "disks" / "control" / "litvis.cnt", "old control");
  WriteText(root / "disks" / "data" / "old.ref", "old spectrum");
}

struct Fault {
  const char* name;
  OutputStep step;
  // Counted over the whole run, not for each disk: kMoveNewIn with 2 is the move of the second
  // disk.
  int occurrence;  // which time the step comes round, from 1
  bool oldDisks;   // replacing disks that exist, or making them anew
};

class OutputFails : public ::testing::TestWithParam<Fault> {};

// Makes one chosen step fail, then compares the whole tree with the one before the run, so
// leftover folders, missing files and changed contents all fail alike.
TEST_P(OutputFails, LeavesEveryFolderAsItWas) {
  const Fault& fault = GetParam();
  test::TempDir dir;
  if (fault.oldDisks) MakeOldDisks(dir.Path());
  const auto before = Snapshot(dir.Path());
  int seen = 0;
  bool struck = false;
  const OutputFault inject = [&](OutputStep step, const fs::path&) {
    // The count goes up only when the step matches, because && stops at the first false. For
    // kWriteFile with 3, two writes go through and the third throws.
    if (step == fault.step && ++seen == fault.occurrence) {
      struck = true;
      throw MakeDiskError("injected");
    }
  };
  EXPECT_THROW(WriteDisks(TwoDisks(dir.Path()), {}, ExistingDisk::kReplace, inject), MakeDiskError);
  // WriteDisks could also throw MakeDiskError for a reason of its own; this shows that the
  // injected fault was the one that ended the run.
  EXPECT_TRUE(struck) << "the step never came";
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

// The cases without old disks must take back the parent folder as well; kMoveOldAside comes up
// only with old ones. In the second kMoveNewIn cases the first disk is already in place, so it has
// to be undone too.
INSTANTIATE_TEST_SUITE_P(
    Steps, OutputFails,
    ::testing::Values(Fault{"FirstParentFolder", OutputStep::kMakeParent, 1, false},
                      Fault{"SecondStagingFolder", OutputStep::kMakeStaging, 2, false},
                      Fault{"FirstFileWritten", OutputStep::kWriteFile, 1, false},
                      Fault{"LastFileWritten", OutputStep::kWriteFile, 3, false},
                      Fault{"FirstDiskMovedIn", OutputStep::kMoveNewIn, 1, false},
                      Fault{"SecondDiskMovedIn", OutputStep::kMoveNewIn, 2, false},
                      Fault{"StagingBesideOldDisk", OutputStep::kMakeStaging, 1, true},
                      Fault{"WritingBesideOldDisk", OutputStep::kWriteFile, 2, true},
                      Fault{"FirstOldDiskMovedAside", OutputStep::kMoveOldAside, 1, true},
                      Fault{"SecondOldDiskMovedAside", OutputStep::kMoveOldAside, 2, true},
                      Fault{"FirstNewDiskMovedIn", OutputStep::kMoveNewIn, 1, true},
                      Fault{"SecondNewDiskMovedIn", OutputStep::kMoveNewIn, 2, true}),
    test::CaseName());

TEST(DiskOutput, ReplacesOldDisksWholeAndLeavesNoHiddenFolder) {
  test::TempDir dir;
  MakeOldDisks(dir.Path());
  WriteDisks(TwoDisks(dir.Path()), {}, ExistingDisk::kReplace);
  // The comparison is exact: old.ref must be gone, not merged with the new files, and no staging
  // or set-aside folder may remain.
  EXPECT_EQ(Snapshot(dir.Path()),
            (std::map<std::string, std::string>{{"disks", "<dir>"},
                                                {"disks/control", "<dir>"},
                                                {"disks/control/litvis.cnt", "new control"},
                                                {"disks/data", "<dir>"},
                                                {"disks/data/a.ref", "new a"},
                                                {"disks/data/t.wvl", "new table"}}));
}

// Removing the old disks comes after the new ones are in place, so a failure there is a warning on
// stderr and not an error: an exception from WriteDisks would fail this test.
TEST(DiskOutput, AnOldDiskThatCannotBeRemovedStaysHiddenBesideTheNewOne) {
  test::TempDir dir;
  MakeOldDisks(dir.Path());
  const OutputFault inject = [](OutputStep step, const fs::path&) {
    if (step == OutputStep::kRemoveOld) throw MakeDiskError("injected");
  };
  testing::internal::CaptureStderr();
  WriteDisks(TwoDisks(dir.Path()), {}, ExistingDisk::kReplace, inject);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the new disk is in place, but the old one left at"), std::string::npos)
      << err;
  const auto after = Snapshot(dir.Path());
  EXPECT_EQ(after.at("disks/control/litvis.cnt"), "new control");
  // Counts by content, as the hidden names are not fixed here. Each old disk held one file, so two
  // files mean both disks survived.
  int hiddenOld = 0;
  for (const auto& [name, content] : after) {
    if (content == "old control" || content == "old spectrum") ++hiddenOld;
  }
  EXPECT_EQ(hiddenOld, 2) << "both old disks kept under their hidden names";
}

TEST(DiskOutput, AFileWhereAParentFolderShouldBeChangesNothing) {
  test::TempDir dir;
  WriteText(dir.Path() / "disks", "a file, not a folder");
  const auto before = Snapshot(dir.Path());
  // Caught by hand rather than with EXPECT_THROW, because the message must also name the path in
  // the way.
  try {
    WriteDisks(TwoDisks(dir.Path()), {}, ExistingDisk::kReplace);
    FAIL() << "accepted";
  } catch (const MakeDiskError& error) {
    EXPECT_NE(std::string(error.what()).find("disks"), std::string::npos) << error.what();
  }
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(DiskOutput, MissingParentsAreMadeAndTakenBackOnFailure) {
  test::TempDir dir;
  const std::vector<DiskOutput> deep = {
      {NormalTarget(dir.Path() / "a" / "b" / "control"), {{"litvis.cnt", "c"}}}};
  // By this step the parents a and b and the staging folder have been made, so an empty snapshot
  // afterwards shows that each of them was taken back.
  const OutputFault inject = [](OutputStep step, const fs::path&) {
    if (step == OutputStep::kMoveNewIn) throw MakeDiskError("injected");
  };
  EXPECT_THROW(WriteDisks(deep, {}, ExistingDisk::kRefuse, inject), MakeDiskError);
  EXPECT_TRUE(Snapshot(dir.Path()).empty());
  // The same call without the fault succeeds even under kRefuse, which it could not if the failed
  // run had left a target behind.
  WriteDisks(deep, {}, ExistingDisk::kRefuse);
  EXPECT_EQ(Snapshot(dir.Path()).at("a/b/control/litvis.cnt"), "c");
}

// A folder of the user's swapped in where the old disk stood, at the moment
// each step touches it: the user's files stay, whatever the step.
struct Swap {
  const char* name;
  OutputStep step;  // the swap happens just before this step
};

class FolderSwappedIn : public ::testing::TestWithParam<Swap> {};

// Exchanges two names, or moves `from` to `to` when nothing is at `to`.
void SwapNames(const fs::path& a, const fs::path& b) {
  // RENAME_EXCHANGE swaps the two names in one atomic step but needs both to exist. When nothing
  // stands at a, it fails and the plain rename moves b there. When b is missing, both calls fail
  // and nothing changes.
  if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    rename(b.c_str(), a.c_str());
}

// The user's folder: a file of their own and a subfolder, nothing a disk holds.
void MakeUserFolder(const fs::path& folder) {
  // Makes the folder itself along with photos, so it has to come before the files are written.
  fs::create_directories(folder / "photos");
  WriteText(folder / "thesis.txt", "the only copy");
  WriteText(folder / "photos" / "a.jpg", "jpeg");
}

// How many copies of the user's file stand anywhere under `root`.
int UserFileCopies(const fs::path& root) {
  // Searches by content, because the user's folder may end up under any name. 1 means kept, 0
  // lost, and more than 1 duplicated.
  int copies = 0;
  for (const auto& [name, content] : Snapshot(root)) {
    if (content == "the only copy") ++copies;
  }
  return copies;
}

TEST_P(FolderSwappedIn, KeepsTheUsersFiles) {
  test::TempDir dir;
  const fs::path target = NormalTarget(dir.Path() / "control");
  const fs::path user = dir.Path() / "user";
  fs::create_directories(target);
  WriteText(target / "litvis.cnt", "old control");
  MakeUserFolder(user);
  bool struck = false;
  // Strikes once and does not throw, so WriteDisks carries on with the user's folder standing at
  // the path it is about to touch.
  const OutputFault swap = [&](OutputStep step, const fs::path& path) {
    if (step != GetParam().step || struck) return;
    struck = true;
    SwapNames(path, user);
  };
  testing::internal::CaptureStderr();
  // Success and refusal are both accepted here; what counts is that the user's file survives. A
  // refusal must still give a message of one line.
  try {
    WriteDisks({{target, {{"litvis.cnt", "new control"}}}}, {}, ExistingDisk::kReplace, swap);
  } catch (const MakeDiskError& error) {
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
  }
  // Called to end the capture, whichever way the run went; the text itself is not needed.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(struck) << "the step never came";
  EXPECT_EQ(UserFileCopies(dir.Path()), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, FolderSwappedIn,
                         ::testing::Values(Swap{"BeforeTheOldDiskMovesAside", OutputStep::kMoveOldAside},
                                           Swap{"BeforeTheNewDiskMovesIn", OutputStep::kMoveNewIn},
                                           Swap{"BeforeTheOldDiskIsRemoved", OutputStep::kRemoveOld}),
                         test::CaseName());

// Another process (a sync tool, a user's shell) swaps a folder of its own
// with the target again and again while disks are made there. Whenever the
// swap lands, the user's files must stay; run often enough to catch a
// window that is open one time in fifty.
TEST(DiskOutput, AFolderSwappedInDuringTheRunIsNeverRemoved) {
  test::TempDir dir;
  int lost = 0, replaced = 0, refused = 0;
  // With a window open one time in fifty, 200 runs hit it about four times on average, and miss it
  // altogether with a chance of 0.98 to the power 200, about 2 percent.
  for (int run = 0; run < 200; ++run) {
    // A root for each run, so that files left by one run are not counted in the next.
    const fs::path root = dir.Path() / std::to_string(run);
    const fs::path target = NormalTarget(root / "control");
    const fs::path user = root / "user";
    fs::create_directories(target);
    WriteText(target / "litvis.cnt", "old control");
    MakeUserFolder(user);
    // Atomic because this thread sets it while the swapper reads it.
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      while (!stop) SwapNames(target, user);
    });
    testing::internal::CaptureStderr();
    // A refusal must not skip the join below: destroying a std::thread that is still joinable ends
    // the whole program.
    try {
      WriteDisks({{target, {{"litvis.cnt", "new control"}}}}, {}, ExistingDisk::kReplace);
      ++replaced;
    } catch (const MakeDiskError& error) {
      ++refused;
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
    // Set before the join, or the swapper would loop for ever. The join in turn comes before the
    // count, so that the tree stands still while it is walked.
    stop = true;
    swapper.join();
    testing::internal::GetCapturedStderr();
    // The user's folder may have ended up at either name, or at a hidden one, so the whole root is
    // searched.
    if (UserFileCopies(root) != 1) ++lost;
  }
  EXPECT_EQ(lost, 0) << "the user's folder was removed in " << lost << " of 200 runs ("
                     << replaced << " replaced, " << refused << " refused)";
}

struct Spelling {
  const char* name;
  const char* given;
  const char* normal;
};

class NormalTargets : public ::testing::TestWithParam<Spelling> {};

TEST_P(NormalTargets, NameOneFolder) {
  // Compared as paths, element by element: a trailing slash adds an empty last element, so
  // "/x/disk/" would not equal "/x/disk" if it were left on.
  EXPECT_EQ(NormalTarget(GetParam().given), fs::path(GetParam().normal));
}

// In the last case "y/.." cancels out and both "." parts drop away, which leaves /x/disk.
INSTANTIATE_TEST_SUITE_P(Spellings, NormalTargets,
                         ::testing::Values(Spelling{"Plain", "/x/disk", "/x/disk"},
                                           Spelling{"TrailingSlash", "/x/disk/", "/x/disk"},
                                           Spelling{"TwoTrailingSlashes", "/x/disk//", "/x/disk"},
                                           Spelling{"DotParts", "/x/./y/../disk/.", "/x/disk"}),
                         test::CaseName());

}  // namespace
}  // namespace litvis
