/*
 * Builds the messages sent to the page, reads the keys it sends back, and frames messages for a
 * byte pipe. Outgoing messages begin with a kind byte, and incoming text goes through the
 * terminal's own key parser. FrameForPipe puts a length in front, and PipeReader undoes that: Add
 * collects bytes in whatever pieces they arrive, and Next cuts out one message. One Add may
 * complete several messages, so call Next until it returns nothing.
 */
#include "frontends/web/screen_protocol.h"

#include "frontends/terminal_keys.h"
#include "picture/screen_image.h"

namespace litvis {

std::string ScreenMessage(const ScreenView& view) {
  const GrayImage image = ComposeScreen(view);
  std::string message(kScreenHeader + kScreenBits, '\0');
  message[0] = kScreenMessage;
  message[1] = static_cast<char>(view.mode == ScreenMode::kGraph ? 87 : 0);
  message[2] = static_cast<char>(view.text.Row());
  message[3] = static_cast<char>(view.text.Column());
  // Wait 300 is sent as 0x2C, 0x01; only the low 16 bits travel, so 65536 shows as 0.
  message[4] = static_cast<char>(view.waitNumber & 0xff);
  message[5] = static_cast<char>((view.waitNumber >> 8) & 0xff);
  std::size_t bit = 0;
  for (const std::uint8_t grey : image.pixels) {
    // The composite must not exceed 640 x 400 dots, which exactly fill the 32000 bytes set aside.
    if (grey >= 128) message[kScreenHeader + bit / 8] |= static_cast<char>(0x80u >> (bit % 8));
    ++bit;
  }
  return message;
}

std::string NoticeMessage(std::string_view utf8) {
  return std::string(1, kNoticeMessage) + std::string(utf8);
}

std::string FileMessage(std::string_view name, std::string_view bytes) {
  // The length has one byte; a larger value would wrap and shift where the file's bytes begin.
  if (name.size() > 255) name = name.substr(0, 255);
  std::string message(1, kFileMessage);
  message += static_cast<char>(name.size());
  message += name;
  message += bytes;
  return message;
}

std::vector<WebKey> KeysFromMessage(std::string_view message) {
  std::vector<WebKey> keys;
  if (message.size() > kMaxKeyMessage) message = message.substr(0, kMaxKeyMessage);
  while (!message.empty()) {
    // A page types no escape sequences: an Escape is a stray byte and takes
    // nothing after it along.
    if (message.front() == '\x1b') {
      message.remove_prefix(1);
      continue;
    }
    const TerminalKey key = ParseTerminalKey(message, InputEnd::kComplete);
    switch (key.kind) {
      case TerminalKey::Kind::kText:
        keys.push_back({WebKey::Kind::kText, key.sjis});
        break;
      case TerminalKey::Kind::kEnter:
        keys.push_back({WebKey::Kind::kEnter, {}});
        break;
      case TerminalKey::Kind::kBackspace:
        keys.push_back({WebKey::Kind::kBackspace, {}});
        break;
      // Line feed lands here too, so a carriage return and line feed give one Enter.
      default:
        break;
    }
    message.remove_prefix(key.consumed > 0 ? std::min(key.consumed, message.size())
                                           : message.size());
  }
  return keys;
}

std::string FrameForPipe(std::string_view message) {
  std::string framed(4, '\0');
  const auto length = static_cast<std::uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  framed += message;
  return framed;
}

std::optional<std::string> PipeReader::Next() {
  if (broken_ || buffer_.size() - start_ < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[start_ + i])) << (8 * i);
  }
  // Checked before waiting for the body, so an oversized length cannot make the buffer grow
  // towards it.
  if (length > max_) {
    broken_ = true;
    buffer_.clear();
    start_ = 0;
    return std::nullopt;
  }
  // `start_` has not moved, so the next call reads the same length again.
  if (buffer_.size() - start_ - 4 < length) return std::nullopt;
  std::string message = buffer_.substr(start_ + 4, length);
  start_ += 4 + length;
  // Drop what has been handed out once it is most of the buffer.
  if (start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return message;
}

}  // namespace litvis
