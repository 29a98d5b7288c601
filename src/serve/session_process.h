#pragma once
// A screen session's process: the program itself, started with a web front
// end on its standard input and output, in a process of its own so that a
// fault or a hostile input in one session cannot touch another or the
// server. Each has a memory limit, dies with the server, and keeps its
// hardcopies in a private folder that goes when the session ends.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace litvis {

struct SessionProcess {
  pid_t pid = -1;
  int keysFd = -1;    // the server writes key messages here
  int screenFd = -1;  // and reads screen messages here
  std::filesystem::path folder;  // the session's private folder
};

// Starts `command` (its program first) with "--hardcopies FOLDER" added, a
// new private folder (serve/private_folder.h). Nothing on failure, with the
// reason in `why`.
std::optional<SessionProcess> StartSessionProcess(const std::vector<std::string>& command,
                                                  std::size_t memoryLimit, std::string& why);

// Whether the process has ended (and is reaped); with `kill` it is killed
// first.
enum class Reap { kIfEnded, kKill };
bool ReapSessionProcess(SessionProcess& process, Reap how);

// Removes the private folder and everything in it.
void RemoveSessionFolder(const SessionProcess& process);

}  // namespace litvis
