/*
 * Runs a command as a child process whose standard input and output are pipes, and later reaps it
 * and deletes its private folder. StartSessionProcess hands back a filled SessionProcess only when
 * every step has worked; each earlier exit undoes what was made so far. Ending a session takes
 * both ReapSessionProcess and RemoveSessionFolder, and neither closes keysFd or screenFd.
 */
#include "serve/session_process.h"

#include "serve/private_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/child_process.h"

namespace litvis {

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::optional<SessionProcess> StartSessionProcess(const std::vector<std::string>& command,
                                                  std::size_t memoryLimit, std::string& why) {
  SessionProcess process;
  std::optional<std::filesystem::path> folder = MakePrivateFolder("session", why);
  if (!folder) return std::nullopt;
  process.folder = *folder;

  std::vector<std::string> args = command;
  args.push_back("--hardcopies");
  args.push_back(process.folder.string());
  // These pointers lead into the strings of args, so args must stay unchanged until the child has
  // been started.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int keys[2];
  int screen[2];
  if (pipe2(keys, O_CLOEXEC) != 0) {
    why = "cannot make a pipe: " + Reason();
    RemoveSessionFolder(process);
    return std::nullopt;
  }
  if (pipe2(screen, O_CLOEXEC) != 0) {
    why = "cannot make a pipe: " + Reason();
    close(keys[0]);
    close(keys[1]);
    RemoveSessionFolder(process);
    return std::nullopt;
  }
  // Killed with the server however it ends, and out of the terminal's
  // process group: Ctrl-C reaches the server, which ends its sessions.
  ChildSetup setup;
  setup.in = keys[0];
  setup.out = screen[1];
  setup.ownProcessGroup = true;
  setup.memoryLimit = memoryLimit;
  const pid_t pid = RunInChild(setup, [&] { ExecInChild(argv.data()); });
  if (pid < 0) {
    // Reason reads errno, so it comes before the clean-up calls, which may overwrite it.
    why = "cannot start a process: " + Reason();
    for (int fd : {keys[0], keys[1], screen[0], screen[1]}) close(fd);
    RemoveSessionFolder(process);
    return std::nullopt;
  }
  // The child's ends are closed here: while this process held screen[1], reading screenFd could
  // never reach end of file.
  close(keys[0]);
  close(screen[1]);
  process.pid = pid;
  process.keysFd = keys[1];
  process.screenFd = screen[0];
  return process;
}

bool ReapSessionProcess(SessionProcess& process, Reap how) {
  if (process.pid <= 0) return true;
  if (how == Reap::kKill) kill(process.pid, SIGKILL);
  int status = 0;
  // Without a kill, WNOHANG yields 0 for a running child and the answer is false. ECHILD means
  // there is no such child left to wait for, which counts as ended.
  const pid_t got = waitpid(process.pid, &status, how == Reap::kKill ? 0 : WNOHANG);
  if (got == process.pid || (got < 0 && errno == ECHILD)) {
    // Forgetting the pid makes a repeated call return true at once and keeps it from signalling a
    // reused process number.
    process.pid = -1;
    return true;
  }
  return false;
}

void RemoveSessionFolder(const SessionProcess& process) {
  if (process.folder.empty()) return;
  // With an error code, remove_all reports failure there instead of throwing; the result is
  // ignored.
  std::error_code ec;
  std::filesystem::remove_all(process.folder, ec);
}

}  // namespace litvis
