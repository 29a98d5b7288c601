// The window front end under SDL's dummy video driver: no display needed.

#include "platform/display/window_frontend.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/program.h"
#include "platform/display/screen_image.h"
#include "support/test_support.h"

namespace litvis {
namespace {

class WindowFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when its video starts, so it is set before the window is made; the
    // final 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string whyNot;
    window_ = MakeWindowFrontend(2, whyNot);
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
    // window_ without a null check.
    ASSERT_NE(window_, nullptr) << whyNot;
  }
  std::unique_ptr<WindowFrontend> window_;
};

TEST_F(WindowFrontendTest, ASessionShowsTheSamePixelsAsTheScreenPicture) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  Drive drive(test::Fixture("disk"));
  auto printer = OpenPrinterService(std::nullopt);

  int waits = 0;
  bool sawGraph = false;
  bool checkedGraph = false;
  GrayImage expectedGraph;
  // Plays the user, one line per call: outside the graph screen it sends Enter, but "1" on the
  // second call, and "-1" once the graph has been checked. It captures locals by reference, so it
  // must not be called after this body returns.
  window_->SetEventFeeder([&] {
    ++waits;
    if (sawGraph && !checkedGraph) {
      // The window's last frame is the graph screen as it stood at Enter.
      EXPECT_EQ(window_->LastFrame(), expectedGraph);
      checkedGraph = true;
    }
    if (console.Mode() == ScreenMode::kGraph && !sawGraph) {
      sawGraph = true;
      // Composed before Enter is queued and compared on the next call; sawGraph and checkedGraph
      // keep both steps to one time each.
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
  // Two blank pictures would compare equal as well, so the match above counts only if something
  // was drawn.
  for (std::uint8_t p : expectedGraph.pixels) lit += p != 0;
  EXPECT_GT(lit, 1000);
}

TEST_F(WindowFrontendTest, TypedTextIsEchoedAndClosingTheWindowEndsInput) {
  TextScreen text;
  GraphicsPlane graphics;
  Console console(text, graphics, *window_);
  window_->SetEventFeeder([] { QueueTypedLine("ab\u30ab"); });
  EXPECT_EQ(console.InputItem("Reply", QuestionMark::kAdded), "ab\x83\x4A");
  // The 11 bytes are 7 for "Reply? ", 2 for "ab" and 2 for the one Shift-JIS character.
  EXPECT_EQ(std::string(text.RowBytes(1).substr(0, 11)), "Reply? ab\x83\x4A");
  window_->SetEventFeeder([] { QueueWindowClose(); });
  EXPECT_THROW(console.InputItem("Again", QuestionMark::kAdded), InputClosed);
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

TEST(WindowFallbackTest, WithoutADisplayNoWindowIsOpenedAndTheReasonIsGiven) {
  // The fixture sets this for the whole process, so it has to go too, or the dummy driver would
  // still provide a window.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string whyNot;
  EXPECT_EQ(MakeWindowFrontend(2, whyNot), nullptr);
  EXPECT_FALSE(whyNot.empty());
}

}  // namespace
}  // namespace litvis
