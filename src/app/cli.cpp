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

#include "app/export_command.h"
#include "app/list_command.h"
#include "app/program.h"
#include "app/serve_command.h"
#include "diskmaker/make_disk.h"
#include "frontends/terminal_frontend.h"
#include "frontends/transcript_frontend.h"
#include "hardcopy/print_preview.h"
#include "host/cups_printer.h"
#include "host/host_io.h"
#include "host/printer_service.h"
#include "host/screenshots.h"
#include "machine/run_time_error.h"
#include "picture/screen_image.h"
#include "text/terminal_escape.h"
#if defined(LITVIS_HAVE_WINDOW)
#include "frontends/window_frontend.h"
#endif

namespace fs = std::filesystem;

namespace litvis {

namespace {

// A value from a fixed set of words, handed on to the parser as the enum's
// number. An unknown word is refused in our words, not the parser's.
template <typename Enum>
CLI::Validator Choice(const std::string& what, std::vector<std::pair<std::string, Enum>> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].first;
  }
  return CLI::Validator(
      [what, list, names = std::move(names)](std::string& value) -> std::string {
        for (const auto& [name, choice] : names) {
          if (value == name) {
            value = std::to_string(static_cast<int>(choice));
            return {};
          }
        }
        throw UsageError("unknown " + what + " '" + value + "'; use " + list);
      },
      "");
}

// A whole number in a range, written as digits alone.
CLI::Validator WholeNumber(const std::string& option, int low, int high) {
  return CLI::Validator(
      [option, low, high](const std::string& value) -> std::string {
        int number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, ec] = std::from_chars(value.data(), end, number);
        if (value.empty() || ec != std::errc() || stop != end || number < low || number > high) {
          throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high));
        }
        return {};
      },
      "");
}

// Help laid out as litvis has always shown it: the usage lines, what the
// command does, one line per option with its description from column 28,
// long names only, and a closing note.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(27); }

  // The line that sums a subcommand up in the viewer's usage lines.
  void Summarise(const std::string& command, std::string summary) {
    summaries_[command] = std::move(summary);
  }

  std::string make_option_name(const CLI::Option* option, bool /*positional*/) const override {
    return option->get_name();
  }

  std::string make_help(const CLI::App* app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    std::ostringstream out;
    if (app->get_parent() == nullptr) {
      out << "Usage: litvis [options]\n";
      for (const CLI::App* command : app->get_subcommands({})) {
        std::string line = "       litvis " + command->get_name() + " [options]";
        line.resize(std::max<std::size_t>(line.size() + 1, 39), ' ');
        const auto summary = summaries_.find(command->get_name());
        out << line << (summary != summaries_.end() ? summary->second : "") << "\n";
      }
      out << "       litvis make-disk [options]      build disks from a spectral library\n"
             "       litvis print-preview FILE.prn -o FILE.png\n";
      out << "\n" << app->get_description() << "\n";
    } else {
      out << "Usage: litvis " << app->get_name() << " [options]\n\n"
          << app->get_description() << "\n";
    }
    out << "\nOptions:\n";
    for (const CLI::Option* option : app->get_options()) {
      // Options without a group are for the program's own use.
      if (!option->get_group().empty()) out << make_option(option, false);
    }
    if (!app->get_footer().empty()) out << "\n" << app->get_footer() << "\n";
    return out.str();
  }

 private:
  std::map<std::string, std::string> summaries_;
};

// The parser takes the next word as an option's value even when it is
// another option ("--drive --printer x" has forgotten the drive), and an
// empty value is always a slip in a script; both are refused before the
// parse, naming the option.
void CheckValuesPresent(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* current = &app;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return;
    if (arg.size() < 2 || arg[0] != '-') {
      if (current == &app) {
        for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
          if (command->check_name(arg)) current = command;
        }
      }
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const CLI::Option* option = current->get_option_no_throw(name);
    if (option == nullptr || option->get_items_expected_max() == 0) continue;
    if (equals != std::string::npos) {
      if (equals + 1 == arg.size()) throw UsageError("option " + name + " needs a value");
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
      throw UsageError("option " + name + " needs a value");
    }
    ++i;
  }
}

// Drive options, the same for every command that reads the disks.
void AddDriveOptions(CLI::App& app, DriveOptions& o) {
  app.add_option("--drive", o.drive, "a folder or disk image that serves as both disks")
      ->option_text("PATH");
  app.add_option("--control-disk", o.controlDisk,
                 "the control disk: a folder or image (until the swap)")
      ->option_text("PATH");
  app.add_option("--data-disk", o.dataDisk, "the data disk: a folder or image (after the swap)")
      ->option_text("PATH");
}

// What a command reads from the disks: list needs the control disk alone.
enum class DisksRead { kBoth, kControlOnly };

