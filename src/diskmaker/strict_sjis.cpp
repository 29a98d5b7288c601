/*
 * Converts UTF-8 to Shift-JIS one character at a time and stops at the first that does not survive
 * the round trip. The result is built up locally and returned only when the whole input has
 * passed, so a failure yields no partial text.
 */
#include "diskmaker/strict_sjis.h"

#include <cstdio>

#include "machine/sjis.h"

namespace litvis {

namespace {

// Length of the sequence a lead byte announces. Continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and
// bytes from 0xF5 up cannot start a character and give 0.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;
}

std::string HexByte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

std::optional<std::string> StrictUtf8ToSjis(std::string_view utf8, std::string& offending) {
  std::string result;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = Utf8Length(lead);
    if (len == 0 || i + len > utf8.size()) {
      offending = HexByte(lead);
      return std::nullopt;
    }
    const std::string_view character = utf8.substr(i, len);
    // Both ways, one character at a time: a character that several others
    // share one code with would come back as another.
    const std::optional<std::string> sjis = CharacterToSjis(character);
    const std::optional<std::string> back = sjis ? SjisToUtf8(*sjis) : std::nullopt;
    if (!back || *back != character) {
      offending = std::string(character);
      return std::nullopt;
    }
    result += *sjis;
    i += len;
  }
  return result;
}

}  // namespace litvis
