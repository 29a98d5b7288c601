#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/command_line.h"
#include "app/export_command.h"
#include "app/index_command.h"
#include "app/list_command.h"
#include "app/make_disk_command.h"
#include "app/match_command.h"
#include "app/print_preview_command.h"
#include "app/sensors_command.h"
#include "app/program.h"
#include "app/serve_command.h"
#include "frontends/terminal_frontend.h"
#include "frontends/transcript_frontend.h"
#include "host/cups_printer.h"
#include "host/disks/open_disks.h"
#include "host/host_io.h"
#include "host/printer_service.h"
#include "host/screenshots.h"
#include "machine/run_time_error.h"
#include "picture/screen_image.h"
#include "text/message_line.h"
#if defined(LITVIS_HAVE_WINDOW)
#include "frontends/window_frontend.h"
#endif

namespace fs = std::filesystem;

namespace litvis {

namespace {

// The viewer's options: one line each.
void AddViewerOptions(CLI::App& app, Options& o) {
  AddDriveOptions(app, o);
  app.add_option("--display", o.display, "terminal, transcript or window")
      ->option_text("MODE")
      ->transform(EnumChoice<DisplayChoice>("display", {{"terminal", DisplayChoice::kTerminal},
                                                        {"transcript", DisplayChoice::kTranscript},
                                                        {"window", DisplayChoice::kWindow}}));
  app.add_option("--scale", o.scale, "whole-number zoom of the window (default 2)")
      ->option_text("N")
      ->check(WholeNumber("--scale", 1, 16));
  app.add_option("--graphics", o.graphics,
                 "the graph in a terminal: auto, sixel, kitty, iterm2\n"
                 "or braille (default auto: as the terminal answers)")
      ->option_text("KIND")
      ->transform(EnumChoice<GraphicsChoice>("graphics", {{"auto", GraphicsChoice::kAuto},
                                                          {"sixel", GraphicsChoice::kSixel},
                                                          {"kitty", GraphicsChoice::kKitty},
                                                          {"iterm2", GraphicsChoice::kIterm2},
                                                          {"braille", GraphicsChoice::kBraille}}));
  app.add_option("--printer", o.printer,
                 "a folder for numbered hardcopy files, or a device\n"
                 "or file that receives the printer bytes; or cups,\n"
                 "cups:QUEUE (a print job per hardcopy) or\n"
                 "cups-raw:QUEUE (the bytes to a raw queue)")
      ->option_text("PATH");
  app.add_option("--printer-copy", o.printerCopy,
                 "with a cups printer, keep the hardcopy files here too")
      ->option_text("DIR");
  app.add_option("--screenshots", o.screenshots, "write the screen as screen-NNN.png at every wait")
      ->option_text("DIR");
  app.add_option("--hardcopy-page", o.hardcopyPage,
                 "what the page picture or print job shows: plane\n"
                 "(default: the graphics, as printed), screen (text\n"
                 "too) or figure (the export figure; cups only)")
      ->option_text("PAGE")
      ->transform(EnumChoice<HardcopyPage>("hardcopy page", {{"plane", HardcopyPage::kPlane},
                                                             {"screen", HardcopyPage::kScreen},
                                                             {"figure", HardcopyPage::kFigure}}));
  app.add_flag("--version", o.version, "show the version and exit");
}

int RunViewer(const Options& options);

// Help or version text on standard output.
int Show(const std::string& text) {
  std::cout << text;
  std::cout.flush();
  if (!std::cout) {
    SayLine("litvis: cannot write to standard output");
    return 1;
  }
  return 0;
}

// Every subcommand beside the viewer, in the order the help lists them.
constexpr void (*kCommands[])(CommandLine&) = {
    AddListCommand,
    AddExportCommand,
    AddMatchCommand,
    AddSensorsCommand,
    AddMakeDiskCommand,
    AddPrintPreviewCommand,
    AddServeCommand,
    AddIndexCommand,
};

// The whole command line: the viewer's options on litvis itself, and every
// subcommand.
std::unique_ptr<CommandLine> MakeCommandLine(const std::shared_ptr<Options>& viewer) {
  auto line = std::make_unique<CommandLine>(
      CommandInfo{
          .name = {},
          .summary = {},
          .synopsis = {},
          .usage = {},
          .description = "A viewer for a catalogue of reflectance spectra of rocks and minerals.",
          .footer = "Without drive options the bundled sample disks are used."},
      [viewer] {
        if (viewer->version) return Show(std::string("litvis ") + LITVIS_VERSION + "\n");
        CheckDriveOptions(*viewer);
        return RunViewer(*viewer);
      });
  AddViewerOptions(line->Root(), *viewer);
  for (const auto add : kCommands) add(*line);
  return line;
}

}  // namespace

std::string UsageText() { return MakeCommandLine(std::make_shared<Options>())->Help(); }

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  const auto viewer = std::make_shared<Options>();
  try {
    MakeCommandLine(viewer)->Parse(args);
    CheckDriveOptions(*viewer);
  } catch (const UsageError& usage) {
    error = usage.what();
    return std::nullopt;
  }
  return *viewer;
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

// A disk path that names nothing is a slip in the command line; a folder or
// file that is there but no readable disk is the machine's "Disk not ready"
// when the program reads it.
bool CheckDiskPaths(const DriveOptions& options, std::string& why) {
  const std::pair<const char*, const std::optional<fs::path>*> disks[] = {
      {"--drive", &options.drive},
      {"--control-disk", &options.controlDisk},
      {"--data-disk", &options.dataDisk}};
  for (const auto& [option, path] : disks) {
    std::error_code ec;
    if (*path && !fs::exists(**path, ec)) {
      why =
          std::string(option) + " " + (*path)->string() + ": there is no such folder or disk image";
      return false;
    }
  }
  return true;
}

std::unique_ptr<Drive> OpenDrive(const DriveOptions& options, std::string& why) {
  if (options.drive) return std::make_unique<Drive>(DriveWithDisks(*options.drive));
  if (options.controlDisk && !options.dataDisk)
    return std::make_unique<Drive>(DriveWithDisks(*options.controlDisk));
  // One image of two disks named for both is the pair, as with --drive.
  if (options.controlDisk && *options.controlDisk == *options.dataDisk)
    return std::make_unique<Drive>(DriveWithDisks(*options.controlDisk));
  if (options.controlDisk) {
    return std::make_unique<Drive>(DriveWithDisks(*options.controlDisk, *options.dataDisk));
  }
  const fs::path bundled = FindBundledDisks();
  if (bundled.empty()) {
    why = "the bundled sample disks are missing; name a disk with --drive DIR";
    return nullptr;
  }
  return std::make_unique<Drive>(DriveWithDisks(bundled / "control", bundled / "data"));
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

// The screenshot folder must exist, as a printer's folder must: a wrong path
// is reported at once and on the command line, never made somewhere
// unexpected.
bool PrepareScreenshots(const fs::path& folder, std::string& why) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    why = "there is no folder " + folder.string();
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    why = "is not a folder";
    return false;
  }
  return FolderWritable(folder, why);
}

