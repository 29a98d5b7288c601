// Showing the graph screen in a terminal that shows pictures: the screen
// picture composed, then encoded for each protocol at the scales a
// terminal's cells give.

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <optional>

#include "app/program.h"
#include "frontends/terminal_picture.h"
#include "host/disks/open_disks.h"
#include "host/printer_service.h"
#include "picture/screen_image.h"

namespace litvis {
namespace {

// Types the replies that lead to the first graph of the fixture disk and
// keeps the graph screen's picture.
class GraphCatcher : public Frontend {
 public:
  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    // The width of 0 marks that no graph has been kept yet, so later graph screens leave the first
    // one in place. Text and graphics are saved in the same step, so all three show the same
    // moment, before this reply is typed.
    if (view.mode == ScreenMode::kGraph && graph_.width == 0) {
      graph_ = ComposeScreen(view);
      text_ = view.text;
      graphics_ = view.graphics;
    }
    // Once the six replies are used up, the seventh call returns false, which is how the run gets
    // stopped.
    if (replies_.empty()) return false;
    for (char c : replies_.front()) editor.Insert(std::string_view(&c, 1));
    replies_.pop_front();
    return true;
  }
  bool WaitKey(const ScreenView&) override { return false; }
  const GrayImage& Graph() const { return graph_; }
  TextScreen text_;
  GraphicsPlane graphics_;

 private:
  // Taken from the front, one for each ReadLine call, so their order must match the program's
  // prompts.
  std::deque<std::string> replies_{"", "1", "", "", "", "-1"};
  GrayImage graph_;
};

struct GraphScreen {
  TextScreen text;
  GraphicsPlane graphics;
  GrayImage picture;
  GraphScreen() {
    GraphCatcher keyboard;
    TextScreen runText;
    GraphicsPlane runGraphics;
    Console console(runText, runGraphics, keyboard);
    Drive drive = DriveWithDisks(std::filesystem::path(LITVIS_BENCH_FIXTURES) / "disk");
    auto printer = OpenPrinterService(std::nullopt);
    // InputClosed is the expected way out once the replies run dry; any other exception leaves the
    // constructor.
    try {
      Program program(console, drive, *printer);
      program.Run();
    } catch (const InputClosed&) {
    }
    // The catcher is local to this constructor, so its results are copied out before it goes. If
    // no graph came up, the picture keeps width 0.
    picture = keyboard.Graph();
    text = keyboard.text_;
    graphics = keyboard.graphics_;
  }
};

const GraphScreen& Screen() {
  // Built on the first call and shared by every benchmark here, so the program runs just once.
  // Callers fetch it before their timing loop, which keeps that run out of the measurements.
  static const auto screen = std::make_unique<GraphScreen>();
  return *screen;
}

// Composing the picture is part of every change the terminal is sent.
void BM_TerminalPictureSixel(benchmark::State& state) {
  const GraphScreen& screen = Screen();
  const ScreenView view{screen.text, screen.graphics, ScreenMode::kGraph, 1};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string sixel = EncodeSixel(ComposeScreen(view), static_cast<int>(state.range(0)));
    // Each pass encodes the same screen, so the last size stands for them all.
    bytes = sixel.size();
    benchmark::DoNotOptimize(sixel.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalPictureSixel)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TerminalPictureKitty(benchmark::State& state) {
  // Takes the picture already composed, so unlike the sixel benchmark this times the encoding
  // alone.
  const GrayImage& picture = Screen().picture;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string kitty = EncodeKitty(picture, static_cast<int>(state.range(0)), 1);
    bytes = kitty.size();
    benchmark::DoNotOptimize(kitty.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalPictureKitty)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_TerminalPictureIterm2(benchmark::State& state) {
  const GrayImage& picture = Screen().picture;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string iterm = EncodeIterm2(picture, static_cast<int>(state.range(0)));
    bytes = iterm.size();
    benchmark::DoNotOptimize(iterm.data());
  }
  // A plain counter, reported as a size and not divided by time or iterations.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalPictureIterm2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace litvis
