#pragma once
// The one command line of litvis: a CLI11 app whose own options are the
// viewer's (litvis with no subcommand) and one subcommand per tool beside
// it. Every command shares one help layout, one way of refusing a bad
// command line ("litvis NAME: what is wrong (try litvis NAME --help)",
// status 2) and the same value rules: `--opt value` and `--opt=value` alike,
// an empty value or another option in its place refused, the last of a
// repeated option counting, words such as format names in any letter case.
//
// Adding a subcommand is one registration: a function that declares the
// command and its options, and one line in the list in cli.cpp.
//
//   void AddFooCommand(CommandLine& line) {
//     auto options = std::make_shared<FooOptions>();
//     CLI::App& foo = line.Add({.name = "foo",
//                               .summary = "its line in litvis --help",
//                               .description = "What foo does, for litvis foo --help."},
//                              [options] { return RunFoo(*options); });
//     AddDriveOptions(foo, *options);  // if it reads the disks
//     foo.add_option("--bar", options->bar, "what bar is")->option_text("N");
//   }
//
// The run function is called once the whole command line has parsed; it
// returns the exit status. A refusal it finds itself (options that do not
// go together, a value out of range) it throws as UsageError, and it is
// reported in the command's name like the parser's own.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"

namespace litvis {

// What the help says of a command.
struct CommandInfo {
  std::string name;     // the subcommand's word; empty for the viewer
  std::string summary;  // its line in litvis --help
  // Its line in litvis --help's usage lines; "litvis NAME [options]" when
  // empty.
  std::string synopsis;
  // The usage lines of its own help; the synopsis when none.
  std::vector<std::string> usage;
  std::string description;  // a paragraph under the usage lines
  std::string footer;       // a paragraph under the options
};

using CommandRun = std::function<int()>;

class HelpFormatter;

class CommandLine {
 public:
  // The viewer: litvis with no subcommand. Declare its options on Root().
  CommandLine(CommandInfo viewer, CommandRun run);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  CLI::App& Root() { return *app_; }

  // A subcommand; declare its options on the app returned.
  CLI::App& Add(CommandInfo info, CommandRun run);

  // Parses the arguments (without the program's name) and runs the command
  // they name; returns its exit status. Help goes to standard output,
  // refusals to standard error in one line.
  int Run(const std::vector<std::string>& args);

  // Parses only, for tests and for the help: throws UsageError on a bad
  // command line; CLI::CallForHelp when help was asked for.
  void Parse(const std::vector<std::string>& args);

  // "litvis" or "litvis NAME": the command the last parse chose, as its
  // messages begin.
  std::string CommandName() const;

  // The help of litvis itself, or of the subcommand NAME.
  std::string Help(const std::string& name = {}) const;

 private:
  struct Command {
    CLI::App* app;
    CommandRun run;
  };
  // The subcommand the last parse chose, or nothing for the viewer.
  const Command* ParsedSubcommand() const;

  std::unique_ptr<CLI::App> app_;
  std::shared_ptr<HelpFormatter> formatter_;
  CommandRun viewerRun_;
  std::vector<Command> commands_;
};

// Declarations every command can share.

// --drive, --control-disk and --data-disk, the same for every command that
// reads the disks.
void AddDriveOptions(CLI::App& app, DriveOptions& options);

// What a command reads from the disks: list needs the control disk alone.
enum class DisksRead { kBoth, kControlOnly };

// Throws UsageError when the drive options do not go together.
void CheckDriveOptions(const DriveOptions& options, DisksRead read = DisksRead::kBoth);

// The drive options and --library beside them, for every command that
// reads a catalogue but the viewer.
void AddCatalogueOptions(CLI::App& app, CatalogueOptions& options);

// Throws UsageError when they do not go together: --library names the
// catalogue instead of the disks.
void CheckCatalogueOptions(const CatalogueOptions& options, DisksRead read = DisksRead::kBoth);

// One of a fixed set of words, in any letter case; the value becomes the
// word as written in `words`. Anything else is refused as "unknown WHAT
// 'value'; use a, b or c".
CLI::Validator OneOf(const std::string& what, std::vector<std::string> words);

// As OneOf, handing the parser the enum's value, for an enum option.
CLI::Validator EnumChoiceOf(const std::string& what,
                            std::vector<std::pair<std::string, int>> choices);
template <typename Enum>
CLI::Validator EnumChoice(const std::string& what,
                          std::vector<std::pair<std::string, Enum>> choices) {
  std::vector<std::pair<std::string, int>> numbered;
  for (const auto& [word, choice] : choices) numbered.emplace_back(word, static_cast<int>(choice));
  return EnumChoiceOf(what, std::move(numbered));
}

// A whole number from `low` to `high`, digits alone.
CLI::Validator WholeNumber(const std::string& option, int low, int high);

}  // namespace litvis
