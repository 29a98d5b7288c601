/*
 * Wraps the CLI11 parser so that the viewer and the subcommands share one help layout and one way
 * of refusing bad input. Add registers a command's parser, help texts and run function; Run parses
 * the arguments, then prints help, reports a refusal or calls the run function of the chosen
 * command. Parse turns the parser's complaints into UsageError, and Run turns those into a message
 * and an exit status. Options are bound by reference to structures the caller owns, so these must
 * live until the run function has finished.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <sstream>

#include "text/ascii.h"
#include "text/message_line.h"

namespace litvis {

namespace {

// "a, b or c".
std::string WordList(const std::vector<std::string>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator goes before each word but the first, so one word stays bare and two give "a or
    // b".
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return list;
}

// The index of `value` among `words` in any letter case; refuses anything
// else in our words, not the parser's.
std::size_t Choose(const std::string& what, const std::vector<std::string>& words,
                   const std::string& value) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (EqualsIgnoringAsciiCase(value, words[i])) return i;
  }
  throw UsageError("unknown " + what + " '" + value + "'; use " + WordList(words));
}

// Flags hold no value and positionals have no name to report, so the checks below pass over both.
bool TakesValue(const CLI::Option* option) {
  return option->get_items_expected_max() > 0 && option->nonpositional();
}

// The parser takes the next word as an option's value even when it is
// another option ("--drive --printer x" has forgotten the drive), and an
// empty value is always a slip in a script. The values the parser collected
// show both; they are read before any other complaint, which they explain.
void CheckValuesPresent(const CLI::App& app, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // "--drive=" is an empty value, though the parser takes the next word.
    if (arg.rfind("--", 0) == 0 && arg.size() > 3 && arg.find('=') + 1 == arg.size()) {
      throw UsageError("option " + arg.substr(0, arg.size() - 1) + " needs a value");
    }
  }
  for (const CLI::Option* option : app.get_options()) {
    if (!TakesValue(option)) continue;
    for (const std::string& value : option->results()) {
      // Only a double dash is refused, so a value such as "-5" still passes.
      if (value.empty() || value.rfind("--", 0) == 0) {
        throw UsageError("option " + option->get_name() + " needs a value");
      }
    }
  }
}

// The option an ended command line left without its value: the last word
// that names one.
std::string OptionMissingItsValue(const CLI::App& app, const std::vector<std::string>& args) {
  // Walked from the end, as the option nearest the end is the one that ran out of words. The name
  // comes back as the user typed it, cut before any '=', or empty when no word names an option
  // that takes a value.
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
    const std::string name = arg->substr(0, arg->find('='));
    if (name.size() < 2 || name[0] != '-') continue;
    for (const CLI::Option* option : app.get_options()) {
      if (TakesValue(option) && option->check_name(name)) return name;
    }
  }
  return {};
}

}  // namespace

// One layout for every command's help: the usage lines, what the command
// does, one line per option with its description from column 28, and a
// closing paragraph.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(27); }

  // Keyed by the parser's address; an app that was not described gets empty texts from Info.
  void Describe(const CLI::App* app, CommandInfo info) { infos_[app] = std::move(info); }

  // "-o, --output FILE" for an option with both names, else its long name.
  std::string make_option_name(const CLI::Option* option, bool /*positional*/) const override {
    std::string names = option->get_name(false, true);
    // The search resumes at comma + 2, past the space just put in, so "-h,--help" becomes "-h,
    // --help" and no comma is widened twice.
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2)) {
      names.insert(comma + 1, " ");
    }
    return names;
  }

  std::string make_help(const CLI::App* app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    const CommandInfo& info = Info(app);
    std::ostringstream out;
    const std::vector<std::string> usage = Usage(app);
    for (std::size_t i = 0; i < usage.size(); ++i) {
      out << (i == 0 ? "Usage: " : "       ") << usage[i] << "\n";
    }
    if (app->get_parent() == nullptr) {
      for (const CLI::App* command : app->get_subcommands({})) {
        std::string line = "       " + Synopsis(command);
        // Pads to 39 characters so that the summaries line up in column 40. A synopsis line of 45
        // characters grows to 46 instead, which keeps one space before the summary.
        line.resize(std::max<std::size_t>(line.size() + 1, 39), ' ');
        out << line << Info(command).summary << "\n";
      }
    }
    if (!info.description.empty()) out << "\n" << info.description << "\n";
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : app->get_options()) {
      // An option without a group is for the program's own use.
      if (option->nonpositional() && option != app->get_help_ptr() &&
          !option->get_group().empty()) {
        options.push_back(option);
      }
    }
    // Help comes last, after what the command is for.
    if (app->get_help_ptr() != nullptr) options.push_back(app->get_help_ptr());
    if (!options.empty()) {
      out << "\nOptions:\n";
      for (const CLI::Option* option : options) out << make_option(option, false);
    }
    if (!info.footer.empty()) out << "\n" << info.footer << "\n";
    return out.str();
  }

 private:
  const CommandInfo& Info(const CLI::App* app) const {
    static const CommandInfo none;
    const auto found = infos_.find(app);
    return found != infos_.end() ? found->second : none;
  }

  // Gives "litvis export [options]" for a command named export and "litvis [options]" for the
  // viewer, whose name is empty.
  std::string Synopsis(const CLI::App* app) const {
    const CommandInfo& info = Info(app);
    if (!info.synopsis.empty()) return info.synopsis;
    return "litvis " + (info.name.empty() ? "" : info.name + " ") + "[options]";
  }

  std::vector<std::string> Usage(const CLI::App* app) const {
    const CommandInfo& info = Info(app);
    if (!info.usage.empty()) return info.usage;
    return {Synopsis(app)};
  }

  std::map<const CLI::App*, CommandInfo> infos_;
};

