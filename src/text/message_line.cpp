/*
 * Escapes a line and ends it, each writer here building on the one before.
 */
#include "text/message_line.h"

#include <iostream>

#include "text/terminal_escape.h"

namespace litvis {

std::string MessageLine(std::string_view line) {
  std::string out = EscapeForTerminal(line);
  // Added after the escaping, which would have turned the newline into \x0a.
  out += '\n';
  return out;
}

void WriteLine(std::ostream& out, std::string_view line) { out << MessageLine(line); }

void SayLine(std::string_view line) { WriteLine(std::cerr, line); }

}  // namespace litvis
