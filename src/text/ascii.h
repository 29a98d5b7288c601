#pragma once
// Letters and digits in ASCII only: file names on the disks, keys of headers,
// column names and command-line words compare so, whatever the locale, and
// bytes above 0x7F are never touched (Shift-JIS and UTF-8 text passes
// unchanged).

#include <string>
#include <string_view>

namespace litvis {

char AsciiLower(char c);
std::string AsciiLower(std::string_view text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether `text` ends with `suffix`, letter case ignored (".CSV" ends ".csv").
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

// The value of a hexadecimal digit in either case, or -1 for any other byte.
int HexDigit(char c);

}  // namespace litvis
