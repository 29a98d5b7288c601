#include "diskmaker/make_disk_messages.h"

#include <cstdio>
#include <iostream>

namespace litvis {

std::string EscapeMakeDiskLine(const std::string& line) {
  std::string out;
  auto escape = [&](unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
  };
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 character outside the C1 controls passes.
    const std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    bool whole = size > 0 && byte <= 0xF4 && i + size <= line.size();
    for (std::size_t k = 1; whole && k < size; ++k)
      whole = (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80;
    if (whole && size == 2 && byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0)
      whole = false;  // U+0080..U+009F
    if (whole && size == 3) {
      const auto second = static_cast<unsigned char>(line[i + 1]);
      if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second >= 0xA0)) whole = false;
    }
    if (whole && size == 4) {
      const auto second = static_cast<unsigned char>(line[i + 1]);
      if ((byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second >= 0x90)) whole = false;
    }
    if (!whole) {
      escape(byte);
      ++i;
      continue;
    }
    out.append(line, i, size);
    i += size;
  }
  return out;
}

void Say(const std::string& line) { std::cout << EscapeMakeDiskLine(line) << "\n"; }

void Warn(const std::string& what) {
  std::cerr << EscapeMakeDiskLine("make-disk: warning: " + what) << "\n";
}

void Complain(const std::string& line) { std::cerr << EscapeMakeDiskLine(line) << "\n"; }

}  // namespace litvis
