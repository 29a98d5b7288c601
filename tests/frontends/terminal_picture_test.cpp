// The terminal picture encoders, checked by decoding their bytes back: a
// small sixel decoder here, libsixel's own converter where it is installed,
// and for kitty and iTerm2 the PNG inside them read back through libpng.

#include "frontends/terminal_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/program.h"
#include "host/disks/open_disks.h"
#include "host/printer_service.h"
#include "picture/screen_image.h"
#include "support/case_name.h"
#include "support/test_support.h"
#include "support/tools.h"

namespace litvis {
namespace {

// The graph screen of the fixture disk's first entry, as the screen picture
// renderer makes it.
const GrayImage& FixtureGraph() {
  // The static is filled by the first caller and shared by the later ones, so the program runs
  // once per test process. Callers must treat the picture as read only and scale it themselves.
  static const GrayImage graph = [] {
    test::TestMachine machine;
    // All replies are queued before Run, since nothing adds more while the program is running.
    for (const char* reply : {"", "1", "", "", "", "-1"}) machine.keyboard.Add(reply);
    GrayImage image;
    machine.console.SetWaitObserver([&](const ScreenView& view) {
      // Each wait in graph mode overwrites the picture and text mode waits leave it alone, so the
      // last graph screen waited on is returned.
      if (view.mode == ScreenMode::kGraph) image = ComposeScreen(view);
    });
    Drive drive = DriveWithDisks(test::Fixture("disk"));
    auto printer = OpenPrinterService(std::nullopt);
    Program program(machine.console, drive, *printer);
    program.Run();
    return image;
  }();
  return graph;
}

// Reads the DCS string the way a VT340 paints it: raster attributes give the
// size, "#n;2;r;g;b" defines a register, "#n" selects one, "!count" repeats,
// "$" returns to the band's start, "-" goes to the next band. Registers are
// taken as black (0 % intensity) or white. Fails the test on anything else.
GrayImage DecodeSixel(const std::string& bytes) {
  GrayImage image;
  const std::string begin = "\x1bP0;1;0q";
  EXPECT_EQ(bytes.substr(0, begin.size()), begin);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x1b\\");
  // Cuts off the 8-byte opening and the 2-byte terminator, so that the loop below sees sixel data
  // alone.
  const std::string body = bytes.substr(begin.size(), bytes.size() - begin.size() - 2);
  std::size_t i = 0;
  // Reads the decimal digits at i and leaves i on the first byte that is no digit. Without digits
  // it gives 0 and does not move, so the callers step over the separators themselves.
  auto number = [&] {
    int value = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      value = value * 10 + (body[i++] - '0');
    return value;
  };
  // Holds registers 0 to 255. A definition fills a slot here, while the painting colour changes
  // only when a register is selected.
  std::uint8_t colours[256] = {};
  std::uint8_t current = 0;
  int x = 0;
  int band = 0;
  while (i < body.size()) {
    const char c = body[i];
    // Four numbers follow, as in "1;1;640;400 after the quote. The first two, the dot's aspect
    // ratio, are read past; the last two size the picture.
    if (c == '"') {
      ++i;
      number();
      ++i;
      number();
      ++i;
      const int width = number();
      ++i;
      const int height = number();
      // Registers paint only kBlack or kWhite, so a dot the data leaves out keeps its 128 and
      // shows up when the pictures are compared.
      image = GrayImage(width, height, 128);  // 128: never painted
    } else if (c == '#') {
      ++i;
      const int reg = number();
      // The semicolon tells a definition from a selection: "#1;2;100;100;100" makes register 1
      // white, a bare "#1" starts painting with it.
      if (i < body.size() && body[i] == ';') {
        ++i;
        EXPECT_EQ(number(), 2);  // RGB
        ++i;
        const int r = number();
        ++i;
        number();
        ++i;
        number();
        // Red alone decides the colour; green and blue are read past to keep i in step.
        colours[reg] = r == 0 ? GrayImage::kBlack : GrayImage::kWhite;
      } else {
        current = colours[reg];
      }
    } else if (c == '$') {
      ++i;
      // The band stays the same, so a further colour can be laid over the same six rows.
      x = 0;
    } else if (c == '-') {
      ++i;
      x = 0;
      ++band;
    } else {
      int count = 1;
      // After "!12" the index stands on the sixel to repeat, so "!12~" paints twelve columns with
      // all six dots.
      if (c == '!') {
        ++i;
        count = number();
      }
      // Any byte not handled above lands here, and the range check reports it. "?" (63) gives 0,
      // no dots; "~" (126) gives 63, all six.
      const int bits = body[i++] - 63;
      EXPECT_TRUE(bits >= 0 && bits < 64) << "not a sixel at " << i;
      for (int k = 0; k < count; ++k, ++x) {
        for (int b = 0; b < 6; ++b) {
          // The lowest bit is the top dot of the band: bit 2 in band 1 is row 8.
          const int y = band * 6 + b;
          if ((bits & (1 << b)) == 0) continue;
          EXPECT_TRUE(x < image.width && y < image.height) << "a dot outside the picture";
          // The bounds are tested again because EXPECT_TRUE only records a failure and goes on;
          // Set must not be reached with a dot outside.
          if (x < image.width && y < image.height) image.Set(x, y, current);
        }
      }
    }
  }
  return image;
}

// Collects six bits per character and gives out a byte as soon as eight are waiting. "Zg==" brings
// 12 bits: the first eight are 0x66, "f", and the four left over are dropped.
std::vector<std::uint8_t> DecodeBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // '=' padding
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The buffer is never cleared: the cast keeps the low eight bits, and older ones fall off
      // the top of the unsigned value.
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

// The parameter is the scale handed to the encoder and to ScaleImage, which makes the expected
// picture.
class PictureScaleTest : public ::testing::TestWithParam<int> {};

TEST_P(PictureScaleTest, SixelDecodesToTheScaledScreenPicture) {
  const GrayImage& graph = FixtureGraph();
  // Stops here if the run never came to a graph screen, before two pictures without content could
  // compare equal.
  ASSERT_EQ(graph.width, 640);
  const GrayImage decoded = DecodeSixel(EncodeSixel(graph, GetParam()));
  // Every dot painted, each one as the screen picture has it.
  EXPECT_EQ(decoded, ScaleImage(graph, GetParam()));
}

TEST_P(PictureScaleTest, LibsixelReadsTheSameDots) {
  if (std::system("command -v sixel2png >/dev/null 2>&1") != 0) {
    LITVIS_SKIP_WITHOUT_TOOL() << "sixel2png is not installed (Debian: libsixel-bin)";
  }
  const GrayImage& graph = FixtureGraph();
  test::TempDir dir;
  const auto six = dir.Path() / "graph.six";
  const auto png = dir.Path() / "graph.png";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // sixel2png opens it.
  std::ofstream(six, std::ios::binary) << EncodeSixel(graph, GetParam());
  const std::string command = "sixel2png -i '" + six.string() + "' -o '" + png.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadPng(png), ScaleImage(graph, GetParam()));
}

TEST_P(PictureScaleTest, KittyCarriesTheScaledPictureInChunksOfAtMost4096) {
  const GrayImage& graph = FixtureGraph();
  const std::string bytes = EncodeKitty(graph, GetParam(), 7);
  std::string payload;
  std::size_t at = 0;
  int chunks = 0;
  bool last = false;
  // Each pass takes one escape sequence, from ESC _ G to ESC \, and moves just past it. A stray
  // byte between two chunks therefore fails the comparison at the top of the next pass.
  while (at < bytes.size()) {
    ASSERT_EQ(bytes.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    const std::size_t end = bytes.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos);
    const std::string command = bytes.substr(at + 3, end - at - 3);
    const std::size_t semicolon = command.find(';');
    const std::string keys = command.substr(0, semicolon);
    const std::string data = command.substr(semicolon + 1);
    // Here last still speaks of the chunk before, so this check has to come ahead of the update
    // below.
    EXPECT_FALSE(last) << "a chunk after the last one";
    if (chunks == 0) {
      // In the kitty protocol a=T sends and shows the picture, f=100 says it is PNG, i is the
      // picture's id and q=2 keeps the terminal from answering.
      EXPECT_NE(keys.find("a=T"), std::string::npos);
      EXPECT_NE(keys.find("f=100"), std::string::npos);
      EXPECT_NE(keys.find("i=7"), std::string::npos);
      EXPECT_NE(keys.find("q=2"), std::string::npos);
    }
    EXPECT_LE(data.size(), 4096u);
    last = keys.find("m=0") != std::string::npos;
    payload += data;
    ++chunks;
    at = end + 2;
  }
  EXPECT_TRUE(last);
  // The chunks are joined before decoding, so bits that run over a chunk's end are not lost.
  const std::vector<std::uint8_t> png = DecodeBase64(payload);
  EXPECT_EQ(DecodePng(png), ScaleImage(graph, GetParam()));
}

TEST_P(PictureScaleTest, Iterm2CarriesTheScaledPictureAtItsPixelSize) {
  const GrayImage& graph = FixtureGraph();
  const std::string bytes = EncodeIterm2(graph, GetParam());
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // prefix.
  ASSERT_EQ(bytes.rfind("\x1b]1337;File=inline=1;", 0), 0u);
  ASSERT_EQ(bytes.back(), '\a');
  const std::string size = "width=" + std::to_string(640 * GetParam()) +
                           "px;height=" + std::to_string(400 * GetParam()) + "px";
  EXPECT_NE(bytes.find(size), std::string::npos);
  const std::size_t colon = bytes.find(':');
  // The first colon ends the arguments. The length leaves out everything up to that colon, and the
  // closing BEL.
  const std::vector<std::uint8_t> png =
      DecodeBase64(bytes.substr(colon + 1, bytes.size() - colon - 2));
  EXPECT_EQ(DecodePng(png), ScaleImage(graph, GetParam()));
}

// Rows whose dots end inside a byte, and greys either side of the lit
// threshold: the one-bit PNG holds each dot lit or dark, scaled whole.
TEST_P(PictureScaleTest, OddSizedPicturesKeepEveryDot) {
  // Rows of 5 dots become 5, 10 or 15 bits at the three scales, never a whole number of bytes.
  GrayImage odd(5, 3, GrayImage::kBlack);
  const std::uint8_t greys[] = {0, 127, 128, 255, 200, 1, 255, 0, 130, 126, 255, 255, 0, 0, 129};
  for (int i = 0; i < 15; ++i) odd.pixels[static_cast<std::size_t>(i)] = greys[i];
  GrayImage lit = odd;
  for (std::uint8_t& grey : lit.pixels) grey = grey >= 128 ? GrayImage::kWhite : GrayImage::kBlack;
  const std::string bytes = EncodeIterm2(odd, GetParam());
  const std::size_t colon = bytes.find(':');
  const std::vector<std::uint8_t> png =
      DecodeBase64(bytes.substr(colon + 1, bytes.size() - colon - 2));
  EXPECT_EQ(DecodePng(png), ScaleImage(lit, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Scales, PictureScaleTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

TEST(SixelTest, AllBlackAndAllWhitePicturesAndAHeightNotAMultipleOfSix) {
  for (const std::uint8_t grey : {GrayImage::kBlack, GrayImage::kWhite}) {
    GrayImage image(5, 7, grey);
    // One dot of the other colour in the last corner. Row 6 is the first of the second band, which
    // the picture fills with one row only; at scale 2 the 14 rows end two rows into a third band.
    image.Set(4, 6, static_cast<std::uint8_t>(255 - grey));
    EXPECT_EQ(DecodeSixel(EncodeSixel(image, 1)), image);
    EXPECT_EQ(DecodeSixel(EncodeSixel(image, 2)), ScaleImage(image, 2));
  }
}

struct Base64Case {
  const char* name;
  std::string in;
  std::string out;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

// The high bytes ff fe fd split into 63, 63, 59 and 61, hence "//79"; a sign-extended char would
// spoil them.
TEST_P(Base64Test, MatchesTheStandardEncoding) {
  const auto& c = GetParam();
  EXPECT_EQ(Base64(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()), c.out);
}

// The examples of the standard, and the three high bits.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test,
                         ::testing::Values(Base64Case{"Empty", "", ""},
                                           Base64Case{"OneByte", "f", "Zg=="},
                                           Base64Case{"TwoBytes", "fo", "Zm8="},
                                           Base64Case{"ThreeBytes", "foo", "Zm9v"},
                                           Base64Case{"FourBytes", "foob", "Zm9vYg=="},
                                           Base64Case{"SixBytes", "foobar", "Zm9vYmFy"},
                                           Base64Case{"HighBytes", "\xff\xfe\xfd", "//79"}),
                         test::CaseName());

}  // namespace
}  // namespace litvis