void CheckDriveOptions(const DriveOptions& o, DisksRead read = DisksRead::kBoth) {
  if (o.drive && (o.controlDisk || o.dataDisk)) {
    throw UsageError("--drive cannot be combined with --control-disk or --data-disk");
  }
  if (read == DisksRead::kControlOnly && o.controlDisk && !o.dataDisk) return;
  if (o.controlDisk.has_value() != o.dataDisk.has_value()) {
    throw UsageError("--control-disk and --data-disk go together");
  }
}

// The viewer's options: one line each.
void AddViewerOptions(CLI::App& app, Options& o) {
  AddDriveOptions(app, o);
  app.add_option("--display", o.display, "terminal, transcript or window")
      ->option_text("MODE")
      ->transform(Choice<DisplayChoice>("display", {{"terminal", DisplayChoice::kTerminal},
                                                    {"transcript", DisplayChoice::kTranscript},
                                                    {"window", DisplayChoice::kWindow}}));
  app.add_option("--scale", o.scale, "whole-number zoom of the window (default 2)")
      ->option_text("N")
      ->check(WholeNumber("--scale", 1, 16));
  app.add_option("--graphics", o.graphics,
                 "the graph in a terminal: auto, sixel, kitty, iterm2\n"
                 "or braille (default auto: as the terminal answers)")
      ->option_text("KIND")
      ->transform(Choice<GraphicsChoice>("graphics", {{"auto", GraphicsChoice::kAuto},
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
  app.add_flag("-h,--help", o.help, "show this help and exit");
  app.add_flag("--version", o.version, "show the version and exit");
}

// `litvis list`'s options: one line each.
void AddListOptions(CLI::App& app, ListOptions& o, bool& help) {
  AddDriveOptions(app, o);
  app.add_option("--find", o.find,
                 "entries whose ID, name, locality or minerals hold\n"
                 "TEXT (ASCII case, full and half width alike)")
      ->option_text("TEXT");
  app.add_option("--format", o.format, "table (default), csv or json")
      ->option_text("FORMAT")
      ->transform(Choice<ListFormat>(
          "list format",
          {{"table", ListFormat::kTable}, {"csv", ListFormat::kCsv}, {"json", ListFormat::kJson}}));
  app.add_flag("-h,--help", help, "show this help and exit");
}

// A comma-separated list of the formats export knows.
CLI::Validator ExportFormat() {
  return CLI::Validator(
      [](const std::string& value) -> std::string {
        const auto& known = ExportFormats();
        if (std::find(known.begin(), known.end(), value) == known.end()) {
          throw UsageError("unknown export format '" + value + "'; use csv, json, svg, pdf or png");
        }
        return {};
      },
      "");
}

// `litvis export`'s options: one line each.
void AddExportOptions(CLI::App& app, ExportOptions& o, bool& help) {
  AddDriveOptions(app, o);
  app.add_option("--entry", o.entries, "entry N, or entries N to M, as the list numbers them")
      ->option_text("N|N-M")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1);
  app.add_option("--sample", o.samples, "the entry with this sample ID")
      ->option_text("ID")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1);
  app.add_option("--out", o.out, "the folder for the files (made when missing)")
      ->option_text("DIR");
  app.add_option("--format", o.formats, "any of csv,json,svg,pdf,png (default csv,json)")
      ->option_text("LIST")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->expected(1, 5)
      ->check(ExportFormat());
  app.add_flag("--replace", o.replace, "overwrite files that exist already");
  app.add_flag("-h,--help", help, "show this help and exit");
}

// `litvis serve`'s options: one line each.
void AddServeOptions(CLI::App& app, ServeOptions& o, bool& help) {
  AddDriveOptions(app, o);
  app.add_option("--listen", o.listen, "the address to serve on (default 127.0.0.1:8017)")
      ->option_text("HOST:PORT");
  app.add_option("--sessions", o.sessions, "screen sessions at once (default 16)")
      ->option_text("N")
      ->check(WholeNumber("--sessions", 1, 256));
  app.add_option("--allow-host", o.allowHosts,
                 "a name the server is reached by, beside localhost\n"
                 "and the listen address (repeat for more)")
      ->option_text("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1);
  // How the server starts the process of one screen session.
  app.add_flag("--screen-session", o.screenSession)->group("");
  app.add_option("--hardcopies", o.hardcopies)->group("");
  app.add_flag("-h,--help", help, "show this help and exit");
}

// A subcommand beside the viewer. Its --help is an option of its own, so
// that the help is shown before any other check.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->set_help_flag();
  command->allow_extras();
  return command;
}

// Everything the command line can ask for.
struct Command {
  enum class Kind { kViewer, kList, kExport, kServe };
  Kind kind = Kind::kViewer;
  Options viewer;
  ListOptions list;
  ExportOptions exportOptions;
  ServeOptions serve;
  bool commandHelp = false;  // --help after list or export
  std::string help;          // the help text of the command asked for
};

// The whole command line as one parser. Each command's options are declared
// here, beside the others.
std::unique_ptr<CLI::App> MakeParser(Command& command) {
  auto app = std::make_unique<CLI::App>(
      "A viewer for a catalogue of reflectance spectra of rocks and minerals.", "litvis");
  auto formatter = std::make_shared<HelpFormatter>();
  app->formatter(formatter);
  // The last of a repeated option counts, as it always has.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->set_help_flag();
  app->allow_extras();
  app->footer("Without drive options the bundled sample disks are used.");
  AddViewerOptions(*app, command.viewer);

  formatter->Summarise("list", "find an entry (a table, CSV or JSON)");
  CLI::App* list =
      AddCommand(*app, "list",
                 "Lists the catalogue as the viewer loads it: number, sample ID, sample name,\n"
                 "measurement ID, locality and detected minerals. Only the control disk is read.");
  list->footer(
      "Without drive options the bundled sample disks are used. The status is 1\n"
      "when --find finds nothing.");
  AddListOptions(*list, command.list, command.commandHelp);

  formatter->Summarise("export", "records, spectra, bands and figures");
  CLI::App* exporter =
      AddCommand(*app, "export",
                 "Writes, for each entry, NNN-<sample ID>.json (records, points, bands),\n"
                 ".spectrum.csv and .bands.csv, and the figures asked for (.svg, .pdf: the graph\n"
                 "as a labelled vector figure; .png: the screen picture), with catalog.csv beside\n"
                 "them: the catalogue as a make-disk table. Every entry when none is named.");
  exporter->footer(
      "Without drive options the bundled sample disks are used. An entry that meets a\n"
      "run-time error is named and skipped, and the status is 1.");
  AddExportOptions(*exporter, command.exportOptions, command.commandHelp);

  formatter->Summarise("serve", "the catalogue and the screen in a browser");
  CLI::App* server =
      AddCommand(*app, "serve",
                 "Serves the catalogue to a web browser: a page to search, compare and download\n"
                 "the entries, and the program's own screen, each page a session of its own.\n"
                 "Prints the address to open; logs one line per request on standard error.");
  server->footer(
      "Without drive options the bundled sample disks are used. Only loopback is\n"
      "served unless --listen names another address. Ends with status 0 on Ctrl-C\n"
      "or SIGTERM, after closing its sessions.");
  AddServeOptions(*server, command.serve, command.commandHelp);
  return app;
}

// Parses the command line; throws UsageError for a bad one.
void Parse(CLI::App& app, const std::vector<std::string>& args) {
  CheckValuesPresent(app, args);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  const std::vector<std::string> left = app.remaining(true);
  if (!left.empty()) {
    const std::string& first = left.front();
    throw UsageError(
        (first.size() > 1 && first[0] == '-' ? "unknown option '" : "unexpected argument '") +
        first + "'");
  }
}

Command ParseCommand(const std::vector<std::string>& args) {
  Command command;
  const std::unique_ptr<CLI::App> app = MakeParser(command);
  Parse(*app, args);
  if (app->got_subcommand("list")) {
    command.kind = Command::Kind::kList;
    if (command.commandHelp) command.help = app->get_subcommand("list")->help();
  } else if (app->got_subcommand("export")) {
    command.kind = Command::Kind::kExport;
    if (command.commandHelp) command.help = app->get_subcommand("export")->help();
  } else if (app->got_subcommand("serve")) {
    command.kind = Command::Kind::kServe;
    if (command.commandHelp) command.help = app->get_subcommand("serve")->help();
  }
  if (!command.commandHelp) {
    CheckDriveOptions(command.viewer);
    CheckDriveOptions(command.list, DisksRead::kControlOnly);
    CheckDriveOptions(command.exportOptions);
    CheckDriveOptions(command.serve);
    if (command.kind == Command::Kind::kExport && command.exportOptions.out.empty()) {
      throw UsageError("export needs --out DIR, the folder for the files");
    }
  }
  return command;
}

}  // namespace