std::unique_ptr<Frontend> ChooseFrontend(const Options& options) {
  std::string whyNot;
  if (options.display == DisplayChoice::kWindow) {
#if defined(LITVIS_HAVE_WINDOW)
    std::string notice;
    if (auto window = MakeWindowFrontend(options.scale, whyNot, &notice)) {
      if (!notice.empty()) SayLine("litvis: " + notice);
      return window;
    }
#else
    whyNot = "this build has no window front end";
#endif
    SayLine("litvis: cannot open a window: " + whyNot + "; using the terminal");
  }
  if (options.display != DisplayChoice::kTranscript) {
    if (options.display != DisplayChoice::kAuto || (isatty(0) && isatty(1))) {
      if (auto terminal = MakeTerminalFrontend(whyNot, options.graphics)) return terminal;
      if (options.display != DisplayChoice::kAuto) {
        SayLine("litvis: cannot use the terminal: " + whyNot + "; using the transcript");
      }
    }
  }
  return MakeTranscriptFrontend(std::cin, std::cout);
}

void Restore() { RestoreTerminal(); }

// A run refused before it starts: one line, and the exit status.
struct Refusal {
  std::string line;
  int status = kStatusUsage;
};

// The slips a command line can hold that would only show once the person
// had gone through the pages to the graph, refused before anything starts.
// Returns the CUPS printer the options name, if any.
std::optional<CupsTarget> CheckViewerOptions(const Options& options) {
  std::string why;
  const std::optional<CupsTarget> cups =
      options.printer ? ParseCupsTarget(options.printer->string(), why) : std::nullopt;
  if (!why.empty()) throw Refusal{"--printer " + options.printer->string() + ": needs " + why};
  if (cups && !CupsBuiltIn()) {
    throw Refusal{"--printer " + options.printer->string() + ": this build has no CUPS printing"};
  }
  std::error_code notFolder;
  if (options.printerCopy && (!cups || !fs::is_directory(*options.printerCopy, notFolder))) {
    throw Refusal{
        "--printer-copy " + options.printerCopy->string() +
        (cups ? ": is not a folder" : ": goes with --printer cups, cups:QUEUE or cups-raw:QUEUE")};
  }
  if (options.printer && !cups && !CheckPrinter(*options.printer, why)) {
    throw Refusal{"--printer " + options.printer->string() + ": " + why};
  }
  // A page other than the plane is drawn only where a page is drawn at all.
  std::error_code ec;
  const bool drawsPages =
      cups ? !cups->raw : !options.printer || fs::is_directory(*options.printer, ec);
  if (options.hardcopyPage == HardcopyPage::kFigure && (!cups || cups->raw)) {
    throw Refusal{"--hardcopy-page figure goes with --printer cups or cups:QUEUE"};
  }
  if (options.hardcopyPage == HardcopyPage::kScreen && !drawsPages) {
    throw Refusal{
        "--hardcopy-page screen goes with a printer folder, cups or cups:QUEUE (this printer "
        "receives the bytes alone)"};
  }
  if (options.screenshots && !PrepareScreenshots(*options.screenshots, why)) {
    throw Refusal{"--screenshots " + options.screenshots->string() + ": " + why};
  }
  if (!CheckDiskPaths(options, why)) throw Refusal{why};
  return cups;
}

