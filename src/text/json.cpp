/*
 * Builds a tree of JSON values and writes it in two layouts. Subscripting with a key or appending
 * an item turns a null into the container needed, so a document can grow from an empty value. The
 * indented layout comes from WriteJsonNode, which calls itself for nested values. The one-line
 * layout has its own recursion but hands plain values to WriteJsonNode, so numbers and strings are
 * spelled the same in both.
 */
#include "text/json.h"

#include <cmath>
#include <stdexcept>

#include "text/number_text.h"

namespace litvis {

Json& Json::operator[](std::string_view key) {
  // Only null is converted. On any other value that is not an object, std::get throws
  // std::bad_variant_access, so a stored number or string is never replaced by adding a key.
  if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Object();
  Object& object = std::get<Object>(value_);
  for (auto& [name, item] : object) {
    if (name == key) return item;
  }
  // The reference returned points into the object's vector, so adding another key to the same
  // object may move its members and leave the reference dangling.
  object.emplace_back(std::string(key), Json());
  return object.back().second;
}

// Unlike the mutable form this adds nothing: a null throws std::bad_variant_access here, and an
// absent key throws std::out_of_range.
const Json& Json::operator[](std::string_view key) const {
  for (const auto& [name, item] : std::get<Object>(value_)) {
    if (name == key) return item;
  }
  throw std::out_of_range("no JSON member " + std::string(key));
}

void Json::push_back(Json item) {
  if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Array();
  std::get<Array>(value_).push_back(std::move(item));
}

bool Json::empty() const { return size() == 0; }

std::size_t Json::size() const {
  if (const auto* array = std::get_if<Array>(&value_)) return array->size();
  if (const auto* object = std::get_if<Object>(&value_)) return object->size();
  // Null counts as empty, but a plain value counts as one item, so even false or an empty string
  // is not empty().
  return std::holds_alternative<std::nullptr_t>(value_) ? 0 : 1;
}

std::string Json::Text() const {
  std::string out;
  WriteJson(out, *this);
  return out;
}

std::string Json::Line() const {
  std::string out;
  WriteJsonLine(out, *this);
  return out;
}

void AppendJsonNumber(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  AppendShortest(out, value);
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  AppendShortest(out, value);
}

namespace {

// How many continuation bytes follow `lead`, and the range the first of
// them must lie in (which refuses overlong forms, surrogates and code
// points past U+10FFFF); 0 for a byte that begins no sequence.
int Continuations(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would spell the surrogate
    // U+D800; the narrowed bounds stop both at the second byte.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 3;
  }
  return 0;
}

void AppendString(std::string& out, std::string_view text) {
  // Escaped as JSON requires, every other character as it is; a byte that
  // begins no UTF-8 sequence, or a sequence cut short (up to the byte that
  // breaks it, which then begins anew), becomes U+FFFD.
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    unsigned char low = 0, high = 0;
    const int follow = Continuations(byte, low, high);
    if (follow == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    int taken = 0;
    while (taken < follow && i + 1 + taken < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1 + taken]);
      // Only the first continuation byte has the narrowed range; the later ones may be anything
      // from 0x80 to 0xBF.
      if (next < (taken == 0 ? low : 0x80) || next > (taken == 0 ? high : 0xBF)) break;
      ++taken;
    }
    if (taken == follow) {
      out.append(text.substr(i, 1 + follow));
    } else {
      out += kReplacement;
    }
    // Steps over the lead and the bytes accepted, not the one that broke the sequence. For E2 82
    // 41, taken is 1, so two bytes become one U+FFFD and the 41 is then written as A.
    i += 1 + taken;
  }
  out += '"';
}

}  // namespace

void WriteJsonNode(std::string& out, const Json& node, int indent, const Json* at,
                   const std::function<void(std::string&, int)>& splice) {
  // The node is matched by address, not by value, so `at` must point into the very tree being
  // written; a pointer to an equal copy never matches.
  if (&node == at && splice) {
    splice(out, indent);
    return;
  }
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::string outer(static_cast<std::size_t>(indent), ' ');
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(value);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          AppendJsonNumber(out, value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          AppendString(out, value);
        } else if constexpr (std::is_same_v<T, Json::Object>) {
          if (value.empty()) {
            out += "{}";
            return;
          }
          out += "{\n";
          for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ",\n";
            out += inner;
            AppendString(out, value[i].first);
            out += ": ";
            // The deeper indent is also what a splice receives: for a member of the root it is 2,
            // the column where that member's closing bracket belongs.
            WriteJsonNode(out, value[i].second, indent + 2, at, splice);
          }
          out += "\n" + outer + "}";
        } else {
          if (value.empty()) {
            out += "[]";
            return;
          }
          // One array or object among the items, even an empty one, puts every item on its own
          // line: [1, 2] stays flat, while an array holding 1 and [] is spread out.
          bool flat = true;
          for (const Json& item : value) flat = flat && !item.is_structured();
          out += flat ? "[" : "[\n";
          for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += flat ? ", " : ",\n";
            if (!flat) out += inner;
            WriteJsonNode(out, value[i], indent + 2, at, splice);
          }
          if (!flat) out += "\n" + outer;
          out += "]";
        }
      },
      node.value_);
}

void WriteJsonLine(std::string& out, const Json& node) {
  if (const auto* object = std::get_if<Json::Object>(&node.value_)) {
    out += '{';
    for (std::size_t i = 0; i < object->size(); ++i) {
      if (i > 0) out += ',';
      AppendString(out, (*object)[i].first);
      out += ':';
      WriteJsonLine(out, (*object)[i].second);
    }
    out += '}';
  } else if (const auto* array = std::get_if<Json::Array>(&node.value_)) {
    out += '[';
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ',';
      WriteJsonLine(out, (*array)[i]);
    }
    out += ']';
  } else {
    // A plain value is written the same in either form.
    WriteJsonNode(out, node, 0, nullptr, nullptr);
  }
}

void WriteJson(std::string& out, const Json& value, const Json* at,
               const std::function<void(std::string&, int)>& splice) {
  WriteJsonNode(out, value, 0, at, splice);
}

}  // namespace litvis
