#pragma once
// A child process set up the one way every child of ours needs: it dies
// with us however we end (a signal, a crash), its standard streams are the
// ones we give it, and none of our signal handlers or blocked signals
// carries over, so that Ctrl-C and a closed pipe act on it as on a program
// of its own.

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace litvis {

struct ChildSetup {
  // A descriptor of ours for the child's standard input, output or error;
  // kNullStream for /dev/null, kSameStream to keep ours.
  static constexpr int kNullStream = -1;
  static constexpr int kSameStream = -2;
  int in = kSameStream;
  int out = kSameStream;
  int err = kSameStream;
  // Out of our process group: a terminal's Ctrl-C then reaches us alone,
  // and we end the child ourselves.
  bool ownProcessGroup = false;
  // The child's address space in bytes (0: no limit); a limited child
  // writes no core either.
  std::size_t memoryLimit = 0;
  // A write to a pipe or socket nobody reads fails with EPIPE instead of
  // ending the child: for a child that reports its own faults.
  bool ignoreBrokenPipe = false;
};

// Forks; the child is set up as `setup` says and runs `body`, which must
// end it (_exit, or ExecInChild) and, when we have threads, make only the
// calls that are safe after fork. Returns the child's pid, or -1 with errno
// set when there is no child.
pid_t RunInChild(const ChildSetup& setup, const std::function<void()>& body);

// In a child: runs the program `argv` (its path first, then its arguments,
// ended by nullptr) with no descriptor of ours but the standard three;
// ends the child with status 127 when it cannot.
[[noreturn]] void ExecInChild(char* const argv[]);

}  // namespace litvis
