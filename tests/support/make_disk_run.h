#pragma once
// make-disk run in this process, its standard output and error caught.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "diskmaker/make_disk.h"

namespace litvis::test {

struct MakeDiskRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline MakeDiskRun MakeDisk(std::vector<std::string> args) {
  args.insert(args.begin(), "make-disk");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  MakeDiskRun run;
  run.status = RunMakeDisk(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace litvis::test
