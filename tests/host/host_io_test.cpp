/*
 * Exercises opening beneath a folder descriptor, listing a folder, creating files that must not
 * exist yet, and pending files that get their final name only on Publish. Each test builds its own
 * temporary folder, opens it with OpenFolder and hands the descriptor to the call under test, then
 * looks at the folder through ordinary paths to see what really happened. The tests on signals
 * fork a child that leaves files half written; a pipe tells the parent when to send the signal,
 * and the parent checks the exit status and the folder afterwards.
 */
#include "host/host_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/exit_status.h"
#include "support/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using test::WriteFile;

// Reads in pieces of up to 256 bytes until a read gives zero or an error. The descriptor stays
// open and belongs to the caller.
std::string ReadFd(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, buffer + got);
  return bytes;
}

// Both ways of opening beneath a folder must give the same answers wherever
// the walk's stricter rule (no link at all) does not apply.
using OpenFunction = std::function<OpenResult(int, std::string_view, OpenKind)>;

// The two expected results differ in just two rows, the link to a file inside and the dangling
// link; elsewhere both ways of opening must agree.
struct OpenCase {
  const char* name;
  const char* relative;
  OpenKind kind;
  OpenStatus expected;
  // For a link inside the root: the walk refuses every link, openat2 follows
  // one that stays beneath.
  OpenStatus expectedByWalk;
};

class OpenBeneathTest : public ::testing::TestWithParam<std::tuple<OpenCase, bool>> {
 protected:
  // Builds a root with one object for each way in or out, with secret.txt beside the root as the
  // file that must not be reached. A failed assertion here keeps the test body from running.
  void SetUp() override {
    root_ = tmp_.Path() / "root";
    WriteFile(root_ / "file.txt", "inside");
    WriteFile(root_ / "sub" / "deep.txt", "deep");
    WriteFile(tmp_.Path() / "secret.txt", "outside");
    fs::create_symlink(tmp_.Path() / "secret.txt", root_ / "abs-out");
    fs::create_symlink("../secret.txt", root_ / "rel-out");
    fs::create_symlink("file.txt", root_ / "link-in");
    // The target would lie inside the root but does not exist, so following the link gives
    // kMissing, while refusing the link itself gives kLeavesRoot.
    fs::create_symlink("missing.txt", root_ / "dangling");
    // On Linux /proc/self/root is a link the kernel resolves itself to the root folder of the
    // process, so it can lead out of a folder without any ".." in the path.
    fs::create_symlink("/proc/self/root/etc/hostname", root_ / "magic");
    // Points at the parent of the root, so dir-out/secret.txt names the outside file through a
    // folder link in the middle of the path.
    fs::create_directory_symlink(tmp_.Path(), root_ / "dir-out");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    rootFd_ = OpenFolder(root_);
    ASSERT_EQ(rootFd_.status, OpenStatus::kOpened);
  }
  test::TempDir tmp_;
  fs::path root_;
  // Keeps the root's descriptor for the whole test; both ways of opening start from it.
  OpenResult rootFd_;
};

TEST_P(OpenBeneathTest, OpensOnlyWhatIsInsideAndOfTheKindAsked) {
  const auto& [c, byWalk] = GetParam();
  const OpenResult result = byWalk ? OpenBeneathByWalk(rootFd_.fd.Get(), c.relative, c.kind)
                                   : OpenBeneath(rootFd_.fd.Get(), c.relative, c.kind);
  EXPECT_EQ(result.status, byWalk ? c.expectedByWalk : c.expected) << result.reason;
  // The descriptor is valid exactly when the status is kOpened, so a caller may test either one.
  EXPECT_EQ(result.fd.Valid(), result.status == OpenStatus::kOpened);
  if (result.status != OpenStatus::kOpened) {
    EXPECT_FALSE(result.reason.empty());
  } else if (c.kind == OpenKind::kRegularFile) {
    // Never the outside file, whatever the way.
    EXPECT_NE(ReadFd(result.fd.Get()), "outside");
  }
}

