/*
 * Sends hardcopies to a printer service and compares the files it leaves, byte for byte, with the
 * streams and pictures expected. A service opened on a folder writes numbered pairs of a .prn
 * stream and a .png picture; opened on any other path, it passes the bytes on to that one file or
 * device. Opening the service touches nothing, so errors come with the first block sent, as a
 * RunTimeError of kind kDeviceIoError that names the folder or device. The tests on FIFOs cover a
 * printer that takes no bytes, including an interrupt during the wait.
 */
#include "host/printer_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "hardcopy/hardcopy.h"
#include "hardcopy/test_planes.h"
#include "machine/run_time_error.h"
#include "picture/png_image.h"
#include "support/case_name.h"
#include "support/exit_status.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using testing::FigurePlane;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StreamOf;
using testing::TurnedPlane;
using testing::WriteBytes;

std::vector<std::string> Names(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(path.filename().string());
  return names;
}

// Runs the action and expects a RunTimeError that names the given place; any other exception
// passes through and fails the test. For a printer on a folder the place is the folder, not the
// file it was about to write.
void ExpectDeviceError(const std::function<void()>& action, const fs::path& where) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_EQ(e.Message(), "Device I/O error");
    EXPECT_EQ(e.Where(), where.string());
  }
}

class PrinterFolder : public ::testing::Test {
 protected:
  // A new folder for each test, so the numbers start at 001 every time.
  ScratchFolder folder_{"litvis_printer_test"};
  fs::path At(const char* name) const { return folder_.Path() / name; }
};

TEST_F(PrinterFolder, EachHardcopyIsTheNextNumberWithItsPicture) {
  const GraphicsPlane figure = FigurePlane();
  auto printer = OpenPrinterService(folder_.Path());
  PrintHardcopy(figure, *printer);
  PrintHardcopy(GraphicsPlane(), *printer);
  // The list keeps the order of writing, with the stream before its picture for each hardcopy.
  EXPECT_EQ(Names(printer->FilesWritten()),
            (std::vector<std::string>{"hardcopy-001.prn", "hardcopy-001.png", "hardcopy-002.prn",
                                      "hardcopy-002.png"}));
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), StreamOf(figure));
  EXPECT_EQ(ReadBytes(At("hardcopy-002.prn")), StreamOf(GraphicsPlane()));
  EXPECT_EQ(ReadPng(At("hardcopy-001.png")), TurnedPlane(figure));
  EXPECT_EQ(ReadPng(At("hardcopy-002.png")), TurnedPlane(GraphicsPlane()));
}

TEST_F(PrinterFolder, ListenerHearsOfEachWholeHardcopy) {
  auto printer = OpenPrinterService(folder_.Path());
  std::vector<std::string> notices;
  // The listener is called within the printing, once for each hardcopy. On the second call the
  // check reads hardcopy-001.prn again, which must still be whole.
  printer->SetHardcopyListener([&](const std::string& notice) {
    // Told only once the spool file is whole where its name says.
    EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")).size(), 33123u);
    notices.push_back(notice);
  });
  PrintHardcopy(GraphicsPlane(), *printer);
  PrintHardcopy(GraphicsPlane(), *printer);
  EXPECT_EQ(notices,
            (std::vector<std::string>{"hardcopy-001.prn written", "hardcopy-002.prn written"}));
}

// Until its last byte is in, a hardcopy has no number in the folder: a run
// ended half way leaves no cut hardcopy-NNN.prn behind.
TEST_F(PrinterFolder, HardcopyIsNamedOnlyWhenWhole) {
  const std::vector<std::uint8_t> stream = StreamOf(FigurePlane());
  auto printer = OpenPrinterService(folder_.Path());
  // Without its last byte the stream has not reached its closing bytes, so the hardcopy is not
  // ended and must not be named yet.
  printer->Send(std::span(stream).first(stream.size() - 1));
  // Only names that begin with "hardcopy-" are ruled out here; a temporary file under another name
  // may exist until the end comes.
  for (const auto& entry : fs::directory_iterator(folder_.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("hardcopy-")) << entry.path();
  }
  printer->Send(std::span(stream).last(1));
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), stream);
  // Nothing hidden is left beside the two files.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 2);
}

struct TakenNameCase {
  const char* name;
  const char* taken;   // the name already there
  const char* target;  // where the link points ("" for a plain file), relative to the folder
};

