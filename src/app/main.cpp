// litvis: the command line, the choice of drive and front end, and the error
// report. Everything else lives in the library.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return litvis::RunCommandLine(args);
}
