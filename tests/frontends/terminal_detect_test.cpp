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

#include "support/case_name.h"

namespace litvis {
namespace {

// What one run of input bytes should yield. A size of 0 means that no usable report came, and the
// last field holds the bytes that were not taken as replies.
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
  // The whole input is given at once, and several replies may follow one another in it; each fills
  // in its own part of the result.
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

// Size reports give height before width: "6;20;10" is a cell 10 wide and 20 high, and "4;500;800"
// a text area 800 by 500. Sixel is read from a 4 in the attribute list after the class number. In
// OtherStringsAreDropped the graphics reply carries id 7 instead of 31 and does not count as
// kitty, and the secondary attributes, marked by ">", do not count as the answer to the attribute
// query.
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
        // Replies whose values are no use are still replies: they go, and
        // never stay behind as keys.
        ReplyCase{"SizesBeyondAnyScreenAreNotTaken", "\x1b[6;2147483647;100001t\x1b[?62c", true,
                  false, false, 0, 0, 0, 0, ""},
        ReplyCase{"ZeroSizesAreNotTaken", "\x1b[6;0;0t\x1b[?62c", true, false, false, 0, 0, 0, 0,
                  ""},
        ReplyCase{"NegativeSizesAreNotTaken", "\x1b[6;-16;-8t\x1b[4;-1;5t\x1b[?62c", true, false,
                  false, 0, 0, 0, 0, ""},
        ReplyCase{"TwoToTheSixtyFourIsNotTaken", "\x1b[6;18446744073709551616;8t\x1b[?62c", true,
                  false, false, 0, 0, 0, 0, ""},
        ReplyCase{"MalformedReportsAreDropped", "\x1b[6;;t\x1b[6;16;8;9t\x1b[9t\x1b[?c", true,
                  false, false, 0, 0, 0, 0, ""},
        ReplyCase{"OtherStringsAreDropped",
                  "\x1b]11;rgb:0000/0000/0000\x07\x1bP1$r0m\x1b\\\x1b_Gi=7;OK\x1b\\\x1b[>1;4000;0c",
                  false, false, false, 0, 0, 0, 0, ""},
        // A reply between typed keys goes; the keys stay, in their order.
        ReplyCase{"ReplyAmongKeys", "1\x1b[6;16;8t2\x1b[A3\x1b_Gi=31;OK\x1b\\\r", false, false,
                  true, 8, 16, 0, 0, "12\x1b[A3\r"},
        // A reply still arriving at the end is kept for the key reader.
        ReplyCase{"ReplyCutOffAtTheEndIsKept", "x\x1b[6;16", false, false, false, 0, 0, 0, 0,
                  "x\x1b[6;16"}),
    test::CaseName());

// One input, split where the match should end: the reply and the rest are joined before the call,
// and the split gives the expected number of consumed bytes.
struct MatchCase {
  const char* name;
  std::string reply;  // the bytes a reply takes; empty when none is found
  std::string rest;   // what follows in the input
  // Whether more bytes may still come. The same bytes can mean "wait" in one case and "a key" in
  // the other.
  InputEnd end;
  ReplyMatch::Kind kind;
};

class MatchReplyTest : public ::testing::TestWithParam<MatchCase> {};

// Keys and replies told apart at the start of the input, complete or not.
TEST_P(MatchReplyTest, TellsRepliesFromKeys) {
  const MatchCase& c = GetParam();
  TerminalReplies replies;
  const ReplyMatch match = MatchTerminalReply(c.reply + c.rest, c.end, replies);
  EXPECT_EQ(match.kind, c.kind);
  // The consumed count is checked only for a reply, the one result for which the case states a
  // length.
  if (c.kind == ReplyMatch::Kind::kReply) {
    EXPECT_EQ(match.consumed, c.reply.size());
  }
}

using M = ReplyMatch::Kind;
constexpr InputEnd kMore = InputEnd::kMayContinue;
constexpr InputEnd kDone = InputEnd::kComplete;

