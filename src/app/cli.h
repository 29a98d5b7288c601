#pragma once
// The command line of litvis and the run of the viewer with its error
// report. Kept out of main.cpp so tests can reach it.
//
// The viewer's options live in a plain struct; cli.cpp declares each one to
// the parser in one line beside the others, so adding an option is a field
// here and a line there. Each subcommand registers itself with its own
// options (app/command_line.h says how), listed once in cli.cpp.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/hardcopy_page.h"
#include "frontends/terminal_detect.h"
#include "machine/drive.h"
#include "machine/run_time_error.h"

namespace litvis {

// The exit status of a run refused before it did anything: a bad command
// line, or a subcommand's request it will not carry out (a selection the
// catalogue does not have, an output that would overwrite).
inline constexpr int kStatusUsage = 2;

// Such a refusal, said in one line; the run ends with kStatusUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DisplayChoice { kAuto, kTerminal, kTranscript, kWindow };

// What goes into drive B:. Shared by the viewer and every subcommand that
// reads the disks, so they all name disks the same way.
struct DriveOptions {
  std::optional<std::filesystem::path> drive;
  std::optional<std::filesystem::path> controlDisk;
  std::optional<std::filesystem::path> dataDisk;
};

// What a command that reads a catalogue reads: the disks, or a library
// (a folder, an index made by `litvis index`, an ENVI spectral library).
// The viewer keeps its disks.
struct CatalogueOptions : DriveOptions {
  std::optional<std::filesystem::path> library;
};

struct Options : DriveOptions {
  DisplayChoice display = DisplayChoice::kAuto;
  int scale = 2;
  GraphicsChoice graphics = GraphicsChoice::kAuto;
  std::optional<std::filesystem::path> printer;
  std::optional<std::filesystem::path> printerCopy;
  std::optional<std::filesystem::path> screenshots;
  HardcopyPage hardcopyPage = HardcopyPage::kPlane;
  bool version = false;
};

// Parses the viewer's options as the command line does. On a bad one,
// returns nothing and sets `error` to a one-line message.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// litvis --help.
std::string UsageText();

// The folder of the bundled sample disks (control/ and data/ inside it), or
// empty when none is found.
std::filesystem::path FindBundledDisks();

// False, with "--drive X: ..." in `why`, when a disk option names nothing
// (a slip in the command line, status 2).
bool CheckDiskPaths(const DriveOptions& options, std::string& why);

// The drive the options name, or the bundled sample disks without drive
// options; nothing, with the reason in `why`, when there are none.
std::unique_ptr<Drive> OpenDrive(const DriveOptions& options, std::string& why);

// Runs litvis with its arguments (without the program name); returns the
// exit status.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace litvis
