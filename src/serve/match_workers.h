#pragma once
// The threads that run the server's matches, each with its own matcher,
// and the fair queue of the matches that wait for one. A matcher is made
// when the matches need it: the first worker's for the first match, each
// next one's when a match waits while every worker with a matcher is busy.
// Over a large library a matcher is minutes of analysis and much memory,
// which a server whose pages are only read should neither wait for nor
// hold; and a worker without a matcher never holds a match that a worker
// with one could answer at once.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/match_queue.h"
#include "serve/routes.h"

namespace litvis {

class MatchWorkers {
 public:
  // A match: `run` on a worker's matcher (an exception it raises is
  // answered 500), then `done` with the answer, once the worker is counted
  // free again (so the match its client sends next finds it so).
  struct Job {
    std::function<HttpResponse(ContentSource::MatchWorker&)> run;
    std::function<void(HttpResponse)> done;
  };
  // Makes one worker's matcher, on that worker's thread, one at a time;
  // may throw, and then every match given to that worker is answered 503
  // with why (said once through `say`).
  using Make = std::function<std::unique_ptr<ContentSource::MatchWorker>()>;

  MatchWorkers(int workers, Make make, std::function<void(const std::string&)> say,
               std::size_t waiting, std::size_t waitingPerClient);
  // Closes the queue and waits for the workers: those that have a match
  // finish it (and a matcher being made is made first).
  ~MatchWorkers();

  // Queues a match for the next worker with a matcher; false when too many
  // wait (in all or from this client) or the queue is closed.
  bool Queue(const std::string& client, Job job);
  // No more matches are taken; those queued still run.
  void Close();
  // Closes, and waits for the workers to end (as the destructor does).
  void Join();

  // How many matchers have been made (or failed): for the tests.
  int MatchersMade();

 private:
  void Run(int index);
  void AskForWorkerIfBehind();

  const int count_;
  Make make_;
  std::function<void(const std::string&)> say_;
  MatchQueue<Job> queue_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  int ready_ = 0;  // workers whose matcher is made (or could not be)
  int busy_ = 0;   // of those, the ones running a match
  bool moreWanted_ = false;
  bool ending_ = false;
  std::vector<std::thread> threads_;  // last: they start once the rest is there
};

}  // namespace litvis
