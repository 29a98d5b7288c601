// Choosing the terminal's picture protocol: the replies taken apart, the
// choice made from them and the environment, and the queries asked of a
// pseudo-terminal that answers as a sixel terminal, as kitty, or not at all.

#include "frontends/terminal_detect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace litvis {
namespace {

struct ReplyCase {
  const char* name;
  std::string bytes;
  bool answered;
  bool sixel;
  bool kitty;
  int cellWidth;
  int cellHeight;
  int textWidth;
  int textHeight;
  std::string other;
};

class ParseRepliesTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseRepliesTest, FindsEachReplyAndKeepsTheRest) {
  const ReplyCase& c = GetParam();
  const TerminalReplies r = ParseTerminalReplies(c.bytes);
  EXPECT_EQ(r.attributesAnswered, c.answered);
  EXPECT_EQ(r.sixel, c.sixel);
  EXPECT_EQ(r.kitty, c.kitty);
  EXPECT_EQ(r.cellWidth, c.cellWidth);
  EXPECT_EQ(r.cellHeight, c.cellHeight);
  EXPECT_EQ(r.textWidth, c.textWidth);
  EXPECT_EQ(r.textHeight, c.textHeight);
  EXPECT_EQ(r.other, c.other);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ParseRepliesTest,
    ::testing::Values(
        ReplyCase{"XtermAsVt340", "\x1b[6;20;10t\x1b[4;500;800t\x1b[?63;1;2;3;4;6;8;9;15;22c", true,
                  true, false, 10, 20, 800, 500, ""},
        ReplyCase{"Vt220WithoutSixel", "\x1b[?62;1;2;6;9;15;22c", true, false, false, 0, 0, 0, 0,
                  ""},
        // The class number alone is no feature: 4 must be in the list after it.
        ReplyCase{"ClassFourIsNotSixel", "\x1b[?4;6c", true, false, false, 0, 0, 0, 0, ""},
        ReplyCase{"Kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;35;17t\x1b[?62;c", true, false, true, 17, 35,
                  0, 0, ""},
        ReplyCase{"KittyRefusingTheFormatStillSpeaksIt", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62c",
                  true, false, true, 0, 0, 0, 0, ""},
        ReplyCase{"NothingAnswered", "", false, false, false, 0, 0, 0, 0, ""},
        ReplyCase{"KeysTypedMeanwhileAreKept", "1\x1b[?64;4c\r", true, true, false, 0, 0, 0, 0,
                  "1\r"},
        ReplyCase{"AnArrowKeyIsNoReply", "\x1b[A\x1b[?62c", true, false, false, 0, 0, 0, 0,
                  "\x1b[A"},
        ReplyCase{"SizesBeyondAnyScreenAreNotTaken", "\x1b[6;2147483647;100001t\x1b[?62c", true,
                  false, false, 0, 0, 0, 0, "\x1b[6;2147483647;100001t"},
        ReplyCase{"ZeroSizesAreNotTaken", "\x1b[6;0;0t\x1b[?62c", true, false, false, 0, 0, 0, 0,
                  "\x1b[6;0;0t"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChoiceCase {
  const char* name;
  GraphicsChoice choice;
  TerminalEnvironment environment;
  TerminalReplies replies;
  PictureProtocol expected;
};

class ChooseProtocolTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseProtocolTest, Chooses) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseProtocol(c.choice, c.environment, c.replies), c.expected);
}

TerminalReplies Sixel() {
  TerminalReplies r;
  r.attributesAnswered = r.sixel = true;
  return r;
}
TerminalReplies Kitty() {
  TerminalReplies r = Sixel();
  r.kitty = true;
  return r;
}
const TerminalEnvironment kXterm{"xterm-256color", "", false};
const TerminalEnvironment kTmux{"tmux-256color", "tmux", true};
const TerminalEnvironment kIterm{"xterm-256color", "iTerm.app", false};

