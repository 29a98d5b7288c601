#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace litvis {

namespace {

// Only calls that are safe between fork and exec from here on: the parent
// may have threads, and the child has only the one that forked.

void SetStream(int given, int stream) {
  if (given == ChildSetup::kSameStream) return;
  if (given != ChildSetup::kNullStream) {
    // dup2 onto itself would leave the descriptor closing at exec.
    if (given == stream) {
      ::fcntl(stream, F_SETFD, 0);
    } else {
      ::dup2(given, stream);
    }
    return;
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) ::_exit(127);
  ::dup2(null, stream);
  ::close(null);
}

void SetUpChild(const ChildSetup& setup, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the line above: then nobody kills us.
  if (::getppid() != parent) ::_exit(127);
  SetStream(setup.in, STDIN_FILENO);
  SetStream(setup.out, STDOUT_FILENO);
  SetStream(setup.err, STDERR_FILENO);
  if (setup.ownProcessGroup) ::setpgid(0, 0);
  if (setup.memoryLimit > 0) {
    const rlimit memory{setup.memoryLimit, setup.memoryLimit};
    ::setrlimit(RLIMIT_AS, &memory);
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
  }
  // Our handlers restore the terminal and end our run; the child's signals
  // act as on any program's.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCHLD}) {
    ::signal(signalNumber, SIG_DFL);
  }
  ::signal(SIGPIPE, setup.ignoreBrokenPipe ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

pid_t RunInChild(const ChildSetup& setup, const std::function<void()>& body) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  SetUpChild(setup, parent);
  body();
  // A body that returns has nothing more to do; buffered output is the
  // parent's and is never written twice.
  ::_exit(0);
}

void ExecInChild(char* const argv[]) {
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace litvis
