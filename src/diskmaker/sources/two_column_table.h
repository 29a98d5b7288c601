#pragma once
// Plain tables from spreadsheets and instruments: CSV or TSV with a header
// row naming the units (wavelength_um or wavelength_nm; reflectance_percent
// or reflectance, a fraction of 1), one spectrum per file. A table whose
// header names no units takes them from the units given (make-disk's
// --wavelength-unit and --reflectance-unit), its first two columns being
// wavelength and reflectance; a first row that is no numbers is its header. Other columns are
// ignored, so the points table that `litvis export` writes (point,
// wavelength_um, reflectance_percent, hull_percent,
// continuum_removed_percent) reads as it is. Cells follow the one CSV rule
// of text/csv.h (a tab separates them when the header row holds one).
// The format registers in spectrum_formats.cpp.