// A lone escape is a key only once the input is complete; until then it may begin a reply. At the
// end of input, unfinished sequences differ: a cut-off size report is no reply, while a cut-off
// kitty string is taken as one, so its text does not turn into typed keys. In kittyBrokenByAnArrow
// the string ends before the next escape, and the arrow stays in the input for the key reader.
INSTANTIATE_TEST_SUITE_P(
    Input, MatchReplyTest,
    ::testing::Values(MatchCase{"letter", "", "a", kMore, M::kNone},
                      MatchCase{"escapeWaiting", "", "\x1b", kMore, M::kNeedMore},
                      MatchCase{"escapeAlone", "", "\x1b", kDone, M::kNone},
                      MatchCase{"csiWaiting", "", "\x1b[", kMore, M::kNeedMore},
                      MatchCase{"arrow", "", "\x1b[A", kMore, M::kNone},
                      MatchCase{"ctrlArrow", "", "\x1b[1;5C", kMore, M::kNone},
                      MatchCase{"pageUp", "", "\x1b[5~", kMore, M::kNone},
                      MatchCase{"shiftRightOfSomeTerminals", "", "\x1b[c", kMore, M::kNone},
                      MatchCase{"altP", "", "\x1bP", kDone, M::kNone},
                      MatchCase{"altUnderscoreThenLetter", "", "\x1b_a", kDone, M::kNone},
                      MatchCase{"attributes", "\x1b[?62;4c", "x", kMore, M::kReply},
                      MatchCase{"secondaryAttributes", "\x1b[>1;4000;0c", "", kMore, M::kReply},
                      MatchCase{"cellSize", "\x1b[6;16;8t", "1", kMore, M::kReply},
                      MatchCase{"sizeCutOff", "", "\x1b[6;16", kMore, M::kNeedMore},
                      MatchCase{"sizeNeverEnded", "", "\x1b[6;16", kDone, M::kNone},
                      MatchCase{"kitty", "\x1b_Gi=31;OK\x1b\\", "1", kMore, M::kReply},
                      MatchCase{"kittyCutOff", "", "\x1b_Gi=31;OK\x1b", kMore, M::kNeedMore},
                      MatchCase{"kittyNeverEnded", "\x1b_Gi=31;OK", "", kDone, M::kReply},
                      MatchCase{"kittyBrokenByAnArrow", "\x1b_Gi=31", "\x1b[A", kMore, M::kReply},
                      MatchCase{"modeReport", "\x1b[?2026;2$y", "", kMore, M::kReply},
                      MatchCase{"colourReplyEndedByBell", "\x1b]11;rgb:0/0/0\x07", "", kMore,
                                M::kReply}),
    test::CaseName());

// Sequences still arriving: only one that began as no key begins waits
// longer for its rest.
TEST(ReplyMayBeArrivingTest, OnlyWhatNoKeyBeginsWith) {
  // Each of these has gone past the point where a key could still be meant: "ESC [" alone may
  // become an arrow, but a digit 6 or a question mark after it points to a report.
  for (const char* bytes : {"\x1b[6", "\x1b[?", "\x1b[6;16;", "\x1b_G", "\x1bP1", "\x1b]1"}) {
    EXPECT_TRUE(ReplyMayBeArriving(bytes)) << bytes + 1;
  }
  for (const char* bytes : {"a", "\x1b", "\x1b[", "\x1bO", "\x1b_", "\x1b_a", "\x1bPx", "\x1bx"}) {
    // The message skips the first byte so that a failure does not send a raw escape to the screen.
    // This needs texts of at least one byte; for "a" it prints nothing.
    EXPECT_FALSE(ReplyMayBeArriving(bytes)) << bytes + 1;
  }
}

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

// Replies of a terminal that answered the attribute query and offers sixel, without any sizes.
TerminalReplies Sixel() {
  TerminalReplies r;
  r.attributesAnswered = r.sixel = true;
  return r;
}
// Built on the sixel replies, so both protocols are on offer and the automatic choice has to show
// that it prefers kitty.
TerminalReplies Kitty() {
  TerminalReplies r = Sixel();
  r.kitty = true;
  return r;
}
const TerminalEnvironment kXterm{"xterm-256color", "", false};
const TerminalEnvironment kTmux{"tmux-256color", "tmux", true};
// Differs from the plain xterm environment only in the program name, so that name alone must lead
// to the iTerm2 protocol.
const TerminalEnvironment kIterm{"xterm-256color", "iTerm.app", false};

// The automatic choice needs evidence, either a reply or a known program name, and falls back to
// braille without it. Inside tmux it takes braille even when kitty was answered. A choice made by
// hand is followed as it stands, with no reply and inside tmux too.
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
    test::CaseName());

TEST(ShouldQueryTest, OnlyTerminalsThatMayShowPicturesAreAsked) {
  EXPECT_TRUE(ShouldQuery(GraphicsChoice::kAuto, kXterm));
  // Inside tmux the automatic choice is braille whatever the replies say, so there is nothing to
  // ask.
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kAuto, kTmux));
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kAuto, {"linux", "", false}));
  // Braille is drawn with text characters and needs no reply, even from a terminal that could give
  // one.
  EXPECT_FALSE(ShouldQuery(GraphicsChoice::kBraille, kXterm));
  // By hand the cell size is still wanted, multiplexer or not.
  EXPECT_TRUE(ShouldQuery(GraphicsChoice::kSixel, kTmux));
}

