/*
 * Registers the print-preview subcommand: its help text, its two arguments and the action that
 * checks them and hands the two paths to RunPrintPreview. The parser only collects words; how many
 * are allowed is decided in the action.
 */
#include "app/print_preview_command.h"

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "hardcopy/print_preview.h"

namespace litvis {

namespace {

// Lists instead of single strings, so that the action can count what was given and tell none from
// too many.
struct PrintPreviewOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

}  // namespace

void AddPrintPreviewCommand(CommandLine& line) {
  // The parser writes into these lists after this function has returned; the action's copy of the
  // pointer keeps them alive until then.
  auto options = std::make_shared<PrintPreviewOptions>();
  CLI::App& app = line.Add(
      {.name = "print-preview",
       .summary = "a printer file as a picture",
       .synopsis = "litvis print-preview FILE.prn -o FILE.png",
       .usage = {},
       .description = "Lays the printer byte stream in FILE.prn down as the printed page and\n"
                      "writes it as a PNG picture: black dots on white, one picture dot per\n"
                      "printer dot. Pages of a stream that holds several are shown one under\n"
                      "the other, each page break a grey rule. A page may be at most 4000 dots\n"
                      "wide and 8000 high, a stream at most 100 pages long.",
       .footer = {}},
      [options] {
        if (options->outputs.size() > 1) throw UsageError("-o given twice");
        if (options->inputs.size() > 1) throw UsageError("one printer file at a time");
        if (options->inputs.empty()) throw UsageError("no printer file given");
        if (options->outputs.empty()) throw UsageError("no picture file given (-o FILE.png)");
        return RunPrintPreview(options->inputs.front(), options->outputs.front());
      });
  // TakeAll keeps a repeated -o for the action to refuse in its own words. In "-o a.png b.prn" the
  // option takes only a.png, and b.prn becomes the input.
  app.add_option("-o,--output", options->outputs, "the picture to write (replaced if it exists)")
      ->option_text("FILE.png")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1)
      // One word each time it is given: the printer file may follow.
      ->allow_extra_args(false);
  app.add_option("FILE.prn", options->inputs, "the printer file");
}

}  // namespace litvis
