// The screen as a picture: graphics and text composed, the bundled glyphs,
// and the screenshots written at every wait.

#include "host/screenshots.h"
#include "picture/screen_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "machine/run_time_error.h"
#include "machine/sjis.h"
#include "support/test_support.h"

namespace litvis {
namespace {

ScreenView GraphView(const test::TestMachine& machine, int wait = 1) {
  return {machine.text, machine.graphics, ScreenMode::kGraph, wait};
}

// True when the picture's cell block at (left, top) shows exactly the glyph,
// centred in `width` dots, and nothing else.
void ExpectGlyphAt(const GrayImage& image, int left, int top, int width, char32_t codePoint) {
  const GlyphBitmap glyph = FindGlyph(codePoint);
  ASSERT_NE(glyph.width, 0) << std::hex << static_cast<unsigned long>(codePoint);
  const int offset = (width - glyph.width) / 2;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < width; ++x) {
      const bool lit = x >= offset && x < offset + glyph.width && glyph.Dot(x - offset, y);
      ASSERT_EQ(image.At(left + x, top + y), lit ? GrayImage::kWhite : GrayImage::kBlack)
          << std::hex << static_cast<unsigned long>(codePoint) << std::dec << " dot " << x << ", "
          << y;
    }
}

int LitDots(const GrayImage& image, int left, int top, int width, int height) {
  int lit = 0;
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) lit += image.At(x, y) == GrayImage::kWhite;
  return lit;
}

TEST(ScreenImage, GraphModeShowsTheGraphicsUnderTheText) {
  test::TestMachine machine;
  machine.graphics.SetDot(0, 0);
  machine.graphics.SetDot(639, 399);
  machine.graphics.SetDot(100, 200);
  const GrayImage image = ComposeScreen(GraphView(machine));
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  EXPECT_EQ(image.At(0, 0), GrayImage::kWhite);
  EXPECT_EQ(image.At(639, 399), GrayImage::kWhite);
  EXPECT_EQ(image.At(100, 200), GrayImage::kWhite);
  EXPECT_EQ(LitDots(image, 0, 0, 640, 400), 3);

  // In text mode the graphics are not shown.
  const GrayImage text = ComposeScreen({machine.text, machine.graphics, ScreenMode::kText, 1});
  EXPECT_EQ(LitDots(text, 0, 0, 640, 400), 0);
}

TEST(ScreenImage, TextCellsShowTheirGlyphs) {
  test::TestMachine machine;
  machine.console.Locate(3, 5);
  // ASCII, a double-byte kanji (U+4E9C), half-width katakana (U+FF71).
  machine.console.Print("A\x88\x9F\xB1");
  const GrayImage image = ComposeScreen(GraphView(machine));
  ExpectGlyphAt(image, 4 * 8, 2 * 16, 8, U'A');
  ExpectGlyphAt(image, 5 * 8, 2 * 16, 16, U'\u4E9C');
  ExpectGlyphAt(image, 7 * 8, 2 * 16, 8, U'\uFF71');
  EXPECT_EQ(FindGlyph(U'\u4E9C').width, 16);
  EXPECT_EQ(FindGlyph(U'\uFF71').width, 8);
  // Nothing lit outside those four cells.
  EXPECT_EQ(LitDots(image, 0, 0, 640, 400), LitDots(image, 32, 32, 32, 16));
}

TEST(ScreenImage, TextIsLaidOverTheGraphics) {
  test::TestMachine machine;
  machine.console.Locate(1, 1);
  machine.console.Print("-");
  // A dot in the blank part of the cell and one in a blank cell stay lit.
  machine.graphics.SetDot(0, 0);
  machine.graphics.SetDot(20, 5);
  const GrayImage image = ComposeScreen(GraphView(machine));
  EXPECT_EQ(image.At(0, 0), GrayImage::kWhite);
  EXPECT_EQ(image.At(20, 5), GrayImage::kWhite);
  const GlyphBitmap dash = FindGlyph(U'-');
  int glyphDots = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) glyphDots += dash.Dot(x, y);
  EXPECT_EQ(LitDots(image, 0, 0, 8, 16), glyphDots + 1);
}

TEST(ScreenImage, BytesThatDoNotDecodeShowThePlaceholderInTheirCell) {
  test::TestMachine machine;
  machine.console.Locate(10, 1);
  machine.console.Print("\x80");
  const GrayImage image = ComposeScreen(GraphView(machine));
  EXPECT_GT(LitDots(image, 0, 9 * 16, 8, 16), 0);
  EXPECT_EQ(LitDots(image, 0, 0, 640, 400), LitDots(image, 0, 9 * 16, 8, 16));
}

