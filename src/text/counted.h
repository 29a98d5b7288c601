#pragma once
// A number with its noun in the right form: "1 entry", "2 entries".

#include <cstddef>
#include <string>
#include <string_view>

namespace litvis {

inline std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace litvis
