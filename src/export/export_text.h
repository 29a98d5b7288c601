#pragma once
// Text for people and other programs: catalogue text (Shift-JIS) as UTF-8,
// its width on a terminal, the form in which `list --find` compares it, and
// numbers written so that a reader gets back exactly the program's value.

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

// The shortest text that reads back to exactly this single (or double):
// "0.1", "1e-05", "100". JSON takes these as they are.
std::string ShortestText(float value);
std::string ShortestText(double value);

// As above but never with an exponent ("0.00001"), for CSV cells that
// spreadsheets and the disk maker read as plain decimals.
std::string PlainText(float value);
std::string PlainText(double value);

// The same texts added to the end of `out`: exports write hundreds of
// thousands of numbers, and a string for each would cost more than the
// conversion.
void AppendShortest(std::string& out, float value);
void AppendShortest(std::string& out, double value);
void AppendPlain(std::string& out, float value);

}  // namespace litvis
