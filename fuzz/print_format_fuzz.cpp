// Any template made of the field kinds the program uses, with any items:
// formatting never crashes or reads out of bounds; each field writes exactly
// its width unless it starts with "%"; and the whole template writes what its
// fields and literals write one by one, walked as the statement walks them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/print_format.h"
#include "machine/run_time_error.h"

namespace {

using litvis::ErrorKind;
using litvis::PrintItem;
using litvis::RunTimeError;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  std::uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }
  std::string_view Take(std::size_t count) {
    std::size_t n = count < size_ - position_ ? count : size_ - position_;
    std::string_view taken(reinterpret_cast<const char*>(data_ + position_), n);
    position_ += n;
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

enum class Kind { kWholeString, kFixedString, kNumeric, kLiteral };

struct Piece {
  Kind kind;
  std::string text;
  std::size_t width = 0;  // fixed string, or numeric without overflow
};

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Suits(Kind kind, const PrintItem& item) {
  bool isString = std::holds_alternative<std::string_view>(item);
  return kind == Kind::kNumeric ? !isString : isString;
}

bool IsNonFinite(const PrintItem& item) {
  const float* real = std::get_if<float>(&item);
  return real != nullptr && !std::isfinite(*real);
}

// One field alone with one item; the field's own width rules.
std::string FormatOne(const Piece& field, const PrintItem& item) {
  std::string out = litvis::FormatTemplate(field.text, {&item, 1});
  switch (field.kind) {
    case Kind::kWholeString:
      Check(out == std::get<std::string_view>(item));
      break;
    case Kind::kFixedString:
      Check(out.size() == field.width);
      break;
    case Kind::kNumeric:
      Check(!out.empty());
      if (out[0] != '%') {
        Check(out.size() == field.width);
        for (char c : out) Check(c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9'));
      }
      break;
    case Kind::kLiteral:
      break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);

  // The template: fields of the kinds the program uses and literals that
  // cannot form or extend a field. A blank keeps two numeric fields apart.
  std::vector<Piece> pieces;
  int pieceCount = 1 + bytes.Next() % 8;
  for (int i = 0; i < pieceCount; ++i) {
    std::uint8_t choice = bytes.Next() % 6;
    Piece piece{Kind::kLiteral, ""};
    if (choice == 0) {
      piece = {Kind::kWholeString, "@"};
    } else if (choice == 1) {
      std::size_t blanks = bytes.Next() % 20;
      piece = {Kind::kFixedString, "&" + std::string(blanks, ' ') + "&", blanks + 2};
    } else if (choice == 2 || choice == 3) {
      std::size_t positions = 1 + bytes.Next() % 12;
      piece = {Kind::kNumeric, std::string(positions, '#'), positions};
      if (choice == 3) {
        std::size_t decimals = bytes.Next() % 12;
        piece.text += "." + std::string(decimals, '#');
        piece.width += 1 + decimals;
      }
    } else {
      static constexpr char kLiterals[] = " -xZ:%E";
      piece.text = std::string(1, kLiterals[bytes.Next() % (sizeof kLiterals - 1)]);
    }
    if (piece.kind == Kind::kNumeric && !pieces.empty() && pieces.back().kind == Kind::kNumeric) {
      pieces.push_back({Kind::kLiteral, " "});
    }
    pieces.push_back(std::move(piece));
  }
  std::string printTemplate;
  std::vector<std::size_t> fields;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    printTemplate += pieces[i].text;
    if (pieces[i].kind != Kind::kLiteral) fields.push_back(i);
  }

  // The items.
  std::vector<PrintItem> items;
  while (!bytes.Empty() && items.size() < 16) {
    std::uint8_t choice = bytes.Next() % 3;
    if (choice == 0) {
      items.emplace_back(bytes.Take(bytes.Next() % 40));
    } else if (choice == 1) {
      std::uint16_t raw = static_cast<std::uint16_t>(bytes.Next() | (bytes.Next() << 8));
      items.emplace_back(static_cast<std::int16_t>(raw));
    } else {
      std::uint32_t raw = 0;
      for (int b = 0; b < 4; ++b) raw |= static_cast<std::uint32_t>(bytes.Next()) << (8 * b);
      float value;
      std::memcpy(&value, &raw, sizeof value);
      items.emplace_back(value);
    }
  }

  if (fields.empty()) {
    try {
      litvis::FormatTemplate(printTemplate, items);
      std::abort();
    } catch (const RunTimeError& error) {
      Check(error.Kind() == ErrorKind::kTypeMismatch);
    }
    return 0;
  }

  // The walk as the statement makes it, piece by piece.
  std::string expected;
  bool refused = false;
  ErrorKind refusal = ErrorKind::kTypeMismatch;
  for (std::size_t i = 0; i < items.size() && !refused; ++i) {
    std::size_t field = fields[i % fields.size()];
    if (i % fields.size() == 0) {
      for (std::size_t p = 0; p < field; ++p) expected += pieces[p].text;
    }
    if (!Suits(pieces[field].kind, items[i])) {
      refused = true;
      refusal = ErrorKind::kTypeMismatch;
    } else if (IsNonFinite(items[i])) {
      refused = true;
      refusal = ErrorKind::kOverflow;
    } else {
      expected += FormatOne(pieces[field], items[i]);
      for (std::size_t p = field + 1; p < pieces.size() && pieces[p].kind == Kind::kLiteral; ++p) {
        expected += pieces[p].text;
      }
    }
  }

  try {
    std::string out = litvis::FormatTemplate(printTemplate, items);
    Check(!refused);
    Check(out == expected);
  } catch (const RunTimeError& error) {
    Check(refused);
    Check(error.Kind() == refusal);
  }
  return 0;
}
