#include "hardcopy/print_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/host_io.h"
#include "machine/run_time_error.h"
#include "picture/png_image.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

constexpr std::string_view kUsage =
    "usage: litvis print-preview FILE.prn -o FILE.png\n"
    "\n"
    "Lays the printer byte stream in FILE.prn down as the printed page and\n"
    "writes it as a PNG picture: black dots on white, one picture dot per\n"
    "printer dot. Pages of a stream that holds several are shown one under\n"
    "the other, each page break a grey rule. A page may be at most 4000 dots\n"
    "wide and 8000 high, a stream at most 100 pages long.\n"
    "\n"
    "  -o, --output FILE.png  the picture to write (replaced if it exists)\n"
    "  -h, --help             this text\n";

int Usage(std::string_view problem) {
  std::cerr << "litvis print-preview: " << EscapeForTerminal(problem) << "\n"
            << "usage: litvis print-preview FILE.prn -o FILE.png (--help for more)\n";
  return 2;
}

int Fails(const std::filesystem::path& file, std::string_view why) {
  std::cerr << "litvis print-preview: " << EscapeForTerminal(file.string()) << ": "
            << EscapeForTerminal(why) << "\n";
  return 1;
}

// The stream a block at a time: only the decoded pages are held, never the
// whole file.
enum class ReadOutcome { kDone, kCannotRead, kIsFolder };

ReadOutcome Decode(const std::filesystem::path& input, PrintoutDecoder& decoder) {
  UniqueFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return ReadOutcome::kCannotRead;
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return ReadOutcome::kCannotRead;
  if (S_ISDIR(status.st_mode)) return ReadOutcome::kIsFolder;
  if (!S_ISREG(status.st_mode)) return ReadOutcome::kCannotRead;
  std::array<std::uint8_t, 1 << 16> block;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadOutcome::kCannotRead;
    if (n == 0) break;
    std::span<const std::uint8_t> rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) rest = rest.subspan(decoder.Feed(rest));
  }
  decoder.Finish();
  return ReadOutcome::kDone;
}

// Written whole under a hidden name beside the target, then renamed over it:
// the picture is either the old one or the new one, never half of one.
bool WritePicture(const std::vector<PrintedPage>& pages, const std::filesystem::path& output) {
  std::filesystem::path folderPath = output.parent_path();
  if (folderPath.empty()) folderPath = ".";
  OpenResult folder = OpenFolder(folderPath);
  if (folder.status != OpenStatus::kOpened) return false;
  const std::string name = output.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code error;
  PendingFile file = PendingFile::Create(folder.fd.Get(), name, error);
  if (!file.Valid()) return false;
  try {
    WritePrintoutPng(pages, file.Fd(), output.string());
  } catch (const RunTimeError&) {
    return false;
  }
  if (::fsync(file.Fd()) != 0) return false;
  if (::renameat(folder.fd.Get(), file.TemporaryName().c_str(), folder.fd.Get(), name.c_str()) !=
      0) {
    return false;
  }
  return true;
}

}  // namespace

int RunPrintPreview(int argc, char** argv) {
  CLI::App app{"", "print-preview"};
  app.set_help_flag();
  app.allow_extras();
  bool help = false;
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  app.add_flag("-h,--help", help);
  app.add_option("-o,--output", outputs)->type_size(1)->expected(1)->take_all();
  app.add_option("file", inputs);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    // The only value an option takes is the picture's name.
    return Usage("-o needs a file name");
  }
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') return Usage("unknown option " + extra);
    inputs.push_back(extra);
  }
  if (outputs.size() > 1) return Usage("-o given twice");
  if (inputs.size() > 1) return Usage("one printer file at a time");
  if (inputs.empty()) return Usage("no printer file given");
  if (outputs.empty() || outputs.front().empty()) {
    return Usage("no picture file given (-o FILE.png)");
  }
  const std::filesystem::path input = inputs.front();
  const std::filesystem::path output = outputs.front();

  PrintoutDecoder decoder;
  try {
    switch (Decode(input, decoder)) {
      case ReadOutcome::kDone:
        break;
      case ReadOutcome::kIsFolder:
        return Fails(input, "is a folder, not a printer file");
      case ReadOutcome::kCannotRead:
        return Fails(input, "cannot be read");
    }
  } catch (const PrintoutError& e) {
    return Fails(input, e.what());
  }
  const std::vector<PrintedPage> pages = decoder.TakePages();
  if (pages.empty()) return Fails(input, "nothing is printed");
  if (!WritePicture(pages, output)) return Fails(output, "cannot be written");
  return 0;
}

}  // namespace litvis
