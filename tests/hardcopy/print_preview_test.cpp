/*
 * Checks the way back from printer bytes to a picture, first through the decoder and renderer,
 * then through the command line. Screen planes become byte streams with StreamOf, decoding splits
 * these into pages of bands, and RenderPrintout turns the pages into a GrayImage that is compared
 * with TurnedPlane. A band is eight dots high and holds one byte per dot column. Hand-written
 * strings cover what a real hardcopy does not contain: odd but accepted streams, faults, and sizes
 * at and beyond the limits. A decoder is fed until a hardcopy ends and can then be fed the rest,
 * while the command tests share a fixture that runs the program and keeps its output.
 */
#include "hardcopy/print_preview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli.h"
#include "hardcopy/hardcopy.h"
#include "hardcopy/test_planes.h"
#include "picture/png_image.h"
#include "support/case_name.h"

namespace litvis {
namespace {

using testing::FigurePlane;
using testing::ScratchFolder;
using testing::StreamOf;
using testing::TurnedPlane;

// The length comes from the view, so a std::string may hold zero bytes, while a plain literal
// would end at its first one. The braces select the vector's iterator-range constructor, because
// the iterators cannot convert to single bytes.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The page is the screen turned a quarter turn, dot for dot.
TEST(PrintoutDecoder, FigureComesBackAsTheTurnedScreen) {
  const GraphicsPlane plane = FigurePlane();
  const std::vector<PrintedPage> pages = DecodePrintout(StreamOf(plane));
  // The stream ends with a form feed and then ESC A. Only one of the two may close a page, or an
  // empty second page would appear here.
  ASSERT_EQ(pages.size(), 1u);
  // One band per column byte of the screen: 80 bands of 8 dots give the height of 640, and the 400
  // screen rows give the width.
  ASSERT_EQ(pages[0].bands.size(), 80u);
  const GrayImage page = RenderPrintout(pages);
  ASSERT_EQ(page.width, 400);
  ASSERT_EQ(page.height, 640);
  EXPECT_EQ(page, TurnedPlane(plane));
}

// The turn maps screen (x, y) to page (y, 639 - x). For example, screen (0, 399) is sent in the
// 80th block as bit 7 of its last data byte, and lands at page (399, 639), the bottom dot of the
// last band. Bit 0 is therefore the top dot of a band.
struct CornerCase {
  const char* name;
  int screenX, screenY;
  int pageX, pageY;
};

class PrintoutCorner : public ::testing::TestWithParam<CornerCase> {};

// Right edge of the screen at the top, its top edge at the left margin.
TEST_P(PrintoutCorner, LandsWhereTheTurnPutsIt) {
  const CornerCase& c = GetParam();
  GraphicsPlane plane;
  plane.SetDot(c.screenX, c.screenY);
  const GrayImage page = RenderPrintout(DecodePrintout(StreamOf(plane)));
  ASSERT_EQ(page.width, 400);
  ASSERT_EQ(page.height, 640);
  // Both sides are truth values, so this checks the whole page: the expected dot must be black and
  // none of the other 255,999 may be.
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      ASSERT_EQ(page.At(x, y) == GrayImage::kBlack, x == c.pageX && y == c.pageY)
          << "page dot " << x << "," << y;
}

// The four corners together tell the right quarter turn from its mirror images and from the
// opposite turn, which would each send at least one corner elsewhere.
INSTANTIATE_TEST_SUITE_P(Screen, PrintoutCorner,
                         ::testing::Values(CornerCase{"TopRightAtTopLeft", 639, 0, 0, 0},
                                           CornerCase{"TopLeftAtBottomLeft", 0, 0, 0, 639},
                                           CornerCase{"BottomRightAtTopRight", 639, 399, 399, 0},
                                           CornerCase{"BottomLeftAtBottomRight", 0, 399, 399, 639}),
                         test::CaseName());

// Fed a byte at a time, the decoder sees the same page as fed whole.
TEST(PrintoutDecoder, PiecesGiveTheSamePages) {
  const std::vector<std::uint8_t> stream = StreamOf(FigurePlane());
  PrintoutDecoder decoder;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    ASSERT_EQ(decoder.Feed(std::span(stream).subspan(i, 1)), 1u);
    // The end must be reported at the very last byte, the "A" of ESC A. The form feed two bytes
    // earlier ends the page but not the hardcopy.
    EXPECT_EQ(decoder.HardcopyEnded(), i + 1 == stream.size()) << "byte " << i;
  }
  // Finish tells the decoder that no more bytes will come, so it is called once, after the last
  // Feed and before the pages are read.
  decoder.Finish();
  EXPECT_EQ(RenderPrintout(decoder.Pages()), TurnedPlane(FigurePlane()));
}

// Feed stops right after the end of a hardcopy, so that whatever follows can
// go to the next one.
TEST(PrintoutDecoder, StopsAtTheEndOfAHardcopy) {
  std::vector<std::uint8_t> two = StreamOf(FigurePlane());
  const std::size_t first = two.size();
  const std::vector<std::uint8_t> second = StreamOf(GraphicsPlane());
  two.insert(two.end(), second.begin(), second.end());
  PrintoutDecoder decoder;
  // Feed returns how many bytes it took, not how many it was offered. The caller must pass the
  // remainder again, starting at that offset, as the next call does.
  EXPECT_EQ(decoder.Feed(two), first);
  EXPECT_TRUE(decoder.HardcopyEnded());
  EXPECT_EQ(decoder.Feed(std::span(two).subspan(first)), second.size());
  EXPECT_TRUE(decoder.HardcopyEnded());
  // Pages add up over the hardcopies fed to one decoder, and a page closed by its hardcopy can be
  // counted without calling Finish.
  EXPECT_EQ(decoder.Pages().size(), 2u);
}

struct AcceptedCase {
  const char* name;
  std::string stream;
  std::vector<std::size_t> bandWidths;  // of the one page
};

class PrintoutAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(PrintoutAccepted, GivesTheseBands) {
  const AcceptedCase& c = GetParam();
  const std::vector<PrintedPage> pages = DecodePrintout(Bytes(c.stream));
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::size_t> widths;
  // A band's size is its number of dot columns, so the widths list has one entry per band, from
  // the top of the page down.
  for (const auto& band : pages[0].bands) widths.push_back(band.size());
  EXPECT_EQ(widths, c.bandWidths);
}

// A band begins with an image or a bare line end, and successive images widen it until a line end,
// a form feed or the end of the stream closes it: 1 + 2 columns make one band of 3. Image bytes
// are taken by count, so the five in "ImageBytesMayLookLikeCommands" do nothing as commands. The
// literals are split before "A" and "D" because those are hex digits and would otherwise be read
// as part of \x1B.
INSTANTIATE_TEST_SUITE_P(
    Streams, PrintoutAccepted,
    ::testing::Values(AcceptedCase{"LineEndAloneIsABlankBand", "\r\n\x1BS0002ab\r\n", {0, 2}},
                      AcceptedCase{"ImagesInOneBandFollowOn", "\x1BS0001a\x1BS0002bc\r\n", {3}},
                      AcceptedCase{"EmptyImageStillStartsABand", "\x1BS0000", {0}},
                      AcceptedCase{"BandWithoutLineEndIsPrintedAtFormFeed", "\x1BS0001a\f", {1}},
                      AcceptedCase{"ImageBytesMayLookLikeCommands",
                                   std::string("\x1BS0005\f\x1B"
                                               "A\r\n\r\n",
                                               13),
                                   {5}},
                      AcceptedCase{"PitchAndModeLeaveNoDots",
                                   "\x1BT12\x1B"
                                   "D\x1BS0001a\r\n\x1B"
                                   "A",
                                   {1}}),
    test::CaseName());

struct RejectedCase {
  const char* name;
  std::string stream;
  std::size_t offset;
  const char* says;
};

class PrintoutRejected : public ::testing::TestWithParam<RejectedCase> {};

// A byte outside the command set is named, with where it is.
TEST_P(PrintoutRejected, NamesTheFaultAndItsOffset) {
  const RejectedCase& c = GetParam();
  try {
    DecodePrintout(Bytes(c.stream));
    // FAIL records the failure and returns from the test. It does not rely on the catch below,
    // which handles only the decoder's own error.
    FAIL() << "accepted";
  } catch (const PrintoutError& e) {
    EXPECT_EQ(e.Offset(), c.offset);
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("byte " + std::to_string(c.offset)), std::string::npos)
        << e.what();
  }
}

