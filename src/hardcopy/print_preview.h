#pragma once
// "litvis print-preview FILE.prn -o FILE.png": a spooled printer byte stream
// turned back into the page the printer would print, without running the
// viewer. The decoder itself is the printer's (host/printout.h).

#include "host/printout.h"

namespace litvis {

// argv[0] is the subcommand's own name, "print-preview". Returns the exit
// status: 0 done (or --help), 1 a stream the printer cannot read or a file
// that cannot be read or written (one line on standard error naming what
// and, for a stream, the byte offset), 2 bad usage.
int RunPrintPreview(int argc, char** argv);

}  // namespace litvis
