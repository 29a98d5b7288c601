// The program as a user runs it, in transcript mode on the fixture disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;
using test::RunLitvis;
using test::SplitScreens;

std::vector<std::string> Args() {
  return {"--display", "transcript", "--drive", Fixture("disk").string()};
}

// Row r (1..25) of a transcript screen.
std::string Row(const std::string& screen, int r) {
  std::size_t pos = 0;
  for (int i = 0; i < r; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

TEST(SpineE2eTest, DiskSwapPromptFollowsTheLoadingAndMinusOneEnds) {
  const auto r = RunLitvis(Args(), "\n-1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 2u) << r.out;
  EXPECT_EQ(Row(screens[0], 0), "--- screen 1 text cursor 24,53 ---");
  EXPECT_EQ(Row(screens[0], 24), "Remove Control Disk and insert Data Disk to drive B:");
  EXPECT_EQ(Row(screens[1], 0).substr(0, 17), "--- screen 2 text");
  EXPECT_EQ(r.err, "");
}

TEST(SpineE2eTest, EndOfInputAtAnyWaitEndsLikeMinusOne) {
  for (const char* input : {"", "\n"}) {
    const auto r = RunLitvis(Args(), input);
    EXPECT_EQ(r.status, 0) << input;
  }
}

TEST(SpineE2eTest, CommaAtTheDiskSwapIsRefused) {
  const auto r = RunLitvis(Args(), "a,b\n\n-1\n");
  EXPECT_EQ(r.status, 0);
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 3u);
  // The refused reply scrolled the screen: the echo, the message, the prompt again.
  EXPECT_EQ(Row(screens[1], 23), "Remove Control Disk and insert Data Disk to drive B:a,b");
  EXPECT_EQ(Row(screens[1], 24), "Redo from start");
  EXPECT_EQ(Row(screens[1], 25), "Remove Control Disk and insert Data Disk to drive B:");
}

TEST(SpineE2eTest, RunTimeErrorShowsTheReportWaitsForAKeyAndEndsWithStatus1) {
  // Entry 4 names a spectrum file that is not on the disk.
  const auto r = RunLitvis(Args(), "\n4\n\n\n\n\n\n\n\n\n\n");
  EXPECT_EQ(r.status, 1);
  const auto screens = SplitScreens(r.out);
  ASSERT_FALSE(screens.empty());
  const std::string& last = screens.back();
  EXPECT_NE(last.find("File not found in b:NOFILE.ref\n"), std::string::npos) << last;
  EXPECT_NE(last.find("\nHit any key to return to system\n"), std::string::npos) << last;
  EXPECT_EQ(r.err, "litvis: File not found in b:NOFILE.ref\n");
}

TEST(SpineE2eTest, MissingDisksAndFiles) {
  test::TempDir empty;
  auto r = RunLitvis({"--display", "transcript", "--drive", empty.Path().string()}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "litvis: File not found in b:litvis.cnt\n");
  // A path that names nothing is refused before the run, in one line.
  const std::string none = (empty.Path() / "none").string();
  r = RunLitvis({"--display", "transcript", "--drive", none}, "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "litvis: --drive " + none + ": there is no such folder or disk image\n");
  r = RunLitvis(
      {"--display", "transcript", "--control-disk", empty.Path().string(), "--data-disk", none},
      "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "litvis: --data-disk " + none + ": there is no such folder or disk image\n");
  // A file that is there but no disk is the machine's error when it is read,
  // with the reason on standard error.
  const std::string file = (empty.Path() / "plain").string();
  { std::ofstream(file) << "x"; }
  r = RunLitvis({"--display", "transcript", "--drive", file}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "litvis: Disk not ready in b:litvis.cnt (" + file +
                       ": neither a known image container nor a FAT file system)\n");
}

TEST(SpineE2eTest, AnUnreadableFileIsFileNotFoundAndStandardErrorSaysWhy) {
  test::TempDir disk;
  test::Share(disk.Path());
  { std::ofstream(disk.Path() / "LITVIS.CNT") << "x"; }
  std::filesystem::permissions(disk.Path() / "LITVIS.CNT", std::filesystem::perms::none);
  // Root reads every file: the program runs as a user who cannot.
  std::string whyNot;
  const std::optional<std::string> seen = test::AsUnprivilegedUser([&] {
    const auto r = RunLitvis({"--display", "transcript", "--drive", disk.Path().string()}, "\n");
    const bool shown = r.out.find("File not found") != std::string::npos;
    return "status " + std::to_string(r.status) + (shown ? ", shown, " : ", not shown, ") + r.err;
  }, &whyNot);
  if (!seen) GTEST_SKIP() << whyNot;
  EXPECT_EQ(*seen, "status 1, shown, litvis: File not found in b:litvis.cnt (Permission denied)\n");
}

// File names from the catalogue reach standard error escaped: a measurement
// ID holding terminal commands cannot retitle or clear the user's terminal.
TEST(SpineE2eTest, ControlBytesInTheErrorLineAreShownEscaped) {
  test::TempDir disk;
  std::ifstream in(Fixture("disk") / "LITVIS.CNT", std::ios::binary);
  std::string control((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first entry's measurement ID.
  const std::size_t at = control.find(",KAO1,");
  ASSERT_NE(at, std::string::npos);
  control.replace(at + 1, 4, "\"X\x1b]0;owned\x07\x1b[2J\"");
  { std::ofstream(disk.Path() / "LITVIS.CNT", std::ios::binary) << control; }
  const auto r = RunLitvis({"--display", "transcript", "--drive", disk.Path().string()},
                           "\n1\n\n\n\n\n\n\n\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b:X\\x1b]0;owned\\x07\\x1b[2J.ref"), std::string::npos) << r.err;
}

TEST(SpineE2eTest, SeparateDisksAreSwappedAtThePrompt) {
  // The control disk holds no spectra: choosing an entry before the swap
  // would fail, after it the data disk answers.
  test::TempDir tmp;
  std::filesystem::create_directory(tmp.Path() / "control");
  std::filesystem::copy(Fixture("disk") / "LITVIS.CNT", tmp.Path() / "control");
  const auto r =
      RunLitvis({"--display", "transcript", "--control-disk", (tmp.Path() / "control").string(),
                 "--data-disk", Fixture("disk").string()},
                "\n1\n\n\n\n\n\n\n-1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("graph"), std::string::npos);
}

// Bytes that are no typed text around a reply of 1: the 1 still selects the
// first entry, whatever comes before it or ends its line.
TEST(SpineE2eTest, HostileBytesInTheTranscriptNeverSwallowTheReply) {
  const std::string nul(1, '\0');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"notALeadByte",
       "\xff"
       "1"},
      {"strayContinuation",
       "\x80"
       "1"},
      {"cutCharacter",
       "\xe3\x81"
       "1"},
      {"cutFourBytes",
       "\xf0\x9f\x98"
       "1"},
      {"notInShiftJis",
       "\xf0\x9f\x98\x80"
       "1"},
      {"nul", nul + "1"},
      {"escape",
       "\x1b"
       "1"},
      {"carriageReturnLineFeed", "1\r"},
      {"tabAndBell", "\t\a1"},
  };
  for (const auto& [name, reply] : cases) {
    const auto r = RunLitvis(Args(), "\n" + reply + "\n");
    EXPECT_EQ(r.status, 0) << name << r.err;
    const auto screens = SplitScreens(r.out);
    ASSERT_GE(screens.size(), 3u) << name;
    EXPECT_EQ(Row(screens[2], 1).rfind("Sample record", 0), 0u) << name << "\n" << screens[2];
  }
}

TEST(SpineE2eTest, LastLineWithoutLineFeedIsAReply) {
  const auto r = RunLitvis(Args(), "\n1");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(Row(screens[2], 1).rfind("Sample record", 0), 0u) << screens[2];
}

TEST(SpineE2eTest, HugeReplyIsCutAndTheRunGoesOn) {
  // A megabyte on one line (binary input, a runaway generator): the reply
  // keeps its first 4096 bytes, the rest of the line is dropped, and the next
  // line is the next reply.
  const std::string huge(1'000'000, '7');
  const auto r = RunLitvis(Args(), "\n" + huge + "\n-1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 3u);
  // The refused number filled the screen with its echo, then the message.
  EXPECT_EQ(Row(screens[2], 21), std::string(80, '7'));
  EXPECT_EQ(Row(screens[2], 23), "Overflow");
  EXPECT_EQ(Row(screens[2], 24), "Redo from start");
  std::size_t sevens = 0;
  for (const std::string& screen : screens) sevens += std::count(screen.begin(), screen.end(), '7');
  EXPECT_LT(sevens, 3u * 4096u);
}

TEST(SpineE2eTest, ScreenshotThatCannotBeWrittenIsReportedOnce) {
  // The folder is fine, but no picture name is left in it: the run ends with the report, which is
  // itself shown and waited for.
  test::TempDir shots;
  // Every number after the highest one there is used up.
  { std::ofstream(shots.Path() / "screen-999999998.png") << "x"; }
  std::vector<std::string> args = Args();
  args.insert(args.end(), {"--screenshots", shots.Path().string()});
  const auto r = RunLitvis(args, "\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("litvis: Device I/O error in ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Hit any key to return to system"), std::string::npos);
}

TEST(SpineE2eTest, UnusablePathsAreRefusedBeforeTheRun) {
  test::TempDir tmp;
  const std::string file = (tmp.Path() / "file").string();
  { std::ofstream(file) << "x"; }
  const std::string missing = (tmp.Path() / "none" / "x").string();
  const std::vector<std::vector<std::string>> bad = {
      {"--drive", ""},
      {"--printer", ""},
      {"--screenshots="},
      {"--drive", "--printer", file},
      {"--printer", missing},
      {"--screenshots", file},
      {"--screenshots", file + "/shots"},
  };
  for (const std::vector<std::string>& args : bad) {
    const auto r = RunLitvis(args, "\n-1\n");
    EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("litvis: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A file that does not exist yet, in a folder that does, is a printer.
  std::vector<std::string> args = Args();
  args.insert(args.end(), {"--printer", (tmp.Path() / "new.prn").string()});
  EXPECT_EQ(RunLitvis(args, "\n-1\n").status, 0);
}

TEST(SpineE2eTest, SubcommandFailingOnAFolderSaysSoInOneLine) {
  // A folder where a printer file belongs: a one-line message, no abort.
  test::TempDir tmp;
  const auto r = RunLitvis(
      {"print-preview", tmp.Path().string(), "-o", (tmp.Path() / "page.png").string()}, "");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("litvis print-preview: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(SpineE2eTest, CommandLine) {
  auto r = RunLitvis({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: litvis"), std::string::npos);
  r = RunLitvis({"--version"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("litvis ", 0), 0u);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--bogus"},
                                              {"--drive"},
                                              {"--display", "paper"},
                                              {"--scale", "0"},
                                              {"--control-disk", "x"},
                                              {"--drive", "a", "--data-disk", "b"}}) {
    r = RunLitvis(bad, "");
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_EQ(r.err.rfind("litvis: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace litvis