std::string UsageText() {
  Command command;
  return MakeParser(command)->help();
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  try {
    return ParseCommand(args).viewer;
  } catch (const UsageError& usage) {
    error = usage.what();
    return std::nullopt;
  }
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

std::string ErrorLine(const RunTimeError& error) {
  std::string line = error.what();
  if (!error.Detail().empty()) line += " (" + error.Detail() + ")";
  return line;
}

void SayLine(std::string_view line) { std::cerr << EscapeForTerminal(line) << "\n"; }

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
  if (options.drive) return std::make_unique<Drive>(*options.drive);
  if (options.controlDisk && !options.dataDisk)
    return std::make_unique<Drive>(*options.controlDisk);
  // One image of two disks named for both is the pair, as with --drive.
  if (options.controlDisk && *options.controlDisk == *options.dataDisk)
    return std::make_unique<Drive>(*options.controlDisk);
  if (options.controlDisk) return std::make_unique<Drive>(*options.controlDisk, *options.dataDisk);
  const fs::path bundled = FindBundledDisks();
  if (bundled.empty()) {
    why = "the bundled sample disks are missing; name a disk with --drive DIR";
    return nullptr;
  }
  return std::make_unique<Drive>(bundled / "control", bundled / "data");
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
    if (auto window = MakeWindowFrontend(options.scale, whyNot)) return window;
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

int RunViewer(const Options& options) {
  std::string why;
  const std::optional<CupsTarget> cups =
      options.printer ? ParseCupsTarget(options.printer->string(), why) : std::nullopt;
  if (!why.empty()) {
    SayLine("litvis: --printer " + options.printer->string() + ": needs " + why);
    return kStatusUsage;
  }
  if (cups && !CupsBuiltIn()) {
    SayLine("litvis: --printer " + options.printer->string() + ": this build has no CUPS printing");
    return kStatusUsage;
  }
  std::error_code notFolder;
  if (options.printerCopy && (!cups || !fs::is_directory(*options.printerCopy, notFolder))) {
    SayLine(
        "litvis: --printer-copy " + options.printerCopy->string() +
        (cups ? ": is not a folder" : ": goes with --printer cups, cups:QUEUE or cups-raw:QUEUE"));
    return kStatusUsage;
  }
  if (options.printer && !cups && !CheckPrinter(*options.printer, why)) {
    SayLine("litvis: --printer " + options.printer->string() + ": " + why);
    return kStatusUsage;
  }
  if (options.screenshots && !PrepareScreenshots(*options.screenshots, why)) {
    SayLine("litvis: --screenshots " + options.screenshots->string() + ": " + why);
    return kStatusUsage;
  }
  if (!CheckDiskPaths(options, why)) {
    SayLine("litvis: " + why);
    return kStatusUsage;
  }

  std::unique_ptr<Drive> drive = OpenDrive(options, why);
  if (!drive) {
    SayLine("litvis: " + why);
    return 1;
  }

  std::unique_ptr<Printer> printer;
  try {
    printer = cups ? OpenCupsPrinter({.target = *cups,
                                      .copyFolder = options.printerCopy,
                                      .server = {},
                                      .timeout = kCupsTimeout})
                   : OpenPrinterService(options.printer);
  } catch (const RunTimeError& error) {
    SayLine("litvis: " + ErrorLine(error));
    return 1;
  }

  auto text = std::make_unique<TextScreen>();
  auto graphics = std::make_unique<GraphicsPlane>();
  std::unique_ptr<Frontend> frontend = ChooseFrontend(options);
  Console console(*text, *graphics, *frontend);
  printer->SetHardcopyListener(
      [&console](const std::string& notice) { console.ShowNotice(notice); });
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

  std::string report;
  const int status = RunProgramToEnd(console, *drive, *printer, report);
  // Nothing may reach the front end once it is gone.
  printer->SetHardcopyListener(nullptr);
  frontend.reset();
  Restore();
  if (!report.empty()) SayLine("litvis: " + report);
  const auto files = printer->FilesWritten();
  if (!files.empty()) {
    std::string note = "litvis: hardcopy written to";
    for (const fs::path& file : files) note += " " + file.string();
    SayLine(note);
  }
  return status;
}

}  // namespace

