#pragma once
// The terminal front end: the 80 x 25 screen at the top left of the
// terminal's alternate screen, keys read in raw mode by a small line editor
// of our own. Frames are composed by terminal_frame.h and written one whole
// update at a time. The terminal is put back as it was on every way out:
// the front end's end, RestoreTerminal, and the signals that end or suspend
// a program (Ctrl-C ends the run with status 130).

#include <memory>
#include <string>

#include "frontends/terminal_detect.h"
#include "machine/console.h"

namespace litvis {

// Null, with the reason in `whyNot`, when standard input and output are not
// a terminal or the terminal cannot be set up. In graph mode the screen is
// shown as one picture when `graphics` (or, for auto, the terminal's answers
// at start-up) names a picture protocol and the picture fits 80 x 25 cells;
// otherwise as braille.
std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& whyNot,
                                               GraphicsChoice graphics = GraphicsChoice::kAuto);

// Puts the terminal back as it was if a terminal front end has it; safe to
// call at any time and more than once.
void RestoreTerminal();

}  // namespace litvis