std::unique_ptr<Printer> OpenViewerPrinter(const Options& options,
                                           const std::optional<CupsTarget>& cups) {
  try {
    if (cups) {
      return OpenCupsPrinter({.target = *cups,
                              .copyFolder = options.printerCopy,
                              .server = {},
                              .timeout = kCupsTimeout});
    }
    return OpenPrinterService(options.printer);
  } catch (const RunTimeError& error) {
    throw Refusal{ErrorLine(error), 1};
  }
}

// A screenshot that cannot be written ends the run with its report, and
// the report itself is then shown without another attempt.
void WriteScreenshots(Console& console, const fs::path& folder) {
  auto write = MakeScreenshotObserver(folder);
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

void SayFilesWritten(const Printer& printer) {
  const auto files = printer.FilesWritten();
  if (files.empty()) return;
  std::string note = "litvis: hardcopy written to";
  for (const fs::path& file : files) note += " " + file.string();
  SayLine(note);
}

// The composition root: the machine's parts, the front end that shows
// them, and the program on top.
int RunViewer(const Options& options) {
  std::unique_ptr<Drive> drive;
  std::unique_ptr<Printer> printer;
  try {
    const std::optional<CupsTarget> cups = CheckViewerOptions(options);
    std::string why;
    drive = OpenDrive(options, why);
    if (!drive) throw Refusal{why, 1};
    printer = OpenViewerPrinter(options, cups);
  } catch (const Refusal& refusal) {
    SayLine("litvis: " + refusal.line);
    return refusal.status;
  }

  auto text = std::make_unique<TextScreen>();
  auto graphics = std::make_unique<GraphicsPlane>();
  std::unique_ptr<Frontend> frontend = ChooseFrontend(options);
  Console console(*text, *graphics, *frontend);
  printer->SetHardcopyListener(
      [&console](const std::string& notice) { console.ShowNotice(notice); });
  if (options.screenshots) WriteScreenshots(console, *options.screenshots);

  std::string report;
  const int status = RunProgram(
      console, *drive, *printer, MakeHardcopyPage(options.hardcopyPage, console, *printer), report);
  // Nothing may reach the front end once it is gone.
  printer->SetHardcopyListener(nullptr);
  frontend.reset();
  Restore();
  if (!report.empty()) SayLine("litvis: " + report);
  SayFilesWritten(*printer);
  return status;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  const std::unique_ptr<CommandLine> line = MakeCommandLine(std::make_shared<Options>());
  try {
    return line->Run(args);
  } catch (const std::exception& error) {
    // Nothing should end here; if something does, the front end has been
    // put back by now and the person is told in one line, not by an abort.
    Restore();
    SayLine(line->CommandName() + ": " + error.what());
    return 1;
  }
}

}  // namespace litvis
