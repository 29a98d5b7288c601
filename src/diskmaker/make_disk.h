#pragma once
// `litvis make-disk`: builds a control disk and a data disk (two folders or
// floppy-disk images) from a catalogue table and spectra from a spectral
// library, or from every spectrum in the library with --auto. Returns 0
// when the disks were made; on any problem prints one line naming the row
// and field to standard error, leaves no output behind and returns 2.

#include <string>

namespace litvis {

// The command line's options, checked there to go together.
struct MakeDiskOptions {
  std::string catalog;
  std::string library;
  std::string controlDisk;
  std::string dataDisk;
  std::string writeCatalog;
  std::string geometry = "2hd";
  bool replace = false;
  bool automatic = false;
  bool split = false;
  std::string wavelengthUnit;   // "um", "nm" or empty
  std::string reflectanceUnit;  // "percent", "fraction" or empty
};

// What make-disk --help says above and below its options.
std::string MakeDiskDescription();
std::string MakeDiskFooter();

int RunMakeDisk(const MakeDiskOptions& options);

}  // namespace litvis
