// Arbitrary bytes as a spectrum file, next to a sound wavelength table "W".

#include "spectrum_fuzz_support.h"

namespace {

std::string SoundTable() {
  std::string table = "table\r\n";
  for (int k = 1; k <= 1151; ++k) {
    table += std::to_string(4000 + 20 * k) + (k % 10 && k != 1151 ? "," : "\r\n");
  }
  table += "1,300,301,320,599,600,601,620\r\n";
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path disk =
      litvis::fuzz::MakeDisk("litvis-fuzz-spectrum", "W", SoundTable());
  litvis::fuzz::ReadAndAnalyse(disk, "s.ref", data, size);
  return 0;
}
