// The window front end under SDL's dummy video driver: no display needed.

#include "frontends/window_frontend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/program.h"
#include "graph/graph.h"
#include "host/disks/open_disks.h"
#include "host/printer_service.h"
#include "picture/screen_image.h"
#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Opens a fresh window at scale 2 for each test. Tests drive it through an event feeder, which
// runs when the console waits for input and queues the typing or pointer moves that end the wait.
class WindowFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the window is made, as SDL picks its video driver when video starts. The
    // 1 replaces a driver already named in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string whyNot;
    window_ = MakeWindowFrontend(2, whyNot);
    // A fatal failure in SetUp keeps the test body from running, so the tests use window_ without
    // a check.
    ASSERT_NE(window_, nullptr) << whyNot;
  }
  std::unique_ptr<WindowFrontend> window_;
};

TEST_F(WindowFrontendTest, ASessionShowsTheSamePixelsAsTheScreenPicture) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  Drive drive = DriveWithDisks(test::Fixture("disk"));
  auto printer = OpenPrinterService(std::nullopt);

  int waits = 0;
  bool sawGraph = false;
  bool checkedGraph = false;
  GrayImage expectedGraph;
  // The first wait in graph mode keeps the expected picture and types Enter. The next wait
  // compares the frame, and from then on "-1" is typed.
  window_->SetEventFeeder([&] {
    ++waits;
    // The feeder runs before the current wait shows its own screen, so the frame can only be
    // compared one wait after the picture was composed.
    if (sawGraph && !checkedGraph) {
      // The window's last frame is the graph screen as it stood at Enter.
      EXPECT_EQ(window_->LastFrame(), expectedGraph);
      checkedGraph = true;
    }
    if (console.Mode() == ScreenMode::kGraph && !sawGraph) {
      sawGraph = true;
      expectedGraph = ComposeScreen(console.View());
      QueueTypedLine("");
    } else if (waits == 2) {
      QueueTypedLine("1");
    } else if (checkedGraph) {
      QueueTypedLine("-1");
    } else {
      QueueTypedLine("");
    }
  });
  Program program(console, drive, *printer);
  program.Run();
  EXPECT_TRUE(checkedGraph);
  // The graph has lit dots: the frame at least.
  long lit = 0;
  for (std::uint8_t p : expectedGraph.pixels) lit += p != 0;
  // Two blank pictures would also be equal, so this makes sure that something was drawn.
  EXPECT_GT(lit, 1000);
}

TEST_F(WindowFrontendTest, TypedTextIsEchoedAndClosingTheWindowEndsInput) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  window_->SetEventFeeder([] { QueueTypedLine("ab\u30ab"); });
  EXPECT_EQ(console.InputItem("Reply", QuestionMark::kAdded), "ab\x83\x4A");
  // "Reply? " is 7 bytes, "ab" 2 and the double-byte character 2, together the 11 compared. The
  // character is typed as Unicode and arrives as Shift-JIS.
  EXPECT_EQ(std::string(text.RowBytes(1).substr(0, 11)), "Reply? ab\x83\x4A");
  // Replaces the typing feeder, so the next wait gets nothing but the close event.
  window_->SetEventFeeder([] { QueueWindowClose(); });
  EXPECT_THROW(console.InputItem("Again", QuestionMark::kAdded), InputClosed);
}

// The graph's set-up as the program makes it: view port over the screen,
// world window (3, 1) to (33, 21).
constexpr GraphLayout kLayout{639, 399, 3, 1, 30, 20};

struct PointerCase {
  const char* name;
  DotPoint dot;
};

// The base already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test.
class WindowReadoutTest : public WindowFrontendTest,
                          public ::testing::WithParamInterface<PointerCase> {};

