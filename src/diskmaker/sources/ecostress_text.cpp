#include "diskmaker/sources/ecostress_text.h"

#include <map>

#include "diskmaker/sources/text_lines.h"

namespace litvis {

using sources::FailAt;
using sources::Lower;
using sources::ParseNumber;
using sources::Trim;

bool LooksLikeEcostress(const std::string& bytes) { return bytes.rfind("Name:", 0) == 0; }

LibrarySpectrum ReadEcostress(const std::string& bytes, const std::string& name) {
  const std::vector<std::string> lines = sources::Lines(bytes);
  std::map<std::string, std::string> header;
  std::map<std::string, std::size_t> headerLine;
  std::size_t i = 0;
  std::string lastKey;
  for (; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    double probe = 0;
    const std::string_view firstWord = line.substr(0, line.find_first_of(" \t,"));
    if (ParseNumber(firstWord, probe)) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      // A description running on over several lines.
      if (lastKey.empty()) FailAt(name, i + 1, "a header line without a key");
      header[lastKey] += " " + std::string(line);
      continue;
    }
    lastKey = Lower(Trim(line.substr(0, colon)));
    header[lastKey] = std::string(Trim(line.substr(colon + 1)));
    headerLine[lastKey] = i + 1;
  }
  auto field = [&](const char* key) {
    const auto it = header.find(key);
    return it == header.end() ? std::string() : it->second;
  };

  const std::string xUnits = Lower(field("x units"));
  double xScale = 1.0;
  if (xUnits.find("nanomet") != std::string::npos || xUnits.find("(nm)") != std::string::npos) {
    xScale = 0.001;
  } else if (xUnits.find("micromet") == std::string::npos &&
             xUnits.find("(um)") == std::string::npos &&
             xUnits.find("microns") == std::string::npos) {
    FailAt(name, header.count("x units") ? headerLine["x units"] : 1,
           "X Units say neither micrometres nor nanometres");
  }
  const std::string yUnits = Lower(field("y units"));
  double yScale = 1.0;
  if (yUnits.find("percent") != std::string::npos || yUnits.find('%') != std::string::npos) {
    yScale = 0.01;
  } else if (yUnits.find("0-1") == std::string::npos &&
             yUnits.find("fraction") == std::string::npos && yUnits != "reflectance" &&
             !yUnits.empty()) {
    FailAt(name, headerLine["y units"], "Y Units say neither percent nor 0-1");
  }

  LibrarySpectrum spectrum;
  spectrum.format = "ECOSTRESS";
  for (; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    // Two numbers separated by blanks, a tab or a comma.
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t cut = 0;
    while (cut < line.size() && !isSeparator(line[cut])) ++cut;
    std::size_t next = cut;
    while (next < line.size() && isSeparator(line[next])) ++next;
    double wavelength = 0, value = 0;
    if (!ParseNumber(line.substr(0, cut), wavelength) || !ParseNumber(line.substr(next), value)) {
      FailAt(name, i + 1, "not a wavelength and a value");
    }
    spectrum.wavelengths.push_back(wavelength * xScale);
    spectrum.values.push_back(value < kDeletedBelow ? value : value * yScale);
  }
  if (spectrum.values.empty()) FailAt(name, lines.size(), "no wavelength / value pairs");
  if (const std::string count = field("number of x values"); !count.empty()) {
    double n = 0;
    if (!ParseNumber(count, n)) FailAt(name, headerLine["number of x values"], "not a count");
    if (n != static_cast<double>(spectrum.values.size())) {
      FailAt(name, headerLine["number of x values"],
             "Number of X Values says " + count + " but the file holds " +
                 std::to_string(spectrum.values.size()) + " pairs");
    }
  }
  spectrum.name = field("name");
  spectrum.sampleNumber = field("sample no.");
  spectrum.description = field("description");
  if (spectrum.description.empty()) spectrum.description = spectrum.name;
  spectrum.origin = "ECOSTRESS " + spectrum.name + " " + spectrum.sampleNumber;
  return spectrum;
}

}  // namespace litvis
