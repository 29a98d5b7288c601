#pragma once
// `litvis serve`: the catalogue and the screen of the program in a web
// browser. The API gives the bytes of list and export; every screen
// session is the program itself in a process of its own.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"

namespace litvis {

struct ServeOptions : CatalogueOptions {
  std::string listen = "127.0.0.1:8017";
  int sessions = 16;
  int perClient = 64;
  int requestTimeout = 10;  // seconds
  std::string accessLog = "-";  // a file, "-" (standard error) or "off"
  std::vector<std::string> allowHosts;
  // Set by the server for the process of one screen session, never by a
  // person: the program runs with the web front end on its standard input
  // and output and the hardcopies in this private folder.
  bool screenSession = false;
  std::optional<std::filesystem::path> hardcopies;
};

// Splits "HOST:PORT" ("[V6]:PORT" for IPv6). False for anything else.
bool ParseListen(const std::string& listen, std::string& host, int& port);

// 0 after SIGINT, SIGTERM or SIGHUP, 1 when the disks or the address cannot be used,
// 2 for a bad option.
int RunServe(const ServeOptions& options);

class CommandLine;

// `litvis serve` and its options on the command line.
void AddServeCommand(CommandLine& line);

}  // namespace litvis
