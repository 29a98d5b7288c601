#include "export/export_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "machine/sjis.h"

namespace litvis {

namespace {

// Decodes one UTF-8 character at `i` (the text comes from our own
// conversions, so it is well formed); returns the code point and moves `i`.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  // A character cut off by the end of the text is taken as a single byte, so the index never
  // passes the end and the callers' loops stop.
  if (i + static_cast<std::size_t>(length) > text.size()) length = 1;
  // The shift leaves just the payload bits of the lead byte, and each later byte adds six more.
  // For E3 82 A2 the length is 3, so E3 & 0F gives 3, then C2, then 30A2.
  char32_t code = length == 1 ? byte : byte & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return code;
}

// Half-width katakana, U+FF61 to U+FF9F, fall between two of these ranges and so count as one
// column. The ellipsis U+2026 is in none of them, which FitToWidth relies on when it keeps one
// column free.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Half-width katakana U+FF61..U+FF9F as their full-width forms.
constexpr std::array<char32_t, 63> kFullKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// Whether a full-width katakana takes the voiced (dakuten) or semi-voiced
// (handakuten) mark as the next code point.
bool TakesVoicedMark(char32_t c) {
  // From 30AB to 30C1 plain and voiced letters alternate, hence the even offsets. The small letter
  // at 30C3 breaks that step, so 30C4, 30C6 and 30C8 are named one by one. From 30CF on letters
  // come in threes: plain, voiced, semi-voiced.
  return (c >= 0x30AB && c <= 0x30C1 && (c - 0x30AB) % 2 == 0) || c == 0x30C4 || c == 0x30C6 ||
         c == 0x30C8 || (c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0) || c == 0x30A6;
}
bool TakesSemiVoicedMark(char32_t c) { return c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0; }

}  // namespace

std::string CatalogTextToUtf8(std::string_view sjis) {
  if (auto text = SjisToUtf8(sjis)) return *text;
  // Some byte does not decode. Control bytes are characters of their own
  // (no Shift-JIS pair ends in one), so they stay as they are, as in a
  // field that decodes: which field they are in changes nothing.
  std::string out;
  std::size_t start = 0;
  while (start <= sjis.size()) {
    std::size_t end = start;
    while (end < sjis.size() && static_cast<unsigned char>(sjis[end]) >= 0x20 && sjis[end] != 0x7F) {
      ++end;
    }
    const std::string_view run = sjis.substr(start, end - start);
    if (auto text = SjisToUtf8(run)) {
      out += *text;
    } else {
      out += RowToUtf8(run);
    }
    if (end == sjis.size()) break;
    out += sjis[end];
    start = end + 1;
  }
  return out;
}