namespace {

// Help or version text on standard output.
int Show(const std::string& text) {
  std::cout << text;
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "litvis: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

int RunCommand(const std::vector<std::string>& args, int argc, char** argv) {
  // These two still read their own arguments, whole.
  if (!args.empty() && args[0] == "make-disk") {
    return RunMakeDisk(argc - 1, argv + 1);
  }
  if (!args.empty() && args[0] == "print-preview") {
    return RunPrintPreview(argc - 1, argv + 1);
  }
  Command command;
  try {
    command = ParseCommand(args);
  } catch (const UsageError& error) {
    SayLine(std::string("litvis: ") + error.what() + " (try --help)");
    return kStatusUsage;
  }
  if (command.commandHelp) return Show(command.help);
  switch (command.kind) {
    case Command::Kind::kList:
      return RunList(command.list);
    case Command::Kind::kExport:
      return RunExport(command.exportOptions);
    case Command::Kind::kServe:
      return RunServe(command.serve);
    case Command::Kind::kViewer:
      break;
  }
  const Options& options = command.viewer;
  if (options.help) return Show(UsageText());
  if (options.version) return Show(std::string("litvis ") + LITVIS_VERSION + "\n");
  return RunViewer(options);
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
    SayLine("litvis" + std::string(command) + ": " + error.what());
    return 1;
  }
}

}  // namespace litvis
