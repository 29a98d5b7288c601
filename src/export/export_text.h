#pragma once
// Text for people and other programs: catalogue text (Shift-JIS) as UTF-8,
// its width on a terminal, and the form in which `list --find` compares it.
// Numbers are written by text/number_text.h.

#include <string>
#include <string_view>
#include <vector>

namespace litvis {

// Catalogue bytes as UTF-8. A byte that does not decode becomes U+FFFD;
// control bytes stay as they are, in every field alike (an output for a
// terminal escapes them; one for a program keeps the data).
std::string CatalogTextToUtf8(std::string_view sjis);

// Catalogue bytes as a make-disk table's cell carries them (catalog.csv):
// UTF-8, with each byte that is no character of its own written \xHH (two
// upper-case hex digits): control bytes, the backslash that begins these
// escapes, bytes that do not decode or would not encode back to themselves,
// and blanks at either end, which the table's reader would otherwise drop.
// make-disk reads every escape back into its byte, so the text comes back
// exactly.
std::string CatalogTextToTableCell(std::string_view sjis);

// Blanks at the end of a fixed-length field are its padding, not its value.
std::string_view WithoutPadding(std::string_view text);

// Columns the text takes on a terminal: two for wide and full-width
// characters (kanji, katakana, full-width letters), one for the others,
// half-width katakana included.
int DisplayWidth(std::string_view utf8);

// The text cut to at most `width` columns, ending in "…" when it was cut.
std::string FitToWidth(std::string_view utf8, int width);

// Rows of cells aligned by display width, two blanks between columns,
// trailing blanks dropped. Columns marked as numbers stand to the right and
// are never cut; while the table is wider than `width` (0: any width), the
// widest other column loses a column, its longer cells ending in "…", down
// to three columns.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows,
                         const std::vector<bool>& numbers, int width);

// The form in which a search compares text: full-width letters, digits and
// signs as their ASCII forms, half-width katakana as full-width ones (a
// voiced mark joined to its letter), ASCII letters in lower case.
std::string SearchForm(std::string_view utf8);

// The part of `utf8` where `text` is found (compared in SearchForm), with
// up to `around` characters on either side, "…" where the field goes on:
// what a row shows of a long field a search found. Never cuts inside a
// character; the text's start when `text` is not in it.
std::string AroundFound(std::string_view utf8, std::string_view text, int around);

}  // namespace litvis
