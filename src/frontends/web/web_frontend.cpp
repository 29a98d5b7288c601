/*
 * Serves line input and single-key waits over two pipe descriptors. A wait sends the screen first,
 * then takes keys from a queue, blocking on the key pipe only while that queue is empty. ReadLine
 * and WaitKey share the queue, so keys left by one wait serve the next. A failed write is
 * remembered and makes later waits return false.
 */
#include "frontends/web/web_frontend.h"

#include <unistd.h>

#include <cerrno>
#include <deque>

#include "frontends/web/screen_protocol.h"

namespace litvis {

namespace {

class PipeWebFrontend : public WebFrontend {
 public:
  PipeWebFrontend(int keysFd, int screenFd) : keysFd_(keysFd), screenFd_(screenFd) {}

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    if (!Send(ScreenMessage(view))) return false;
    for (;;) {
      bool changed = false;
      while (!pending_.empty()) {
        const WebKey key = std::move(pending_.front());
        pending_.pop_front();
        switch (key.kind) {
          case WebKey::Kind::kEnter:
            // What was typed after Enter waits for the next prompt, as
            // type-ahead does on a keyboard.
            return true;
          case WebKey::Kind::kBackspace:
            editor.Backspace();
            changed = true;
            break;
          case WebKey::Kind::kText:
            editor.Insert(key.sjis);
            changed = true;
            break;
        }
      }
      // One redraw covers the whole drained batch: two letters and a Backspace arriving together
      // cost one screen message.
      if (changed && !Send(ScreenMessage(view))) return false;
      if (!ReadKeys()) return false;
    }
  }

  bool WaitKey(const ScreenView& view) override {
    if (!Send(ScreenMessage(view))) return false;
    // Loops because a message may decode to no keys.
    while (pending_.empty()) {
      if (!ReadKeys()) return false;
    }
    pending_.pop_front();
    return true;
  }

  // The result can be dropped: gone_ keeps a failure for the next wait to report.
  void ShowNotice(const std::string& notice) override { Send(NoticeMessage(notice)); }

  void SendFile(std::string_view name, std::string_view bytes) override {
    Send(FileMessage(name, bytes));
  }

 private:
  // Blocks until one more key message has arrived; false when the pipe ended.
  bool ReadKeys() {
    for (;;) {
      // Buffered messages go first, as one read may bring several.
      if (auto message = reader_.Next()) {
        for (WebKey& key : KeysFromMessage(*message)) pending_.push_back(std::move(key));
        return true;
      }
      if (reader_.Broken()) return false;
      char buffer[4096];
      const ssize_t got = read(keysFd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      reader_.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }

  bool Send(const std::string& message) {
    if (gone_) return false;
    const std::string framed = FrameForPipe(message);
    std::size_t done = 0;
    // A write may take only part: of 5000 bytes, 4096 may go first, then 904 from offset 4096.
    while (done < framed.size()) {
      const ssize_t put = write(screenFd_, framed.data() + done, framed.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // Never reset, since a frame may have been cut off midway.
        gone_ = true;
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Neither descriptor is closed by this class.
  int keysFd_;
  int screenFd_;
  PipeReader reader_{kMaxKeyMessage};
  std::deque<WebKey> pending_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<WebFrontend> MakeWebFrontend(int keysFd, int screenFd) {
  return std::make_unique<PipeWebFrontend>(keysFd, screenFd);
}

}  // namespace litvis
