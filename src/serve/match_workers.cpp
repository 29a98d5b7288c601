#include "serve/match_workers.h"

#include <malloc.h>

#include <exception>
#include <optional>

namespace litvis {

namespace {

// Stands in for a worker whose matcher could not be made: each match it is
// given is answered with why.
class UnavailableMatcher : public ContentSource::MatchWorker {
 public:
  explicit UnavailableMatcher(std::string why) : why_(std::move(why)) {}
  HttpResponse Match(const std::vector<UploadedFile>&, int, bool, const std::string&) override {
    return ErrorResponse(503, why_);
  }

 private:
  std::string why_;
};

}  // namespace

MatchWorkers::MatchWorkers(int workers, Make make, std::function<void(const std::string&)> say,
                           std::size_t waiting, std::size_t waitingPerClient)
    : count_(workers), make_(std::move(make)), say_(std::move(say)),
      queue_(waiting, waitingPerClient) {
  for (int i = 0; i < count_; ++i) threads_.emplace_back([this, i] { Run(i); });
}

MatchWorkers::~MatchWorkers() { Join(); }

void MatchWorkers::Join() {
  Close();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void MatchWorkers::Close() {
  queue_.Close();
  const std::lock_guard<std::mutex> lock(mutex_);
  ending_ = true;
  wanted_.notify_all();
}

bool MatchWorkers::Queue(const std::string& client, Job job) {
  if (!queue_.Push(client, std::move(job))) return false;
  AskForWorkerIfBehind();
  return true;
}

int MatchWorkers::MatchersMade() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

void MatchWorkers::AskForWorkerIfBehind() {
  // Counted after the match is queued: an idle worker that took it at once
  // leaves nothing waiting.
  const std::size_t waiting = queue_.Waiting();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (waiting > 0 && ready_ > 0 && busy_ == ready_ && ready_ < count_) {
    moreWanted_ = true;
    wanted_.notify_all();
  }
}

void MatchWorkers::Run(int index) {
  std::unique_ptr<ContentSource::MatchWorker> worker;
  std::string why;
  bool made = false;
  const auto make = [&] {
    try {
      worker = make_();
      // Making a matcher analyses every entry, and what that analysis
      // held only for a while stays with this thread's heap unless it is
      // given back: tens of MiB over a large library, held for the
      // server's life.
      malloc_trim(0);
    } catch (const std::exception& error) {
      why = error.what();
    }
    if (!worker && why.empty()) why = "no matcher";
    if (!worker) say_("litvis serve: a match worker cannot start: " + why);
    made = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++ready_;
    moreWanted_ = false;
  };
  if (index > 0) {
    // Only once the workers before it have matchers and a match waits
    // behind them.
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_.wait(lock, [&] { return ending_ || (moreWanted_ && ready_ == index); });
    if (ending_) return;
    lock.unlock();
    make();
  }
  for (;;) {
    std::optional<Job> job = queue_.Pop();
    if (!job) return;
    if (!made) make();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++busy_;
    }
    // Matches that came while this one was taken, or its matcher made.
    AskForWorkerIfBehind();
    HttpResponse response;
    try {
      if (worker) {
        response = job->run(*worker);
      } else {
        UnavailableMatcher unavailable("matching cannot start: " + why);
        response = job->run(unavailable);
      }
    } catch (const std::exception& error) {
      response = ErrorResponse(500, error.what());
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    job->done(std::move(response));
  }
}

}  // namespace litvis
