#pragma once
// The matches waiting for a worker: bounded in all and for each client, and
// taken in turn from each client that has one waiting, so that one client
// sending many holds up another's by at most one match.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace litvis {

class MatchQueue {
 public:
  using Job = std::function<void()>;

  MatchQueue(std::size_t total, std::size_t perClient) : total_(total), perClient_(perClient) {}

  // False when the queue is full, in all or for this client, or closed.
  bool Push(const std::string& client, Job job);
  // The next job in turn; waits for one. Nothing once closed and empty.
  std::optional<Job> Pop();
  // Wakes every waiting Pop; jobs already queued are still given out.
  void Close();

 private:
  const std::size_t total_;
  const std::size_t perClient_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::deque<Job>> waiting_;
  std::deque<std::string> turn_;  // each client with a job waiting, once
  std::size_t size_ = 0;
  bool closed_ = false;
};

}  // namespace litvis