// The offset depends on the fault. A byte that does not fit is named at its own place, such as the
// "x" at 4 in "CountWithALetter". An unknown escape is named at its ESC, and a command or line end
// that the stream cuts short is named where it began: the image in "ImageCutShort" starts at 2,
// after CR LF.
INSTANTIATE_TEST_SUITE_P(
    Streams, PrintoutRejected,
    ::testing::Values(
        RejectedCase{"PlainText", "\r\nX", 2, "0x58 \"X\" is not a printer command"},
        RejectedCase{"UnknownEscape", "\x1BT12\x1BQ", 4, "ESC followed by 0x51"},
        RejectedCase{"PitchWithOneDigit", "\x1BT1x", 3, "two digits"},
        RejectedCase{"CountWithALetter", "\x1BS04x0", 4, "four digits"},
        RejectedCase{"ImageCutShort", "\r\n\x1BS0004ab", 2, "announces 4 bit-image bytes"},
        RejectedCase{"CarriageReturnAlone", "\x1BS0001a\rA", 8, "instead of a line feed"},
        RejectedCase{"LineFeedAlone",
                     "\x1B"
                     "D\n",
                     2, "line feed without"},
        RejectedCase{"EndsInsideEscape", "\r\n\x1B", 2, "ends inside an ESC command"},
        RejectedCase{"EndsAfterCarriageReturn", "\r", 0, "ends after a carriage return"}),
    test::CaseName());

