/*
 * Reads the environment, queries the terminal and settles on a picture protocol. EnvironmentNow
 * supplies the facts by which ShouldQuery, QueryWaitMilliseconds and ChooseProtocol decide.
 * QueryTerminal gathers raw bytes and has ParseTerminalReplies split them, which in turn asks
 * MatchTerminalReply about each position. No state is kept between calls: what was learned travels
 * in TerminalReplies.
 */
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

// Splits at semicolons and keeps every field's position: one that is empty, not a number or too
// large becomes -1, so "6;;20" gives 6, -1, 20. Empty text gives a single -1.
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

// The monotonic clock does not jump when the system time is set, so a deadline stays true.
long MillisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// A write may take only part of the bytes, so the rest is sent again. An error other than an
// interruption ends the writing without a report.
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

bool ReplyMayBeArriving(std::string_view bytes) {
  // Escape and one more byte is also what Alt and a key send; only a third
  // byte that no such key sends makes it a reply on its way.
  if (bytes.size() < 3 || bytes[0] != kEscape) return false;
  const char second = bytes[1];
  const char third = bytes[2];
  const bool digit = third >= '0' && third <= '9';
  switch (second) {
    case '[':
      // Parameter and intermediate bytes; a final byte, such as the A of an arrow key, falls
      // outside.
      return third >= 0x20 && third <= 0x3F;
    case '_':
      return third == 'G';
    case 'P':
      return digit || third == '>' || third == '!';
    case ']':
      return digit;
    default:
      return false;
  }
}

// Consumed counts from the escape through the reply's last byte. Replies of a known form whose
// content is not used are consumed as well, without a note.
ReplyMatch MatchTerminalReply(std::string_view bytes, InputEnd end, TerminalReplies& replies) {
  const bool more = end == InputEnd::kMayContinue;
  const ReplyMatch none{};
  const ReplyMatch needMore{ReplyMatch::Kind::kNeedMore, 0};
  auto reply = [](std::size_t consumed) { return ReplyMatch{ReplyMatch::Kind::kReply, consumed}; };
  if (bytes.empty() || bytes[0] != kEscape) return none;
  // A lone escape is either the Escape key or the start of a sequence; only the end of input
  // decides.
  if (bytes.size() == 1) return more ? needMore : none;
  const char second = bytes[1];
  if (second == '_' || second == 'P' || second == ']' || second == '^') {
    // A string, ended by ST (ESC backslash) or BEL. A string cut off by the
    // next escape sequence ends where that one begins.
    std::size_t stop = bytes.size();
    std::size_t after = bytes.size();
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      if (bytes[i] == '\x07') {
        stop = i;
        after = i + 1;
        break;
      }
      if (bytes[i] == kEscape) {
        // This escape may be the first half of ST, so the string still counts as not ended.
        if (i + 1 == bytes.size()) break;
        stop = i;
        // ST is consumed with the string; the start of another sequence is left in the input for
        // the next match.
        after = bytes[i + 1] == '\\' ? i + 2 : i;
        break;
      }
    }
    if (stop == bytes.size()) {
      if (more) return needMore;
      // Never ended: a reply cut short is dropped; Alt and a key is a key.
      if (!ReplyMayBeArriving(bytes)) return none;
    }
    const std::string_view body = bytes.substr(2, stop - 2);
    // 31 is the id sent in kTerminalQueries. The status after it is not looked at, since even an
    // error shows that the terminal understands the protocol.
    if (second == '_' && body.substr(0, 1) == "G" && body.find("i=31") != std::string_view::npos) {
      replies.kitty = true;
    }
    return reply(after);
  }
  if (second != '[') return none;
  // A control sequence: parameter and intermediate bytes, one final byte.
  std::size_t at = 2;
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x3F) ++at;
  if (at == bytes.size()) return more ? needMore : none;
  const char final = bytes[at];
  const std::string_view parameters = bytes.substr(2, at - 2);
  if (final == 'c' && !parameters.empty() && (parameters[0] == '?' || parameters[0] == '>')) {
    if (parameters[0] == '?') {
      replies.attributesAnswered = true;
      // The first number is the terminal's class; the rest are features.
      const std::vector<int> list = Numbers(parameters.substr(1));
      // For "?62;4;22" the list is 62, 4, 22: the 62 is skipped and the 4 sets sixel.
      for (std::size_t k = 1; k < list.size(); ++k) {
        if (list[k] == 4) replies.sixel = true;
      }
    }
    return reply(at + 1);
  }
  if (final == 'y' && parameters.find('$') != std::string_view::npos) {
    return reply(at + 1);  // a mode report
  }
  if (final != 't') return none;
  const std::vector<int> list = Numbers(parameters);
  // Sizes beyond any screen are no answer to go by.
  constexpr int kMaxPixels = 100000;
  // Height comes before width: "6;20;10" means cells 20 high and 10 wide. Unreadable fields are -1
  // and fail the test for being positive.
  if (list.size() == 3 && list[1] > 0 && list[2] > 0 && list[1] <= kMaxPixels &&
      list[2] <= kMaxPixels) {
    if (list[0] == 6) {
      replies.cellHeight = list[1];
      replies.cellWidth = list[2];
    } else if (list[0] == 4) {
      replies.textHeight = list[1];
      replies.textWidth = list[2];
    }
  }
  return reply(at + 1);
}

