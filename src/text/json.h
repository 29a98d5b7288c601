#pragma once
// A JSON value as the program builds it, keeping what a general JSON library
// forgets: whether a real is one of the program's singles or a double. Each
// is written as the shortest text that reads back to the same value of its
// own type, so 2.209f comes out as 2.209 and the double 2.2090001106262207
// as itself, whatever the values happen to be. Objects keep their keys in
// the order they were added.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace litvis {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Json(T value) : value_(static_cast<std::int64_t>(value)) {}
  Json(float value) : value_(value) {}
  Json(double value) : value_(value) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  template <typename T>
  Json(const std::vector<T>& items) : value_(Array(items.begin(), items.end())) {}

  static Json object() { return Json(Object()); }
  static Json array() { return Json(Array()); }

  // The member `key` of an object, added as null when missing (a null value
  // becomes an object first).
  Json& operator[](std::string_view key);
  // The member `key`, which must be there.
  const Json& operator[](std::string_view key) const;
  void push_back(Json item);

  bool is_structured() const { return IsArray() || IsObject(); }
  bool empty() const;
  std::size_t size() const;

  // Written with two-space indents and arrays of plain values on one line;
  // a real that is not finite as null (JSON has no spelling for it).
  std::string Text() const;
  // Written on one line with no blanks, for a document a program reads
  // (an API's response) rather than a person.
  std::string Line() const;

 private:
  explicit Json(Object object) : value_(std::move(object)) {}
  explicit Json(Array array) : value_(std::move(array)) {}
  bool IsArray() const { return std::holds_alternative<Array>(value_); }
  bool IsObject() const { return std::holds_alternative<Object>(value_); }

  friend void WriteJsonNode(std::string&, const Json&, int, const Json*,
                            const std::function<void(std::string&, int)>&);
  friend void WriteJsonLine(std::string&, const Json&);
  std::variant<std::nullptr_t, bool, std::int64_t, float, double, std::string, Array, Object>
      value_ = nullptr;
};

// Writes values as Json::Text does; `splice`, when given, writes the text
// of the node `at` itself, at the indent it is given (the thousands of
// points of a spectrum need no Json each).
void WriteJson(std::string& out, const Json& value, const Json* at = nullptr,
               const std::function<void(std::string&, int)>& splice = nullptr);

// A real as the shortest text that reads back to the same value of its
// type; null when it is not finite.
void AppendJsonNumber(std::string& out, float value);
void AppendJsonNumber(std::string& out, double value);

}  // namespace litvis