// A file in the middle of a path counts as missing, while a file at the end of it, asked for as a
// folder, is the wrong kind. Paths with "..", a leading slash or an empty component are refused
// for their form: sub/../file.txt would end inside the root and is still kLeavesRoot.
constexpr OpenCase kOpenCases[] = {
    {"PlainFile", "file.txt", OpenKind::kRegularFile, OpenStatus::kOpened, OpenStatus::kOpened},
    {"FileInSubfolder", "sub/deep.txt", OpenKind::kRegularFile, OpenStatus::kOpened,
     OpenStatus::kOpened},
    {"Subfolder", "sub", OpenKind::kFolder, OpenStatus::kOpened, OpenStatus::kOpened},
    {"Missing", "nothing.txt", OpenKind::kRegularFile, OpenStatus::kMissing, OpenStatus::kMissing},
    {"ThroughAFile", "file.txt/x", OpenKind::kRegularFile, OpenStatus::kMissing,
     OpenStatus::kMissing},
    {"FolderAsFile", "sub", OpenKind::kRegularFile, OpenStatus::kWrongKind, OpenStatus::kWrongKind},
    {"FileAsFolder", "file.txt", OpenKind::kFolder, OpenStatus::kWrongKind, OpenStatus::kWrongKind},
    {"FifoReturnsAtOnce", "fifo", OpenKind::kRegularFile, OpenStatus::kWrongKind,
     OpenStatus::kWrongKind},
    {"AbsoluteLinkOut", "abs-out", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"RelativeLinkOut", "rel-out", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"FolderLinkOut", "dir-out/secret.txt", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"MagicLink", "magic", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"LinkInside", "link-in", OpenKind::kRegularFile, OpenStatus::kOpened, OpenStatus::kLeavesRoot},
    {"DanglingLink", "dangling", OpenKind::kRegularFile, OpenStatus::kMissing,
     OpenStatus::kLeavesRoot},
    {"DotDot", "../secret.txt", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"DotDotInside", "sub/../file.txt", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"Absolute", "/etc/hostname", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
    {"EmptyComponent", "sub//deep.txt", OpenKind::kRegularFile, OpenStatus::kLeavesRoot,
     OpenStatus::kLeavesRoot},
};

// Combines the 18 rows with both values of the flag, which gives 36 tests.
INSTANTIATE_TEST_SUITE_P(Cases, OpenBeneathTest,
                         ::testing::Combine(::testing::ValuesIn(kOpenCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<OpenCase, bool>>& info) {
                           // The suffix keeps the names unique, as the test library requires:
                           // PlainFile becomes PlainFile_ByWalk and PlainFile_Beneath.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_ByWalk" : "_Beneath");
                         });

TEST(OpenBeneath, UnreadableFileIsRefusedWithTheHostReason) {
  test::TempDir tmp;
  test::Share(tmp.Path());
  WriteFile(tmp.Path() / "locked.txt", "x");
  fs::permissions(tmp.Path() / "locked.txt", fs::perms::none);
  // Root reads every file: the file is opened as a user who cannot.
  std::string whyNot;
  const std::optional<std::string> seen = test::AsUnprivilegedUser([&] {
    // The folder is opened inside the callback too, so both opens run as the other user.
    const OpenResult root = OpenFolder(tmp.Path());
    const OpenResult result = OpenBeneath(root.fd.Get(), "locked.txt", OpenKind::kRegularFile);
    // A file that exists but may not be read is kFailed, kept apart from kMissing and kWrongKind,
    // and the reason is the host's own text.
    return std::string(result.status == OpenStatus::kFailed ? "failed" : "not failed") + ": " +
           result.reason;
  }, &whyNot);
  if (!seen) GTEST_SKIP() << whyNot;
  EXPECT_EQ(*seen, "failed: Permission denied");
}

TEST(OpenFolder, SaysWhatIsWrongWithThePath) {
  test::TempDir tmp;
  WriteFile(tmp.Path() / "file", "x");
  EXPECT_EQ(OpenFolder(tmp.Path()).status, OpenStatus::kOpened);
  EXPECT_EQ(OpenFolder(tmp.Path() / "none").status, OpenStatus::kMissing);
  EXPECT_EQ(OpenFolder(tmp.Path() / "file").status, OpenStatus::kWrongKind);
}

TEST(FolderEntries, ListsNamesWithoutDots) {
  test::TempDir tmp;
  WriteFile(tmp.Path() / "a", "");
  WriteFile(tmp.Path() / "b" / "c", "");
  const OpenResult root = OpenFolder(tmp.Path());
  std::error_code error;
  std::vector<std::string> names = FolderEntries(root.fd.Get(), error);
  // A folder gives its entries in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_FALSE(error);
  // The folder b is listed by name but its file c is not: the listing does not go down into
  // subfolders.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

// Sets up every sort of name that may already be taken: a plain file, a link to a file, and a link
// to nothing.
class CreateNewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_.Path() / "target.txt", "keep");
    WriteFile(tmp_.Path() / "existing", "keep");
    fs::create_symlink(tmp_.Path() / "target.txt", tmp_.Path() / "link");
    fs::create_symlink(tmp_.Path() / "nowhere", tmp_.Path() / "dangling");
    dir_ = OpenFolder(tmp_.Path());
  }
  test::TempDir tmp_;
  OpenResult dir_;
};

