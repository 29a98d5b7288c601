#include "text/terminal_escape.h"

#include <cstddef>
#include <cstdio>

namespace litvis {

namespace {

// The length of the well-formed UTF-8 sequence at the front of `text`, or 0
// when its first byte starts none (overlong forms, surrogates and values
// past U+10FFFF are not well formed).
std::size_t WellFormedLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = WellFormedLength(text);
    if (length == 0 || lead < 0x20 || lead == 0x7f) {
      AppendEscaped(out, lead);
      text.remove_prefix(1);
      continue;
    }
    // U+0080..U+009F are C1 controls: a terminal may act on them as on ESC.
    if (length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
      AppendEscaped(out, lead);
      AppendEscaped(out, static_cast<unsigned char>(text[1]));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string EscapeForTerminalRow(std::string_view text, std::size_t columns) {
  const std::string escaped = EscapeForTerminal(text);
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < escaped.size()) {
    // Escaped text is well-formed UTF-8: the lead byte gives the length.
    const auto lead = static_cast<unsigned char>(escaped[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    const bool wide =
        lead > 0xe1 || (lead == 0xe1 && static_cast<unsigned char>(escaped[i + 1]) >= 0x84);
    const std::size_t width = length >= 3 && wide ? 2 : 1;
    if (used + width > columns) break;
    used += width;
    i += length;
  }
  return escaped.substr(0, i);
}

std::string JsonForTerminal(std::string_view json) {
  // Outside strings JSON text is ASCII, so every such character is inside
  // one.
  std::string out;
  out.reserve(json.size());
  char escape[8];
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace litvis
