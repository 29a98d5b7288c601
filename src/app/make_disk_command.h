#pragma once
// `litvis make-disk` on the command line: its options and the rules by
// which they go together.

namespace litvis {

class CommandLine;

void AddMakeDiskCommand(CommandLine& line);

}  // namespace litvis
