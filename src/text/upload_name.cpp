#include "text/upload_name.h"

namespace litvis {

namespace {

constexpr std::size_t kLongest = 100;

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

std::string UploadName(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string plain;
  plain.reserve(name.size());
  for (const char c : name) plain.push_back(Kept(c) ? c : '_');
  // Cut before the dots go, so that the cut never leaves a hidden name.
  if (plain.size() > kLongest) plain.erase(0, plain.size() - kLongest);
  plain.erase(0, plain.find_first_not_of('.'));
  return plain.empty() ? "unknown" : plain;
}

bool IsUploadName(std::string_view name) { return UploadName(name) == name; }

}  // namespace litvis
