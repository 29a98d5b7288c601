#include "serve/session_process.h"

#include "serve/private_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    why = "cannot start a process: " + Reason();
    for (int fd : {keys[0], keys[1], screen[0], screen[1]}) close(fd);
    RemoveSessionFolder(process);
    return std::nullopt;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    dup2(keys[0], 0);
    dup2(screen[1], 1);
    // Killed with the server however it ends, and out of the terminal's
    // process group: Ctrl-C reaches the server, which ends its sessions.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    const rlimit memory{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    syscall(SYS_close_range, 3u, ~0u, 0u);
    execv(argv[0], argv.data());
    _exit(127);
  }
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
  const pid_t got = waitpid(process.pid, &status, how == Reap::kKill ? 0 : WNOHANG);
  if (got == process.pid || (got < 0 && errno == ECHILD)) {
    process.pid = -1;
    return true;
  }
  return false;
}

void RemoveSessionFolder(const SessionProcess& process) {
  if (process.folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(process.folder, ec);
}

}  // namespace litvis