// These settings come before any Add because CLI11 copies the parent's option defaults into a
// subcommand when it is created; set later, the rule for repeated options would not reach it. The
// description is read for the parser before `viewer` is moved into the formatter at the end.
CommandLine::CommandLine(CommandInfo viewer, CommandRun run)
    : app_(std::make_unique<CLI::App>(viewer.description, "litvis")),
      formatter_(std::make_shared<HelpFormatter>()),
      viewerRun_(std::move(run)) {
  app_->formatter(formatter_);
  // The last of a repeated option counts, as it always has.
  app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app_->set_help_flag("-h,--help", "show this help and exit");
  // Words the parser does not know are collected rather than refused, so that Parse can refuse
  // them in its own words.
  app_->allow_extras();
  app_->require_subcommand(0, 1);
  formatter_->Describe(app_.get(), std::move(viewer));
}

CommandLine::~CommandLine() = default;

// The app returned belongs to app_. `info` is moved last, after its name and summary have been
// used.
CLI::App& CommandLine::Add(CommandInfo info, CommandRun run) {
  CLI::App* command = app_->add_subcommand(info.name, info.summary);
  command->formatter(formatter_);
  command->set_help_flag("-h,--help", "show this help and exit");
  command->allow_extras();
  formatter_->Describe(command, std::move(info));
  commands_.push_back({command, std::move(run)});
  return *command;
}

// Reads the state the last parse left in the parser. The pointer is into commands_, so a later Add
// may move that vector and leave it dangling.
const CommandLine::Command* CommandLine::ParsedSubcommand() const {
  for (const Command& command : commands_) {
    if (command.app->parsed()) return &command;
  }
  return nullptr;
}

std::string CommandLine::CommandName() const {
  const Command* chosen = ParsedSubcommand();
  return chosen ? "litvis " + chosen->app->get_name() : "litvis";
}

std::string CommandLine::Help(const std::string& name) const {
  if (name.empty()) return app_->help();
  return app_->get_subcommand(name)->help();
}

void CommandLine::Parse(const std::vector<std::string>& args) {
  // CLI11 takes a vector of arguments last word first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  const Command* chosen = nullptr;
  try {
    app_->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // In CLI11 a request for help is an exception too, so it has to leave before the general
    // handler treats it as a mistake.
    throw;
  } catch (...) {
    // The parser may have reached a subcommand before it failed; the options to look at are then
    // that subcommand's, otherwise the viewer's.
    chosen = ParsedSubcommand();
    const CLI::App& app = chosen ? *chosen->app : *app_;
    CheckValuesPresent(app, args);
    try {
      // Raises the same exception again to sort it by type. ArgumentMismatch derives from
      // ParseError, so its handler must come first. A validator's UsageError keeps its own
      // message.
      throw;
    } catch (const CLI::ArgumentMismatch& error) {
      const std::string option = OptionMissingItsValue(app, args);
      if (!option.empty()) throw UsageError("option " + option + " needs a value");
      throw UsageError(error.what());
    } catch (const CLI::ParseError& error) {
      throw UsageError(error.what());
    }
  }
  chosen = ParsedSubcommand();
  // A parse that succeeded can still have taken an option as a value, so the values are checked
  // here too.
  CheckValuesPresent(chosen ? *chosen->app : *app_, args);
  const std::vector<std::string> left = app_->remaining(true);
  if (!left.empty()) {
    const std::string& first = left.front();
    // A lone "-" counts as an argument; a longer word that starts with '-' counts as an option.
    throw UsageError(
        (first.size() > 1 && first[0] == '-' ? "unknown option '" : "unexpected argument '") +
        first + "'");
  }
  // The viewer's options before a subcommand would be taken and then
  // ignored: "litvis --drive D list" lists the bundled disks.
  if (chosen) {
    for (const CLI::Option* option : app_->get_options()) {
      if (option->count() == 0 || !option->nonpositional()) continue;
      const std::string name = option->get_name();
      const std::string command = chosen->app->get_name();
      // The wording depends on whether the subcommand knows the option: if so, it only has to be
      // moved behind the subcommand's name.
      if (chosen->app->get_option_no_throw(name) != nullptr) {
        throw UsageError("option " + name + " goes after " + command);
      }
      throw UsageError("option " + name + " is not one of " + command + "'s");
    }
  }
}

