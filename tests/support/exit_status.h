#pragma once
// How a child process ended, checked against what a test expects, from the
// status waitpid gave: a failure says how it did end (the exit status, or
// the signal by name), which a bare WEXITSTATUS comparison cannot.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace litvis::test {

inline std::string HowItEnded(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "has not ended (wait status " + std::to_string(status) + ")";
}

inline ::testing::AssertionResult ExitedWith(int status, int expected) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the process " << HowItEnded(status)
                                       << ", not exited with status " << expected;
}

inline ::testing::AssertionResult KilledBy(int status, int signalNumber) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the process " << HowItEnded(status)
                                       << ", not ended by signal " << signalNumber << " ("
                                       << strsignal(signalNumber) << ")";
}

}  // namespace litvis::test