TEST(GraphicsChoiceTest, NamesParseAndOthersAreRefused) {
  // Starts at a value that neither accepted name stands for, so each successful parse has to
  // change it.
  GraphicsChoice choice = GraphicsChoice::kAuto;
  EXPECT_TRUE(ParseGraphicsChoice("kitty", choice));
  EXPECT_EQ(choice, GraphicsChoice::kKitty);
  EXPECT_TRUE(ParseGraphicsChoice("braille", choice));
  EXPECT_EQ(choice, GraphicsChoice::kBraille);
  // Names are matched by exact case, and an empty name does not mean the automatic choice.
  EXPECT_FALSE(ParseGraphicsChoice("Sixel", choice));
  EXPECT_FALSE(ParseGraphicsChoice("", choice));
}

// A pseudo-terminal whose far end plays the terminal: it reads the queries
// and, when it has a reply, writes it back at once.
class AnsweringTerminal {
 public:
  explicit AnsweringTerminal(std::string reply) {
    termios raw{};
    // Raw mode hands bytes over at once and unchanged. With line editing on, the reader would wait
    // for a newline that the replies lack, and echo would send the replies back to the master side
    // as if they were queries.
    cfmakeraw(&raw);
    // 25 rows by 80 columns with no pixel sizes, so a cell size can come only from the replies.
    winsize size{25, 80, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, &raw, &size), 0);
    // Started after openpty, since the thread uses the master descriptor at once. It captures
    // this, so the object has to stay where it is until the thread is joined.
    thread_ = std::thread([this, reply = std::move(reply)] {
      std::string seen;
      // The queries may arrive in several reads, so the search runs over all bytes so far and
      // finds an attribute query that was split between two of them.
      while (seen.find("\x1b[c") == std::string::npos) {
        pollfd fd{master_, POLLIN, 0};
        // Gives up after two seconds without input. Otherwise a test that never sent its queries
        // would hang in the join; the recorded queries then stay empty.
        if (poll(&fd, 1, 2000) <= 0) return;
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        seen.append(buffer, static_cast<std::size_t>(n));
      }
      // Stored before the reply goes out, and read by the test only after the join.
      queries_ = seen;
      if (!reply.empty()) {
        [[maybe_unused]] const ssize_t n = write(master_, reply.data(), reply.size());
      }
    });
  }
  ~AnsweringTerminal() {
    // The thread must have ended before the descriptors are closed, because it may still be
    // polling or writing to the master.
    if (thread_.joinable()) thread_.join();
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  std::string Queries() {
    // The join both waits for the thread and makes its write to the string visible here. Call this
    // after the queries were sent, or it waits until the poll times out. The destructor checks
    // joinable again, since a thread can be joined only once.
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
  // The slave side serves as both input and output, as a real terminal does.
  const TerminalReplies replies = QueryTerminal(terminal.Slave(), terminal.Slave(), kAnswerWait);
  // The far end must have received exactly the query text, with nothing missing or added.
  EXPECT_EQ(terminal.Queries(), kTerminalQueries);
  EXPECT_TRUE(replies.sixel);
  EXPECT_EQ(replies.cellWidth, 10);
  EXPECT_EQ(replies.cellHeight, 20);
  EXPECT_EQ(ChooseProtocol(GraphicsChoice::kAuto, kXterm, replies), PictureProtocol::kSixel);
}

TEST(QueryTerminalTest, KittyIsFoundByItsGraphicsReply) {
  // The attribute list in this reply is empty, so sixel is not offered and only the graphics reply
  // can lead to kitty.
  AnsweringTerminal terminal("\x1b_Gi=31;OK\x1b\\\x1b[6;36;18t\x1b[?62;c");
  const TerminalReplies replies = QueryTerminal(terminal.Slave(), terminal.Slave(), kAnswerWait);
  EXPECT_TRUE(replies.kitty);
  EXPECT_EQ(ChooseProtocol(GraphicsChoice::kAuto, kXterm, replies), PictureProtocol::kKitty);
}

TEST(QueryTerminalTest, ATerminalThatNeverAnswersGetsBrailleAfterTheWait) {
  // An empty reply makes the far end read the queries and then stay silent, so the wait can end
  // only by its limit of 100 ms.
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
