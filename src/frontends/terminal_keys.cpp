#include "frontends/terminal_keys.h"

#include "machine/sjis.h"

namespace litvis {

namespace {

using Kind = TerminalKey::Kind;

TerminalKey Key(Kind kind, std::size_t consumed) { return {kind, consumed, {}}; }

// The rest of an escape sequence: it is taken whole so that none of its
// bytes is mistaken for typed text.
TerminalKey ParseEscape(std::string_view bytes, InputEnd end) {
  const bool more = end == InputEnd::kMayContinue;
  if (bytes.size() == 1) return more ? Key(Kind::kNeedMore, 0) : Key(Kind::kIgnored, 1);
  const unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == '[') {
    // Control sequence: parameter and intermediate bytes, then one final byte.
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x40 && b <= 0x7E) return Key(Kind::kIgnored, i + 1);
      if (b < 0x20 || b > 0x3F) return Key(Kind::kIgnored, i);  // broken off
    }
    return more ? Key(Kind::kNeedMore, 0) : Key(Kind::kIgnored, bytes.size());
  }
  if (second == 'O') {
    // Single shift: one more byte names the key.
    if (bytes.size() >= 3) return Key(Kind::kIgnored, 3);
    return more ? Key(Kind::kNeedMore, 0) : Key(Kind::kIgnored, bytes.size());
  }
  if (second == ']' || second == 'P' || second == '_' || second == '^') {
    // A string, ended by BEL or ESC backslash.
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      if (bytes[i] == '\x07') return Key(Kind::kIgnored, i + 1);
      if (bytes[i] == '\x1b' && i + 1 < bytes.size()) {
        return Key(Kind::kIgnored, bytes[i + 1] == '\\' ? i + 2 : i);
      }
    }
    return more ? Key(Kind::kNeedMore, 0) : Key(Kind::kIgnored, bytes.size());
  }
  if (second >= 0x20 && second <= 0x7E) return Key(Kind::kIgnored, 2);  // Alt and a key
  // Escape on its own, then something that is a key of its own.
  return Key(Kind::kIgnored, 1);
}

std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

TerminalKey ParseUtf8(std::string_view bytes, InputEnd end) {
  const std::size_t length = Utf8Length(static_cast<unsigned char>(bytes[0]));
  if (length == 0) return Key(Kind::kIgnored, 1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      return end == InputEnd::kMayContinue ? Key(Kind::kNeedMore, 0) : Key(Kind::kIgnored, i);
    }
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return Key(Kind::kIgnored, i);
  }
  TerminalKey key = Key(Kind::kRefused, length);
  key.sjis = Utf8ToSjis(bytes.substr(0, length));
  // A character Shift-JIS cannot hold is not typed at all.
  if (!key.sjis.empty()) key.kind = Kind::kText;
  return key;
}

}  // namespace

TerminalKey ParseTerminalKey(std::string_view bytes, InputEnd end) {
  if (bytes.empty()) return Key(Kind::kNeedMore, 0);
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  switch (first) {
    case '\r':
      return Key(Kind::kEnter, 1);
    case '\n':
      return Key(Kind::kLineFeed, 1);
    case 0x7F:
    case 0x08:
      return Key(Kind::kBackspace, 1);
    case 0x03:
      return Key(Kind::kInterrupt, 1);
    case 0x1A:
      return Key(Kind::kSuspend, 1);
    case 0x04:
      return Key(Kind::kEndOfInput, 1);
    case 0x1B:
      return ParseEscape(bytes, end);
    default:
      break;
  }
  if (first >= 0x20 && first <= 0x7E) return {Kind::kText, 1, std::string(1, bytes[0])};
  if (first >= 0x80) return ParseUtf8(bytes, end);
  return Key(Kind::kIgnored, 1);
}

}  // namespace litvis
