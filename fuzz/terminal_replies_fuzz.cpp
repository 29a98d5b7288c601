// Feeds arbitrary bytes as a terminal's answers to the start-up queries.
// Whatever arrives, the replies found and the bytes kept as typed keys must
// account for the input: nothing is invented, sizes are never negative, and
// the kept bytes are a subsequence of the input. Read as the key reader
// reads its input (replies out first, then keys, the end known), every step
// takes at least one byte. A crash or hang is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontends/terminal_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const litvis::TerminalReplies replies = litvis::ParseTerminalReplies(bytes);
  if (replies.other.size() > bytes.size()) std::abort();
  if (replies.cellWidth < 0 || replies.cellHeight < 0 || replies.textWidth < 0 ||
      replies.textHeight < 0) {
    std::abort();
  }
  std::size_t at = 0;
  for (const char c : replies.other) {
    at = bytes.find(c, at);
    if (at == std::string_view::npos) std::abort();
    ++at;
  }
  if (replies.sixel && !replies.attributesAnswered) std::abort();
  litvis::ChooseProtocol(litvis::GraphicsChoice::kAuto, {"xterm", "", false}, replies);

  litvis::TerminalReplies heard;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const litvis::ReplyMatch reply =
        litvis::MatchTerminalReply(rest, litvis::InputEnd::kComplete, heard);
    std::size_t taken = reply.consumed;
    if (reply.kind == litvis::ReplyMatch::Kind::kNeedMore) std::abort();
    if (reply.kind == litvis::ReplyMatch::Kind::kNone) {
      const litvis::TerminalKey key = litvis::ParseTerminalKey(rest, litvis::InputEnd::kComplete);
      if (key.kind == litvis::TerminalKey::Kind::kNeedMore) std::abort();
      taken = key.consumed;
    }
    if (taken == 0 || taken > rest.size()) std::abort();
    rest.remove_prefix(taken);
  }
  return 0;
}
