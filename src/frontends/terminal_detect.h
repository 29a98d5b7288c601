#pragma once
// Which picture protocol a terminal speaks, and how large its cells are in
// pixels. Asked once at start-up: the queries go out together, the Primary
// Device Attributes request last, since every terminal answers that one and
// answers in order, so its reply says all the others are in. Choosing a
// protocol is kept apart from encoding a picture (terminal_picture.h).

#include <string>
#include <string_view>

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

// What the environment tells about the terminal.
struct TerminalEnvironment {
  std::string term;          // TERM
  std::string termProgram;   // TERM_PROGRAM
  bool multiplexer = false;  // inside tmux or screen
};

// A kitty graphics query, the cell and text area size requests, then
// Primary Device Attributes.
inline constexpr std::string_view kTerminalQueries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t\x1b[c";

// Takes the replies apart; anything else is kept in `other`, in order.
TerminalReplies ParseTerminalReplies(std::string_view bytes);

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
