#pragma once
// Which picture protocol a terminal speaks, and how large its cells are in
// pixels. Asked once at start-up: the queries go out together, the Primary
// Device Attributes request last, since every terminal answers that one and
// answers in order, so its reply says all the others are in. Choosing a
// protocol is kept apart from encoding a picture (terminal_picture.h).

#include <string>
#include <string_view>

#include "frontends/terminal_keys.h"
#include "frontends/terminal_picture.h"

namespace litvis {

// What the person asked for with --graphics.
enum class GraphicsChoice { kAuto, kSixel, kKitty, kIterm2, kBraille };

// What the replies to kTerminalQueries said. Sizes are 0 when not told.
struct TerminalReplies {
  bool attributesAnswered = false;  // the Primary DA reply arrived
  bool sixel = false;               // ... and listed 4
  bool kitty = false;               // a kitty graphics reply arrived
  int cellWidth = 0;                // CSI 16 t: one cell in pixels
  int cellHeight = 0;
  int textWidth = 0;  // CSI 14 t: the text area in pixels
  int textHeight = 0;
  std::string other;  // bytes that were no reply: keys typed meanwhile
};

// A reply found at the start of the input, by the grammar terminals answer
// in: a string (APC, DCS, OSC, PM: the kitty graphics reply among them), a
// window report (CSI ... t), device attributes (CSI ? ... c, CSI > ... c)
// or a mode report (CSI ... $ y).
// No key a person types has any of these forms, so a reply is taken out of
// the input wherever it falls, even long after the start-up wait. A reply
// whose values are of no use (a zero or absurd size) is still a reply.
struct ReplyMatch {
  enum class Kind {
    kNone,      // the input does not start with a reply
    kNeedMore,  // it starts with what may still become one
    kReply,     // a whole reply of `consumed` bytes, noted in the replies
  };
  Kind kind = Kind::kNone;
  std::size_t consumed = 0;
};

// Matches `bytes` (not empty) and notes what a whole reply says in
// `replies`. kNeedMore only with kMayContinue.
ReplyMatch MatchTerminalReply(std::string_view bytes, InputEnd end, TerminalReplies& replies);

// Whether `bytes`, a sequence not complete yet, begins the way only a reply
// does (a key's sequence never starts so), so that its rest may be waited
// for longer than a key's.
bool ReplyMayBeArriving(std::string_view bytes);

// What the environment tells about the terminal.
struct TerminalEnvironment {
  std::string term;          // TERM
  std::string termProgram;   // TERM_PROGRAM
  bool multiplexer = false;  // inside tmux or screen
  bool remote = false;       // over SSH: answers take a round trip
};

// A kitty graphics query, the cell and text area size requests, then
// Primary Device Attributes.
inline constexpr std::string_view kTerminalQueries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t\x1b[c";

// Takes the replies apart; anything else is kept in `other`, in order,
// including a reply still arriving at the end.
TerminalReplies ParseTerminalReplies(std::string_view bytes);

// How long start-up waits for the answers before drawing: long enough for
// a terminal on this machine, or for a round trip when the session is
// remote. Answers that come later are still used, from the next screen on.
int QueryWaitMilliseconds(const TerminalEnvironment& environment);

TerminalEnvironment EnvironmentNow();

// Whether the terminal should be asked at all: a multiplexer passes neither
// queries nor pictures on faithfully, the Linux console has none to show,
// and braille needs no answer.
bool ShouldQuery(GraphicsChoice choice, const TerminalEnvironment& environment);

// The protocol used: the one asked for by hand, or for auto, braille inside
// a multiplexer, else kitty when it answered, sixel when the attributes list
// it, iTerm2 by its TERM_PROGRAM, else braille.
PictureProtocol ChooseProtocol(GraphicsChoice choice, const TerminalEnvironment& environment,
                               const TerminalReplies& replies);

// Writes kTerminalQueries to `out` and reads replies from `in` (in raw mode)
// until the attributes reply or `timeoutMilliseconds` have passed.
TerminalReplies QueryTerminal(int in, int out, int timeoutMilliseconds);

// Parses "auto", "sixel", "kitty", "iterm2", "braille"; false otherwise.
bool ParseGraphicsChoice(std::string_view text, GraphicsChoice& choice);

}  // namespace litvis