class PrinterTakenName : public ::testing::TestWithParam<TakenNameCase> {};

// Anything at a hardcopy's name, a link that leads nowhere or out of the
// folder included, holds that number: it is never written through.
TEST_P(PrinterTakenName, SkipsTheNumberAndTouchesNothing) {
  const TakenNameCase& c = GetParam();
  ScratchFolder folder("litvis_printer_taken");
  ScratchFolder outside("litvis_printer_outside");
  const fs::path taken = folder.Path() / c.taken;
  const fs::path target = outside.Path() / "victim";
  if (std::string(c.target).empty()) {
    WriteBytes(taken, std::vector<std::uint8_t>{'k'});
  } else {
    // Both sorts of link point at the same path in the other folder. The file there is written
    // only for "victim", so for "nowhere" the link dangles.
    if (std::string(c.target) == "victim") WriteBytes(target, std::vector<std::uint8_t>{'v'});
    fs::create_symlink(target, taken);
  }
  auto printer = OpenPrinterService(folder.Path());
  PrintHardcopy(FigurePlane(), *printer);
  // One taken name holds the number for both files: with just hardcopy-001.png there, the stream
  // moves on to 002 as well, so a pair always shares its number.
  EXPECT_EQ(Names(printer->FilesWritten()),
            (std::vector<std::string>{"hardcopy-002.prn", "hardcopy-002.png"}));
  // is_symlink looks at the link itself, so a dangling link counts as still in place.
  EXPECT_TRUE(fs::is_symlink(taken) || fs::is_regular_file(taken));
  if (std::string(c.target) == "victim") {
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>{'v'});
  }
  if (std::string(c.target) == "nowhere") {
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrinterTakenName,
    ::testing::Values(TakenNameCase{"DanglingPictureLink", "hardcopy-001.png", "nowhere"},
                      TakenNameCase{"ForeignPictureLink", "hardcopy-001.png", "victim"},
                      TakenNameCase{"DanglingStreamLink", "hardcopy-001.prn", "nowhere"},
                      TakenNameCase{"ForeignStreamLink", "hardcopy-001.prn", "victim"},
                      TakenNameCase{"PictureFileAlone", "hardcopy-001.png", ""}),
    test::CaseName());

TEST_F(PrinterFolder, NothingIsOpenedBeforeTheFirstBlock) {
  auto printer = OpenPrinterService(folder_.Path());
  // Opening the service must not claim a number or leave a temporary file, since a program may
  // never print.
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
  EXPECT_TRUE(printer->FilesWritten().empty());
}

// However the blocks are cut, a hardcopy ends where its closing block ends.
TEST_F(PrinterFolder, BlocksCutAnywhereGiveTheSameFiles) {
  std::vector<std::uint8_t> stream = StreamOf(FigurePlane());
  const std::vector<std::uint8_t> second = StreamOf(GraphicsPlane());
  stream.insert(stream.end(), second.begin(), second.end());
  auto printer = OpenPrinterService(folder_.Path());
  // 1000 cuts the first closing block across two blocks.
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    // The last block is cut to what is left. One block holds the end of the first hardcopy and the
    // start of the second, so a single Send has to finish one file and go on with the next.
    printer->Send(std::span(stream).subspan(at, std::min<std::size_t>(1000, stream.size() - at)));
  }
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), StreamOf(FigurePlane()));
  EXPECT_EQ(ReadBytes(At("hardcopy-002.prn")), second);
  EXPECT_EQ(ReadPng(At("hardcopy-001.png")), TurnedPlane(FigurePlane()));
}

// 001 is held by a stream and 002 by a picture, so the first free number is 003. Neither old file
// may change, and no stream may be put beside the lone picture.
TEST_F(PrinterFolder, NeverOverwritesAndSkipsTakenNumbers) {
  const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p'};
  WriteBytes(At("hardcopy-001.prn"), kept);
  WriteBytes(At("hardcopy-002.png"), kept);  // a picture alone still holds its number
  auto printer = OpenPrinterService(folder_.Path());
  PrintHardcopy(FigurePlane(), *printer);
  EXPECT_EQ(Names(printer->FilesWritten()),
            (std::vector<std::string>{"hardcopy-003.prn", "hardcopy-003.png"}));
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), kept);
  EXPECT_EQ(ReadBytes(At("hardcopy-002.png")), kept);
  EXPECT_FALSE(fs::exists(At("hardcopy-002.prn")));
}

