#pragma once
// The values of one file of the USGS library's fixture folder (a spectrum
// or a wavelength file): every line after the header, as numbers.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace litvis::test {

inline const std::filesystem::path& UsgsFixtureFolder() {
  static const std::filesystem::path folder =
      Fixture("diskmaker/usgs_splib07/ASCIIdata/ASCIIdata_splib07a");
  return folder;
}

// `name` is relative to UsgsFixtureFolder().
inline std::vector<double> UsgsValues(const std::string& name) {
  std::ifstream in(UsgsFixtureFolder() / name);
  std::string line;
  std::getline(in, line);
  std::vector<double> values;
  while (std::getline(in, line)) values.push_back(std::stod(line));
  return values;
}

}  // namespace litvis::test