// Two hardcopies in one stream are two pages, one under the other with a
// grey rule between them.
TEST(PrintoutDecoder, PagesAreLaidOneUnderTheOther) {
  std::vector<std::uint8_t> stream = StreamOf(FigurePlane());
  const std::vector<std::uint8_t> second = StreamOf(FigurePlane());
  stream.insert(stream.end(), second.begin(), second.end());
  const GrayImage picture = RenderPrintout(DecodePrintout(stream));
  const GrayImage page = TurnedPlane(FigurePlane());
  ASSERT_EQ(picture.width, page.width);
  // With pages of 640 rows the picture has 2 * 640 + 4 = 1284 rows: the rule takes rows 640 to 643
  // and the second page starts at row 644.
  ASSERT_EQ(picture.height, 2 * page.height + 4);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      ASSERT_EQ(picture.At(x, y), page.At(x, y));
      ASSERT_EQ(picture.At(x, page.height + 4 + y), page.At(x, y));
    }
  EXPECT_NE(picture.At(0, page.height), GrayImage::kBlack);
  EXPECT_NE(picture.At(0, page.height), GrayImage::kWhite);
}

// Builds one image command: 6 bytes of ESC, S and a four-digit count, then the columns. The count
// must stay at or below 9999, since a fifth digit would be read as image data. The filler 0x55
// sets every other dot of a column.
std::string Image(std::size_t columns) {
  char count[8];
  std::snprintf(count, sizeof count, "%04zu", columns);
  return "\x1BS" + std::string(count) + std::string(columns, '\x55');
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

struct LimitCase {
  const char* name;
  std::string stream;
  std::size_t offset;  // where the command that crosses the limit begins
  const char* says;
};

class PrintoutLimit : public ::testing::TestWithParam<LimitCase> {};

// A page beyond what paper can be is refused as soon as the stream asks for
// it, naming the limit, before any memory is spent on it.
TEST_P(PrintoutLimit, IsRefusedWhereItIsCrossed) {
  const LimitCase& c = GetParam();
  try {
    DecodePrintout(Bytes(c.stream));
    FAIL() << "accepted";
  } catch (const PrintoutError& e) {
    EXPECT_EQ(e.Offset(), c.offset) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
}

// Offsets follow from the piece lengths. Image(3000) is 3006 bytes long, so the image that makes
// 4001 columns begins at 3006. A thousand CR LF pairs fill 2000 bytes and 1000 * 8 = 8000 dots, so
// the next band fails at 2000. "OneImageTooWide" has no image bytes at all, so the width must be
// refused from the count, before the missing data is noticed.
INSTANTIATE_TEST_SUITE_P(
    Streams, PrintoutLimit,
    ::testing::Values(
        LimitCase{"OneImageTooWide", "\x1BS9999", 0, "wider than 4000 dots"},
        LimitCase{"ImagesAddingUpTooWide", Image(3000) + Image(1001), 3006, "wider than 4000 dots"},
        LimitCase{"LineEndsTooTall", Repeat("\r\n", 1001), 2000, "taller than 8000 dots"},
        LimitCase{"ImageBandTooTall", Repeat("\r\n", 1000) + Image(1), 2000,
                  "taller than 8000 dots"},
        LimitCase{"TooManyPages", Repeat("\f", 101), 100, "past 100 pages"},
        LimitCase{"BandOnAPageTooMany", Repeat("\f", 100) + "\r\n", 100, "past 100 pages"}),
    test::CaseName());

// Right at every limit the stream is still a printout.
TEST(PrintoutDecoder, PagesRightAtTheLimitsArePrinted) {
  // The first line end closes the image's band, so 1000 line ends make exactly 1000 bands, not
  // 1001.
  const std::string page = Image(4000) + Repeat("\r\n", 1000) + "\f";
  const std::vector<PrintedPage> pages = DecodePrintout(Bytes(Repeat(page, 100)));
  ASSERT_EQ(pages.size(), 100u);
  // Measuring gives the size without drawing; the picture itself would have about 3.2 billion
  // dots. There are 99 rules between 100 pages, and their grey is why the picture is not two-tone.
  const PrintoutPictureSize size = MeasurePrintout(pages);
  EXPECT_EQ(size.width, 4000);
  EXPECT_EQ(size.height, 100 * 8000 + 99 * 4);
  EXPECT_FALSE(size.twoTone);
}

// The command on its own.
class PrintPreviewCommand : public ::testing::Test {
 protected:
  // Puts the command's name first and returns the exit status, leaving the output in out_ and
  // err_, which each run overwrites. Both captures are ended before returning, because GoogleTest
  // allows only one open capture per stream and some tests call this in a loop.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "print-preview");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunCommandLine(args);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }
  // This has to start empty for each test, since one of them counts the files in it.
  ScratchFolder folder_{"litvis_print_preview"};
  std::string out_, err_;
};

TEST_F(PrintPreviewCommand, WritesThePageAsAPicture) {
  const auto prn = folder_.Path() / "figure.prn";
  const auto png = folder_.Path() / "figure.png";
  testing::WriteBytes(prn, StreamOf(FigurePlane()));
  EXPECT_EQ(Run({prn.string(), "-o", png.string()}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(ReadPng(png), TurnedPlane(FigurePlane()));
}

// The picture's option may stand before or after the printer file.
TEST_F(PrintPreviewCommand, TheOutputOptionGoesAnywhere) {
  const auto prn = folder_.Path() / "figure.prn";
  const auto png = (folder_.Path() / "figure.png").string();
  testing::WriteBytes(prn, StreamOf(FigurePlane()));
  const std::vector<std::vector<std::string>> orders = {{"-o", png, prn.string()},
                                                        {"--output=" + png, prn.string()},
                                                        {prn.string(), "--output", png}};
  for (const auto& args : orders) {
    // Without this, a run that wrote nothing could still pass by reading the picture left by the
    // previous order.
    std::filesystem::remove(png);
    EXPECT_EQ(Run(args), 0) << ::testing::PrintToString(args) << err_;
    EXPECT_EQ(ReadPng(png), TurnedPlane(FigurePlane()));
  }
}

TEST_F(PrintPreviewCommand, BadStreamIsOneLineNamingTheOffset) {
  const auto prn = folder_.Path() / "bad.prn";
  const auto png = folder_.Path() / "bad.png";
  std::vector<std::uint8_t> stream = StreamOf(GraphicsPlane());
  stream[414 * 3 + 7] = 'Q';  // the "S" of the fourth band's set-up
  testing::WriteBytes(prn, stream);
  EXPECT_EQ(Run({prn.string(), "-o", png.string()}), 1);
  // The damaged byte is at 1249, but the message names 1248, where the ESC of that command stands.
  EXPECT_EQ(err_, "litvis print-preview: " + prn.string() + ": byte " +
                      std::to_string(414 * 3 + 6) +
                      ": ESC followed by 0x51 \"Q\" is not a printer command\n");
  EXPECT_FALSE(std::filesystem::exists(png));
}

// Written a row at a time, the picture is the one RenderPrintout holds whole.
TEST_F(PrintPreviewCommand, SeveralPagesComeOutAsRenderedWhole) {
  const auto prn = folder_.Path() / "two.prn";
  const auto png = folder_.Path() / "two.png";
  std::vector<std::uint8_t> stream = StreamOf(FigurePlane());
  // A second page unlike the first: 7 columns wide, two bands high, its last band closed by the
  // form feed, and with no ESC A after it.
  const std::vector<std::uint8_t> narrow = Bytes(Image(7) + "\r\n" + Image(3) + "\f");
  stream.insert(stream.end(), narrow.begin(), narrow.end());
  testing::WriteBytes(prn, stream);
  // An existing file at the output path must be replaced by the new picture.
  testing::WriteBytes(png, Bytes("old picture"));
  EXPECT_EQ(Run({prn.string(), "--output=" + png.string()}), 0) << err_;
  EXPECT_EQ(ReadPng(png), RenderPrintout(DecodePrintout(stream)));
  // Nothing is left beside it but the two files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(PrintPreviewCommand, PageBeyondTheLimitIsOneLine) {
  const auto prn = folder_.Path() / "tall.prn";
  const auto png = folder_.Path() / "tall.png";
  testing::WriteBytes(prn, Bytes(Image(1) + Repeat("\r\n", 20000)));
  EXPECT_EQ(Run({prn.string(), "-o", png.string()}), 1);
  // Image(1) takes 7 bytes and its band is closed by the first line end. The first 1000 line ends
  // reach 8000 dots, so the 1001st, at 7 + 2000 = 2007, is the one refused.
  EXPECT_EQ(err_,
            "litvis print-preview: " + prn.string() +
                ": byte 2007: the page grows taller than 8000 dots, the most a page can be\n");
  EXPECT_FALSE(std::filesystem::exists(png));
}

// A file name holding control bytes reaches the terminal escaped.
TEST_F(PrintPreviewCommand, ControlBytesInNamesAreEscaped) {
  // Printed raw, these bytes form a terminal sequence that sets the window title. The file is
  // never created, so the name comes back in the error message.
  const auto prn = folder_.Path() / "\x1B]0;x\x07.prn";
  EXPECT_EQ(Run({prn.string(), "-o", (folder_.Path() / "a.png").string()}), 1);
  EXPECT_EQ(err_.find('\x1B'), std::string::npos) << err_;
  EXPECT_NE(err_.find("\\x1b]0;x\\x07.prn: cannot be read"), std::string::npos) << err_;
}

TEST_F(PrintPreviewCommand, MissingFileIsAnError) {
  EXPECT_EQ(
      Run({(folder_.Path() / "none.prn").string(), "-o", (folder_.Path() / "none.png").string()}),
      1);
  EXPECT_NE(err_.find("none.prn"), std::string::npos);
}

TEST_F(PrintPreviewCommand, HelpGoesToStandardOutput) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.rfind("Usage: litvis print-preview FILE.prn -o FILE.png\n", 0), 0u) << out_;
}

TEST_F(PrintPreviewCommand, BadUsageExitsTwo) {
  // In turn: nothing given, no output, an option without its value, no printer file, two printer
  // files, an unknown option, and the output given twice. Status 2 marks wrong usage, as opposed
  // to 1 for a file that cannot be read or decoded.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"a.prn"},
                                                       {"a.prn", "-o"},
                                                       {"-o", "a.png"},
                                                       {"a.prn", "b.prn", "-o", "c.png"},
                                                       {"a.prn", "-x", "-o", "c.png"},
                                                       {"-o", "a.png", "-o", "b.png", "c.prn"}};
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(err_.rfind("litvis print-preview: ", 0), 0u) << err_;
    EXPECT_NE(err_.find(" (try litvis print-preview --help)\n"), std::string::npos) << err_;
  }
}

}  // namespace
}  // namespace litvis
