// The parts of the server that hold up under a hostile or careless client:
// the hardcopy quota, the fair match queue and the log that never blocks.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serve/hardcopy_quota.h"
#include "serve/match_queue.h"
#include "serve/server_log.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// A printer that keeps every hardcopy as a file of the bytes it was sent.
class FolderPrinter : public Printer {
 public:
  explicit FolderPrinter(fs::path folder) : folder_(std::move(folder)) {}
  void SetJobName(const std::string& name) override { names.push_back(name); }
  void Send(std::span<const std::uint8_t> block) override {
    const fs::path file = folder_ / ("hardcopy-" + std::to_string(names.size()) + ".prn");
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    if (files_.empty() || files_.back() != file) files_.push_back(file);
  }
  std::vector<fs::path> FilesWritten() const override { return files_; }
  std::vector<std::string> names;

 private:
  fs::path folder_;
  std::vector<fs::path> files_;
};

class QuotaPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("litvis-quota-test-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Prints `count` hardcopies of `size` bytes each, in two blocks as the
  // program sends them.
  void Print(QuotaPrinter& printer, int count, std::size_t size) {
    const std::vector<std::uint8_t> half(size / 2, 0x1b);
    for (int i = 0; i < count; ++i) {
      printer.SetJobName("CM" + std::to_string(i));
      printer.Send(half);
      printer.Send(half);
    }
  }

  fs::path folder_;
};

TEST_F(QuotaPrinterTest, KeepsHardcopiesUpToTheCountAndTakesTheRestWithANotice) {
  auto inner = std::make_unique<FolderPrinter>(folder_);
  FolderPrinter& kept = *inner;
  std::vector<std::string> notices;
  QuotaPrinter printer(std::move(inner), {3, std::size_t{1} << 20},
                       [&](const std::string& notice) { notices.push_back(notice); });
  Print(printer, 5, 1000);
  EXPECT_EQ(kept.names, (std::vector<std::string>{"CM0", "CM1", "CM2"}));
  EXPECT_EQ(printer.FilesWritten().size(), 3u);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("not kept"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("3 hardcopies"), std::string::npos) << notices[0];
}

TEST_F(QuotaPrinterTest, StopsKeepingOnceTheBytesKeptReachTheQuota) {
  auto inner = std::make_unique<FolderPrinter>(folder_);
  FolderPrinter& kept = *inner;
  int dropped = 0;
  // Each hardcopy is 400 KiB: the third begins with 800 KiB kept, the
  // fourth past the 1 MiB quota. The one begun below it is kept whole.
  QuotaPrinter printer(std::move(inner), {50, std::size_t{1} << 20},
                       [&](const std::string&) { ++dropped; });
  Print(printer, 6, 400 << 10);
  EXPECT_EQ(kept.names.size(), 3u);
  EXPECT_EQ(dropped, 3);
  for (const fs::path& file : kept.FilesWritten()) EXPECT_EQ(fs::file_size(file), 400u << 10);
}

using Jobs = MatchQueue<std::function<void()>>;

TEST(MatchQueue, TakesEachClientInTurnAndBoundsWhatWaits) {
  Jobs queue(6, 3);
  std::vector<std::string> order;
  const auto job = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
  EXPECT_TRUE(queue.Push("a", job("a1")));
  EXPECT_TRUE(queue.Push("a", job("a2")));
  EXPECT_TRUE(queue.Push("a", job("a3")));
  EXPECT_FALSE(queue.Push("a", job("a4")));  // one client's share is full
  EXPECT_TRUE(queue.Push("b", job("b1")));
  EXPECT_TRUE(queue.Push("c", job("c1")));
  EXPECT_TRUE(queue.Push("b", job("b2")));
  EXPECT_FALSE(queue.Push("d", job("d1")));  // the queue is full
  for (int i = 0; i < 6; ++i) (*queue.Pop())();
  // The client that sent three first waits behind each other's first.
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
  EXPECT_TRUE(queue.Push("a", job("a5")));  // room again once taken
}

TEST(MatchQueue, GivesOutWhatWaitsAfterItIsClosedThenNothing) {
  Jobs queue(4, 4);
  int ran = 0;
  ASSERT_TRUE(queue.Push("a", [&] { ++ran; }));
  std::thread waiter([&] {
    while (std::optional<std::function<void()>> job = queue.Pop()) (*job)();
  });
  queue.Close();
  waiter.join();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(queue.Push("a", [] {}));
}

// A pipe whose reader never reads, already full.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    // Blocking again, as standard error is.
    fcntl(fds[1], F_SETFL, flags);
  }
  ~FullPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(ServerLog, ALogNobodyReadsNeverHoldsUpTheServerAndCountsWhatIsDropped) {
  FullPipe full;
  std::atomic<bool> done{false};
  {
    ServerLog log(full.fds[1], full.fds[1], 16, std::chrono::milliseconds(0));
    std::thread server([&] {
      for (int i = 0; i < 10000; ++i) log.Access("127.0.0.1 \"GET /api/catalog\" 200 100");
      done = true;
    });
    server.join();
    EXPECT_TRUE(done);
    EXPECT_GE(log.Dropped(), 10000u - 16u - 1u);
  }  // and it ends, though the log never moves
}

TEST(ServerLog, WritesEveryLineEscapedAndNoRequestLineWhenOff) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    ServerLog log(fds[1], fds[1], 1 << 20);
    log.Access("a \x1b]0;title\x07 line");
    log.Message("litvis serve: a message");
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fds[0]);
  EXPECT_EQ(text, "a \\x1b]0;title\\x07 line\nlitvis serve: a message\n");

  // Off: nothing is written for the requests, the messages still are.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    ServerLog log(-1, fds[1]);
    log.Access("not written");
    log.Message("written");
  }
  close(fds[1]);
  text.clear();
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fds[0]);
  EXPECT_EQ(text, "written\n");
}

}  // namespace
}  // namespace litvis
