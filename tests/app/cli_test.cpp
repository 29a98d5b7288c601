/*
 * Parses command lines in-process and checks what comes back: ParseOptions returns an optional
 * Options and writes the reason for a refusal into the string passed to it. A table of argument
 * lists goes through one parameterized test that compares the whole error text. Two plain tests
 * then look at the parsed values and at the column layout of UsageText.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace litvis {
namespace {

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // empty: the line parses
};

class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTest, RefusesWithOneLineOrParses) {
  std::string error;
  const auto options = ParseOptions(GetParam().args, error);
  // The two checks belong together: a value must come back exactly when the expected text is
  // empty, and the text itself must match, so a refusal without a message fails as surely as a
  // success that leaves one behind.
  EXPECT_EQ(options.has_value(), GetParam().error.empty()) << error;
  EXPECT_EQ(error, GetParam().error);
}

// A following word that starts with two dashes counts as the next option, so "--drive --printer p"
// lacks a value, while "-d" with one dash is taken as the value. "2x" is refused whole rather than
// read as 2.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseOptionsTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, ""}, ParseCase{"ValueAfterEquals", {"--drive=d"}, ""},
        ParseCase{"ValueAsNextWord", {"--drive", "d"}, ""},
        ParseCase{"WordInCapitals", {"--display", "TRANSCRIPT", "--graphics=Braille"}, ""},
        ParseCase{"ValueStartingWithOneDash", {"--drive", "-d"}, ""},
        ParseCase{"MissingAtEnd", {"--drive"}, "option --drive needs a value"},
        ParseCase{
            "NextWordIsAnOption", {"--drive", "--printer", "p"}, "option --drive needs a value"},
        ParseCase{"EmptyAfterEquals", {"--screenshots="}, "option --screenshots needs a value"},
        ParseCase{"EmptyWord", {"--printer", ""}, "option --printer needs a value"},
        ParseCase{
            "DisplayMissing", {"--display", "--scale", "2"}, "option --display needs a value"},
        ParseCase{"UnknownDisplay",
                  {"--display=paper"},
                  "unknown display 'paper'; use terminal, transcript or window"},
        ParseCase{"ScaleTooSmall", {"--scale", "0"}, "--scale takes a whole number from 1 to 16"},
        ParseCase{"ScaleNotANumber", {"--scale=2x"}, "--scale takes a whole number from 1 to 16"},
        ParseCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        ParseCase{"StrayWord", {"bogus"}, "unexpected argument 'bogus'"},
        ParseCase{"DriveWithDataDisk",
                  {"--drive", "a", "--data-disk", "b"},
                  "--drive cannot be combined with --control-disk or --data-disk"},
        ParseCase{"ControlDiskAlone",
                  {"--control-disk", "a"},
                  "--control-disk and --data-disk go together"}),
    test::CaseName());

// The parameterized cases run under the suite name CommandLine/ParseOptionsTest, so these plain
// tests form a suite of their own in spite of the shared name.
TEST(ParseOptionsTest, BothSpellingsGiveTheSameValuesAndTheLastRepeatCounts) {
  std::string error;
  // --scale comes twice here, 3 and then 4, and once as 4 in the joined form; the shared
  // expectation of 4 is what shows that the later one wins.
  const auto spaced = ParseOptions({"--control-disk", "c", "--data-disk", "d", "--display",
                                    "transcript", "--scale", "3", "--scale", "4"},
                                   error);
  const auto joined = ParseOptions(
      {"--control-disk=c", "--data-disk=d", "--display=transcript", "--scale=4"}, error);
  // This has to be an ASSERT, because the loop dereferences both optionals.
  ASSERT_TRUE(spaced && joined) << error;
  for (const Options* o : {&*spaced, &*joined}) {
    EXPECT_EQ(o->controlDisk, std::filesystem::path("c"));
    EXPECT_EQ(o->dataDisk, std::filesystem::path("d"));
    EXPECT_EQ(o->display, DisplayChoice::kTranscript);
    EXPECT_EQ(o->scale, 4);
  }
}

TEST(ParseOptionsTest, HelpListsEveryOptionFromColumn28) {
  const std::string help = UsageText();
  // rfind with position 0 can match only at the very start, so this is a starts-with test that
  // doesn't search the whole text.
  EXPECT_EQ(help.rfind("Usage: litvis [options]\n", 0), 0u) << help;
  // The leading line break pins the option to the start of a line. Two blanks, the 12 characters
  // of "--drive PATH" and 13 more blanks make 27, so the description starts in column 28.
  EXPECT_NE(
      help.find("\n  --drive PATH             a folder or disk image that serves as both disks\n"),
      std::string::npos)
      << help;
  EXPECT_NE(help.find("\n  -h, --help               show this help and exit\n"), std::string::npos);
}

}  // namespace
}  // namespace litvis
