#include "hardcopy/print_preview.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/png_image.h"
#include "platform/run_time_error.h"

namespace litvis {

namespace {

constexpr std::string_view kUsage =
    "usage: litvis print-preview FILE.prn -o FILE.png\n"
    "\n"
    "Lays the printer byte stream in FILE.prn down as the printed page and\n"
    "writes it as a PNG picture: black dots on white, one picture dot per\n"
    "printer dot. Pages of a stream that holds several are shown one under\n"
    "the other, each page break a grey rule.\n"
    "\n"
    "  -o, --output FILE.png  the picture to write (replaced if it exists)\n"
    "  -h, --help             this text\n";

int Usage(std::string_view problem) {
  std::cerr << "litvis print-preview: " << problem << "\n"
            << "usage: litvis print-preview FILE.prn -o FILE.png (--help for more)\n";
  return 2;
}

}  // namespace

int RunPrintPreview(int argc, char** argv) {
  std::optional<std::filesystem::path> input;
  std::optional<std::filesystem::path> output;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return 0;
    }
    if (!optionsEnded && (arg == "-o" || arg == "--output")) {
      if (i + 1 >= argc) return Usage("-o needs a file name");
      if (output) return Usage("-o given twice");
      output = argv[++i];
    } else if (!optionsEnded && arg.starts_with("--output=")) {
      if (output) return Usage("-o given twice");
      output = std::string(arg.substr(9));
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else {
      if (input) return Usage("one printer file at a time");
      input = std::string(arg);
    }
  }
  if (!input) return Usage("no printer file given");
  if (!output || output->empty()) return Usage("no picture file given (-o FILE.png)");

  std::error_code ec;
  if (std::filesystem::is_directory(*input, ec)) {
    std::cerr << "litvis print-preview: " << input->string() << ": is a folder, not a printer file\n";
    return 1;
  }
  std::ifstream in(*input, std::ios::binary);
  if (!in) {
    std::cerr << "litvis print-preview: " << input->string() << ": cannot be read\n";
    return 1;
  }
  const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::cerr << "litvis print-preview: " << input->string() << ": cannot be read\n";
    return 1;
  }

  std::vector<PrintedPage> pages;
  try {
    pages = DecodePrintout(stream);
  } catch (const PrintoutError& e) {
    std::cerr << "litvis print-preview: " << input->string() << ": " << e.what() << "\n";
    return 1;
  }
  if (pages.empty()) {
    std::cerr << "litvis print-preview: " << input->string() << ": nothing is printed\n";
    return 1;
  }
  try {
    WritePng(*output, RenderPrintout(pages));
  } catch (const RunTimeError&) {
    std::cerr << "litvis print-preview: " << output->string() << ": cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace litvis