INSTANTIATE_TEST_SUITE_P(
    Choices, ChooseProtocolTest,
    ::testing::Values(
        ChoiceCase{"AutoSixel", GraphicsChoice::kAuto, kXterm, Sixel(), PictureProtocol::kSixel},
        ChoiceCase{"AutoKittyBeforeSixel", GraphicsChoice::kAuto, kXterm, Kitty(),
                   PictureProtocol::kKitty},
        ChoiceCase{"AutoIterm2ByName", GraphicsChoice::kAuto, kIterm, {}, PictureProtocol::kIterm2},
        ChoiceCase{"AutoNoAnswer", GraphicsChoice::kAuto, kXterm, {}, PictureProtocol::kBraille},
        ChoiceCase{"AutoInsideTmux", GraphicsChoice::kAuto, kTmux, Kitty(),
                   PictureProtocol::kBraille},
        ChoiceCase{"ByHandSixelWithoutAnswer",
                   GraphicsChoice::kSixel,
                   kXterm,
                   {},
                   PictureProtocol::kSixel},
        ChoiceCase{
            "ByHandKittyInsideTmux", GraphicsChoice::kKitty, kTmux, {}, PictureProtocol::kKitty},
        ChoiceCase{"ByHandIterm2", GraphicsChoice::kIterm2, kXterm, {}, PictureProtocol::kIterm2},
        ChoiceCase{"ByHandBraille", GraphicsChoice::kBraille, kXterm, Kitty(),
                   PictureProtocol::kBraille}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShouldQueryTest, OnlyTerminalsThatMayShowPicturesAreAsked) {
  EXPECT_TRUE(ShouldQuery(GraphicsChoice::kAuto, kXterm));
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kAuto, kTmux));
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kAuto, {"linux", "", false}));
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kBraille, kXterm));
  // By hand the cell size is still wanted, multiplexer or not.
  EXPECT_TRUE(ShouldQuery(GraphicsChoice::kSixel, kTmux));
}

TEST(GraphicsChoiceTest, NamesParseAndOthersAreRefused) {
  GraphicsChoice choice = GraphicsChoice::kAuto;
  EXPECT_TRUE(ParseGraphicsChoice("kitty", choice));
  EXPECT_EQ(choice, GraphicsChoice::kKitty);
  EXPECT_TRUE(ParseGraphicsChoice("braille", choice));
  EXPECT_EQ(choice, GraphicsChoice::kBraille);
  EXPECT_FALSE(ParseGraphicsChoice("Sixel", choice));
  EXPECT_FALSE(ParseGraphicsChoice("", choice));
}

// A pseudo-terminal whose far end plays the terminal: it reads the queries
// and, when it has a reply, writes it back at once.
class AnsweringTerminal {
 public:
  explicit AnsweringTerminal(std::string reply) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{25, 80, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, &raw, &size), 0);
    thread_ = std::thread([this, reply = std::move(reply)] {
      std::string seen;
      while (seen.find("\x1b[c") == std::string::npos) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 2000) <= 0) return;
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        seen.append(buffer, static_cast<std::size_t>(n));
      }
      queries_ = seen;
      if (!reply.empty()) {
        [[maybe_unused]] const ssize_t n = write(master_, reply.data(), reply.size());
      }
    });
  }
  ~AnsweringTerminal() {
    if (thread_.joinable()) thread_.join();
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  std::string Queries() {
    if (thread_.joinable()) thread_.join();
    return queries_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread thread_;
  std::string queries_;
};

// A terminal that answers ends the wait at once; the long limit only keeps a
// loaded test machine from looking like a terminal that never answers.
constexpr int kAnswerWait = 5000;

TEST(QueryTerminalTest, ASixelTerminalIsFoundWithItsCellSize) {
  AnsweringTerminal terminal("\x1b[6;20;10t\x1b[4;500;800t\x1b[?63;1;2;3;4;6;8;9;15;22c");
  const TerminalReplies replies = QueryTerminal(terminal.Slave(), terminal.Slave(), kAnswerWait);
  EXPECT_EQ(terminal.Queries(), kTerminalQueries);
  EXPECT_TRUE(replies.sixel);
  EXPECT_EQ(replies.cellWidth, 10);
  EXPECT_EQ(replies.cellHeight, 20);
  EXPECT_EQ(ChooseProtocol(GraphicsChoice::kAuto, kXterm, replies), PictureProtocol::kSixel);
}

TEST(QueryTerminalTest, KittyIsFoundByItsGraphicsReply) {
  AnsweringTerminal terminal("\x1b_Gi=31;OK\x1b\\\x1b[6;36;18t\x1b[?62;c");
  const TerminalReplies replies = QueryTerminal(terminal.Slave(), terminal.Slave(), kAnswerWait);
  EXPECT_TRUE(replies.kitty);
  EXPECT_EQ(ChooseProtocol(GraphicsChoice::kAuto, kXterm, replies), PictureProtocol::kKitty);
}

TEST(QueryTerminalTest, ATerminalThatNeverAnswersGetsBrailleAfterTheWait) {
  AnsweringTerminal terminal("");
  const auto start = std::chrono::steady_clock::now();
  const TerminalReplies replies = QueryTerminal(terminal.Slave(), terminal.Slave(), 100);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(replies.attributesAnswered);
  EXPECT_EQ(ChooseProtocol(GraphicsChoice::kAuto, kXterm, replies), PictureProtocol::kBraille);
  // It did wait for an answer (a lower bound only: no timing limit is tested).
  EXPECT_GE(waited, std::chrono::milliseconds(90));
}

}  // namespace
}  // namespace litvis
