#include "app/cli.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "app/program.h"
#include "platform/display/transcript_frontend.h"
#include "platform/run_time_error.h"

#include "diskmaker/make_disk.h"
#include "hardcopy/print_preview.h"
#include "platform/display/screen_image.h"
#include "platform/display/terminal_frontend.h"
#if defined(LITVIS_HAVE_WINDOW)
#include "platform/display/window_frontend.h"
#endif

namespace fs = std::filesystem;

namespace litvis {

namespace {

constexpr int kStatusUsage = 2;

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  const std::string prefix = name + "=";
  if (arg.rfind(prefix, 0) == 0) {
    value = arg.substr(prefix.size());
    return true;
  }
  // "--drive --printer x" has forgotten the drive: the next option is no value.
  if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
    error = "option " + name + " needs a value";
    return false;
  }
  value = args[++i];
  return true;
}

// A folder or file option left empty is a slip in a script, never "here".
bool TakePath(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
              std::string& value, std::string& error) {
  if (!TakeValue(args, i, name, value, error)) return false;
  if (value.empty()) {
    error = "option " + name + " needs a value";
    return false;
  }
  return true;
}

bool Matches(const std::string& arg, const std::string& name) {
  return arg == name || arg.rfind(name + "=", 0) == 0;
}

// The report takes the two bottom rows, so whatever the screen showed when
// the error arose stays readable above it.
void ShowErrorReport(Console& console, const RunTimeError& error) {
  TextScreen& text = console.Text();
  text.ClearRows(TextScreen::kRows - 1, TextScreen::kRows);
  text.Locate(TextScreen::kRows - 1, 1);
  console.Print(error.Message());
  if (!error.Where().empty()) {
    console.Print(" in ");
    console.Print(error.Where());
  }
  console.NewLine();
  console.Print("Hit any key to return to system");
}

}  // namespace

std::string UsageText() {
  return "Usage: litvis [options]\n"
         "       litvis make-disk [options]      build disks from a spectral library\n"
         "       litvis print-preview FILE.prn -o FILE.png\n"
         "\n"
         "A viewer for a catalogue of reflectance spectra of rocks and minerals.\n"
         "\n"
         "Options:\n"
         "  --drive DIR              one folder serves as both disks in drive B:\n"
         "  --control-disk DIR       the control disk (in the drive until the swap)\n"
         "  --data-disk DIR          the data disk (in the drive after the swap)\n"
         "  --display MODE           terminal, transcript or window\n"
         "  --scale N                whole-number zoom of the window (default 2)\n"
         "  --printer PATH           a folder for numbered hardcopy files, or a device\n"
         "                           or file that receives the printer bytes\n"
         "  --screenshots DIR        write the screen as screen-NNN.png at every wait\n"
         "  --help                   show this help and exit\n"
         "  --version                show the version and exit\n"
         "\n"
         "Without drive options the bundled sample disks are used.\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (Matches(arg, "--drive")) {
      if (!TakePath(args, i, "--drive", value, error)) return std::nullopt;
      options.drive = value;
    } else if (Matches(arg, "--control-disk")) {
      if (!TakePath(args, i, "--control-disk", value, error)) return std::nullopt;
      options.controlDisk = value;
    } else if (Matches(arg, "--data-disk")) {
      if (!TakePath(args, i, "--data-disk", value, error)) return std::nullopt;
      options.dataDisk = value;
    } else if (Matches(arg, "--display")) {
      if (!TakeValue(args, i, "--display", value, error)) return std::nullopt;
      if (value == "terminal") {
        options.display = DisplayChoice::kTerminal;
      } else if (value == "transcript") {
        options.display = DisplayChoice::kTranscript;
      } else if (value == "window") {
        options.display = DisplayChoice::kWindow;
      } else {
        error = "unknown display '" + value + "'; use terminal, transcript or window";
        return std::nullopt;
      }
    } else if (Matches(arg, "--scale")) {
      if (!TakeValue(args, i, "--scale", value, error)) return std::nullopt;
      char* end = nullptr;
      const long scale = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || scale < 1 || scale > 16) {
        error = "--scale takes a whole number from 1 to 16";
        return std::nullopt;
      }
      options.scale = static_cast<int>(scale);
    } else if (Matches(arg, "--printer")) {
      if (!TakePath(args, i, "--printer", value, error)) return std::nullopt;
      options.printer = value;
    } else if (Matches(arg, "--screenshots")) {
      if (!TakePath(args, i, "--screenshots", value, error)) return std::nullopt;
      options.screenshots = value;
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
  }
  if (options.drive && (options.controlDisk || options.dataDisk)) {
    error = "--drive cannot be combined with --control-disk or --data-disk";
    return std::nullopt;
  }
  if (options.controlDisk.has_value() != options.dataDisk.has_value()) {
    error = "--control-disk and --data-disk go together";
    return std::nullopt;
  }
  return options;
}

fs::path FindBundledDisks() {
  std::error_code ec;
  // Installed: <prefix>/bin/litvis beside <prefix>/share/litvis.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "litvis";
    if (fs::is_directory(installed / "control", ec)) return installed;
  }
  const fs::path source = LITVIS_SOURCE_DATA_DIR;
  if (fs::is_directory(source / "control", ec)) return source;
  return {};
}

