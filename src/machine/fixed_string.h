#pragma once
// A string of exactly W bytes: cut or padded on the right with blanks on
// every assignment, as the catalogue's fixed-length fields are.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace litvis {

template <std::size_t W>
class FixedString {
 public:
  static constexpr std::size_t kWidth = W;

  FixedString() { bytes_.fill(' '); }
  explicit FixedString(std::string_view text) { Assign(text); }

  FixedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    std::size_t n = text.size() < W ? text.size() : W;
    for (std::size_t i = 0; i < n; ++i) bytes_[i] = text[i];
    for (std::size_t i = n; i < W; ++i) bytes_[i] = ' ';
  }

  std::string_view View() const { return {bytes_.data(), W}; }
  std::string Str() const { return std::string(View()); }

  friend bool operator==(const FixedString& a, const FixedString& b) {
    return a.bytes_ == b.bytes_;
  }

 private:
  std::array<char, W> bytes_;
};

}  // namespace litvis
