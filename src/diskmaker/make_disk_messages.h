#pragma once
// make-disk's warnings: the run goes on, and the user learns what of their
// files the disk does not keep as it was. Its summary and its one error line
// are plain message lines (text/message_line.h).

#include <string>

namespace litvis {

// "litvis make-disk: warning: " + what, on standard error.
void Warn(const std::string& what);

}  // namespace litvis