TEST_P(WindowReadoutTest, TheSourceIsAskedForTheWorldPointOfTheDotUnderThePointer) {
  const PointerCase& c = GetParam();
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  // Sets the view port and world window that turn a dot into a world point, so it comes before any
  // pointer move.
  SetUpGraphScreen(console, kLayout);
  // Outside the window's ranges of 3 to 33 and 1 to 21, so a source that is never asked fails the
  // checks below.
  float askedX = -1;
  float askedY = -1;
  console.SetReadoutSource([&](float x, float y) {
    askedX = x;
    askedY = y;
    return std::string("under the pointer");
  });
  const int scale = window_->Scale();
  window_->SetEventFeeder([&] {
    // The middle of the dot's square of window pixels.
    QueuePointerMove(c.dot.x * scale + scale / 2, c.dot.y * scale + scale / 2);
    // Queued after the move, because the line ends the wait and the pointer has to be handled
    // before that.
    QueueTypedLine("");
  });
  console.InputLine("");
  // The mapping's spans: 639 dots for 30 world units across, 399 for 20 up.
  EXPECT_NEAR(askedX, 3.0 + c.dot.x * 30.0 / 639.0, 1e-4);
  // Dot rows count downwards and world y upwards: row 0 is y 21, row 399 is y 1, and row 349 is
  // about 3.506.
  EXPECT_NEAR(askedY, 21.0 - c.dot.y * 20.0 / 399.0, 1e-4);
  // And the point maps back onto the same dot.
  EXPECT_EQ(graphics.ToDot(askedX, askedY), c.dot);
  EXPECT_EQ(window_->Title(), "under the pointer");
}

// The worked examples of the world mapping, read backwards.
INSTANTIATE_TEST_SUITE_P(Dots, WindowReadoutTest,
                         ::testing::Values(PointerCase{"TopLeft", {0, 0}},
                                           PointerCase{"BottomRight", {639, 399}},
                                           PointerCase{"PlotCorner", {43, 349}},
                                           PointerCase{"PlotTopRight", {362, 110}},
                                           PointerCase{"StripCorner", {43, 90}}),
                         test::CaseName());

TEST_F(WindowFrontendTest, TitleIsTheProgramsNameWhereTheSourceHasNothingAndInTextMode) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  int asked = 0;
  console.SetReadoutSource([&](float, float) {
    ++asked;
    return std::string();
  });
  window_->SetEventFeeder([&] {
    QueuePointerMove(100, 100);
    QueueTypedLine("");
  });
  SetUpGraphScreen(console, kLayout);
  console.InputLine("");
  // Shows that the source was asked and gave an empty text, so the name in the title is not just
  // left from the start.
  EXPECT_GT(asked, 0);
  EXPECT_EQ(window_->Title(), "litvis");

  // The feeder from above is still set, so the pointer moves again; in text mode even a source
  // with something to say must not reach the title.
  console.SetReadoutSource([](float, float) { return std::string("never shown"); });
  console.SetScreenMode(ScreenMode::kText);
  console.InputLine("");
  EXPECT_EQ(window_->Title(), "litvis");
}

TEST_F(WindowFrontendTest, ANoticeHoldsTheTitleForThreeSeconds) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  SetUpGraphScreen(console, kLayout);
  console.SetReadoutSource([](float, float) { return std::string("readout"); });
  console.ShowNotice("hardcopy-003.prn written");
  EXPECT_EQ(window_->Title(), "hardcopy-003.prn written");
  window_->SetEventFeeder([&] {
    QueuePointerMove(100, 100);
    QueueTypedLine("");
  });
  console.InputLine("");
  // The pointer has moved and the source has a text, yet the notice stays until its time is up.
  EXPECT_EQ(window_->Title(), "hardcopy-003.prn written");
  // Just over the three seconds. The title is looked at after another wait, in which the pointer
  // event is handled again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  console.InputLine("");
  EXPECT_EQ(window_->Title(), "readout");
}

