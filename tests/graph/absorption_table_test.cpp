// The absorption bars in the depth strip and the table of the 20 deepest.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "graph/graph.h"
#include "support/test_support.h"

namespace litvis {
namespace {

const GraphLayout kLayout{639, 399, 3, 1, 30, 20};

struct Bands {
  std::array<float, 801> continuumRemoved{};
  std::array<float, 1152> wavelength{};
  std::array<std::int16_t, 401> absorptionIndex{};
  std::int16_t absorptionCount = 0;

  // Adds a band at spectrum slot `slot`.
  void Add(int slot, float micrometres, float removed) {
    wavelength[slot] = micrometres;
    continuumRemoved[slot] = removed;
    absorptionIndex[++absorptionCount] = static_cast<std::int16_t>(slot);
  }
};

void Draw(test::TestMachine& machine, const Bands& bands) {
  SetUpGraphScreen(machine.console, kLayout);
  DrawAbsorptionTable(machine.console, kLayout, bands.continuumRemoved, bands.wavelength,
                      bands.absorptionIndex, bands.absorptionCount);
}

std::set<std::pair<int, int>> SetDots(const GraphicsPlane& plane) {
  std::set<std::pair<int, int>> dots;
  for (int y = 0; y < GraphicsPlane::kHeight; ++y)
    for (int x = 0; x < GraphicsPlane::kWidth; ++x)
      if (plane.Dot(x, y)) dots.insert({x, y});
  return dots;
}

const std::string kTableIndent(58, ' ');  // the table starts in column 59

TEST(DrawAbsorptionTable, NoBandDrawsNothing) {
  for (std::int16_t count : {0, -1}) {
    test::TestMachine machine;
    Bands bands;
    bands.Add(10, 2.2f, 87.66f);
    bands.absorptionCount = count;
    Draw(machine, bands);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(machine.Row(r), "") << count << " row " << r;
    EXPECT_TRUE(SetDots(machine.graphics).empty()) << count;
  }
}

TEST(DrawAbsorptionTable, ListsABandWithItsWavelengthAndDepthAndDrawsItsBar) {
  test::TestMachine machine;
  Bands bands;
  bands.Add(300, 2.2f, 87.66f);
  Draw(machine, bands);
  EXPECT_EQ(machine.Row(2), kTableIndent + "Absorption");
  EXPECT_EQ(machine.Row(3), kTableIndent + "no.  wvl.  abs.");
  EXPECT_EQ(machine.Row(4), kTableIndent + " 1 2.200  12.3");
  // The bar stands at x = 16 (dot column 277) from the strip's bottom edge
  // (dot row 90) 0.2468 world units up (dot row 85).
  std::set<std::pair<int, int>> bar;
  for (int y = 85; y <= 90; ++y) bar.insert({277, y});
  EXPECT_EQ(SetDots(machine.graphics), bar);
}

TEST(DrawAbsorptionTable, ABandWithoutDepthIsADotOnTheStripsBottomEdge) {
  test::TestMachine machine;
  Bands bands;
  bands.Add(5, 1.0f, 100.0f);
  Draw(machine, bands);
  EXPECT_EQ(machine.Row(4), kTableIndent + " 1 1.000   0.0");
  EXPECT_EQ(SetDots(machine.graphics), (std::set<std::pair<int, int>>{{149, 90}}));
}

TEST(DrawAbsorptionTable, TablesTheFirstTwentyOfTwentyFiveAndBarsThemAll) {
  test::TestMachine machine;
  Bands bands;
  // Band k at 0.5 + 0.08 k micrometres, each shallower than the one before.
  for (int k = 1; k <= 25; ++k)
    bands.Add(10 * k, 0.5f + 0.08f * static_cast<float>(k), 50.0f + static_cast<float>(k));
  Draw(machine, bands);
  for (int k = 1; k <= 20; ++k) {
    const std::string_view line = machine.text.RowBytes(k + 3).substr(58, 14);
    EXPECT_EQ(line.substr(0, 2), (k < 10 ? " " : "") + std::to_string(k)) << k;
    EXPECT_EQ(machine.text.RowBytes(k + 3).substr(72), std::string(8, ' ')) << k;
  }
  EXPECT_EQ(machine.Row(5), kTableIndent + " 2 0.660  48.0");
  EXPECT_EQ(machine.Row(23), kTableIndent + "20 2.100  30.0");
  EXPECT_EQ(machine.Row(24), "");  // free for the prompt
  EXPECT_EQ(machine.Row(25), "");
  // One bar per band, each from the strip's bottom edge.
  std::set<int> barColumns;
  for (const auto& [x, y] : SetDots(machine.graphics)) {
    EXPECT_LE(y, 90);
    EXPECT_GE(y, 50);
    barColumns.insert(x);
  }
  EXPECT_EQ(barColumns.size(), 25u);
  for (int k = 1; k <= 25; ++k) {
    const DotPoint foot = machine.graphics.ToDot(bands.wavelength[10 * k] * 15 / 3 + 5, 16.5f);
    EXPECT_TRUE(machine.graphics.Dot(foot.x, foot.y)) << k;
  }
}

}  // namespace
}  // namespace litvis
