#pragma once
// The matches waiting for a worker: bounded in all and for each client, and
// taken in turn from each client that has one waiting, so that one client
// sending many holds up another's by at most one match.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace litvis {

template <typename Job>
class MatchQueue {
 public:
  MatchQueue(std::size_t total, std::size_t perClient) : total_(total), perClient_(perClient) {}

  // False when the queue is full, in all or for this client, or closed.
  bool Push(const std::string& client, Job job) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_ || size_ >= total_) return false;
      std::deque<Job>& own = waiting_[client];
      if (own.size() >= perClient_) return false;
      if (own.empty()) turn_.push_back(client);
      own.push_back(std::move(job));
      ++size_;
    }
    wake_.notify_one();
    return true;
  }

  // The next job in turn; waits for one. Nothing once closed and empty.
  std::optional<Job> Pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || size_ > 0; });
    if (size_ == 0) return std::nullopt;
    const std::string client = std::move(turn_.front());
    turn_.pop_front();
    const auto found = waiting_.find(client);
    Job job = std::move(found->second.front());
    found->second.pop_front();
    --size_;
    if (found->second.empty()) {
      waiting_.erase(found);
    } else {
      turn_.push_back(client);
    }
    return job;
  }

  // How many jobs wait to be taken.
  std::size_t Waiting() {
    const std::lock_guard lock(mutex_);
    return size_;
  }

  // Wakes every waiting Pop; jobs already queued are still given out.
  void Close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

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
