/*
 * Converts between the machine's Shift-JIS bytes and Unicode through iconv, using code page CP932.
 * Rows for display are decoded byte by byte or pair by pair through a shared cache, with a
 * placeholder for whatever does not decode. The whole-string and typed-text conversions call iconv
 * directly, and they refuse or drop what does not convert instead of marking it.
 */
#include "machine/sjis.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace litvis {

namespace {

// Owns one iconv descriptor; copying is deleted so that it is closed exactly once. A failed
// iconv_open leaves the value -1, and every Convert then returns false.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole input; false when any of it does not convert.
  bool Convert(std::string_view in, std::string& out) {
    out.clear();
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
    // Returns the descriptor to its initial state, since an earlier conversion may have stopped
    // partway.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    char* src = input.data();
    std::size_t srcLeft = input.size();
    char buffer[64];
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      // E2BIG only means the 64-byte buffer is full: its bytes are already appended, and the loop
      // goes on from where src now points. Any other error ends the conversion, with the part
      // converted so far left in out.
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// One converter per thread, because an iconv descriptor carries state and must not be used by two
// threads at once.
Converter& FromSjis() {
  static thread_local Converter converter("UTF-32LE", "CP932");
  return converter;
}

Converter& ToSjis() {
  static thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& SjisToUtf8Converter() {
  static thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

// Exactly four bytes of UTF-32 means exactly one code point. They are little-endian, so the loop
// starts from the last: 42 30 00 00 becomes U+3042. Control characters and U+FEFF become the
// placeholder too.
char32_t DecodeOneUncached(std::string_view bytes) {
  std::string utf32;
  if (!FromSjis().Convert(bytes, utf32) || utf32.size() != 4) return kPlaceholder;
  char32_t cp = 0;
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<unsigned char>(utf32[i]);
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFEFF) return kPlaceholder;
  return cp;
}

// Every screen shows the same few characters again and again: each byte
// pair (or single byte) is converted once and remembered. 0 marks a pair
// not yet converted, as no decoded character is U+0000.
char32_t DecodeOne(std::string_view bytes) {
  static std::atomic<char32_t> decoded[65536 + 256];
  // Pairs use keys 0 to 65535 and single bytes the 256 after them: 82 A0 gives 130 * 256 + 160 =
  // 33440, and B1 alone gives 65536 + 177 = 65713.
  const std::size_t key = bytes.size() == 2 ? static_cast<unsigned char>(bytes[0]) * 256u +
                                                  static_cast<unsigned char>(bytes[1])
                                            : 65536u + static_cast<unsigned char>(bytes[0]);
  char32_t cp = decoded[key].load(std::memory_order_relaxed);
  if (cp == 0) {
    cp = DecodeOneUncached(bytes);
    // Relaxed order is enough: the entry stands alone, and threads that race here merely convert
    // the same bytes twice.
    decoded[key].store(cp, std::memory_order_relaxed);
  }
  return cp;
}

// The leading byte tells the length and each later byte carries six bits: U+3042 becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Columns count bytes from 1, so a pair moves the next character on by two. When a pair does not
// decode, only its first byte becomes a placeholder and the second is read afresh: a lead byte
// that forms no character with a following "A" shows a placeholder, then "A".
std::vector<ShownCharacter> DecodeRow(std::string_view row) {
  std::vector<ShownCharacter> shown;
  shown.reserve(row.size());
  std::size_t i = 0;
  while (i < row.size()) {
    const unsigned char byte = static_cast<unsigned char>(row[i]);
    const int column = static_cast<int>(i) + 1;
    if (byte >= 0x20 && byte <= 0x7E) {
      shown.push_back({column, 1, static_cast<char32_t>(byte)});
      ++i;
    } else if (IsSjisLeadByte(byte) && i + 1 < row.size()) {
      const char32_t cp = DecodeOne(row.substr(i, 2));
      if (cp == kPlaceholder) {
        shown.push_back({column, 1, kPlaceholder});
        ++i;
      } else {
        shown.push_back({column, 2, cp});
        i += 2;
      }
    } else if (byte >= 0xA1 && byte <= 0xDF) {  // half-width katakana
      shown.push_back({column, 1, DecodeOne(row.substr(i, 1))});
      ++i;
    } else {
      shown.push_back({column, 1, kPlaceholder});
      ++i;
    }
  }
  return shown;
}

std::string CodePointToUtf8(char32_t cp) {
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

// Gives the same characters as DecodeRow without building the list, so a change to the decoding
// rules in one must be made in both.
std::string RowToUtf8(std::string_view row) {
  std::string out;
  out.reserve(row.size());
  std::size_t start = 0;
  while (start < row.size()) {
    // Runs of printable ASCII stand for themselves; only the rest needs
    // decoding.
    std::size_t end = start;
    while (end < row.size() && static_cast<unsigned char>(row[end]) >= 0x20 &&
           static_cast<unsigned char>(row[end]) <= 0x7E) {
      ++end;
    }
    out.append(row.substr(start, end - start));
    if (end == row.size()) break;
    // Decode from here to the next printable ASCII byte that cannot be the
    // second byte of a pair, with the same rules as DecodeRow.
    std::size_t i = end;
    while (i < row.size()) {
      const unsigned char byte = static_cast<unsigned char>(row[i]);
      // Tested only where a character starts. A second byte in the ASCII range, as in 83 5C, has
      // already been taken with its lead byte.
      if (byte >= 0x20 && byte <= 0x7E) break;
      if (IsSjisLeadByte(byte) && i + 1 < row.size()) {
        const char32_t cp = DecodeOne(row.substr(i, 2));
        if (cp == kPlaceholder) {
          AppendUtf8(out, kPlaceholder);
          ++i;
        } else {
          AppendUtf8(out, cp);
          i += 2;
        }
      } else if (byte >= 0xA1 && byte <= 0xDF) {
        AppendUtf8(out, DecodeOne(row.substr(i, 1)));
        ++i;
      } else {
        AppendUtf8(out, kPlaceholder);
        ++i;
      }
    }
    start = i;
  }
  return out;
}

// Empty input converts to nothing and so gives no value, just like a character that CP932 lacks.
std::optional<std::string> CharacterToSjis(std::string_view utf8Character) {
  std::string sjis;
  if (!ToSjis().Convert(utf8Character, sjis) || sjis.empty()) return std::nullopt;
  return sjis;
}

// All or nothing: one sequence that does not convert discards the whole result.
std::optional<std::string> SjisToUtf8(std::string_view sjis) {
  std::string utf8;
  if (!SjisToUtf8Converter().Convert(sjis, utf8)) return std::nullopt;
  return utf8;
}

std::string Utf8ToSjis(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte fixes the length; 80 to C1 and F5 to FF never start a character in valid UTF-8
    // and give 0.
    std::size_t len = lead < 0x80                   ? 1
                      : lead >= 0xC2 && lead < 0xE0 ? 2
                      : lead >= 0xE0 && lead < 0xF0 ? 3
                      : lead >= 0xF0 && lead < 0xF5 ? 4
                                                    : 0;
    // A byte that starts no character, or a character cut short, is skipped
    // alone: what follows it is still typed.
    for (std::size_t k = 1; len != 0 && k < len; ++k) {
      // For E3 81 41 the third byte is no continuation byte, so len drops to 0; E3 and then 81 are
      // skipped one at a time, and "A" is kept.
      if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) len = 0;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    std::string sjis;
    // A well-formed character without a CP932 counterpart is left out, and the scan moves past all
    // its bytes.
    if (ToSjis().Convert(utf8.substr(i, len), sjis)) {
      // Control characters are no part of a typed reply.
      if (!(sjis.size() == 1 && (static_cast<unsigned char>(sjis[0]) < 0x20 || sjis[0] == 0x7F))) {
        out += sjis;
      }
    }
    i += len;
  }
  return out;
}

}  // namespace litvis