// A stream this printer cannot read is still spooled unchanged, ends at its
// closing block, and gets no picture.
TEST_F(PrinterFolder, UnreadableStreamIsKeptWithoutAPicture) {
  const std::vector<std::uint8_t> odd = {'h', 'e', 'l', 'l', 'o', 0x0C, 0x1B, 'A'};
  auto printer = OpenPrinterService(folder_.Path());
  // The first six bytes end right after the form feed, so the closing bytes are split over two
  // blocks and the end must be found across the cut.
  printer->Send(std::span(odd).first(6));
  printer->Send(std::span(odd).subspan(6));
  PrintHardcopy(FigurePlane(), *printer);
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), odd);
  // The stream still uses up number 001, and the hardcopy after it becomes 002 with its picture.
  EXPECT_FALSE(fs::exists(At("hardcopy-001.png")));
  EXPECT_EQ(ReadPng(At("hardcopy-002.png")), TurnedPlane(FigurePlane()));
}

TEST_F(PrinterFolder, UnwritableFolderIsADeviceErrorAndKeepsEarlierHardcopies) {
  auto printer = OpenPrinterService(folder_.Path());
  PrintHardcopy(FigurePlane(), *printer);
  // Where taking away the right to write has no effect, as for root, the error could not arise and
  // the test is skipped.
  if (!folder_.MakeUnwritable()) GTEST_SKIP() << "this file system lets anyone write";
  ExpectDeviceError([&] { PrintHardcopy(FigurePlane(), *printer); }, folder_.Path());
  // Given back before the checks, which also show that the failed hardcopy left no stream under
  // 002.
  folder_.MakeWritable();
  EXPECT_EQ(ReadBytes(At("hardcopy-001.prn")), StreamOf(FigurePlane()));
  EXPECT_EQ(ReadPng(At("hardcopy-001.png")), TurnedPlane(FigurePlane()));
  EXPECT_FALSE(fs::exists(At("hardcopy-002.prn")));
}

// A folder no one can add to, whoever runs the test.
TEST(PrinterService, FolderOfTheKernelIsADeviceError) {
  // Opening does not fail even here; the error comes when the first hardcopy needs a file.
  auto printer = OpenPrinterService(fs::path("/proc"));
  ExpectDeviceError([&] { PrintHardcopy(GraphicsPlane(), *printer); }, "/proc");
}

TEST(PrinterService, DeviceGetsTheBytesUnchanged) {
  ScratchFolder folder("litvis_printer_device");
  const fs::path device = folder.Path() / "lp";
  auto printer = OpenPrinterService(device);
  // The path does not exist yet, so it is taken as a single file and not as a folder, and it is
  // created only by the first bytes.
  EXPECT_FALSE(fs::exists(device));
  PrintHardcopy(FigurePlane(), *printer);
  PrintHardcopy(GraphicsPlane(), *printer);
  std::vector<std::uint8_t> both = StreamOf(FigurePlane());
  const std::vector<std::uint8_t> second = StreamOf(GraphicsPlane());
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ReadBytes(device), both);
  // Two hardcopies went to the device, yet it is listed once; it gets no numbers and no pictures.
  EXPECT_EQ(printer->FilesWritten(), std::vector<fs::path>{device});
  EXPECT_TRUE(fs::is_regular_file(device));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// New bytes go after the old ones, so a spool file filled by an earlier run is not lost.
TEST(PrinterService, ExistingFileIsAddedToNotCut) {
  ScratchFolder folder("litvis_printer_append");
  const fs::path file = folder.Path() / "spool.prn";
  std::vector<std::uint8_t> expected = {'o', 'l', 'd'};
  WriteBytes(file, expected);
  auto printer = OpenPrinterService(file);
  PrintHardcopy(GraphicsPlane(), *printer);
  const std::vector<std::uint8_t> stream = StreamOf(GraphicsPlane());
  expected.insert(expected.end(), stream.begin(), stream.end());
  EXPECT_EQ(ReadBytes(file), expected);
}

