// The display options through the real binary: --graphics, and a window
// asked for where there is no display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Sets or removes environment variables for one test and puts them back.
class ScopedEnvironment {
 public:
  // A null value removes the variable. The old state has to be remembered before the change, or
  // the destructor would put back the new one.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests in this process see the
  // environment they started with.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Remember(const char* name) {
    const char* value = std::getenv(name);
    // Copies the text, since the pointer getenv returns may stop being valid once the variable is
    // changed. An empty optional records that the variable did not exist, which differs from one
    // set to "".
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const std::string kSession = "\n1\n\n\n\n-1\n";

// The line end that closes the text adds no empty line: "a\nb\n" gives two lines, so the count is
// the number of messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DisplayE2e, GraphicsChoiceLeavesTheTranscriptsScreensAlone) {
  const auto disk = test::Fixture("disk").string();
  // The run without --graphics is the measure: each kind below has to give the same output byte
  // for byte.
  const auto plain = test::RunLitvis({"--display", "transcript", "--drive", disk}, kSession);
  for (const char* kind : {"sixel", "kitty", "iterm2", "braille", "auto"}) {
    const auto r =
        test::RunLitvis({"--display", "transcript", "--graphics", kind, "--drive", disk}, kSession);
    EXPECT_EQ(r.status, 0) << kind << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << kind;
  }
}

TEST(DisplayE2e, AnUnknownGraphicsKindIsAUsageError) {
  const auto r = test::RunLitvis({"--graphics", "png"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "litvis: unknown graphics 'png'; use auto, sixel, kitty, iterm2 or braille "
            "(try litvis --help)\n");
}

struct NoDisplayCase {
  const char* name;
  const char* waylandDisplay;  // set without a runtime folder, or not at all
};

class WindowWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WindowWithoutDisplay, SaysOnlyOurOwnLines) {
#if !defined(LITVIS_HAVE_WINDOW)
  // Returns from the test at once, so in such a build the rest is compiled but not run.
  GTEST_SKIP() << "this build has no window front end";
#endif
  // Has to live until RunLitvis has returned, because the program inherits this process's
  // environment.
  ScopedEnvironment environment;
  environment.Set("DISPLAY", nullptr);
  // Removed so that a driver named on the test machine, such as SDL's dummy one, cannot open a
  // window without a display.
  environment.Set("SDL_VIDEODRIVER", nullptr);
  environment.Set("XDG_RUNTIME_DIR", nullptr);
  environment.Set("WAYLAND_DISPLAY", GetParam().waylandDisplay);
  const auto r =
      test::RunLitvis({"--display", "window", "--drive", test::Fixture("disk").string()}, "\n-1\n");
  EXPECT_EQ(r.status, 0);
  // Our reasons, one line each, and nothing any library said.
  const std::vector<std::string> lines = Lines(r.err);
  // Checked before the lines are indexed; a library's own complaint would make a third line.
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0].rfind("litvis: cannot open a window: ", 0), 0u) << r.err;
  EXPECT_EQ(lines[1].rfind("litvis: cannot use the terminal: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
}

// A bare Wayland socket name is looked up in XDG_RUNTIME_DIR, so naming wayland-0 without that
// folder must fail as surely as naming nothing.
INSTANTIATE_TEST_SUITE_P(Environments, WindowWithoutDisplay,
                         ::testing::Values(NoDisplayCase{"NothingSet", nullptr},
                                           NoDisplayCase{"WaylandNamedWithoutRuntimeFolder",
                                                         "wayland-0"}),
                         test::CaseName());

}  // namespace
}  // namespace litvis
