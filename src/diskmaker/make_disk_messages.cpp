/*
 * Escapes each finished line as a whole and only then adds the newline, so the line end itself
 * never goes through the escaping.
 */
#include "diskmaker/make_disk_messages.h"

#include <iostream>

#include "host/host_io.h"
#include "text/terminal_escape.h"

namespace litvis {

void Say(const std::string& line) { std::cout << EscapeForTerminal(line) << "\n"; }

void Warn(const std::string& what) {
  std::cerr << EscapeForTerminal("litvis make-disk: warning: " + what) << "\n";
}

void Complain(const std::string& line) { std::cerr << EscapeForTerminal(line) << "\n"; }

}  // namespace litvis
