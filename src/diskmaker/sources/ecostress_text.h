#pragma once
// ECOSTRESS / ASTER spectral library text: a header of "Key: value" lines
// (Name, Type, Class, Sample No., Description, X Units, Y Units, Number of X
// Values, ...), then wavelength / value pairs in any order of wavelength.
// X Units say micrometres or nanometres, Y Units percent or a fraction.
// The format registers in spectrum_formats.cpp.
