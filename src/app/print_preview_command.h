#pragma once
// `litvis print-preview FILE.prn -o FILE.png` on the command line.

namespace litvis {

class CommandLine;

void AddPrintPreviewCommand(CommandLine& line);

}  // namespace litvis
