#pragma once
// litvis' own spectrum files (<measurement ID>.ref) with the wavelength file
// they name, read back from a data disk so that it can be rebuilt with
// changed records: the table and the values are kept as they are. The
// wavelength file is looked up beside the spectrum file, letter case
// ignored as on the disk. The format registers in spectrum_formats.cpp.
