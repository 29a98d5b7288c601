#pragma once
// ENVI spectral libraries: a binary file (.sli) of `lines` spectra of
// `samples` channels each, and its text header (.hdr: "ENVI", then
// "key = value" with braces for lists). Data types 4 (float32) and 5
// (float64), either byte order, the header offset, the wavelength list and
// its units, the fwhm list, spectra names and the reflectance scale factor
// are read. The header is read once, each spectrum's bytes when it is read.
// The format registers in spectrum_formats.cpp.

#include <cstddef>
#include <memory>
#include <string>

#include "diskmaker/sources/spectrum_formats.h"

namespace litvis {

// What reading a library's header and names cost, for telling a linear
// reading from one that looks at the same bytes again and again: the bytes
// of header text looked at, the list items taken apart, the names looked
// up (each lookup is one probe of an index, never a scan of the names).
struct EnviHeaderWork {
  std::size_t bytesExamined = 0;
  std::size_t listItems = 0;
  std::size_t nameLookups = 0;
};

// The ENVI library at `path` (its header beside it), opened as the format
// registry opens it; `work`, when given, counts as above for as long as
// the file is used. Raises SourceError.
std::unique_ptr<SpectrumFile> OpenEnviLibrary(const LibraryFolder& library,
                                              const std::string& path,
                                              EnviHeaderWork* work = nullptr);

}  // namespace litvis
