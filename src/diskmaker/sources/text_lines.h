#pragma once
// Small text helpers the library readers share.

#include <string>
#include <string_view>
#include <vector>

namespace litvis::sources {

// The lines of a text, without their CR LF or LF ends.
std::vector<std::string> Lines(std::string_view text);

std::string_view Trim(std::string_view text);

std::string Lower(std::string_view text);

// A plain decimal number (sign, digits, point, exponent) filling `text`.
bool ParseNumber(std::string_view text, double& value);

// "<file> line N: <what>" as the one error every reader raises.
[[noreturn]] void FailAt(const std::string& file, std::size_t line, const std::string& what);

}  // namespace litvis::sources