TEST(ScreenImage, TheBundledFontHoldsEveryCharacterTheScreenCanShow) {
  for (char32_t c = 0x21; c <= 0x7E; ++c)
    EXPECT_EQ(FindGlyph(c).width, 8) << static_cast<unsigned long>(c);
  for (char32_t c = 0xFF61; c <= 0xFF9F; ++c)
    EXPECT_EQ(FindGlyph(c).width, 8) << static_cast<unsigned long>(c);
  EXPECT_NE(FindGlyph(kPlaceholder).width, 0);
  // Every double-byte code outside the user-defined area (whose characters
  // no font has) decodes to a bundled glyph.
  int doubleByte = 0;
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      for (const ShownCharacter& shown : DecodeRow(code)) {
        if (shown.cells != 2) continue;
        ++doubleByte;
        EXPECT_NE(FindGlyph(shown.codePoint).width, 0) << std::hex << lead << " " << trail;
      }
    }
  }
  EXPECT_GT(doubleByte, 7000);
}

TEST(ScreenImage, ScreenshotsAreWrittenAtEveryWaitWithTheirNumber) {
  test::TempDir tmp;
  const std::filesystem::path dir = tmp.Path() / "shots";
  std::filesystem::create_directory(dir);
  test::TestMachine machine;
  machine.keyboard.Add("");
  machine.keyboard.Add("");
  machine.console.SetWaitObserver(MakeScreenshotObserver(dir));
  machine.console.SetScreenMode(ScreenMode::kGraph);
  machine.graphics.SetDot(10, 10);
  machine.console.Print("first");
  machine.console.InputLine("");
  const GrayImage first = ComposeScreen(machine.console.View());
  machine.console.Print("second");
  machine.console.InputLine("");
  EXPECT_EQ(ReadPng(dir / "screen-001.png"), first);
  EXPECT_EQ(ReadPng(dir / "screen-002.png"), ComposeScreen(machine.console.View()));
  EXPECT_FALSE(std::filesystem::exists(dir / "screen-003.png"));
}

// Pictures of an earlier run, and anything else at a name, stay as they
// are: the numbers go on after the highest, and a taken name is passed over.
TEST(ScreenImage, ScreenshotsNeverReplaceOrFollowWhatIsThere) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const fs::path dir = tmp.Path() / "shots";
  fs::create_directory(dir);
  { std::ofstream(dir / "screen-002.png") << "earlier run"; }
  { std::ofstream(tmp.Path() / "victim") << "keep"; }
  fs::create_symlink(tmp.Path() / "victim", dir / "screen-003.png");
  fs::create_symlink(tmp.Path() / "nowhere", dir / "screen-004.png");
  { std::ofstream(dir / "screen-x.png") << "not numbered"; }
  test::TestMachine machine;
  const auto observer = MakeScreenshotObserver(dir);
  observer(machine.console.View());
  EXPECT_EQ(ReadPng(dir / "screen-005.png"), ComposeScreen(machine.console.View()));
  // Something that takes the next name meanwhile is passed over too.
  fs::create_directory(dir / "screen-006.png");
  observer(machine.console.View());
  EXPECT_TRUE(fs::exists(dir / "screen-007.png"));
  std::ifstream earlier(dir / "screen-002.png"), victim(tmp.Path() / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier run");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  EXPECT_FALSE(fs::exists(tmp.Path() / "nowhere"));
  EXPECT_FALSE(fs::exists(dir / "screen-001.png"));
  // No hidden half-written file is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    files += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

TEST(ScreenImage, AMissingScreenshotFolderIsADeviceError) {
  test::TempDir tmp;
  test::TestMachine machine;
  const auto observer = MakeScreenshotObserver(tmp.Path() / "none");
  EXPECT_THROW(observer(machine.console.View()), RunTimeError);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "none"));
}

TEST(ScreenImage, AScreenshotThatCannotBeWrittenIsADeviceError) {
  test::TempDir tmp;
  const std::filesystem::path file = tmp.Path() / "not-a-folder";
  std::fclose(std::fopen(file.c_str(), "w"));
  test::TestMachine machine;
  const auto observer = MakeScreenshotObserver(file);
  try {
    observer(machine.console.View());
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDeviceIoError);
  }
}

}  // namespace
}  // namespace litvis