namespace {

std::string Reason(int errorNumber) { return std::strerror(errorNumber); }

// Whether this process may write into the folder, with the reason if not.
bool FolderWritable(const fs::path& folder, std::string& why) {
  if (access(folder.c_str(), W_OK | X_OK) == 0) return true;
  why = "the folder " + folder.string() + " cannot be written: " + Reason(errno);
  return false;
}

// A printer path whose folder does not exist is a slip that would only show
// after the person had gone through the pages to the graph. A printer that
// exists but refuses the bytes stays the printer's own fault, reported as a
// device error when it is used, as the machine did.
bool CheckPrinter(const fs::path& path, std::string& why) {
  std::error_code ec;
  if (fs::is_directory(path, ec) || fs::exists(fs::symlink_status(path, ec))) return true;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (fs::is_directory(folder, ec)) return true;
  why = "there is no folder " + folder.string();
  return false;
}

// The screenshot folder is made now, so that a wrong path is reported at
// once and on the command line.
bool PrepareScreenshots(const fs::path& folder, std::string& why) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    why = "is not a folder";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    why = "cannot make the folder: " + ec.message();
    return false;
  }
  return FolderWritable(folder, why);
}

std::unique_ptr<Frontend> ChooseFrontend(const Options& options) {
  std::string whyNot;
  if (options.display == DisplayChoice::kWindow) {
#if defined(LITVIS_HAVE_WINDOW)
    if (auto window = MakeWindowFrontend(options.scale, whyNot)) return window;
#else
    whyNot = "this build has no window front end";
#endif
    std::cerr << "litvis: cannot open a window: " << whyNot << "; using the terminal\n";
  }
  if (options.display != DisplayChoice::kTranscript) {
    if (options.display != DisplayChoice::kAuto || (isatty(0) && isatty(1))) {
      if (auto terminal = MakeTerminalFrontend(whyNot)) return terminal;
      if (options.display != DisplayChoice::kAuto) {
        std::cerr << "litvis: cannot use the terminal: " << whyNot << "; using the transcript\n";
      }
    }
  }
  return MakeTranscriptFrontend(std::cin, std::cout);
}

void Restore() { RestoreTerminal(); }

int RunViewer(const Options& options) {
  std::string why;
  if (options.printer && !CheckPrinter(*options.printer, why)) {
    std::cerr << "litvis: --printer " << options.printer->string() << ": " << why << "\n";
    return kStatusUsage;
  }
  if (options.screenshots && !PrepareScreenshots(*options.screenshots, why)) {
    std::cerr << "litvis: --screenshots " << options.screenshots->string() << ": " << why << "\n";
    return kStatusUsage;
  }

  std::unique_ptr<Drive> drive;
  if (options.drive) {
    drive = std::make_unique<Drive>(*options.drive);
  } else if (options.controlDisk) {
    drive = std::make_unique<Drive>(*options.controlDisk, *options.dataDisk);
  } else {
    const fs::path bundled = FindBundledDisks();
    if (bundled.empty()) {
      std::cerr << "litvis: the bundled sample disks are missing; name a disk with --drive DIR\n";
      return 1;
    }
    drive = std::make_unique<Drive>(bundled / "control", bundled / "data");
  }

  std::unique_ptr<Printer> printer;
  try {
    printer = OpenPrinterService(options.printer);
  } catch (const RunTimeError& error) {
    std::cerr << "litvis: " << error.what() << "\n";
    return 1;
  }

  auto text = std::make_unique<TextScreen>();
  auto graphics = std::make_unique<GraphicsPlane>();
  std::unique_ptr<Frontend> frontend = ChooseFrontend(options);
  Console console(*text, *graphics, *frontend);
  if (options.screenshots) {
    // A screenshot that cannot be written ends the run with its report, and
    // the report itself is then shown without another attempt.
    auto write = MakeScreenshotObserver(*options.screenshots);
    console.SetWaitObserver(
        [write = std::move(write), failed = false](const ScreenView& view) mutable {
          if (failed) return;
          try {
            write(view);
          } catch (...) {
            failed = true;
            throw;
          }
        });
  }

  int status = 0;
  std::string report;
  try {
    Program program(console, *drive, *printer);
    program.Run();
  } catch (const InputClosed&) {
    status = 0;
  } catch (const RunTimeError& error) {
    status = 1;
    report = error.what();
    ShowErrorReport(console, error);
    try {
      console.WaitKey();
    } catch (const InputClosed&) {
    } catch (const RunTimeError&) {
      // The report could not be shown either (its output is gone); the
      // first error is the one to name.
    }
  }
  frontend.reset();
  Restore();
  if (!report.empty()) std::cerr << "litvis: " << report << "\n";
  const auto files = printer->FilesWritten();
  if (!files.empty()) {
    std::cerr << "litvis: hardcopy written to";
    for (const fs::path& file : files) std::cerr << " " << file.string();
    std::cerr << "\n";
  }
  return status;
}

}  // namespace

namespace {

int RunCommand(const std::vector<std::string>& args, int argc, char** argv) {
  if (!args.empty() && args[0] == "make-disk") {
    return RunMakeDisk(argc - 1, argv + 1);
  }
  if (!args.empty() && args[0] == "print-preview") {
    return RunPrintPreview(argc - 1, argv + 1);
  }
  std::string error;
  const std::optional<Options> options = ParseOptions(args, error);
  if (!options) {
    std::cerr << "litvis: " << error << " (try --help)\n";
    return kStatusUsage;
  }
  if (options->help || options->version) {
    std::cout << (options->help ? UsageText() : std::string("litvis ") + LITVIS_VERSION + "\n");
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "litvis: cannot write to standard output\n";
      return 1;
    }
    return 0;
  }
  return RunViewer(*options);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, int argc, char** argv) {
  try {
    return RunCommand(args, argc, argv);
  } catch (const std::exception& error) {
    // Nothing should end here; if something does, the front end has been
    // put back by now and the person is told in one line, not by an abort.
    Restore();
    const std::string command =
        !args.empty() && (args[0] == "make-disk" || args[0] == "print-preview") ? " " + args[0]
                                                                                : "";
    std::cerr << "litvis" << command << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace litvis