TEST_F(WindowFrontendTest, OverTheProgramsGraphTheTitleReadsItsValues) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  Drive drive = DriveWithDisks(test::Fixture("disk"));
  auto printer = OpenPrinterService(std::nullopt);
  int waits = 0;
  std::string graphTitle;
  std::string stripTitle;
  int graphWait = 0;
  int secondGraphWait = 0;
  const int scale = window_->Scale();
  // Takes a world point to its dot, then to the top left window pixel of that dot's square.
  const auto pixel = [&](float x, float y) {
    const DotPoint dot = graphics.ToDot(x, y);
    return std::pair{dot.x * scale, dot.y * scale};
  };
  window_->SetEventFeeder([&] {
    // A wait's pointer move takes effect only after the feeder returns, so its title is read at
    // the start of the following wait. The wait numbers kept below tell which title belongs to
    // which graph.
    ++waits;
    // Read before this wait shows its own screen: what the last one left.
    if (graphWait != 0 && waits == graphWait + 1) graphTitle = window_->Title();
    if (secondGraphWait != 0 && waits == secondGraphWait + 1) stripTitle = window_->Title();
    if (console.Mode() == ScreenMode::kGraph && graphWait == 0) {
      graphWait = waits;
      // Over the plot area at 2.2 micrometres.
      const auto [x, y] = pixel(kPlotArea.left + 2.2f * kPlotArea.width / 3.0f, 8.0f);
      // Wavelengths 0 to 3 are spread over the area's width, so 2.2 lies 2.2/3 of the way across.
      // The pointer names whole dots, hence the open last digit in the pattern for the title.
      QueuePointerMove(x, y);
      QueueTypedLine("");
    } else if (waits == 2 || waits == graphWait + 1) {
      QueueTypedLine("1");
    } else if (graphWait != 0 && secondGraphWait == 0 && console.Mode() == ScreenMode::kGraph) {
      secondGraphWait = waits;
      // Over the depth strip, near the band at 2.2.
      const auto [x, y] = pixel(kDepthStrip.left + 2.2f * kDepthStrip.width / 3.0f, 17.0f);
      QueuePointerMove(x, y);
      // Once the strip's title has been read at the next wait, the feeder types "-1".
      QueueTypedLine("");
    } else if (!stripTitle.empty()) {
      QueueTypedLine("-1");
    } else {
      QueueTypedLine("");
    }
  });
  Program program(console, drive, *printer);
  program.Run();
  EXPECT_TRUE(std::regex_match(
      graphTitle, std::regex("2\\.20[0-9] \u00b5m  [0-9]+\\.[0-9] %  \\|  point [0-9]+ at "
                             "2\\.[0-9]{3} \u00b5m: reflectance [0-9]+\\.[0-9] %, hull "
                             "[0-9]+\\.[0-9] %, continuum removed [0-9]+\\.[0-9] %")))
      << graphTitle;
  // The depth under the pointer may be anything from 20.0 to 29.9, but the band's own wavelength
  // and depth are fixed by the fixture disk. regex_match has to cover the whole title, so extra
  // text fails too.
  EXPECT_TRUE(std::regex_match(
      stripTitle,
      std::regex("depth 2[0-9]\\.[0-9] %  \\|  band 1 at 2\\.201 \u00b5m, depth 37\\.1 %")))
      << stripTitle;
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// A scale the desktop cannot hold is used as the largest that fits, and
// the person is told which; one that fits is used without a word.
TEST(WindowScaleTest, TooLargeAScaleIsBroughtDownAndSaidSo) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string whyNot, notice;
  // At scale 16 the 640 by 400 dots would need 10240 by 6400 pixels.
  const auto large = MakeWindowFrontend(16, whyNot, &notice);
  ASSERT_NE(large, nullptr) << whyNot;
  ASSERT_LT(large->Scale(), 16);
  EXPECT_EQ(notice.rfind("--scale 16 does not fit the desktop (", 0), 0u) << notice;
  EXPECT_NE(notice.find("; the window uses scale " + std::to_string(large->Scale())),
            std::string::npos)
      << notice;
  // The scale just settled on must be accepted as it is when asked for directly.
  const int fits = large->Scale();
  // Emptied first, so that the check at the end sees only what the second call writes.
  notice.clear();
  const auto exact = MakeWindowFrontend(fits, whyNot, &notice);
  ASSERT_NE(exact, nullptr) << whyNot;
  EXPECT_EQ(exact->Scale(), fits);
  EXPECT_EQ(notice, "");
}

TEST(WindowFallbackTest, WithoutADisplayNoWindowIsOpenedAndTheReasonIsGiven) {
  // With no driver named and neither an X11 nor a Wayland display to be found, making the window
  // has to fail. The changes last for the rest of the process; the other window tests name the
  // dummy driver again themselves.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string whyNot;
  EXPECT_EQ(MakeWindowFrontend(2, whyNot), nullptr);
  EXPECT_FALSE(whyNot.empty());
}

}  // namespace
}  // namespace litvis
