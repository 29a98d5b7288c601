#include "hardcopy/hardcopy.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace litvis {

namespace {

constexpr int kBandColumns = GraphicsPlane::kHeight;  // one print column per screen row
constexpr std::size_t kSetUpLength = 12;
constexpr std::size_t kStripBlockLength = kSetUpLength + kBandColumns + 2;  // 414

// ESC "T" "12", ESC "D", ESC "S" "0400": line pitch, mode, and the count of
// bit-image bytes that follow.
constexpr std::array<std::uint8_t, kSetUpLength> kSetUp = {0x1B, 'T', '1', '2', 0x1B, 'D',
                                                           0x1B, 'S', '0', '4', '0',  '0'};

// FF, then ESC "A" to give the printer back its normal line pitch.
constexpr std::array<std::uint8_t, 3> kClosingBlock = {0x0C, 0x1B, 'A'};

}  // namespace

void PrintHardcopy(const GraphicsPlane& graphics, Printer& printer) {
  std::array<std::uint8_t, kStripBlockLength> stripBlock{};
  // The rightmost strip first: the screen lies turned a quarter turn on the
  // paper, its right edge at the top.
  for (int c = GraphicsPlane::kBytesPerRow - 1; c >= 0; c -= 1) {
    std::size_t length = 0;
    for (std::uint8_t byte : kSetUp) stripBlock[length++] = byte;
    // The plane bytes go out exactly as they are: no bit reversal, no
    // skipping of blank strips.
    for (int r = 0; r <= GraphicsPlane::kHeight - 1; r += 1) {
      stripBlock[length++] = graphics.ReadByte(r * GraphicsPlane::kBytesPerRow + c);
    }
    stripBlock[length++] = 0x0D;
    stripBlock[length++] = 0x0A;
    // Each band is assembled whole and sent with one call.
    printer.Send(stripBlock);
  }
  printer.Send(kClosingBlock);
}

}  // namespace litvis
