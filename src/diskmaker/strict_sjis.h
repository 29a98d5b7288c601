#pragma once
// UTF-8 to Shift-JIS for text that goes onto a disk: every character must
// convert and convert back to itself, or nothing is written. (The keyboard's
// conversion drops what it cannot hold; a disk must not lose text silently.)

#include <optional>
#include <string>
#include <string_view>

namespace litvis {

// The Shift-JIS bytes of `utf8`; empty when any character does not convert
// exactly, with `offending` set to the first such character (as UTF-8, or
// the byte in hex when the input is no valid UTF-8).
std::optional<std::string> StrictUtf8ToSjis(std::string_view utf8, std::string& offending);

}  // namespace litvis
