#pragma once
// "litvis print-preview FILE.prn -o FILE.png": a spooled printer byte stream
// turned back into the page the printer would print, without running the
// viewer. The decoder itself is the printer's (host/printout.h).

#include <filesystem>

#include "host/printout.h"

namespace litvis {

// Returns the exit status: 0 done, 1 a stream the printer cannot read or a
// file that cannot be read or written (one line on standard error naming
// what and, for a stream, the byte offset).
int RunPrintPreview(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace litvis
