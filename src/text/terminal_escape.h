#pragma once
// Outside text (file names, catalogue text, messages that quote them) made
// safe to write on a terminal line.

#include <string>
#include <string_view>

namespace litvis {

// `text` made safe for one line on a terminal: every control byte (C0, DEL),
// every C1 control character, and every byte that is not part of well-formed
// UTF-8 is shown as \xHH; everything else, backslashes included, is kept as
// it is. Use for every line written to standard output or standard error
// outside the emulated screen.
std::string EscapeForTerminal(std::string_view text);

// The same text escaped the same way, then cut to at most `columns` columns
// of a terminal, never inside a character: for a line that must stay on one
// row. Characters from U+1100 on are counted two columns wide, so that a
// line of wide East Asian characters never wraps.
std::string EscapeForTerminalRow(std::string_view text, std::size_t columns);

// JSON text with the control characters JSON leaves raw (DEL and the C1
// controls; the others it escapes already) written as \u escapes: the same
// data for a JSON reader, and nothing a terminal would act on.
std::string JsonForTerminal(std::string_view json);

}  // namespace litvis
