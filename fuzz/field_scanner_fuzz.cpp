// Feeds arbitrary bytes to the field scanner as a sequential file, reading
// text, integer and single fields in an order taken from the first byte, and
// to the number syntax as a keyboard reply. Run-time errors are the normal
// answer to bad input; a crash, a hang, an access outside the data, or a
// broken promise of the scanner (every field takes at least one byte, a
// number's length lies inside its text and re-scans to the same value, an
// integer is the value rounded) is a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "machine/field_scanner.h"
#include "machine/number_syntax.h"
#include "machine/run_time_error.h"
#include "machine/sequential_file.h"

namespace {

using namespace litvis;

void CheckNumber(std::string_view text) {
  try {
    const ScannedNumber number = ScanNumber(text, "fuzz");
    if (number.length > text.size()) std::abort();
    // The characters the scanner took give the same number on their own.
    const ScannedNumber again = ScanNumber(text.substr(0, number.length), "fuzz");
    if (again.length != number.length || again.value != number.value) std::abort();
    try {
      const double rounded = ToInteger(number, "fuzz");
      // Decided on the decimal digits, so never further than a half from
      // the value (which is the nearest double to them).
      if (!number.radix && std::fabs(rounded - number.value) > 0.5 + 1e-9) std::abort();
    } catch (const RunTimeError& error) {
      if (error.Kind() != ErrorKind::kOverflow) std::abort();
      if (!number.radix && std::fabs(number.value) < 32767.0) std::abort();
    }
    try {
      const float single = ToSingle(number, "fuzz");
      if (!std::isfinite(single)) std::abort();
      const double v = number.value;
      if (!number.radix && std::fabs(v) > 1e-30 && std::fabs(v) < 1e38 &&
          std::fabs(single - v) > std::fabs(v) * 1.2e-7) {
        std::abort();
      }
    } catch (const RunTimeError& error) {
      if (error.Kind() != ErrorKind::kOverflow) std::abort();
      if (!number.radix && std::fabs(number.value) < 3.4e38) std::abort();
    }
  } catch (const RunTimeError& error) {
    if (error.Kind() != ErrorKind::kTypeMismatch) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pattern = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  CheckNumber(bytes);

  SequentialFile file("b:fuzz", bytes);
  try {
    for (unsigned field = 0; !file.AtEnd(); ++field) {
      const std::size_t before = file.Position();
      switch ((pattern >> (2 * (field % 4))) & 3u) {
        case 0:
        case 3:
          ReadTextField(file);
          break;
        case 1:
          ReadIntegerField(file);
          break;
        default: {
          const float value = ReadSingleField(file);
          if (!std::isfinite(value)) std::abort();
          break;
        }
      }
      if (file.Position() <= before) std::abort();  // no progress: would hang
    }
  } catch (const RunTimeError& error) {
    const ErrorKind kind = error.Kind();
    if (kind != ErrorKind::kInputPastEnd && kind != ErrorKind::kOverflow &&
        kind != ErrorKind::kTypeMismatch) {
      std::abort();
    }
  }
  return 0;
}
