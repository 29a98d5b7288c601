#pragma once
// The bytes of the files on the two disks, each with CR LF line ends.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "diskmaker/catalog_table.h"
#include "diskmaker/wavelength_tables.h"

namespace litvis {

inline constexpr const char* kControlFileName = "litvis.cnt";
inline constexpr const char* kSpectrumExtension = ".ref";

// The control file: every record of every entry, one line per read step of
// the reader, text fields quoted when FieldNeedsQuotes says so.
std::string ControlFileText(const std::vector<TableEntry>& entries);

// Whether the control file's reader gives a text field back whole only
// from inside quotes: unquoted, a comma or a CR ends it, an LF or a NUL is
// dropped, blanks at its ends are dropped, and a double quote at its start
// begins a quoted field. (A quoted field cannot hold a double quote.)
bool FieldNeedsQuotes(std::string_view text);

// A spectrum file: header line, the wavelength file's name, values 1..1151
// in percent (ten a line, the last one ending its line), then the trailer
// line with the label blank-padded to 18 bytes and the comment.
std::string SpectrumFileText(const std::string& header, const std::string& tableName,
                             const std::array<float, 1152>& percent, const std::string& label,
                             const std::string& comment);

// A wavelength file: header line, points 1..1151 in 0.0001 um, the 8 bounds.
std::string WavelengthFileText(const DiskWavelengthTable& table);

}  // namespace litvis
