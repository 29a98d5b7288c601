// The printout decoder over arbitrary bytes: it names what it cannot read
// and never crashes, reads out of bounds or hangs.

#include <cstddef>
#include <cstdint>

#include "platform/printout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    litvis::DecodePrintout({data, size});
  } catch (const litvis::PrintoutError&) {
  }
  return 0;
}
