// Hardcopies as a user makes them: the real program in transcript mode on the
// fixture disk, answering at the end-of-graph prompt.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hardcopy/test_planes.h"
#include "host/printout.h"
#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::RunLitvis;
using testing::ReadBytes;

std::vector<std::string> Args(const fs::path& printer) {
  return {"--display", "transcript",    "--drive", Fixture("disk").string(),
          "--printer", printer.string()};
}

// Disk swap, entry 1 and its two record pages, then `answer` at the graph
// prompt, then -1.
std::string Session(const std::vector<std::string>& answers) {
  std::string input = "\n";
  for (const std::string& answer : answers) input += "1\n\n\n" + answer + "\n";
  return input + "-1\n";
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The transcript's notice as each hardcopy is written, then the note at the
// end of the run naming them all.
std::string NoteFor(const fs::path& folder, int hardcopies) {
  std::string note;
  for (int n = 1; n <= hardcopies; ++n) {
    note += "litvis: hardcopy-00" + std::to_string(n) + ".prn written\n";
  }
  note += "litvis: hardcopy written to";
  for (int n = 1; n <= hardcopies; ++n) {
    const std::string stem = "hardcopy-00" + std::to_string(n);
    note += " " + (folder / (stem + ".prn")).string() + " " + (folder / (stem + ".png")).string();
  }
  return note + "\n";
}

struct ReplyCase {
  const char* name;
  const char* reply;
  bool prints;
};

class HardcopyE2eReply : public ::testing::TestWithParam<ReplyCase> {};

// Only a reply that line input reads as exactly "p" or "P" prints; trailing
// blanks of an unquoted reply are dropped, quoted ones kept.
TEST_P(HardcopyE2eReply, PrintsOnlyForPAlone) {
  const ReplyCase& c = GetParam();
  test::TempDir folder;
  const auto r = RunLitvis(Args(folder.Path()), Session({c.reply}));
  EXPECT_EQ(r.status, 0) << r.err;
  // The reply was taken at the graph prompt, not refused or typed elsewhere:
  // disk swap, menu, two record pages, graph, menu.
  const auto screens = test::SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 6u) << r.out;
  EXPECT_NE(screens[4].find(" *** Hit enter key to continue or P to hardcopy print *** ?"),
            std::string::npos)
      << screens[4];
  if (!c.prints) {
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
    EXPECT_EQ(r.err, "");
    return;
  }
  EXPECT_EQ(FilesIn(folder.Path()),
            (std::vector<std::string>{"hardcopy-001.png", "hardcopy-001.prn"}));
  EXPECT_EQ(r.err, NoteFor(folder.Path(), 1));
  const std::vector<std::uint8_t> stream = ReadBytes(folder.Path() / "hardcopy-001.prn");
  ASSERT_EQ(stream.size(), 33123u);
  EXPECT_EQ(RenderPrintout(DecodePrintout(stream)), ReadPng(folder.Path() / "hardcopy-001.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HardcopyE2eReply,
    ::testing::Values(ReplyCase{"LowerP", "p", true}, ReplyCase{"UpperP", "P", true},
                      ReplyCase{"PWithTrailingBlanks", "p   ", true},
                      ReplyCase{"DoubleP", "pp", false}, ReplyCase{"Print", "print", false},
                      ReplyCase{"Y", "Y", false}, ReplyCase{"Empty", "", false},
                      ReplyCase{"QuotedPWithBlank", "\"p \"", false}),
    test::CaseName());

TEST(HardcopyE2e, TwoHardcopiesInOneRunAreNumberedOneAndTwo) {
  test::TempDir folder;
  const auto r = RunLitvis(Args(folder.Path()), Session({"p", "", "P"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(folder.Path()),
            (std::vector<std::string>{"hardcopy-001.png", "hardcopy-001.prn", "hardcopy-002.png",
                                      "hardcopy-002.prn"}));
  EXPECT_EQ(r.err, NoteFor(folder.Path(), 2));
  // The same graph twice: the same bytes twice.
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-001.prn"),
            ReadBytes(folder.Path() / "hardcopy-002.prn"));
}

// Runs killed again and again while they make hardcopies, each at another
// moment after its first one: whatever the moment, no hidden temporary file
// is left, and no stream stands without its picture.
TEST(HardcopyE2e, RunsKilledMidHardcopyLeaveNoTemporaryAndNoStreamWithoutItsPicture) {
  std::mt19937 random(2024);
  int leftovers = 0, lonely = 0, killed = 0;
  for (int run = 0; run < 60; ++run) {
    test::TempDir folder;
    test::BackgroundRun litvis(Args(folder.Path()),
                               Session(std::vector<std::string>(30, "p")));
    if (!litvis.WaitFor("hardcopy-001.prn written", std::chrono::seconds(20))) {
      ADD_FAILURE() << "the first hardcopy never came";
      break;
    }
    // A moment somewhere in the next few hardcopies.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(litvis.Pid(), run % 2 == 0 ? SIGTERM : SIGINT);
    const auto result = litvis.Finish(std::chrono::seconds(20));
    if (result.status >= 128) ++killed;
    for (const std::string& name : FilesIn(folder.Path())) {
      if (name.front() == '.') ++leftovers;
      if (name.ends_with(".prn") &&
          !fs::exists(folder.Path() / (name.substr(0, name.size() - 4) + ".png"))) {
        ++lonely;
      }
    }
  }
  EXPECT_EQ(leftovers, 0) << "hidden files left by " << killed << " killed runs";
  EXPECT_EQ(lonely, 0) << "streams without their picture after " << killed << " killed runs";
}

TEST(HardcopyE2e, WithoutPrinterOptionTheCurrentFolderIsUsed) {
  test::TempDir folder;
  const auto r = RunLitvis({"--display", "transcript", "--drive", Fixture("disk").string()},
                           Session({"p"}), folder.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(folder.Path()),
            (std::vector<std::string>{"hardcopy-001.png", "hardcopy-001.prn"}));
  EXPECT_EQ(r.err,
            "litvis: hardcopy-001.prn written\n"
            "litvis: hardcopy written to hardcopy-001.prn hardcopy-001.png\n");
}

TEST(HardcopyE2e, PrinterFileGetsTheBytesUnchanged) {
  test::TempDir folder;
  const fs::path device = folder.Path() / "lp0";
  const auto r = RunLitvis(Args(device), Session({"p"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"lp0"});
  EXPECT_EQ(ReadBytes(device).size(), 33123u);
  EXPECT_EQ(r.err, "litvis: hardcopy written to " + device.string() + "\n");
}

// A folder the printer cannot write to ends the run with the device error,
// and the hardcopies already there are left as they were.
TEST(HardcopyE2e, UnwritableFolderIsADeviceErrorAndKeepsEarlierHardcopies) {
  testing::ScratchFolder folder("litvis_hardcopy_e2e_unwritable");
  auto r = RunLitvis(Args(folder.Path()), Session({"p"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> earlierPrn = ReadBytes(folder.Path() / "hardcopy-001.prn");
  const std::vector<std::uint8_t> earlierPng = ReadBytes(folder.Path() / "hardcopy-001.png");
  if (!folder.MakeUnwritable()) GTEST_SKIP() << "this file system lets anyone write";

  r = RunLitvis(Args(folder.Path()), Session({"p"}) + "\n");
  folder.MakeWritable();
  EXPECT_EQ(r.status, 1);
  // The line on standard error adds the host's reason in brackets.
  EXPECT_EQ(r.err.rfind("litvis: Device I/O error in " + folder.Path().string() + " (", 0), 0u)
      << r.err;
  const auto screens = test::SplitScreens(r.out);
  ASSERT_FALSE(screens.empty());
  EXPECT_NE(screens.back().find("Device I/O error in " + folder.Path().string() + "\n"),
            std::string::npos)
      << screens.back();
  EXPECT_NE(screens.back().find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(FilesIn(folder.Path()),
            (std::vector<std::string>{"hardcopy-001.png", "hardcopy-001.prn"}));
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-001.prn"), earlierPrn);
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-001.png"), earlierPng);
}

TEST(HardcopyE2e, PrintPreviewSubcommandMatchesTheSpooledPicture) {
  test::TempDir folder;
  ASSERT_EQ(RunLitvis(Args(folder.Path()), Session({"p"})).status, 0);
  const fs::path png = folder.Path() / "preview.png";
  const auto r = RunLitvis(
      {"print-preview", (folder.Path() / "hardcopy-001.prn").string(), "-o", png.string()}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPng(png), ReadPng(folder.Path() / "hardcopy-001.png"));
  EXPECT_EQ(RunLitvis({"print-preview"}, "").status, 2);
}

}  // namespace
}  // namespace litvis
