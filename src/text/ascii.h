#pragma once
// Letter case in ASCII only: file names on the disks, keys of headers and
// column names compare so, whatever the locale, and bytes above 0x7F are
// never touched (Shift-JIS and UTF-8 text passes unchanged).

#include <string>
#include <string_view>

namespace litvis {

std::string AsciiLower(std::string_view text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether `text` ends with `suffix`, letter case ignored (".CSV" ends ".csv").
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

}  // namespace litvis
