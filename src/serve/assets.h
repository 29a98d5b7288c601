#pragma once
// The pages, their scripts and their style, built into the program from
// src/serve/assets so that nothing is read from the host at run time.

#include <optional>
#include <string_view>

namespace litvis {

struct Asset {
  std::string_view name;  // the file name in src/serve/assets
  std::string_view bytes;
};

// The asset of that exact name; nothing for any other name.
std::optional<Asset> FindAsset(std::string_view name);

}  // namespace litvis
