#include "frontends/terminal_detect.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace litvis {

namespace {

constexpr char kEscape = '\x1b';

std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
    numbers.push_back(ec == std::errc() && ptr == text.data() + end ? value : -1);
    at = end + 1;
  }
  return numbers;
}

long MillisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

TerminalReplies ParseTerminalReplies(std::string_view bytes) {
  TerminalReplies replies;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == kEscape && i + 1 < bytes.size() && bytes[i + 1] == '_') {
      // An application program command: ends at ST (ESC \).
      const std::size_t end = bytes.find("\x1b\\", i + 2);
      if (end != std::string_view::npos) {
        const std::string_view body = bytes.substr(i + 2, end - i - 2);
        if (body.substr(0, 1) == "G" && body.find("i=31") != std::string_view::npos) {
          replies.kitty = true;
        }
        i = end + 2;
        continue;
      }
    }
    if (bytes[i] == kEscape && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] >= 0x30 && bytes[end] <= 0x3F)) ++end;
      if (end < bytes.size()) {
        const char final = bytes[end];
        std::string_view parameters = bytes.substr(i + 2, end - i - 2);
        bool reply = false;
        if (final == 'c' && parameters.substr(0, 1) == "?") {
          const std::vector<int> list = Numbers(parameters.substr(1));
          replies.attributesAnswered = true;
          // The first number is the terminal's class; the rest are features.
          for (std::size_t k = 1; k < list.size(); ++k) {
            if (list[k] == 4) replies.sixel = true;
          }
          reply = true;
        } else if (final == 't') {
          const std::vector<int> list = Numbers(parameters);
          // Sizes beyond any screen are no answer to go by.
          constexpr int kMaxPixels = 100000;
          if (list.size() == 3 && list[1] > 0 && list[2] > 0 && list[1] <= kMaxPixels &&
              list[2] <= kMaxPixels) {
            if (list[0] == 6) {
              replies.cellHeight = list[1];
              replies.cellWidth = list[2];
              reply = true;
            } else if (list[0] == 4) {
              replies.textHeight = list[1];
              replies.textWidth = list[2];
              reply = true;
            }
          }
        }
        if (reply) {
          i = end + 1;
          continue;
        }
      }
    }
    replies.other += bytes[i];
    ++i;
  }
  return replies;
}

TerminalEnvironment EnvironmentNow() {
  TerminalEnvironment environment;
  const char* term = std::getenv("TERM");
  const char* program = std::getenv("TERM_PROGRAM");
  if (term != nullptr) environment.term = term;
  if (program != nullptr) environment.termProgram = program;
  const bool tmux = std::getenv("TMUX") != nullptr;
  const bool screen = std::getenv("STY") != nullptr;
  environment.multiplexer = tmux || screen || environment.term.rfind("screen", 0) == 0 ||
                            environment.term.rfind("tmux", 0) == 0 ||
                            environment.termProgram == "tmux";
  return environment;
}

bool ShouldQuery(GraphicsChoice choice, const TerminalEnvironment& environment) {
  if (choice == GraphicsChoice::kBraille) return false;
  // The Linux console shows no pictures and would print the kitty query.
  if (choice == GraphicsChoice::kAuto)
    return !environment.multiplexer && environment.term != "linux";
  return true;  // the cell size is still needed
}

PictureProtocol ChooseProtocol(GraphicsChoice choice, const TerminalEnvironment& environment,
                               const TerminalReplies& replies) {
  switch (choice) {
    case GraphicsChoice::kSixel:
      return PictureProtocol::kSixel;
    case GraphicsChoice::kKitty:
      return PictureProtocol::kKitty;
    case GraphicsChoice::kIterm2:
      return PictureProtocol::kIterm2;
    case GraphicsChoice::kBraille:
      return PictureProtocol::kBraille;
    case GraphicsChoice::kAuto:
      break;
  }
  if (environment.multiplexer) return PictureProtocol::kBraille;
  if (replies.kitty) return PictureProtocol::kKitty;
  if (replies.sixel) return PictureProtocol::kSixel;
  if (environment.termProgram == "iTerm.app") return PictureProtocol::kIterm2;
  return PictureProtocol::kBraille;
}

TerminalReplies QueryTerminal(int in, int out, int timeoutMilliseconds) {
  WriteAll(out, kTerminalQueries);
  std::string received;
  const long deadline = MillisecondsNow() + timeoutMilliseconds;
  for (;;) {
    const long left = deadline - MillisecondsNow();
    if (left <= 0) break;
    pollfd fd{in, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(fd.revents & POLLIN)) break;
    char buffer[256];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    if (ParseTerminalReplies(received).attributesAnswered) break;
  }
  return ParseTerminalReplies(received);
}

bool ParseGraphicsChoice(std::string_view text, GraphicsChoice& choice) {
  static constexpr std::pair<std::string_view, GraphicsChoice> kNames[] = {
      {"auto", GraphicsChoice::kAuto},
      {"sixel", GraphicsChoice::kSixel},
      {"kitty", GraphicsChoice::kKitty},
      {"iterm2", GraphicsChoice::kIterm2},
      {"braille", GraphicsChoice::kBraille}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      choice = value;
      return true;
    }
  }
  return false;
}

}  // namespace litvis
