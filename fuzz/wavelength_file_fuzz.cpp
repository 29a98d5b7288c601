// Arbitrary bytes as the wavelength file "W" that a sound spectrum file
// names: bounds in any order and wavelengths in any order must stay inside
// the arrays.

#include "spectrum_fuzz_support.h"

namespace {

std::string SoundSpectrum() {
  std::string spectrum = "spectrum\r\nW\r\n";
  for (int k = 1; k <= 1151; ++k) {
    spectrum += std::to_string(40 + (k * 37) % 23) + (k % 10 && k != 1151 ? "," : "\r\n");
  }
  spectrum += "LABEL             comment\r\n";
  return spectrum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path disk =
      litvis::fuzz::MakeDisk("litvis-fuzz-wavelength", "s.ref", SoundSpectrum());
  litvis::fuzz::ReadAndAnalyse(disk, "W", data, size);
  return 0;
}