// For example, a blank, A, a backslash and a blank become \x20A\x5C\x20. Blanks between other
// characters stay as they are. In a text of blanks alone the first loop escapes them all and
// leaves nothing for the later ones, so none is written twice.
std::string CatalogTextToTableCell(std::string_view sjis) {
  std::string out;
  const auto escape = [&out](unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  std::size_t first = 0;
  std::size_t last = sjis.size();
  while (first < last && sjis[first] == ' ') escape(static_cast<unsigned char>(sjis[first++]));
  while (last > first && sjis[last - 1] == ' ') --last;
  for (std::size_t i = first; i < last;) {
    const auto byte = static_cast<unsigned char>(sjis[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A character counts as itself only when it decodes and encodes back
    // to the very same bytes.
    const std::size_t size = IsSjisLeadByte(byte) && i + 1 < last ? 2 : 1;
    // The second byte is taken only from before the trailing blanks, so a lead byte at the end of
    // the value is never paired with padding.
    const std::string_view character = sjis.substr(i, size);
    const std::optional<std::string> utf8 = byte >= 0x80 ? SjisToUtf8(character) : std::nullopt;
    // Encoding back matters because different Shift-JIS codes can stand for one character, and
    // only the code that the encoder picks would survive the round trip.
    if (utf8 && !utf8->empty() && CharacterToSjis(*utf8) == std::string(character)) {
      out += *utf8;
      i += size;
    } else {
      // Only this one byte is escaped. The byte after it is looked at afresh and may well be a
      // character of its own.
      escape(byte);
      ++i;
    }
  }
  for (std::size_t i = last; i < sjis.size(); ++i) escape(' ');
  return out;
}

// The result is a view into the caller's bytes and must not outlive them. A text of blanks alone
// gives an empty view.
std::string_view WithoutPadding(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (std::size_t i = 0; i < utf8.size();) width += IsWide(NextCodePoint(utf8, i)) ? 2 : 1;
  return width;
}

std::string FitToWidth(std::string_view utf8, int width) {
  if (DisplayWidth(utf8) <= width) return std::string(utf8);
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const int w = IsWide(NextCodePoint(utf8, i)) ? 2 : 1;
    // A wide character may not fit the last free column, so the result can be a column short: four
    // kanji cut to 4 columns give one kanji and the ellipsis, 3 columns. A text too wide for a
    // width of 0 still gives the ellipsis.
    if (used + w > width - 1) break;  // one column stays for the ellipsis
    out.append(utf8.substr(start, i - start));
    used += w;
  }
  return out + "\u2026";
}

std::string SearchForm(std::string_view utf8) {
  // Written as it is read: ASCII (most of any library's text) byte for
  // byte, the rest by character; a voiced mark rewrites the character
  // before it, which `lastAt` finds.
  std::string out;
  out.reserve(utf8.size());
  char32_t last = 0;
  bool haveLast = false;
  std::size_t lastAt = 0;
  const auto put = [&](char32_t c) {
    lastAt = out.size();
    out += CodePointToUtf8(c);
    last = c;
    haveLast = true;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      lastAt = out.size();
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      last = byte;
      haveLast = true;
      ++i;
      continue;
    }
    char32_t c = NextCodePoint(utf8, i);
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
    if (c == 0x3000) c = U' ';
    if (c >= 0xFF61 && c <= 0xFF9F) c = kFullKana[c - 0xFF61];
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    // A voiced mark after its letter joins it, as the full-width forms
    // write the pair as one character.
    if (haveLast && (c == 0x309B || c == 0x3099) && TakesVoicedMark(last)) {
      const char32_t joined = last == 0x30A6 ? 0x30F4 : last + 1;
      out.resize(lastAt);
      put(joined);
      continue;
    }
    if (haveLast && (c == 0x309C || c == 0x309A) && TakesSemiVoicedMark(last)) {
      const char32_t joined = last + 2;
      out.resize(lastAt);
      put(joined);
      continue;
    }
    put(c);
  }
  return out;
}

std::string AroundFound(std::string_view utf8, std::string_view text, int around) {
  std::vector<std::size_t> starts;  // of each character, and the end
  for (std::size_t i = 0; i < utf8.size();) {
    starts.push_back(i);
    NextCodePoint(utf8, i);
  }
  starts.push_back(utf8.size());
  const std::size_t characters = starts.size() - 1;
  const std::string wanted = SearchForm(text);
  const auto holds = [&](std::size_t from, std::size_t to) {
    return SearchForm(utf8.substr(starts[from], starts[to] - starts[from])).find(wanted) !=
           std::string::npos;
  };
  // Folding keeps each character apart (but for a voiced mark, which joins
  // the letter before it), so the found text ends at the shortest start
  // that holds it and begins at the latest character that still does.
  std::size_t first = 0, last = 0;
  if (!wanted.empty() && holds(0, characters)) {
    std::size_t low = 1, high = characters;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (holds(0, middle)) high = middle; else low = middle + 1;
    }
    last = low;
    low = 0;
    high = last - 1;
    while (low < high) {
      const std::size_t middle = low + (high - low + 1) / 2;
      if (holds(middle, last)) low = middle; else high = middle - 1;
    }
    first = low;
  }
  const std::size_t reach = static_cast<std::size_t>(std::max(around, 0));
  const std::size_t from = first > reach ? first - reach : 0;
  const std::size_t to = std::min(characters, last + reach);
  std::string out = from > 0 ? "\u2026" : "";
  out += utf8.substr(starts[from], starts[to] - starts[from]);
  if (to < characters) out += "\u2026";
  return out;
}

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows,
                         const std::vector<bool>& numbers, int width) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  std::vector<int> widths(columns, 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  const auto number = [&](std::size_t c) { return c < numbers.size() && numbers[c]; };
  constexpr int kGap = 2;
  const auto total = [&] {
    // Widths of 3, 10 and 5 make 18 plus two gaps of 2, so 22. To fit 20, the column of 10 is
    // narrowed to 8 if it may be cut.
    return std::accumulate(widths.begin(), widths.end(), 0) +
           kGap * (static_cast<int>(columns) - 1);
  };
  // A cut column keeps room for one character and the ellipsis.
  while (width > 0 && total() > width) {
    std::size_t widest = columns;
    for (std::size_t c = 0; c < columns; ++c) {
      // A value of widest equal to columns means none found yet, and testing it first keeps widths
      // from being read past its end. Of equal columns the leftmost gives way first.
      if (!number(c) && (widest == columns || widths[c] > widths[widest])) widest = c;
    }
    // When only number columns or columns of three are left, the table stays wider than asked
    // rather than looping for ever.
    if (widest == columns || widths[widest] <= 3) break;
    --widths[widest];
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string cell = FitToWidth(c < row.size() ? row[c] : std::string(), widths[c]);
      // Padding is measured after the cut, since a cell cut before a wide character can be
      // narrower than its column.
      const std::string pad(static_cast<std::size_t>(widths[c] - DisplayWidth(cell)), ' ');
      if (c > 0) line += std::string(kGap, ' ');
      line += number(c) ? pad + cell : cell + pad;
    }
    // For a line of blanks alone the search returns npos, which plus 1 is 0, so the whole line is
    // erased and just the line end is written.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace litvis
