#pragma once
// Formatted output of the emulated machine: how strings, 16-bit integers and
// single-precision reals become text through a print template. Formatting is
// a pure function from template and items to bytes; PrintUsing only writes
// its result at the console's cursor and applies the ending.
//
// Template fields:
//   "@"                 the string item exactly, however long
//   "&", k blanks, "&"  the string item in k + 2 bytes, cut or blank-padded
//   n "#" [ "." m "#" ] a number right-aligned in n (+ 1 + m) positions;
//                       "%" and the number in full when it does not fit
// Every other character is a literal, written unchanged.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "machine/console.h"

namespace litvis {

// One item of an output statement.
using PrintItem = std::variant<std::string_view, std::int16_t, float>;

// The bytes one formatted output statement writes for its items (no ending).
// Literals after a field are written with that field's item; when the items
// outnumber the fields the template starts again from its beginning; a field
// still pending after the last item is dropped. Raises "Type mismatch" for a
// template without any field and for an item that does not suit its field,
// "Overflow" for a real that is not a finite number.
std::string FormatTemplate(std::string_view printTemplate, std::span<const PrintItem> items);

// Writes FormatTemplate(...) at the console's cursor, then the ending.
void PrintUsing(Console& console, std::string_view printTemplate,
                std::initializer_list<PrintItem> items, PrintEnding ending);

}  // namespace litvis
