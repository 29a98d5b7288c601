/*
 * Checks the byte formats of the web screen: key messages are turned into keys, framed messages
 * are cut back out of a byte stream, and a screen is packed into one message with a header and one
 * bit per dot. Each test builds its own input and shares no state with the others. The screen test
 * takes the composed screen picture as its reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/web/screen_protocol.h"
#include "machine/console.h"
#include "picture/screen_image.h"
#include "support/case_name.h"

namespace litvis {
namespace {

struct KeyCase {
  const char* name;
  std::string message;
  std::vector<WebKey::Kind> kinds;
  std::vector<std::string> texts;  // the text keys' Shift-JIS, in order
};

class KeysFromMessageTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeysFromMessageTest, GivesTheKeysTheMessageHolds) {
  const KeyCase& c = GetParam();
  const std::vector<WebKey> keys = KeysFromMessage(c.message);
  std::vector<WebKey::Kind> kinds;
  std::vector<std::string> texts;
  // Kinds keep the order of all keys, texts that of the text keys alone, so a key of the wrong
  // kind shows up in both lists.
  for (const WebKey& key : keys) {
    kinds.push_back(key.kind);
    if (key.kind == WebKey::Kind::kText) texts.push_back(key.sjis);
  }
  EXPECT_EQ(kinds, c.kinds);
  EXPECT_EQ(texts, c.texts);
}

using K = WebKey::Kind;
// The bytes e3 82 ab are one character and become one text key, 83 4a in Shift-JIS. The control
// bytes are given with their length of 5, as the string would otherwise end before its NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeysFromMessageTest,
    testing::Values(
        KeyCase{"Digits", "-1", {K::kText, K::kText}, {"-", "1"}},
        KeyCase{"Enter", "\r", {K::kEnter}, {}},
        KeyCase{"BackspaceAndDelete", std::string("\b\x7f"), {K::kBackspace, K::kBackspace}, {}},
        KeyCase{"DoubleByte", "\xe3\x82\xab", {K::kText}, {"\x83\x4a"}},
        KeyCase{"NoShiftJis", "\xf0\x9f\x98\x80", {}, {}},
        KeyCase{"BrokenUtf8", "\xe3\x82", {}, {}},
        KeyCase{"ControlBytesDropped", std::string("\x01\x03\x04\x1a\0", 5), {}, {}},
        KeyCase{"EscapeTakesNothingAlong", "\x1bP", {K::kText}, {"P"}},
        KeyCase{"TypeAhead", "1\r\r", {K::kText, K::kEnter, K::kEnter}, {"1"}}),
    test::CaseName());

TEST(KeysFromMessage, ALongMessageIsCutAtTheLimit) {
  // Each "x" is one byte and one key, so the number of keys equals the byte limit.
  EXPECT_EQ(KeysFromMessage(std::string(kMaxKeyMessage * 4, 'x')).size(), kMaxKeyMessage);
}

TEST(PipeReader, GivesWholeMessagesHoweverTheBytesArrive) {
  const std::string stream = FrameForPipe("one") + FrameForPipe("") + FrameForPipe("three");
  // Steps run from single bytes to the whole stream at once, so lengths and texts are split at
  // many places. One piece may complete several messages, which is why Next is called until it has
  // none.
  for (std::size_t step = 1; step <= stream.size(); ++step) {
    PipeReader reader;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      reader.Add(std::string_view(stream).substr(at, step));
      while (auto message = reader.Next()) got.push_back(*message);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "", "three"})) << "step " << step;
    EXPECT_FALSE(reader.Broken());
  }
}

TEST(PipeReader, ALengthOverTheLimitBreaksTheReaderForGood) {
  PipeReader reader(8);
  // Nine bytes are one over the limit of 8. The well-formed "ok" behind them must not come out
  // either.
  reader.Add(FrameForPipe("123456789") + FrameForPipe("ok"));
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_TRUE(reader.Broken());
  EXPECT_FALSE(reader.Next().has_value());
}

TEST(ScreenMessage, HoldsTheScreenPictureDotForDot) {
  TextScreen text;
  GraphicsPlane graphics;
  text.Locate(3, 5);
  text.Write("LITVIS");
  graphics.PSet(0, 0);
  graphics.PSet(639, 399);
  graphics.PSet(100, 200);
  const ScreenView view{text, graphics, ScreenMode::kGraph, 7};
  const std::string message = ScreenMessage(view);
  ASSERT_EQ(message.size(), kScreenHeader + kScreenBits);
  EXPECT_EQ(message[0], kScreenMessage);
  EXPECT_EQ(static_cast<unsigned char>(message[1]), 87);
  EXPECT_EQ(message[2], 3);
  EXPECT_EQ(message[3], 11);
  // Writing six letters from column 5 leaves the cursor at column 11.
  EXPECT_EQ(message[4], 7);
  EXPECT_EQ(message[5], 0);
  const GrayImage picture = ComposeScreen(view);
  int lit = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
      // Dots run row by row, eight to a byte, highest bit first: dot (100, 200) is number 128100,
      // so byte 16012 after the header, bit 3.
      const bool bit = (static_cast<unsigned char>(message[kScreenHeader + i / 8]) >> (7 - i % 8)) & 1;
      ASSERT_EQ(bit, picture.At(x, y) >= 128) << x << "," << y;
      lit += bit;
    }
  }
  EXPECT_GT(lit, 3);  // the text's dots besides the three points
}

}  // namespace
}  // namespace litvis
