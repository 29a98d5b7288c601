#pragma once
// The two wavelength tables that the disk maker writes, and the resampling
// of a library spectrum onto them.
//
// A table has 1151 points. Points 1..800 carry the measurement; 801..1151
// are present because the format has them, and are never kept by the
// reader. The eight bounds pair up: the odd ones give the ends of the
// table's segments (as the instrument's detectors cover them), the even ones
// the three index ranges A = 1..b2, B = b4..b6 and C = b8..800 that the
// reader keeps.
//   Beckman: the instrument's own channels in points 1..n; points above n
//            are unused (wavelength 0, which no window keeps). A ends below
//            0.8 um and B below 1.8 um; the segments do not overlap.
//   ASD:     three overlapping segments resampled to 800 points: 0.35 to
//            1.047 um (250 points), 0.95 to 1.847 um (300) and 1.753 to
//            2.5 um (250); A, B and C take their parts up to 1.0 um, from
//            1.0 to 1.8 um and from 1.8 um on, so that the kept wavelengths
//            ascend.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace litvis {

inline constexpr int kTablePoints = 1151;
inline constexpr int kMeasuredPoints = 800;
inline constexpr std::size_t kLabelWidthOnDisk = 18;  // the spectrum file trailer's label

struct TableSegment {
  int first = 0;
  int last = 0;
};

struct DiskWavelengthTable {
  std::string fileName;                    // its name on the data disk
  std::string header;                      // the file's first line
  std::array<std::int32_t, 1152> units{};  // slots 1..1151, in 0.0001 um
  std::array<std::int16_t, 9> bounds{};    // slots 1..8
  std::vector<TableSegment> segments;      // resampled one by one
};

// The Beckman table from the instrument's channel wavelengths (micrometres).
// Raises MakeDiskError when they do not fit: more than 800 channels, not
// strictly ascending at 0.0001 um, or none on one side of 0.8 or 1.8 um.
DiskWavelengthTable MakeBeckmanTable(const std::vector<double>& channels);

DiskWavelengthTable MakeAsdTable();

// Any other source: its own channels (micrometres, ascending; at most 1151,
// those inside the viewer's 0.5 to 2.6 um window at indices up to 800) in
// one segment, ranges A, B and C taking thirds of the channels inside the
// window. Returns no table when the channels do not fit so.
std::optional<DiskWavelengthTable> MakeChannelTable(const std::vector<double>& channels,
                                                    const std::string& fileName,
                                                    const std::string& origin);

// Denser sources are averaged onto 800 points from 0.5 to 2.6 um in one
// segment; ranges A, B and C are its thirds.
DiskWavelengthTable MakeResampledTable(const std::string& fileName);

// What ResampleOntoTable does with a valid value outside 0 to 1.5.
enum class OutsideRange { kRefuse, kKeep };

// The spectrum on the table's points, in percent (slots 1..1151; points
// outside every segment hold 0). Each point takes the mean of the valid
// source channels inside it (its edges lie halfway to its neighbours in the
// segment); a point with none takes the linear interpolation of the nearest
// points on either side that have one, or the nearest one's value at a
// segment's end. Deleted channels never enter. Raises MakeDiskError (without
// row context) when the source does not fit: counts differ, wavelengths do
// not ascend, a valid value lies outside 0..1.5, or a segment has no valid
// channel at all.
// With OutsideRange::kKeep such values are written as they are (the reader
// clips them) and `outside` counts them.
std::array<float, 1152> ResampleOntoTable(const DiskWavelengthTable& table,
                                          const std::vector<double>& wavelengths,
                                          const std::vector<double>& values,
                                          OutsideRange outsideRange = OutsideRange::kRefuse,
                                          int* outside = nullptr);

}  // namespace litvis