TEST_F(CreateNewFileTest, CreatesAFreshFile) {
  std::error_code error;
  UniqueFd fd = CreateNewFile(dir_.fd.Get(), "new.txt", error);
  ASSERT_TRUE(fd) << error.message();
  ASSERT_TRUE(WriteAll(fd.Get(), std::string_view("hello"), error));
  fd.Reset();
  EXPECT_EQ(test::ReadBytes(tmp_.Path() / "new.txt"), "hello");
}

TEST_F(CreateNewFileTest, NeverOpensWhatIsAlreadyThere) {
  // The dangling link is the telling case. An open that creates but does not insist on a new name
  // would follow it and make the file "nowhere"; here the link itself already counts as existing.
  for (const char* name : {"existing", "link", "dangling"}) {
    std::error_code error;
    EXPECT_FALSE(CreateNewFile(dir_.fd.Get(), name, error)) << name;
    EXPECT_EQ(error, std::errc::file_exists) << name;
  }
  EXPECT_EQ(test::ReadBytes(tmp_.Path() / "target.txt"), "keep");
  EXPECT_FALSE(fs::exists(tmp_.Path() / "nowhere"));
}

TEST_F(CreateNewFileTest, RefusesANameWithAFolderPart) {
  // If a name were taken as a path, "../x" would create a file beside the temporary folder. The
  // test asks only that each name is refused, not with which error.
  for (const char* name : {"", ".", "..", "a/b", "../x"}) {
    std::error_code error;
    EXPECT_FALSE(CreateNewFile(dir_.fd.Get(), name, error)) << name;
  }
}

TEST_F(CreateNewFileTest, PendingFileAppearsWholeUnderItsNameOnlyWhenPublished) {
  std::error_code error;
  PendingFile file = PendingFile::Create(dir_.fd.Get(), "out.prn", error);
  ASSERT_TRUE(file.Valid()) << error.message();
  ASSERT_TRUE(WriteAll(file.Fd(), std::string_view("whole"), error));
  // Until Publish the bytes lie under a hidden name in the same folder, so someone who looks for
  // out.prn finds either nothing or the whole file.
  EXPECT_FALSE(fs::exists(tmp_.Path() / "out.prn"));
  EXPECT_EQ(file.TemporaryName().front(), '.');
  EXPECT_TRUE(fs::exists(tmp_.Path() / file.TemporaryName()));
  // Copied before publishing, so the last check looks for the old hidden name whatever the object
  // holds by then.
  const std::string temp = file.TemporaryName();
  ASSERT_TRUE(file.Publish(error)) << error.message();
  EXPECT_EQ(test::ReadBytes(tmp_.Path() / "out.prn"), "whole");
  EXPECT_FALSE(fs::exists(tmp_.Path() / temp));
}

TEST_F(CreateNewFileTest, PendingFileNeverReplacesAnExistingName) {
  std::error_code error;
  PendingFile file = PendingFile::Create(dir_.fd.Get(), "existing", error);
  ASSERT_TRUE(WriteAll(file.Fd(), std::string_view("new"), error));
  EXPECT_FALSE(file.Publish(error));
  EXPECT_EQ(error, std::errc::file_exists);
  // The second argument replaces the name given to Create for this attempt. A plain rename would
  // put the file in place of the link, which is why the link is checked below.
  EXPECT_FALSE(file.Publish(error, "dangling"));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(test::ReadBytes(tmp_.Path() / "existing"), "keep");
  EXPECT_TRUE(fs::is_symlink(tmp_.Path() / "dangling"));
  // Still pending: another name takes it.
  ASSERT_TRUE(file.Publish(error, "other")) << error.message();
  EXPECT_EQ(test::ReadBytes(tmp_.Path() / "other"), "new");
}

TEST_F(CreateNewFileTest, UnpublishedFileLeavesNothingBehind) {
  std::string temp;
  {
    std::error_code error;
    PendingFile file = PendingFile::Create(dir_.fd.Get(), "cut.prn", error);
    temp = file.TemporaryName();
    // Shows that the hidden file was really there; without this the check after the scope could
    // pass for a file that was never made.
    ASSERT_TRUE(fs::exists(tmp_.Path() / temp));
  }
  // The end of the scope destroyed the object without a Publish, and that alone must remove the
  // file.
  EXPECT_FALSE(fs::exists(tmp_.Path() / temp));
  EXPECT_FALSE(fs::exists(tmp_.Path() / "cut.prn"));
}


