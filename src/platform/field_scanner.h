#pragma once
// Field input from a sequential file: the one scanner that the control file,
// spectrum file and wavelength file readers all use. Every call reads one
// field; "Input past end of file" when the data end before a field starts.

#include <cstdint>
#include <string>

#include "platform/sequential_file.h"

namespace litvis {

std::string ReadTextField(SequentialFile& file);
std::int16_t ReadIntegerField(SequentialFile& file);
float ReadSingleField(SequentialFile& file);

}  // namespace litvis
