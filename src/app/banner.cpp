#include "app/banner.h"

#include <array>
#include <string_view>

namespace litvis {

namespace {

// Every framed line is exactly 74 characters, so nothing wraps on the
// 80-column screen. The reference text starts in column 7 and its second
// line in column 9; the attribution runs from column 3 to column 71; the two
// lines under it end in column 72.
constexpr std::array<std::string_view, 13> kFramedLines = {
    "**************************************************************************",
    "*   LITVIS --- Spectra display software for                              *",
    "*      rocks and minerals on pasonal computer                            *",
    "*                                                                        *",
    "*   Please refer:                                                        *",
    "*     Spectral Library Version 7, Data Series 1035, 2017:                *",
    "*       doi:10.3133/ds1035, the source of the bundled spectra            *",
    "*                                                                        *",
    "* Sample spectra: public domain laboratory data, cite the library above  *",
    "*             A viewer for a catalogue of laboratory reflectance spectra *",
    "*                                                                        *",
    "*                  of rocks and minerals, visible to short-wave infrared *",
    "**************************************************************************",
};

constexpr bool AllFramedLinesAre74Wide() {
  for (std::string_view line : kFramedLines) {
    if (line.size() != 74) return false;
  }
  return true;
}
static_assert(AllFramedLinesAre74Wide());

}  // namespace

void ShowBanner(Console& console) {
  for (std::string_view line : kFramedLines) {
    console.Print(line);
    console.NewLine();
  }
  // The banner ends with two empty lines under the frame.
  console.NewLine();
  console.NewLine();
}

}  // namespace litvis
