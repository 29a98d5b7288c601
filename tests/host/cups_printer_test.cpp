// Printing through a real CUPS: the tests start their own cupsd on a private
// socket and folder, with queues whose device hands every job's document to
// a folder (a small backend the test writes), and stop it afterwards. Where
// cupsd or libcups is missing or cannot start, the tests say so and skip.

#include "host/cups_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "hardcopy/hardcopy.h"
#include "hardcopy/test_planes.h"
#include "host/printout.h"
#include "host/printout_pdf.h"
#include "machine/run_time_error.h"
#include "picture/png_image.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"
#include "support/tools.h"
#include "text/terminal_escape.h"

extern char** environ;

namespace litvis {
namespace {

namespace fs = std::filesystem;
using testing::FigurePlane;
using testing::ReadBytes;
using testing::StreamOf;
using testing::TurnedPlane;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

bool OnPath(const std::string& tool, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (::access((fs::path(folder) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A cupsd of the test's own, on a socket in its own folder.
class PrivateCups {
 public:
  PrivateCups()
      : root_(fs::temp_directory_path() / ("litvis_cupsd_" + std::to_string(::getpid()))) {}
  ~PrivateCups() { Stop(); }

  // Empty when it runs; else why not.
  std::string Start() {
    if (!CupsBuiltIn()) return "this build has no CUPS printing";
    if (!OnPath("cupsd", {"/usr/sbin", "/usr/local/sbin", "/sbin"}))
      return "cupsd is not installed";
    if (!fs::exists("/usr/lib/cups/daemon")) return "no /usr/lib/cups/daemon (cups not installed)";
    fs::remove_all(root_);
    for (const char* sub :
         {"conf", "spool", "cache", "state", "log", "tmp", "out", "bin/backend"}) {
      fs::create_directories(root_ / sub);
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // The server's own programs from the installed CUPS, our backend beside.
    for (const char* sub : {"daemon", "filter", "cgi-bin", "monitor", "notifier", "driver"}) {
      if (fs::exists(fs::path("/usr/lib/cups") / sub)) {
        fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, root_ / "bin" / sub);
      }
    }
    const fs::path backend = root_ / "bin/backend/capture";
    WriteText(
        backend,
        "#!/bin/sh\n"
        "# capture:FOLDER: each job's document becomes FOLDER/job-ID, its title job-ID.title\n"
        "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
        "dir=\"${DEVICE_URI#capture:}\"\n"
        "printf '%s' \"$3\" > \"$dir/job-$1.title\"\n"
        "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/.job-$1\" &&"
        " mv \"$dir/.job-$1\" \"$dir/job-$1\"\n");
    // Owned by the one who runs cupsd and run as them: cupsd refuses a
    // backend anyone else could change.
    fs::permissions(backend, fs::perms::owner_all);
    const std::string r = root_.string();
    std::string files = "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nCacheDir " + r +
                        "/cache\nStateDir " + r + "/state\nTempDir " + r + "/tmp\nServerBin " + r +
                        "/bin\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                        "/log/access_log\nPageLog " + r + "/log/page_log\nLogFileGroup root\n";
    if (::geteuid() == 0) files += "User lp\nGroup lp\n";
    WriteText(root_ / "conf/cups-files.conf", files);
    WriteText(root_ / "conf/cupsd.conf",
              "Listen " + Socket() +
                  "\nLogLevel info\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                  "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                  "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n</Limit>\n"
                  "</Policy>\n");
    std::string printers;
    for (const auto& [name, state, accepting] :
         {std::tuple{"TEST", "Idle", "Yes"}, std::tuple{"STOPPED", "Stopped", "Yes"},
          std::tuple{"CLOSED", "Idle", "No"}}) {
      printers += std::string("<Printer ") + name + ">\nInfo " + name + "\nDeviceURI capture:" + r +
                  "/out\nState " + state + "\nStateMessage paused for the test\nAccepting " +
                  accepting + "\nShared No\n</Printer>\n";
    }
    WriteText(root_ / "conf/printers.conf", printers);

    const std::string conf = r + "/conf/cupsd.conf";
    const std::string filesConf = r + "/conf/cups-files.conf";
    std::vector<std::string> args = {"cupsd", "-f", "-c", conf, "-s", filesConf};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = r + "/log/cupsd.out";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, "cupsd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return "cupsd cannot be started: " + std::string(std::strerror(spawned));
    }
    // Up when the socket answers a connection.
    for (int i = 0; i < 100; ++i) {
      if (SocketAnswers()) return {};
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "cupsd stopped at once: " + test::ReadBytes(log) + test::ReadBytes(root_ / "log/error_log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "cupsd did not open its socket within 5 seconds";
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Socket() const { return (root_ / "cups.sock").string(); }
  fs::path Out() const { return root_ / "out"; }

  // The document of job `id` once its backend is done with it.
  std::optional<std::vector<std::uint8_t>> WaitForJob(int id) const {
    const fs::path job = Out() / ("job-" + std::to_string(id));
    for (int i = 0; i < 200; ++i) {
      if (fs::exists(job)) return ReadBytes(job);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  bool SocketAnswers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  fs::path root_;
  pid_t pid_ = -1;
};

class CupsPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = new PrivateCups;
    whyNot_ = new std::string(cups_->Start());
  }
  static void TearDownTestSuite() {
    delete cups_;
    delete whyNot_;
    cups_ = nullptr;
  }
  void SetUp() override {
    if (!whyNot_->empty()) LITVIS_SKIP_WITHOUT_TOOL() << "no private CUPS server: " << *whyNot_;
  }

  CupsPrinterSettings Settings(const std::string& queue, bool raw = false) const {
    CupsPrinterSettings settings;
    settings.target = {queue, raw};
    settings.server = cups_->Socket();
    return settings;
  }

  // Prints `plane` and gives the job number the listener was told.
  int PrintAndGetJob(Printer& printer, const GraphicsPlane& plane, const std::string& queue) {
    std::vector<std::string> notices;
    printer.SetHardcopyListener([&](const std::string& notice) { notices.push_back(notice); });
    PrintHardcopy(plane, printer);
    EXPECT_EQ(notices.size(), 1u);
    if (notices.size() != 1) return 0;
    const std::string prefix = " sent to " + queue + " as job ";
    const std::size_t at = notices[0].find(prefix);
    EXPECT_NE(at, std::string::npos) << notices[0];
    if (at == std::string::npos) return 0;
    return std::stoi(notices[0].substr(at + prefix.size()));
  }

  static PrivateCups* cups_;
  static std::string* whyNot_;
};

PrivateCups* CupsPrinting::cups_ = nullptr;
std::string* CupsPrinting::whyNot_ = nullptr;

// A P4 picture from pdftoppm -mono: true where a dot is black.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<bool> black;
  bool At(int x, int y) const { return black[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Bitmap> ReadPbm(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::string header;
  std::size_t i = 0;
  int fields = 0;
  int values[2] = {0, 0};
  // "P4", width, height, one white-space byte, then the rows.
  std::string token;
  while (i < bytes.size() && fields < 3) {
    const char c = static_cast<char>(bytes[i++]);
    if (c == '#') {
      while (i < bytes.size() && bytes[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (!token.empty()) {
        if (fields == 0 && token != "P4") return std::nullopt;
        if (fields > 0) values[fields - 1] = std::stoi(token);
        ++fields;
        token.clear();
      }
    } else {
      token += c;
    }
  }
  Bitmap bitmap{values[0], values[1], {}};
  const std::size_t stride = (static_cast<std::size_t>(bitmap.width) + 7) / 8;
  if (bytes.size() - i < stride * bitmap.height) return std::nullopt;
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x)
      bitmap.black.push_back((bytes[i + y * stride + x / 8] >> (7 - x % 8)) & 1);
  return bitmap;
}

// The job is the page as the printer would print it: rendered back, every
// dot of the page picture is where it was at the old printer's 80 dots an
// inch, inside a half-inch margin of white.
TEST_F(CupsPrinting, JobDocumentHoldsThePageDotsAtTheirSize) {
  if (!OnPath("pdftoppm", {"/usr/bin", "/usr/local/bin"})) LITVIS_SKIP_WITHOUT_TOOL() << "pdftoppm is missing";
  auto printer = OpenCupsPrinter(Settings("TEST"));
  printer->SetJobName("NMNH106237");
  const int job = PrintAndGetJob(*printer, FigurePlane(), "TEST");
  ASSERT_GT(job, 0);
  const auto document = cups_->WaitForJob(job);
  ASSERT_TRUE(document) << "the job never reached the device";
  EXPECT_EQ(test::ReadBytes(cups_->Out() / ("job-" + std::to_string(job) + ".title")),
            "litvis hardcopy 1 NMNH106237");

  // Rendered back at five pixels a dot.
  constexpr int kScale = 5;
  test::TempDir folder;
  testing::WriteBytes(folder.Path() / "job.pdf", *document);
  const std::string command = "pdftoppm -r " + std::to_string(kScale * kPrintoutDotsPerInch) +
                              " -mono -aa no -aaVector no " + (folder.Path() / "job.pdf").string() +
                              " " + (folder.Path() / "page").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto page = ReadPbm(folder.Path() / "page-1.pbm");
  ASSERT_TRUE(page);
  const GrayImage expected = TurnedPlane(FigurePlane());              // 400 x 640 dots
  const int margin = kPrintoutPdfMargin * kPrintoutDotsPerInch / 72;  // 40 dots
  ASSERT_EQ(page->width, kScale * (expected.width + 2 * margin));
  ASSERT_EQ(page->height, kScale * (expected.height + 2 * margin));
  int wrong = 0;
  for (int y = 0; y < page->height / kScale; ++y) {
    for (int x = 0; x < page->width / kScale; ++x) {
      const int px = x - margin, py = y - margin;
      const bool inside = px >= 0 && py >= 0 && px < expected.width && py < expected.height;
      const bool black = inside && expected.At(px, py) == GrayImage::kBlack;
      // The middle of the dot's 5 x 5 pixels: the rasteriser may round
      // a dot's edges either way, never its middle.
      if (page->At(kScale * x + 2, kScale * y + 2) != black) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "dots that differ from the page picture";
}

// A raw queue gets the printer's byte stream itself, each hardcopy a job.
TEST_F(CupsPrinting, RawQueueGetsTheBytesUnchanged) {
  auto printer = OpenCupsPrinter(Settings("TEST", true));
  printer->SetJobName("CM9                 ");  // as the sample ID's field holds it
  const int first = PrintAndGetJob(*printer, FigurePlane(), "TEST");
  printer->SetJobName("");
  const int second = PrintAndGetJob(*printer, GraphicsPlane(), "TEST");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  const auto one = cups_->WaitForJob(first);
  const auto two = cups_->WaitForJob(second);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 33123u);
  EXPECT_EQ(*one, StreamOf(FigurePlane()));
  EXPECT_EQ(*two, StreamOf(GraphicsPlane()));
  EXPECT_EQ(test::ReadBytes(cups_->Out() / ("job-" + std::to_string(first) + ".title")),
            "litvis hardcopy 1 CM9");
  EXPECT_EQ(test::ReadBytes(cups_->Out() / ("job-" + std::to_string(second) + ".title")),
            "litvis hardcopy 2");
}

// The copy folder keeps the spool files as --printer DIR would.
TEST_F(CupsPrinting, CopyFolderKeepsTheSpoolFilesToo) {
  test::TempDir folder;
  CupsPrinterSettings settings = Settings("TEST");
  settings.copyFolder = folder.Path();
  auto printer = OpenCupsPrinter(settings);
  ASSERT_GT(PrintAndGetJob(*printer, FigurePlane(), "TEST"), 0);
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-001.prn"), StreamOf(FigurePlane()));
  EXPECT_EQ(ReadPng(folder.Path() / "hardcopy-001.png"), TurnedPlane(FigurePlane()));
  EXPECT_EQ(printer->FilesWritten().size(), 2u);
}

// A PDF with the moment it was made blanked out: two documents of the same
// pages made a second apart differ only there.
std::vector<std::uint8_t> WithoutCreationDate(std::vector<std::uint8_t> pdf) {
  const std::string key = "/CreationDate (";
  const auto at = std::search(pdf.begin(), pdf.end(), key.begin(), key.end());
  for (auto c = at == pdf.end() ? pdf.end() : at + key.size(); c != pdf.end() && *c != ')'; ++c)
    *c = '0';
  return pdf;
}

// The page a printer is given to draw replaces only the job's page (and the
// copy's picture); the bytes sent stay the hardcopy's.
TEST_F(CupsPrinting, AGivenPageOrDocumentIsWhatTheJobPrints) {
  test::TempDir folder;
  CupsPrinterSettings settings = Settings("TEST");
  settings.copyFolder = folder.Path();
  auto printer = OpenCupsPrinter(settings);
  printer->SetPageStream(StreamOf(FigurePlane()));
  const int first = PrintAndGetJob(*printer, GraphicsPlane(), "TEST");
  const std::vector<std::uint8_t> document = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
  printer->SetJobDocument(document);
  const int second = PrintAndGetJob(*printer, FigurePlane(), "TEST");
  const int third = PrintAndGetJob(*printer, FigurePlane(), "TEST");
  ASSERT_GT(first, 0);
  const auto one = cups_->WaitForJob(first);
  const auto two = cups_->WaitForJob(second);
  const auto three = cups_->WaitForJob(third);
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(WithoutCreationDate(*one),
            WithoutCreationDate(PrintoutPdf(DecodePrintout(StreamOf(FigurePlane())))));
  EXPECT_EQ(*two, document);
  EXPECT_EQ(WithoutCreationDate(*three), WithoutCreationDate(*one))
      << "a given page serves one hardcopy only";
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-001.prn"), StreamOf(GraphicsPlane()));
  EXPECT_EQ(ReadPng(folder.Path() / "hardcopy-001.png"), TurnedPlane(FigurePlane()));
  EXPECT_EQ(ReadBytes(folder.Path() / "hardcopy-002.prn"), StreamOf(FigurePlane()));
}

// The export figure as the job, from the real program: text as text.
TEST_F(CupsPrinting, FigurePageIsTheExportFigureWithItsText) {
  if (!OnPath("pdftotext", {"/usr/bin", "/usr/local/bin"})) LITVIS_SKIP_WITHOUT_TOOL() << "pdftotext is missing";
  test::TempDir copy;
  ::setenv("CUPS_SERVER", cups_->Socket().c_str(), 1);
  const auto r = test::RunLitvis(
      {"--display", "transcript", "--drive", test::Fixture("disk").string(), "--printer",
       "cups:TEST", "--printer-copy", copy.Path().string(), "--hardcopy-page", "figure"},
      "\n1\n\n\np\n-1\n");
  ::unsetenv("CUPS_SERVER");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = "sent to TEST as job ";
  const std::size_t at = r.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.err;
  const auto job = cups_->WaitForJob(std::stoi(r.err.substr(at + prefix.size())));
  ASSERT_TRUE(job);
  testing::WriteBytes(copy.Path() / "job.pdf", *job);
  const std::string text = copy.Path() / "job.txt";
  const std::string command =
      "pdftotext " + (copy.Path() / "job.pdf").string() + " " + text;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string words = test::ReadBytes(text);
  for (const char* expected : {"KAO-01", "Absorption", "Reflectance (%)"})
    EXPECT_NE(words.find(expected), std::string::npos) << expected << " in " << words;
  // The bytes are the hardcopy's whatever the job shows.
  EXPECT_EQ(ReadBytes(copy.Path() / "hardcopy-001.prn").size(), 33123u);
}

struct RefusalCase {
  const char* name;
  const char* queue;
  bool missingServer;
  const char* says;
};

class CupsRefusal : public CupsPrinting, public ::testing::WithParamInterface<RefusalCase> {};

// Every way a job cannot be made is the machine's "Device I/O error", the
// reason naming which.
TEST_P(CupsRefusal, IsADeviceErrorSayingWhich) {
  const RefusalCase& c = GetParam();
  CupsPrinterSettings settings = Settings(c.queue);
  if (c.missingServer) settings.server = (cups_->Out() / "no-such.sock").string();
  auto printer = OpenCupsPrinter(settings);
  std::vector<std::string> notices;
  printer->SetHardcopyListener([&](const std::string& notice) { notices.push_back(notice); });
  try {
    PrintHardcopy(FigurePlane(), *printer);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_EQ(e.Message(), "Device I/O error");
    EXPECT_EQ(e.Where(), std::string("cups:") + c.queue);
    EXPECT_NE(e.Detail().find(c.says), std::string::npos) << e.Detail();
  }
  EXPECT_TRUE(notices.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Queues, CupsRefusal,
    ::testing::Values(RefusalCase{"StoppedQueue", "STOPPED", false, "is stopped"},
                      RefusalCase{"QueueRefusingJobs", "CLOSED", false, "is not accepting jobs"},
                      RefusalCase{"UnknownQueue", "NOSUCH", false, "has no queue named NOSUCH"},
                      RefusalCase{"NoServer", "TEST", true, "no CUPS server answers"}),
    test::CaseName());

struct ViewerCase {
  const char* name;
  const char* printer;
  bool missingServer;
  int status;
  const char* says;  // on standard error; "" for the job's notice alone
};

class CupsViewer : public CupsPrinting, public ::testing::WithParamInterface<ViewerCase> {};

// The real program, as a user runs it: `p` at the graph prompt makes a job,
// or ends the run with the machine's message and the reason after the screen.
TEST_P(CupsViewer, PrintsOrSaysWhyNot) {
  const ViewerCase& c = GetParam();
  const std::string server =
      c.missingServer ? (cups_->Out() / "no-such.sock").string() : cups_->Socket();
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  const auto r = test::RunLitvis({"--display", "transcript", "--drive",
                                  test::Fixture("disk").string(), "--printer", c.printer},
                                 "\n1\n\n\np\n-1\n");
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(r.status, c.status) << r.err;
  if (*c.says == '\0') {
    // The transcript's notice, at once, is all that standard error holds.
    EXPECT_EQ(r.err.rfind("litvis: hardcopy 1 sent to TEST as job ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  } else {
    EXPECT_NE(r.err.find("Device I/O error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A queue's name comes from outside: no control of it reaches the terminal.
  for (const std::string_view raw : {"\x1b", "\xc2\x9b", "\x9b"}) {
    EXPECT_EQ(r.err.find(raw), std::string::npos) << EscapeForTerminal(r.err);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CupsViewer,
    ::testing::Values(ViewerCase{"PrintsToTheQueue", "cups:TEST", false, 0, ""},
                      ViewerCase{"StoppedQueue", "cups:STOPPED", false, 1, "is stopped"},
                      ViewerCase{"QueueNameWithC1Controls",
                                 "cups:Q\xc2\x9b"
                                 "2J\x9b"
                                 "5i",
                                 false, 1, "has no queue named Q\\xc2\\x9b2J\\x9b5i"},
                      ViewerCase{"NoServer", "cups:TEST", true, 1, "no CUPS server answers"}),
    test::CaseName());

// A server that takes the connection and then says nothing is given up
// after the timeout, never waited for.
TEST(CupsSilentServer, IsADeviceErrorAfterTheTimeout) {
  if (!CupsBuiltIn()) LITVIS_SKIP_WITHOUT_TOOL() << "this build has no CUPS printing";
  test::TempDir folder;
  const std::string path = (folder.Path() / "silent.sock").string();
  const int listener = test::SilentListener(path);  // connections wait, nothing answers
  ASSERT_GE(listener, 0);
  CupsPrinterSettings settings;
  settings.target = {"TEST", false};
  settings.server = path;
  settings.timeout = std::chrono::milliseconds(500);
  std::unique_ptr<Printer> printer;
  try {
    printer = OpenCupsPrinter(settings);
  } catch (const RunTimeError& e) {
    ::close(listener);
    LITVIS_SKIP_WITHOUT_TOOL() << "libcups cannot be loaded: " << e.Detail();
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    PrintHardcopy(FigurePlane(), *printer);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_NE(e.Detail().find("did not answer"), std::string::npos) << e.Detail();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ::close(listener);
}

// A run ended by a signal while its job waits on a silent server: the job's
// process ends with it, and never held the run's output, so a shell reading
// that output (out=$(litvis ...)) sees its end at once.
class CupsRunEnded : public ::testing::TestWithParam<int> {};

TEST_P(CupsRunEnded, LeavesNoJobProcessAndItsOutputEnds) {
  if (!CupsBuiltIn()) LITVIS_SKIP_WITHOUT_TOOL() << "this build has no CUPS printing";
  test::TempDir folder;
  const std::string path = (folder.Path() / "silent.sock").string();
  const int listener = test::SilentListener(path);  // connections wait, nothing answers
  ASSERT_GE(listener, 0);
  try {
    CupsPrinterSettings settings;
    settings.server = path;
    OpenCupsPrinter(settings);
  } catch (const RunTimeError& e) {
    ::close(listener);
    LITVIS_SKIP_WITHOUT_TOOL() << "libcups cannot be loaded: " << e.Detail();
  }
  ::setenv("CUPS_SERVER", path.c_str(), 1);
  test::BackgroundRun run({"--display", "transcript", "--drive", test::Fixture("disk").string(),
                           "--printer", "cups:TEST"},
                          "\n1\n\n\np\n");
  ::unsetenv("CUPS_SERVER");
  // The job's process connects, and hears nothing.
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the job never connected";
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  ::kill(run.Pid(), GetParam());
  bool ended = false;
  const auto result = run.Finish(std::chrono::seconds(20), &ended);
  EXPECT_TRUE(ended) << "the run's output stayed open after it ended";
  EXPECT_EQ(result.status, 128 + GetParam()) << result.err;
  // The job's process is gone: past what it asked, its end of the
  // connection is closed.
  bool closed = false;
  for (;;) {
    pollfd peer{connection, POLLIN, 0};
    if (::poll(&peer, 1, 20000) != 1) break;
    char buffer[4096];
    if (::read(connection, buffer, sizeof buffer) <= 0) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed) << "the job's process lives on";
  ::close(connection);
  ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Signals, CupsRunEnded, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

// Where no server listens, the reason is what stands in the way, found
// without any server running.
struct NoServerCase {
  const char* name;
  const char* says;
};

class CupsNoServer : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(CupsNoServer, SaysWhyTheConnectionFails) {
  if (!CupsBuiltIn()) LITVIS_SKIP_WITHOUT_TOOL() << "this build has no CUPS printing";
  test::TempDir folder;
  const std::string name = GetParam().name;
  std::string server = (folder.Path() / "cups.sock").string();
  int held = -1;  // a socket bound and never listened on
  if (name == "FileThatIsNoSocket") WriteText(server, "");
  if (name == "SocketNobodyListensOn") {
    held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", server.c_str());
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  if (name == "LoopbackPortNobodyListensOn") {
    held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  CupsPrinterSettings settings;
  settings.target = {"TEST", false};
  settings.server = server;
  settings.timeout = std::chrono::milliseconds(2000);
  std::unique_ptr<Printer> printer;
  try {
    printer = OpenCupsPrinter(settings);
  } catch (const RunTimeError& e) {
    if (held >= 0) ::close(held);
    LITVIS_SKIP_WITHOUT_TOOL() << "libcups cannot be loaded: " << e.Detail();
  }
  try {
    PrintHardcopy(FigurePlane(), *printer);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_NE(e.Detail().find("no CUPS server answers at "), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find(std::string("(") + GetParam().says + ")"), std::string::npos)
        << e.Detail();
    EXPECT_EQ(e.Detail().find("Bad file descriptor"), std::string::npos) << e.Detail();
  }
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CupsNoServer,
    ::testing::Values(NoServerCase{"MissingSocket", "no such socket"},
                      NoServerCase{"FileThatIsNoSocket", "not a socket"},
                      NoServerCase{"SocketNobodyListensOn", "connection refused"},
                      NoServerCase{"LoopbackPortNobodyListensOn", "connection refused"}),
    test::CaseName());

TEST(CupsTargetNames, AreReadFromThePrinterOption) {
  std::string why;
  EXPECT_EQ(ParseCupsTarget("cups", why)->queue, "");
  EXPECT_FALSE(ParseCupsTarget("cups", why)->raw);
  EXPECT_EQ(ParseCupsTarget("cups:Office_Laser", why)->queue, "Office_Laser");
  EXPECT_TRUE(ParseCupsTarget("cups-raw:Dot", why)->raw);
  EXPECT_FALSE(ParseCupsTarget("./cups", why));
  EXPECT_FALSE(ParseCupsTarget("cupsfolder", why));
  EXPECT_TRUE(why.empty());
  for (const char* bad : {"cups:", "cups-raw:", "cups:a/b", "cups:a b"}) {
    EXPECT_FALSE(ParseCupsTarget(bad, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

}  // namespace
}  // namespace litvis
