// The one command line: every subcommand refused, helped and named alike,
// and a subcommand added by one registration.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// What one in-process run left behind. The status starts at -1, a value no expectation here uses,
// until Run's result replaces it.
struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

// Calls Run on the object itself, unlike test::RunLitvis, which starts the real program. Both
// captures must begin before Run and both must be fetched after it: Google Test allows one capture
// per stream at a time, so one left open would break the next call.
Captured RunLine(CommandLine& line, const std::vector<std::string>& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Captured run;
  run.status = line.Run(args);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// A command line with a made-up subcommand "probe", as a new tool would
// add itself.
struct ProbeOptions {
  // The parser writes straight into these fields through references, so a ProbeOptions has to
  // outlive the command line built on it.
  DriveOptions drive;
  std::string mode = "fast";
  int count = 1;
  std::vector<std::string> words;
  // Set after CheckDriveOptions has returned, so it stays false when either the parser or the
  // command refuses the line.
  bool ran = false;
};

// Builds a line whose root returns 7 and whose subcommand returns 3, so the status alone tells
// which of the two ran. The callback and the options keep references to `probe`, which the caller
// must keep alive as long as the returned line.
std::unique_ptr<CommandLine> ProbeLine(ProbeOptions& probe) {
  auto line = std::make_unique<CommandLine>(CommandInfo{.name = {},
                                                        .summary = {},
                                                        .synopsis = {},
                                                        .usage = {},
                                                        .description = "The viewer.",
                                                        .footer = {}},
                                            [] { return 7; });
  // The root's options are bound to these variables by reference and are used after this function
  // has returned, so they are static; plain locals would dangle. Their values carry over between
  // tests, which is harmless because no test reads them.
  static bool quiet = false;
  static std::string drive;
  line->Root().add_flag("--quiet", quiet, "a viewer option");
  line->Root().add_option("--drive", drive, "the viewer's drive");
  // Add takes the command's texts and its callback and returns the CLI11 parser of the new
  // subcommand, on which the options below are hung. The empty synopsis comes out as "[options]"
  // in the help.
  CLI::App& app = line->Add({.name = "probe",
                             .summary = "looks at things",
                             .synopsis = {},
                             .usage = {},
                             .description = "Probes.",
                             .footer = "The status is 3."},
                            [&probe] {
                              // The result of this call isn't looked at, so a refusal has to leave
                              // the callback as an exception. It must come before `ran` is set:
                              // "--drive a --data-disk b" is expected to give status 2 with `ran`
                              // still false.
                              CheckDriveOptions(probe.drive);
                              probe.ran = true;
                              return 3;
                            });
  AddDriveOptions(app, probe.drive);
  // transform replaces the typed word by the declared one, so THOROUGH is stored as "thorough".
  // The option text is what the help prints after the name, "--mode MODE".
  app.add_option("--mode", probe.mode, "fast or thorough")
      ->option_text("MODE")
      ->transform(OneOf("mode", {"fast", "thorough"}));
  // check only accepts or refuses and leaves the value as typed: 4 passes, 10 is refused with the
  // range named in the message.
  app.add_option("--count", probe.count, "how many")
      ->option_text("N")
      ->check(WholeNumber("--count", 1, 9));
  // A positional on a vector collects the loose words even when options stand between them: "a
  // --drive d b" gives a and b, with d going to --drive. It has no line in the help expected
  // below.
  app.add_option("WORD", probe.words, "what to probe");
  return line;
}

TEST(CommandLine, ASubcommandIsOneRegistration) {
  ProbeOptions probe;
  auto line = ProbeLine(probe);
  // Mixes both spellings of a value, a word in capitals and positionals around an option, so one
  // run covers the parsing paths a plain registration gets.
  const Captured run =
      RunLine(*line, {"probe", "--mode", "THOROUGH", "--count=4", "a", "--drive", "d", "b"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.mode, "thorough");  // any letter case, the word as declared
  EXPECT_EQ(probe.count, 4);
  EXPECT_EQ(probe.words, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(probe.drive.drive, std::filesystem::path("d"));
  // The same object is run a second time, now without words, so Run must work more than once on
  // one line.
  EXPECT_EQ(RunLine(*line, {}).status, 7);  // no subcommand: the viewer

  const std::string help = line->Help();
  // The seven blanks put the subcommand's line under the text that follows "Usage: " in the first
  // line of the help.
  EXPECT_NE(help.find("\n       litvis probe [options]          looks at things\n"),
            std::string::npos)
      << help;
  // Compared as a whole, so the order is fixed too: usage, description, options in the order they
  // were added with the help option last, and then the footer.
  EXPECT_EQ(line->Help("probe"),
            "Usage: litvis probe [options]\n"
            "\n"
            "Probes.\n"
            "\n"
            "Options:\n"
            "  --drive PATH             a folder or disk image that serves as both disks\n"
            "  --control-disk PATH      the control disk: a folder or image (until the swap)\n"
            "  --data-disk PATH         the data disk: a folder or image (after the swap)\n"
            "  --mode MODE              fast or thorough\n"
            "  --count N                how many\n"
            "  -h, --help               show this help and exit\n"
            "\n"
            "The status is 3.\n");
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;  // the whole line
};

class CommandLineRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal, from the parser or from the command, is one line in the
// command's name pointing to its help, with status 2, and the command does
// not run.
TEST_P(CommandLineRefuses, InOneLineInTheCommandsName) {
  ProbeOptions probe;
  auto line = ProbeLine(probe);
  // A fresh probe and line for each case, so neither `ran` nor a value can come from an earlier
  // case.
  const Captured run = RunLine(*line, GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_FALSE(probe.ran);
}

// Two neighbouring cases differ on purpose: --quiet before the subcommand is an option probe
// doesn't have, while --drive is one it has, so the message says where to put it. In "--mode=
// fast" the empty value is refused and the next word isn't taken in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefuses,
    ::testing::Values(
        RefusalCase{"UnknownWord",
                    {"probe", "--mode", "slow"},
                    "litvis probe: unknown mode 'slow'; use fast or thorough "
                    "(try litvis probe --help)\n"},
        RefusalCase{"NumberOutOfRange",
                    {"probe", "--count", "10"},
                    "litvis probe: --count takes a whole number from 1 to 9 "
                    "(try litvis probe --help)\n"},
        RefusalCase{"ValueMissingAtTheEnd",
                    {"probe", "--mode"},
                    "litvis probe: option --mode needs a value (try litvis probe --help)\n"},
        RefusalCase{"AnotherOptionForTheValue",
                    {"probe", "--mode", "--count", "2"},
                    "litvis probe: option --mode needs a value (try litvis probe --help)\n"},
        RefusalCase{"EmptyAfterEquals",
                    {"probe", "--mode=", "fast"},
                    "litvis probe: option --mode needs a value (try litvis probe --help)\n"},
        RefusalCase{"UnknownOption",
                    {"probe", "--bogus"},
                    "litvis probe: unknown option '--bogus' (try litvis probe --help)\n"},
        RefusalCase{"ViewerOptionBeforeTheSubcommand",
                    {"--quiet", "probe"},
                    "litvis probe: option --quiet is not one of probe's "
                    "(try litvis probe --help)\n"},
        RefusalCase{"ItsOwnOptionBeforeTheSubcommand",
                    {"--drive", "d", "probe"},
                    "litvis probe: option --drive goes after probe (try litvis probe --help)\n"},
        RefusalCase{"ViewerOptionAfterTheSubcommand",
                    {"probe", "--quiet"},
                    "litvis probe: unknown option '--quiet' (try litvis probe --help)\n"},
        RefusalCase{"RefusedByTheCommand",
                    {"probe", "--drive", "a", "--data-disk", "b"},
                    "litvis probe: --drive cannot be combined with --control-disk or "
                    "--data-disk (try litvis probe --help)\n"},
        RefusalCase{
            "ViewersOwn", {"--bogus"}, "litvis: unknown option '--bogus' (try litvis --help)\n"}),
    test::CaseName());

// The real program: every subcommand's help in the one layout, and its
// refusals in its own name.
TEST(CommandLine, EverySubcommandHasTheOneLayout) {
  // The loop variable is a std::string, not the literal's pointer, so that it can be joined with +
  // in the expectations below.
  for (const std::string command : {"list", "export", "make-disk", "print-preview"}) {
    const test::RunResult help = test::RunLitvis({command, "--help"}, "");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind("Usage: litvis " + command, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\nOptions:\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  -h, --help               show this help and exit\n"),
              std::string::npos)
        << help.out;
    const test::RunResult bad = test::RunLitvis({command, "--bogus"}, "");
    EXPECT_EQ(bad.status, 2) << command;
    EXPECT_EQ(bad.err, "litvis " + command + ": unknown option '--bogus' (try litvis " + command +
                           " --help)\n");
  }
}

// An option given once takes one word; the next is the command line's again.
TEST(CommandLine, ARepeatableOptionTakesOneWordEachTime) {
  // --entry takes "1", which leaves "2" as a loose word. Export accepts none, so the line is
  // refused instead of being read as two entries.
  test::TempDir out;
  const test::RunResult run =
      test::RunLitvis({"export", "--entry", "1", "2", "--out", out.Path().string()}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "litvis export: unexpected argument '2' (try litvis export --help)\n");
}

// A word names its choice in any letter case, on every command.
TEST(CommandLine, WordsInAnyLetterCase) {
  const test::RunResult lower = test::RunLitvis({"list", "--format", "json"}, "");
  const test::RunResult upper = test::RunLitvis({"list", "--format=JSON"}, "");
  EXPECT_EQ(lower.status, 0) << lower.err;
  EXPECT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(upper.out, lower.out);
  test::TempDir out;
  // The format list is split at the comma and each word is matched in any letter case, so
  // "SVG,Json" must write both kinds of file.
  const test::RunResult figures = test::RunLitvis(
      {"export", "--entry", "1", "--format", "SVG,Json", "--out", out.Path().string()}, "");
  EXPECT_EQ(figures.status, 0) << figures.err;
  std::vector<std::string> written;
  for (const auto& file : std::filesystem::directory_iterator(out.Path()))
    written.push_back(file.path().extension().string());
  // A directory iterator gives its files in no particular order, so the extensions are sorted
  // before they are compared.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{".json", ".svg"}));
}

}  // namespace
}  // namespace litvis
