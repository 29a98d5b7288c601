/*
 * Hands jobs out client by client: a client's name stands in turn_ once while its deque in
 * waiting_ holds a job, and size_ counts the jobs of all the deques. All three change together
 * under mutex_.
 */
#include "serve/match_queue.h"

namespace litvis {

bool MatchQueue::Push(const std::string& client, Job job) {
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

std::optional<MatchQueue::Job> MatchQueue::Pop() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return closed_ || size_ > 0; });
  if (size_ == 0) return std::nullopt;
  const std::string client = std::move(turn_.front());
  turn_.pop_front();
  const auto found = waiting_.find(client);
  Job job = std::move(found->second.front());
  found->second.pop_front();
  --size_;
  // With A holding 1 and 2 and B holding 3, the jobs leave as 1, 3, 2.
  if (found->second.empty()) {
    waiting_.erase(found);
  } else {
    turn_.push_back(client);
  }
  return job;
}

void MatchQueue::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

}  // namespace litvis