int CommandLine::Run(const std::vector<std::string>& args) {
  // The name is asked for at the time of the refusal, after the parse, so the message begins with
  // the command that was chosen.
  const auto refuse = [this](const UsageError& error) {
    const std::string name = CommandName();
    SayLine(name + ": " + error.what() + " (try " + name + " --help)");
    return kStatusUsage;
  };
  try {
    Parse(args);
  } catch (const CLI::CallForHelp&) {
    const Command* chosen = ParsedSubcommand();
    std::cout << (chosen ? chosen->app->help() : app_->help());
    // Flushed before the test, because a buffered write that fails shows in the stream's state
    // only once it is flushed.
    std::cout.flush();
    if (!std::cout) {
      SayLine(CommandName() + ": cannot write to standard output");
      return 1;
    }
    return 0;
  } catch (const UsageError& error) {
    return refuse(error);
  }
  const Command* chosen = ParsedSubcommand();
  // Only UsageError becomes a status here; other exceptions from a run function go on to the
  // caller.
  try {
    return chosen ? chosen->run() : viewerRun_();
  } catch (const UsageError& error) {
    return refuse(error);
  }
}

void AddDriveOptions(CLI::App& app, DriveOptions& o) {
  app.add_option("--drive", o.drive, "a folder or disk image that serves as both disks")
      ->option_text("PATH");
  app.add_option("--control-disk", o.controlDisk,
                 "the control disk: a folder or image (until the swap)")
      ->option_text("PATH");
  app.add_option("--data-disk", o.dataDisk, "the data disk: a folder or image (after the swap)")
      ->option_text("PATH");
}

void CheckDriveOptions(const DriveOptions& o, DisksRead read) {
  if (o.drive && (o.controlDisk || o.dataDisk)) {
    throw UsageError("--drive cannot be combined with --control-disk or --data-disk");
  }
  // The control disk may stand alone for such a command, but a data disk alone still falls through
  // to the refusal below.
  if (read == DisksRead::kControlOnly && o.controlDisk && !o.dataDisk) return;
  if (o.controlDisk.has_value() != o.dataDisk.has_value()) {
    throw UsageError("--control-disk and --data-disk go together");
  }
}

void AddCatalogueOptions(CLI::App& app, CatalogueOptions& o) {
  AddDriveOptions(app, o);
  app.add_option("--library", o.library,
                 "a library instead of the disks: a folder of spectra,\n"
                 "an index made by litvis index, or an ENVI library")
      ->option_text("PATH");
}

void CheckCatalogueOptions(const CatalogueOptions& o, DisksRead read) {
  if (o.library && (o.drive || o.controlDisk || o.dataDisk)) {
    throw UsageError("--library names the catalogue instead of the disks: give it or drive options, not both");
  }
  CheckDriveOptions(o, read);
}

// Writes the listed spelling back into the value, so "SVG" is stored as "svg" and later code can
// compare exactly. An empty result means success to CLI11; a refusal leaves as an exception from
// Choose.
CLI::Validator OneOf(const std::string& what, std::vector<std::string> words) {
  return CLI::Validator(
      [what, words = std::move(words)](std::string& value) -> std::string {
        value = words[Choose(what, words, value)];
        return {};
      },
      "");
}

CLI::Validator EnumChoiceOf(const std::string& what,
                            std::vector<std::pair<std::string, int>> choices) {
  // Built in the order of `choices`, so one index serves both lists. With {"a", 0} and {"b", 2},
  // "B" is found at index 1 and the value becomes "2", which the parser then converts.
  std::vector<std::string> words;
  for (const auto& choice : choices) words.push_back(choice.first);
  return CLI::Validator(
      [what, words = std::move(words), choices = std::move(choices)](std::string& value) {
        value = std::to_string(choices[Choose(what, words, value)].second);
        return std::string();
      },
      "");
}

CLI::Validator WholeNumber(const std::string& option, int low, int high) {
  return CLI::Validator(
      [option, low, high](const std::string& value) -> std::string {
        int number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, ec] = std::from_chars(value.data(), end, number);
        // The whole text must be used up, so "12x" is refused, and so is "+5", as from_chars takes
        // no plus sign. A number too large for an int shows in `ec`. Both bounds are allowed.
        if (value.empty() || ec != std::errc() || stop != end || number < low || number > high) {
          throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high));
        }
        return {};
      },
      "");
}

}  // namespace litvis
