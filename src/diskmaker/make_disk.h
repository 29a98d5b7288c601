#pragma once
// `litvis make-disk`: builds a control disk and a data disk (two folders)
// from a catalogue table and spectra in the USGS spectral library's ASCII
// layout. argv[0] is "make-disk". Returns 0 when both disks were made; on
// any problem prints one line naming the row and field to standard error,
// leaves no output folder behind and returns 2.

namespace litvis {

int RunMakeDisk(int argc, char** argv);

}  // namespace litvis
