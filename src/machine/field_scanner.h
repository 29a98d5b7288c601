#pragma once
// Field input from a sequential file: the one scanner that the control file,
// spectrum file and wavelength file readers all use. Every call reads one
// field; "Input past end of file" when the data end before a field starts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/sequential_file.h"

namespace litvis {

// The most bytes of one field the readers keep. A text field longer than
// this keeps its first kFieldLimit bytes (more than the whole 80 x 25 screen
// can show) and a numeric field is scanned on its first kFieldLimit
// characters; the rest of the field is read past as usual. This bounds the
// memory a hostile file can take without changing any ordinary field.
inline constexpr std::size_t kFieldLimit = 2048;

// A text field; at most `keep` bytes of it (after the trailing blanks of an
// unquoted field are dropped) are returned.
std::string ReadTextField(SequentialFile& file, std::size_t keep = kFieldLimit);
std::int16_t ReadIntegerField(SequentialFile& file);
float ReadSingleField(SequentialFile& file);

}  // namespace litvis
