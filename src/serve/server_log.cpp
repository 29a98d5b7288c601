#include "serve/server_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "text/message_line.h"

namespace litvis {

struct ServerLog::State {
  int accessFd = -1;
  int messageFd = 2;
  std::size_t capacity = 0;
  std::chrono::milliseconds drainTime{0};
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<std::pair<int, std::string>> lines;
  std::size_t dropped = 0;
  std::size_t droppedSaid = 0;
  bool writing = false;
  bool stopping = false;
  bool abandoned = false;

  void Push(int fd, const std::string& line) {
    if (fd < 0) return;
    std::string text = MessageLine(line);
    {
      const std::lock_guard lock(mutex);
      if (lines.size() >= capacity) {
        ++dropped;
        return;
      }
      lines.emplace_back(fd, std::move(text));
    }
    wake.notify_one();
  }

  static void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;  // a log that is gone takes nothing more
      done += static_cast<std::size_t>(wrote);
    }
  }

  void Run() {
    // A log whose reader has gone is an error of its write, not the end of
    // the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !lines.empty() || dropped != droppedSaid; });
      if (lines.empty() && dropped != droppedSaid) {
        const std::size_t count = dropped - droppedSaid;
        droppedSaid = dropped;
        lines.emplace_back(messageFd, "litvis serve: " + std::to_string(count) +
                                          (count == 1 ? " log line was" : " log lines were") +
                                          " dropped: the log was not read in time\n");
      }
      if (lines.empty() || abandoned) {
        drained.notify_all();
        if (stopping) break;
        continue;
      }
      auto [fd, text] = std::move(lines.front());
      lines.pop_front();
      writing = true;
      lock.unlock();
      WriteAll(fd, text);
      lock.lock();
      writing = false;
    }
    // Its own copies of the descriptors: the caller's may be closed and
    // their numbers given to other files while this thread still writes.
    if (accessFd >= 0) ::close(accessFd);
    ::close(messageFd);
  }
};

ServerLog::ServerLog(int accessFd, int messageFd, std::size_t capacity,
                     std::chrono::milliseconds drainTime)
    : state_(std::make_shared<State>()) {
  state_->drainTime = drainTime;
  state_->accessFd = accessFd < 0 ? -1 : ::fcntl(accessFd, F_DUPFD_CLOEXEC, 3);
  state_->messageFd = ::fcntl(messageFd, F_DUPFD_CLOEXEC, 3);
  state_->capacity = capacity;
  // The thread holds the state: it may outlive this object when the log
  // never moves again.
  std::thread([state = state_] { state->Run(); }).detach();
}

ServerLog::~ServerLog() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->drained.wait_for(lock, state_->drainTime, [&] {
    return state_->lines.empty() && !state_->writing && state_->dropped == state_->droppedSaid;
  });
  // What is still queued is dropped: the thread ends after the write it is
  // in, if that write ever ends.
  state_->abandoned = true;
  state_->wake.notify_all();
}

void ServerLog::Access(const std::string& line) { state_->Push(state_->accessFd, line); }

void ServerLog::Message(const std::string& line) { state_->Push(state_->messageFd, line); }

std::size_t ServerLog::Dropped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

}  // namespace litvis
