#pragma once
// The server's log: one line per request (the access log) and its own
// messages (standard error). Lines are handed to a thread of their own
// through a bounded queue, so a log nobody reads (a pipe left full, a
// terminal held by Ctrl-S) never stops the server: past the bound, lines
// are dropped and counted, and the count is written once the log moves
// again.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace litvis {

class ServerLog {
 public:
  // `accessFd` -1: no access log. Both descriptors stay the caller's.
  ServerLog(int accessFd, int messageFd, std::size_t capacity = 4096,
            std::chrono::milliseconds drainTime = std::chrono::seconds(1));
  // Writes what is queued, for at most the drain time: a log that does not
  // move by then is left as it is.
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  // Each line is escaped for a terminal (it quotes what clients sent) and
  // ends with a line feed.
  void Access(const std::string& line);
  void Message(const std::string& line);

  // Lines dropped so far because the queue was full.
  std::size_t Dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace litvis
