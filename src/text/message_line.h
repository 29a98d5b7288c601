#pragma once
// The lines the program writes for a person outside the emulated screen:
// messages, warnings, reports. File names and reasons in them come from
// disks, catalogues, uploads and the host, and may hold control bytes, so
// every such line is escaped by the one rule of text/terminal_escape.h.

#include <iosfwd>
#include <string>
#include <string_view>

namespace litvis {

// `line` escaped for a terminal and ended with a newline: for a writer that
// keeps lines before it writes them (a log with a queue of its own).
std::string MessageLine(std::string_view line);

// Writes MessageLine(line) to `out`.
void WriteLine(std::ostream& out, std::string_view line);

// Writes MessageLine(line) to standard error.
void SayLine(std::string_view line);

}  // namespace litvis
