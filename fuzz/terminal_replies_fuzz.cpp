// Feeds arbitrary bytes as a terminal's answers to the start-up queries.
// Whatever arrives, the replies found and the bytes kept as typed keys must
// account for the input: nothing is invented, sizes are never negative, and
// the kept bytes are a subsequence of the input. A crash or hang is a finding.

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
  return 0;
}
