#pragma once
// The keys of the terminal front end's line editor, picked out of the bytes
// the terminal sends: printable characters (typed UTF-8 turned into one
// Shift-JIS character), Backspace, Enter, Ctrl-D and the two job-control
// keys. Everything else (escape sequences for arrows and function keys, other
// control characters) is recognised whole and ignored.

#include <cstddef>
#include <string>
#include <string_view>

namespace litvis {

struct TerminalKey {
  enum class Kind {
    kNeedMore,  // the bytes so far start a key that is not complete yet
    kText,      // one character for the reply, in Shift-JIS
    kEnter,     // carriage return
    kLineFeed,  // line feed: Enter, unless it follows a carriage return
    kBackspace,
    kInterrupt,   // Ctrl-C
    kSuspend,     // Ctrl-Z
    kEndOfInput,  // Ctrl-D
    kRefused,     // a whole character that Shift-JIS cannot hold
    kIgnored,
  };
  Kind kind = Kind::kIgnored;
  std::size_t consumed = 0;  // bytes of the input this key took
  std::string sjis;          // kText: the character
};

// Whether more bytes may still follow the ones given (a lone Escape and the
// start of an escape sequence look alike until the terminal has been quiet).
enum class InputEnd { kMayContinue, kComplete };

// The first key in `bytes` (not empty). kNeedMore only with kMayContinue.
TerminalKey ParseTerminalKey(std::string_view bytes, InputEnd end);

}  // namespace litvis
