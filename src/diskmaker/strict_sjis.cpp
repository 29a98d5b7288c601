#include "diskmaker/strict_sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace litvis {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool operator()(std::string_view in, std::string& out) { return Convert(cd_, in, out); }

 private:
  static bool Convert(iconv_t cd, std::string_view in, std::string& out);
  iconv_t cd_;
};

// One conversion of a whole string; false when any of it fails.
bool Converter::Convert(iconv_t cd, std::string_view in, std::string& out) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  std::string input(in);
  char* src = input.data();
  std::size_t srcLeft = input.size();
  bool ok = true;
  while (srcLeft > 0) {
    char buffer[256];
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  return ok;
}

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
  Converter toSjis("CP932", "UTF-8");
  Converter fromSjis("UTF-8", "CP932");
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
    std::string sjis;
    std::string back;
    // Both ways, one character at a time: a character that several others
    // share one code with would come back as another.
    if (!toSjis(character, sjis) || sjis.empty() || !fromSjis(sjis, back) || back != character) {
      offending = std::string(character);
      return std::nullopt;
    }
    result += sjis;
    i += len;
  }
  return result;
}

}  // namespace litvis
