#include "serve/match_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace litvis {
namespace {

// A matcher whose matches hold until the test lets them go, so that what
// runs where is decided by the test and not by timing.
class HeldMatcher : public ContentSource::MatchWorker {
 public:
  explicit HeldMatcher(std::shared_future<void> release) : release_(std::move(release)) {}
  HttpResponse Match(const std::vector<UploadedFile>& files, int, bool,
                     const std::string&) override {
    const std::string& name = files.front().name;
    if (name == "held") release_.wait();
    HttpResponse response;
    response.body = MakeBytes(name);
    return response;
  }

 private:
  std::shared_future<void> release_;
};

struct Answer {
  ContentSource::MatchWorker* worker = nullptr;
  int status = 0;
  std::string body;
};

// A match queued, and the future of its answer.
std::future<Answer> Ask(MatchWorkers& workers, const std::string& name) {
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = answer->get_future();
  auto worker = std::make_shared<ContentSource::MatchWorker*>(nullptr);
  MatchWorkers::Job job;
  job.run = [name, worker](ContentSource::MatchWorker& on) {
    *worker = &on;
    return on.Match({{name, MakeBytes({})}}, 1, false, "");
  };
  job.done = [answer, worker](HttpResponse response) {
    answer->set_value({*worker, response.status, *response.body});
  };
  const bool queued = workers.Queue("client", std::move(job));
  EXPECT_TRUE(queued);
  return future;
}

class MatchWorkersTest : public testing::Test {
 protected:
  MatchWorkers::Make Maker() {
    return [this]() -> std::unique_ptr<ContentSource::MatchWorker> {
      ++made;
      return std::make_unique<HeldMatcher>(released);
    };
  }
  std::promise<void> releaseAll;
  std::shared_future<void> released = releaseAll.get_future().share();
  std::atomic<int> made = 0;
  std::mutex sayMutex;
  std::vector<std::string> said;
  std::function<void(const std::string&)> Say() {
    return [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(sayMutex);
      said.push_back(line);
    };
  }
};

// One user matching one spectrum after another is served by the first
// matcher alone: the second is never made, and no match waits for it.
TEST_F(MatchWorkersTest, MatchesOneAfterAnotherNeedOneMatcher) {
  MatchWorkers workers(2, Maker(), Say(), 16, 16);
  EXPECT_EQ(workers.MatchersMade(), 0) << "a matcher was made before any match came";
  std::set<ContentSource::MatchWorker*> used;
  for (const std::string name : {"a", "b", "c", "d"}) {
    const Answer answer = Ask(workers, name).get();
    EXPECT_EQ(answer.body, name);
    used.insert(answer.worker);
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(used.size(), 1u);
  releaseAll.set_value();
}

// A match that waits behind a busy matcher has the next one made, and is
// answered by it while the first is still busy.
TEST_F(MatchWorkersTest, AMatchWaitingBehindABusyMatcherHasTheNextMade) {
  MatchWorkers workers(2, Maker(), Say(), 16, 16);
  std::future<Answer> held = Ask(workers, "held");
  // Known to be running once the first matcher exists and nothing waits.
  while (workers.MatchersMade() == 0) std::this_thread::yield();
  std::future<Answer> next = Ask(workers, "next");
  const Answer answer = next.get();
  EXPECT_EQ(answer.body, "next");
  EXPECT_EQ(made, 2);
  releaseAll.set_value();
  EXPECT_NE(held.get().worker, answer.worker);
}

// A matcher that cannot be made is said once, and each match given to its
// worker is answered 503 with why.
TEST_F(MatchWorkersTest, AMatcherThatCannotBeMadeAnswersWhy) {
  MatchWorkers workers(
      2, []() -> std::unique_ptr<ContentSource::MatchWorker> { throw std::runtime_error("no disks"); },
      Say(), 16, 16);
  for (int i = 0; i < 2; ++i) {
    const Answer answer = Ask(workers, "a").get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("matching cannot start: no disks"), std::string::npos) << answer.body;
  }
  workers.Join();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("a match worker cannot start: no disks"), std::string::npos);
}

// Closed, the workers take no more matches but run those queued; ending
// them waits for no matcher that was never wanted.
TEST_F(MatchWorkersTest, ClosedTheyRunWhatWaitsAndTakeNoMore) {
  releaseAll.set_value();
  std::future<Answer> queued;
  {
    MatchWorkers workers(2, Maker(), Say(), 16, 16);
    queued = Ask(workers, "a");
    workers.Close();
    EXPECT_FALSE(workers.Queue("client", {}));
  }
  EXPECT_EQ(queued.get().body, "a");
  EXPECT_LE(made, 1);
}

}  // namespace
}  // namespace litvis
