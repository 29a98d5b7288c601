#pragma once
// Readable names for parameterised cases: the case's own `name` (or the
// text it is, for a table of strings) made into a test name, so that a
// failing case is named in ctest's list by what it covers instead of by the
// bytes of its struct. A case with neither keeps its index.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace litvis::test {

namespace case_name_detail {

inline std::string Sanitised(std::string_view text, std::size_t index) {
  std::string out;
  bool gap = false;
  for (const char ch : text) {
    const bool word =
        (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (word) {
      if (gap && !out.empty()) out.push_back('_');
      out.push_back(ch);
      gap = false;
    } else {
      gap = true;
    }
  }
  // Names from raw bytes or empty names keep the index, so every name of a
  // table stays unique.
  if (out.empty()) return std::to_string(index);
  return out;
}

// Every byte of `text` kept recognisable: letters and digits as they are,
// the signs and marks of number syntax spelled, anything else in hex.
inline std::string Spelled(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      out.push_back(ch);
    } else if (ch == '.') {
      out += "_point_";
    } else if (ch == '-') {
      out += "minus";
    } else if (ch == '+') {
      out += "plus";
    } else if (ch == ' ') {
      out += "_blank_";
    } else if (ch == '&') {
      out += "amp";
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += "_x";
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
      out.push_back('_');
    }
  }
  return out;
}

}  // namespace case_name_detail

struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    if constexpr (requires { std::string_view(info.param.name); }) {
      return case_name_detail::Sanitised(std::string_view(info.param.name), info.index);
    } else if constexpr (requires { std::string_view(info.param.text); }) {
      // Tables of inputs: the input spelled out, after the case's number
      // (the same input may stand twice with different settings).
      return std::to_string(info.index) + "_" +
             case_name_detail::Spelled(std::string_view(info.param.text));
    } else if constexpr (std::is_convertible_v<const Param&, std::string_view>) {
      return case_name_detail::Sanitised(std::string_view(info.param), info.index) + "_" +
             std::to_string(info.index);
    } else {
      return std::to_string(info.index);
    }
  }
};

}  // namespace litvis::test
