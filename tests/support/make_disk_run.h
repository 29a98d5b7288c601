#pragma once
// litvis make-disk run in this process, its standard output and error caught.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace litvis::test {

struct MakeDiskRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline MakeDiskRun MakeDisk(std::vector<std::string> args) {
  args.insert(args.begin(), "make-disk");
  std::ostringstream out, err;
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  MakeDiskRun run;
  run.status = RunCommandLine(args);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace litvis::test
