#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/exit_status.h"

namespace litvis {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Close(int end) {
    ::close(fds[end]);
    fds[end] = -1;
  }
  std::string ReadAll() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }
  int fds[2] = {-1, -1};
};

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void Put(int fd, const char* text) {
  if (::write(fd, text, std::char_traits<char>::length(text)) < 0) ::_exit(2);
}

void Noted(int) {}

// The child reads and writes the streams it was given, and meets a signal
// as any program does, whatever the parent had made of it: a handler of
// the parent's and a blocked signal both carry over a fork unless undone.
TEST(RunInChild, GivesTheStreamsAndTheSignalsOfAProgramOfItsOwn) {
  struct sigaction noted {};
  noted.sa_handler = Noted;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &noted, &before), 0);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);

  Pipe in, out;
  ChildSetup setup;
  setup.in = in.fds[0];
  setup.out = out.fds[1];
  setup.err = ChildSetup::kNullStream;
  const int writeEnd = in.fds[1];
  const auto run = [&](int signalNumber, const char* keys) {
    const pid_t child = RunInChild(setup, [signalNumber, writeEnd] {
      ::close(writeEnd);
      char buffer[16];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0 && ::write(STDOUT_FILENO, buffer, n) != n) ::_exit(2);
      Put(STDERR_FILENO, "nobody reads this\n");
      ::raise(signalNumber);
      ::_exit(3);
    });
    EXPECT_GT(child, 0);
    Put(writeEnd, keys);
    return Wait(child);
  };
  const int interrupted = run(SIGINT, "keys");
  const int terminated = run(SIGTERM, "more");
  out.Close(1);
  EXPECT_EQ(out.ReadAll(), "keysmore");
  EXPECT_TRUE(test::KilledBy(interrupted, SIGINT));
  EXPECT_TRUE(test::KilledBy(terminated, SIGTERM));

  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(SIGINT, &before, nullptr);
}

// A child that reports its own faults hears of a reader gone as EPIPE; any
// other is ended by it, as a program is.
TEST(RunInChild, ABrokenPipeEndsTheChildUnlessItAskedToHearOfIt) {
  for (const bool ignore : {true, false}) {
    Pipe gone;
    gone.Close(0);
    ChildSetup setup;
    setup.ignoreBrokenPipe = ignore;
    const int writeEnd = gone.fds[1];
    const pid_t child = RunInChild(setup, [writeEnd] {
      const bool failed = ::write(writeEnd, "x", 1) < 0 && errno == EPIPE;
      ::_exit(failed ? 4 : 5);
    });
    ASSERT_GT(child, 0);
    const int status = Wait(child);
    if (ignore) {
      EXPECT_TRUE(test::ExitedWith(status, 4));
    } else {
      EXPECT_TRUE(test::KilledBy(status, SIGPIPE));
    }
  }
}

// A stream already at its number (a server whose own standard input is the
// pipe it hands on) still reaches the program: a descriptor that closes at
// exec is not left to close there.
TEST(RunInChild, AStreamAlreadyInItsPlaceReachesTheProgram) {
  Pipe in, out;
  const pid_t harness = ::fork();
  ASSERT_GE(harness, 0);
  if (harness == 0) {
    if (::dup3(in.fds[0], STDIN_FILENO, O_CLOEXEC) < 0) ::_exit(2);
    if (::dup3(out.fds[1], STDOUT_FILENO, O_CLOEXEC) < 0) ::_exit(2);
    // Only cat may hold the pipes, or it never sees the end of its input.
    for (const int fd : {in.fds[0], in.fds[1], out.fds[0], out.fds[1]}) ::close(fd);
    ChildSetup setup;
    setup.in = STDIN_FILENO;
    setup.out = STDOUT_FILENO;
    char cat[] = "/bin/cat";
    char* argv[] = {cat, nullptr};
    const pid_t child = RunInChild(setup, [&] { ExecInChild(argv); });
    if (child < 0) ::_exit(2);
    const int status = Wait(child);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  Put(in.fds[1], "through cat");
  in.Close(1);
  in.Close(0);
  out.Close(1);
  EXPECT_EQ(out.ReadAll(), "through cat");
  EXPECT_TRUE(test::ExitedWith(Wait(harness), 0));
}

}  // namespace
}  // namespace litvis