TEST(PrinterService, DeviceThatCannotBeWrittenIsADeviceError) {
  // Two points of failure: /dev/full opens but refuses each write as if the disk were full, while
  // the path in a missing folder cannot be opened at all.
  const struct { const char* path; } cases[] = {{"/dev/full"}, {"/nonexistent-folder/lp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto printer = OpenPrinterService(fs::path(c.path));
    ExpectDeviceError([&] { PrintHardcopy(GraphicsPlane(), *printer); }, c.path);
    // A device that took no whole hardcopy must not be reported as written.
    EXPECT_TRUE(printer->FilesWritten().empty());
  }
}

// A printer that takes no bytes is an error, never a hang: a FIFO nobody
// reads refuses at once; one whose reader stopped reading, after the wait.
TEST(PrinterService, FifoWithoutAReaderIsADeviceErrorAtOnce) {
  ScratchFolder folder("litvis_printer_fifo");
  const fs::path fifo = folder.Path() / "lp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto printer = OpenPrinterService(fifo);
  const auto start = std::chrono::steady_clock::now();
  // Opening a FIFO to write normally blocks until a reader comes; without blocking, the open fails
  // at once when there is none.
  ExpectDeviceError([&] { PrintHardcopy(GraphicsPlane(), *printer); }, fifo);
  // The five seconds leave room for a slow machine and still tell an immediate refusal from a
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PrinterService, DeviceThatStopsTakingBytesIsADeviceErrorAfterTheWait) {
  ScratchFolder folder("litvis_printer_stall");
  const fs::path fifo = folder.Path() / "lp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that never reads: the pipe fills, then nothing moves.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opened without blocking, the read end succeeds although no writer exists yet. It has to stay
  // open, or the printer would be refused at once instead of stalling.
  ASSERT_GE(reader, 0);
  auto printer = OpenPrinterService(fifo, std::chrono::milliseconds(200));
  try {
    // One hundred hardcopies of 33123 bytes are 3312300 bytes, far beyond the 64 KiB a Linux pipe
    // usually holds. At that size the second one, at 66246 bytes in all, no longer fits, and the
    // 200 ms wait runs out.
    for (int i = 0; i < 100; ++i) PrintHardcopy(GraphicsPlane(), *printer);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_EQ(e.Where(), fifo.string());
    // Tells the stall apart from other device errors, which have the same kind and place.
    EXPECT_NE(e.Detail().find("took no byte"), std::string::npos) << e.Detail();
  }
  // Whole hardcopies went into the pipe before it filled, but the last one
  // was cut: the device is not named as written.
  EXPECT_TRUE(printer->FilesWritten().empty());
  ::close(reader);
}

// However long the printer makes the program wait, Ctrl-C still ends it.
TEST(PrinterService, InterruptEndsAWaitForTheDevice) {
  ScratchFolder folder("litvis_printer_interrupt");
  const fs::path fifo = folder.Path() / "lp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A child inherits how its parent treats signals, so the default is set again; otherwise an
    // ignored SIGINT would leave the child waiting.
    std::signal(SIGINT, SIG_DFL);
    // With an hour to wait, the child cannot end through the timeout while the test runs: only the
    // signal can end it.
    auto printer = OpenPrinterService(fifo, std::chrono::hours(1));
    try {
      // Prints until the pipe is full and the child sits in the wait. Should an error end the loop
      // instead, the child exits with 0 and the check on the signal fails.
      for (;;) PrintHardcopy(GraphicsPlane(), *printer);
    } catch (...) {
    }
    ::_exit(0);
  }
  ::usleep(300 * 1000);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(test::KilledBy(status, SIGINT));
  ::close(reader);
}

TEST(PrinterService, WithoutAPathTheCurrentFolderIsUsed) {
  ScratchFolder folder("litvis_printer_cwd");
  // The current folder belongs to the whole process, so it is kept here and put back for the tests
  // that follow.
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  {
    auto printer = OpenPrinterService(std::nullopt);
    PrintHardcopy(GraphicsPlane(), *printer);
    EXPECT_EQ(Names(printer->FilesWritten()),
              (std::vector<std::string>{"hardcopy-001.prn", "hardcopy-001.png"}));
  }
  // Put back only after the inner scope has destroyed the printer, so the printer spends its whole
  // life in the folder it was opened in.
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(folder.Path() / "hardcopy-001.prn"));
  EXPECT_TRUE(fs::exists(folder.Path() / "hardcopy-001.png"));
}

}  // namespace
}  // namespace litvis
