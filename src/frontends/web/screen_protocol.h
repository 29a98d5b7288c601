#pragma once
// The messages between a screen session and the page that shows it, and the
// framing that carries them over the session's pipes.
//
// Session to page, one message each (the kind byte, then its payload):
//   'S' a screen: mode (0 text, 87 graph), cursor row, cursor column, the
//       number of the wait (2 bytes, little-endian, counted from 1), then
//       the 640 x 400 composite one bit a dot, rows top first, the most
//       significant bit the leftmost dot, 1 a lit (white) dot
//   'N' a notice (a hardcopy written), UTF-8 text
//   'F' a file for the person to keep: name length (1 byte), the name, the bytes
// Page to session: UTF-8 text, each character one key; carriage return is
// Enter, backspace or delete is Backspace.
//
// On a pipe each message is preceded by its length, 4 bytes little-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.h"

namespace litvis {

inline constexpr char kScreenMessage = 'S';
inline constexpr char kNoticeMessage = 'N';
inline constexpr char kFileMessage = 'F';

// Bytes of the bit picture in a screen message.
inline constexpr std::size_t kScreenBits = 640 * 400 / 8;
inline constexpr std::size_t kScreenHeader = 6;
// The largest message a pipe carries: a hardcopy's files are the largest.
inline constexpr std::size_t kMaxPipeMessage = 8u << 20;
// The longest key message a page may send.
inline constexpr std::size_t kMaxKeyMessage = 1024;

std::string ScreenMessage(const ScreenView& view);
std::string NoticeMessage(std::string_view utf8);
// Names longer than 255 bytes are cut.
std::string FileMessage(std::string_view name, std::string_view bytes);

struct WebKey {
  enum class Kind { kText, kEnter, kBackspace };
  Kind kind = Kind::kText;
  std::string sjis;  // kText: one Shift-JIS character
};

// The keys in one message from the page. Anything that is no key (other
// control characters, escape sequences, characters Shift-JIS cannot hold,
// bytes that are no UTF-8) is dropped.
std::vector<WebKey> KeysFromMessage(std::string_view message);

// `message` with its length in front, for a pipe.
std::string FrameForPipe(std::string_view message);

// Takes the bytes read from a pipe and gives back whole messages.
class PipeReader {
 public:
  explicit PipeReader(std::size_t maxMessage = kMaxPipeMessage) : max_(maxMessage) {}
  void Add(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message, if one has arrived. Sets Broken() (and gives
  // nothing more) when a length is over the limit.
  std::optional<std::string> Next();
  bool Broken() const { return broken_; }

 private:
  std::size_t max_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace litvis
