#pragma once
// `litvis index`: a library, or several, written as one SQLite index that
// --library reads back in a few queries.

#include <filesystem>
#include <string>
#include <vector>

namespace litvis {

struct IndexOptions {
  std::vector<std::string> paths;  // folders or files, as --library takes them
  std::filesystem::path out;
  bool replace = false;
  // Without match's calibration: quicker to make, and match over the index
  // then fits it once per run, as over a folder.
  bool noCalibration = false;
  // --sensor NAME|FILE, each: the library at its bands, for match --sensor.
  std::vector<std::string> sensors;
};

// 0 when every spectrum was indexed, 1 when some were left out (the index
// holds the others) or the index could not be written, 2 for an index that
// exists without --replace or a path that names nothing.
int RunIndex(const IndexOptions& options);

class CommandLine;

void AddIndexCommand(CommandLine& line);

}  // namespace litvis