// Pending files of either kind, the process ended by a signal while they
// are written: nothing is left in the folder, and the process still ends by
// that signal.
struct KilledCase {
  const char* name;
  bool unnamed;
  int signalNumber;
};

class PendingFileKilled : public ::testing::TestWithParam<KilledCase> {};

// The child makes a pending file, writes half of it, reports through the pipe and waits. The
// parent then sends the signal and looks at what remains.
TEST_P(PendingFileKilled, LeavesNothingBehind) {
  const KilledCase& c = GetParam();
  test::TempDir tmp;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OpenResult dir = OpenFolder(tmp.Path());
    std::error_code error;
    PendingFile file = c.unnamed ? PendingFile::CreateUnnamed(dir.fd.Get(), "a.prn", error)
                                 : PendingFile::Create(dir.fd.Get(), "a.prn", error);
    // The child leaves by _exit, so it runs no destructors: the temporary folder it shares with
    // the parent is left alone. Status 3 means no file or a failed write, 4 a failed report, 77
    // that the case cannot be tested here.
    if (!file.Valid() || !WriteAll(file.Fd(), std::string_view("half"), error)) _exit(3);
    // A file system without unnamed files gives a hidden name instead,
    // which nothing can remove after SIGKILL.
    if (c.unnamed && c.signalNumber == SIGKILL && !file.TemporaryName().empty()) _exit(77);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    // pause returns once a handler has run, so the loop keeps the child from going on and ending
    // in some other way.
    for (;;) pause();
  }
  // With the parent's own write end closed, the read below gives zero if the child ends early,
  // instead of waiting forever.
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // Without the byte the child has already ended by itself, and waitpid just collects its status.
  if (started) kill(child, c.signalNumber);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (test::ExitedWith(status, 77))
    GTEST_SKIP() << "this file system has no unnamed files";
  EXPECT_TRUE(test::KilledBy(status, c.signalNumber));
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// SIGKILL is paired only with the unnamed kind: no handler can run for it, so a hidden name would
// stay in the folder.
INSTANTIATE_TEST_SUITE_P(
    Signals, PendingFileKilled,
    ::testing::Values(KilledCase{"NamedTerm", false, SIGTERM},
                      KilledCase{"NamedInt", false, SIGINT},
                      KilledCase{"NamedHup", false, SIGHUP},
                      KilledCase{"UnnamedTerm", true, SIGTERM},
                      KilledCase{"UnnamedKill", true, SIGKILL}),
    test::CaseName());

// Hidden files made on several threads at once (the server's match workers
// each write an upload): every one gets a place of its own in the table the
// signal handler reads, so a signal removes them all. Two threads that took
// the same place would leave one file behind, and under ThreadSanitizer the
// unguarded check of the table is reported at once.
TEST(PendingFileThreads, EachThreadsFileIsRemovedOnASignal) {
  constexpr int kThreads = 8;
  test::TempDir tmp;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OpenResult dir = OpenFolder(tmp.Path());
    // Holds the threads back until all eight have arrived, so that they ask for their places in
    // the table at nearly the same moment.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The number is captured by value because the loop changes it while the threads start.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        std::error_code error;
        PendingFile file =
            PendingFile::Create(dir.fd.Get(), "upload-" + std::to_string(i) + ".csv", error);
        // _exit ends the whole child and not just this thread, so one failure closes the pipe and
        // the parent stops counting.
        if (!file.Valid() || !WriteAll(file.Fd(), std::string_view("half"), error)) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        // The thread never leaves this scope, so no destructor removes the file; only the handling
        // of the signal can.
        for (;;) pause();
      });
    }
    for (;;) pause();
  }
  close(ready[1]);
  // Counts one byte for each thread. The signal is sent only when all eight files exist, otherwise
  // a missing file would look like one that was removed.
  int started = 0;
  char byte = 0;
  while (started < kThreads && read(ready[0], &byte, 1) == 1) ++started;
  close(ready[0]);
  if (started == kThreads) kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(started, kThreads);
  EXPECT_TRUE(test::KilledBy(status, SIGTERM));
  EXPECT_EQ(test::Names(tmp.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace litvis