TerminalReplies ParseTerminalReplies(std::string_view bytes) {
  TerminalReplies replies;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A match consumes at least two bytes, so the loop moves on. Bytes that match nothing go to
    // other one at a time, so a reply is found even right after typed keys.
    const ReplyMatch match = MatchTerminalReply(bytes.substr(i), InputEnd::kMayContinue, replies);
    if (match.kind == ReplyMatch::Kind::kReply) {
      i += match.consumed;
    } else if (match.kind == ReplyMatch::Kind::kNeedMore) {
      replies.other += bytes.substr(i);  // the rest may still come: it is read on as input
      break;
    } else {
      replies.other += bytes[i];
      ++i;
    }
  }
  return replies;
}

int QueryWaitMilliseconds(const TerminalEnvironment& environment) {
  // 100 ms is far more than a local terminal needs; a round trip across a
  // continent takes 150 to 300 ms.
  return environment.remote ? 400 : 100;
}

TerminalEnvironment EnvironmentNow() {
  TerminalEnvironment environment;
  const char* term = std::getenv("TERM");
  const char* program = std::getenv("TERM_PROGRAM");
  if (term != nullptr) environment.term = term;
  if (program != nullptr) environment.termProgram = program;
  const bool tmux = std::getenv("TMUX") != nullptr;
  const bool screen = std::getenv("STY") != nullptr;
  // Searching backwards from position 0 is a prefix test, so "screen-256color" matches. SSH passes
  // TERM on but normally not TMUX or STY, so the name can still reveal a multiplexer on the near
  // side.
  environment.multiplexer = tmux || screen || environment.term.rfind("screen", 0) == 0 ||
                            environment.term.rfind("tmux", 0) == 0 ||
                            environment.termProgram == "tmux";
  environment.remote = std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
  return environment;
}

// A protocol chosen by hand is queried for even inside a multiplexer or on the Linux console.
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
  // Comes before the replies, so a picture protocol reported inside a multiplexer is not used.
  if (environment.multiplexer) return PictureProtocol::kBraille;
  if (replies.kitty) return PictureProtocol::kKitty;
  if (replies.sixel) return PictureProtocol::kSixel;
  // The name is consulted last: an iTerm2 that listed sixel gets sixel.
  if (environment.termProgram == "iTerm.app") return PictureProtocol::kIterm2;
  return PictureProtocol::kBraille;
}

TerminalReplies QueryTerminal(int in, int out, int timeoutMilliseconds) {
  WriteAll(out, kTerminalQueries);
  std::string received;
  // Fixed once, so neither interruptions nor a steady stream of typed keys can lengthen the wait.
  const long deadline = MillisecondsNow() + timeoutMilliseconds;
  for (;;) {
    const long left = deadline - MillisecondsNow();
    if (left <= 0) break;
    pollfd fd{in, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // Stops on the timeout, on an error, or when the descriptor reports a hang-up without data.
    if (ready <= 0 || !(fd.revents & POLLIN)) break;
    char buffer[256];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    // Everything received is parsed afresh, since a reply may be split between two reads.
    if (ParseTerminalReplies(received).attributesAnswered) break;
  }
  // After a timeout this still returns what did arrive, with typed keys in other.
  return ParseTerminalReplies(received);
}

// The match is exact and case-sensitive; choice is left untouched when it fails.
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
