/*
 * Builds the wavelength tables that go onto a disk and fits spectra onto them. The Make functions
 * fill a DiskWavelengthTable with points counted from 1 in units of 0.0001 um, its segments, the
 * bounds of ranges A, B and C, and a header text describing them. ResampleOntoTable then takes
 * such a table and averages a spectrum's channels into the points of each segment, filling gaps
 * from neighbours. It relies on points that ascend within a segment and on segments of at least
 * two points.
 */
#include "diskmaker/wavelength_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/library_spectrum.h"
#include "diskmaker/sources/text_lines.h"

namespace litvis {

namespace {

constexpr double kUnitsPerMicrometre = 10000.0;
constexpr double kHighestReflectance = 1.5;  // the reader clips above 150 percent

double Micrometres(std::int32_t units) { return units / kUnitsPerMicrometre; }

std::string Um(double micrometres) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", micrometres);
  return text;
}

std::string Range(int first, int last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// Takes the measured channels over unchanged, as one segment, and cuts them into ranges at 0.8 and
// 1.8 um. Channels that do not ascend or do not reach into the three ranges raise MakeDiskError.
DiskWavelengthTable MakeBeckmanTable(const std::vector<double>& channels) {
  const int n = static_cast<int>(channels.size());
  if (n < 3 || n > kMeasuredPoints) {
    throw MakeDiskError("the Beckman wavelength file has " + std::to_string(n) +
                        " channels; a table holds 3 to 800");
  }
  DiskWavelengthTable table;
  table.fileName = "beckman.wvl";
  int lastBelow08 = 0;
  int lastBelow18 = 0;
  for (int k = 1; k <= n; ++k) {
    table.units[k] = static_cast<std::int32_t>(std::lround(channels[k - 1] * kUnitsPerMicrometre));
    // Compared after rounding, so two channels that fall on the same 0.0001 um unit are refused as
    // well.
    if (k > 1 && table.units[k] <= table.units[k - 1]) {
      throw MakeDiskError("the Beckman wavelengths do not ascend at channel " + std::to_string(k));
    }
    // The last channel below each limit is kept. A channel at exactly 0.8 um is 8000 units, so it
    // already opens the second range.
    if (table.units[k] < 8000) lastBelow08 = k;
    if (table.units[k] < 18000) lastBelow18 = k;
  }
  // Each of the three ranges needs at least one channel; otherwise a range would be empty or its
  // bounds would cross.
  if (lastBelow08 < 1 || lastBelow18 <= lastBelow08 || lastBelow18 >= n) {
    throw MakeDiskError("the Beckman wavelengths do not span 0.8 and 1.8 um");
  }
  // No overlap: each range is its segment.
  table.bounds = {0,
                  static_cast<std::int16_t>(lastBelow08),
                  static_cast<std::int16_t>(lastBelow08),
                  static_cast<std::int16_t>(lastBelow08 + 1),
                  static_cast<std::int16_t>(lastBelow08 + 1),
                  static_cast<std::int16_t>(lastBelow18),
                  static_cast<std::int16_t>(lastBelow18),
                  static_cast<std::int16_t>(lastBelow18 + 1),
                  static_cast<std::int16_t>(lastBelow18 + 1)};
  table.segments = {{1, n}};
  table.header = "Beckman 5270 wavelengths (USGS splib07a BECK): points 1-" + std::to_string(n) +
                 " the " + std::to_string(n) + " channels " + Um(Micrometres(table.units[1])) +
                 "-" + Um(Micrometres(table.units[n])) + " um as measured, " +
                 Range(n + 1, kTablePoints) + " unused (0); unit 0.0001 um; ranges A 1-" +
                 std::to_string(lastBelow08) + " B " + Range(lastBelow08 + 1, lastBelow18) + " C " +
                 Range(lastBelow18 + 1, kMeasuredPoints);
  return table;
}

// Lays out a fixed grid of three segments, each evenly spaced. The segments overlap, so the kept
// ranges are cut out of them at 1.0 and 1.8 um, and points beyond a cut stay in the table but
// outside the ranges.
DiskWavelengthTable MakeAsdTable() {
  struct Block {
    std::int32_t start;
    std::int32_t step;
    int count;
  };
  // 250 + 300 + 250 = 800 points; the middle segment overlaps both others.
  constexpr Block kBlocks[3] = {{3500, 28, 250}, {9500, 30, 300}, {17530, 30, 250}};
  DiskWavelengthTable table;
  table.fileName = "asd.wvl";
  int k = 1;
  for (const Block& block : kBlocks) {
    table.segments.push_back({k, k + block.count - 1});
    for (int i = 0; i < block.count; ++i, ++k) table.units[k] = block.start + block.step * i;
  }
  const TableSegment& s1 = table.segments[0];
  const TableSegment& s2 = table.segments[1];
  const TableSegment& s3 = table.segments[2];
  // Kept ranges: segment 1 up to 1.0 um, segment 2 above 1.0 up to 1.8 um,
  // segment 3 above 1.8 um.
  int lastA = s1.first;
  while (lastA < s1.last && table.units[lastA + 1] <= 10000) ++lastA;
  // Worked through: point 233 is 9996 units and ends A; point 268 is 10010 and starts B; point 534
  // is 17990 and ends B; point 567 is 18010 and starts C.
  int firstB = s2.first;
  while (table.units[firstB] <= 10000) ++firstB;
  int lastB = firstB;
  while (lastB < s2.last && table.units[lastB + 1] <= 18000) ++lastB;
  int firstC = s3.first;
  while (table.units[firstC] <= 18000) ++firstC;
  // After the unused entry 0, the odd entries are the segments' edges and the even ones the kept
  // ranges' edges: 250 and 233, 251 and 268, 550 and 534, 551 and 567.
  table.bounds = {0,
                  static_cast<std::int16_t>(s1.last),
                  static_cast<std::int16_t>(lastA),
                  static_cast<std::int16_t>(s2.first),
                  static_cast<std::int16_t>(firstB),
                  static_cast<std::int16_t>(s2.last),
                  static_cast<std::int16_t>(lastB),
                  static_cast<std::int16_t>(s3.first),
                  static_cast<std::int16_t>(firstC)};
  table.header =
      "ASD 0.35-2.5 um resampled (USGS splib07a ASD 2151 ch): segments 1-250 0.3500-1.0472 um, "
      "251-550 0.9500-1.8470, 551-800 1.7530-2.5000; 801-1151 unused (0); unit 0.0001 um; ranges A "
      "1-" +
      std::to_string(lastA) + " B " + Range(firstB, lastB) + " C " + Range(firstC, kMeasuredPoints);
  return table;
}

namespace {

// Ranges that take thirds of the points first..last of one segment, which
// does not overlap itself.
void SetThirds(DiskWavelengthTable& table, int first, int last) {
  // Multiplying before dividing spreads the remainder: 800 points from 1 give 1-266, 267-533 and
  // 534-800. Three points is the least that leaves none of the ranges empty.
  const int count = last - first + 1;
  const int lastA = first + count / 3 - 1;
  const int lastB = first + 2 * count / 3 - 1;
  table.bounds = {0,
                  static_cast<std::int16_t>(lastA),
                  static_cast<std::int16_t>(lastA),
                  static_cast<std::int16_t>(lastA + 1),
                  static_cast<std::int16_t>(lastA + 1),
                  static_cast<std::int16_t>(lastB),
                  static_cast<std::int16_t>(lastB),
                  static_cast<std::int16_t>(lastB + 1),
                  static_cast<std::int16_t>(lastB + 1)};
}

// Reads the even entries of the bounds, so these must be set before the header text is made.
std::string RangesText(const DiskWavelengthTable& table) {
  return "ranges A 1-" + std::to_string(table.bounds[2]) + " B " +
         Range(table.bounds[4], table.bounds[6]) + " C " + Range(table.bounds[8], kMeasuredPoints);
}

}  // namespace

// Uses a spectrum's own channels as the table, or returns nothing when they do not fit: too few or
// too many in the window, too many in total, or values that do not ascend from above zero.
std::optional<DiskWavelengthTable> MakeChannelTable(const std::vector<double>& channels,
                                                    const std::string& fileName,
                                                    const std::string& origin) {
  std::vector<std::int32_t> units;
  for (const double w : channels)
    units.push_back(static_cast<std::int32_t>(std::lround(w * kUnitsPerMicrometre)));
  // Channels below the window are dropped when they would push the ones
  // inside it past index 800, which the reader never keeps.
  auto inWindow = [](std::int32_t u) { return u > 5000 && u < 26000; };
  int firstIn = -1, lastIn = -1;
  for (std::size_t j = 0; j < units.size(); ++j) {
    if (inWindow(units[j])) {
      if (firstIn < 0) firstIn = static_cast<int>(j);
      lastIn = static_cast<int>(j);
    }
  }
  // Measures the stretch from the first to the last channel inside the window. A source with 2000
  // channels there fails at once, since 800 is the most a table can hold.
  if (firstIn < 0 || lastIn - firstIn + 1 < 3 || lastIn - firstIn + 1 > kMeasuredPoints)
    return std::nullopt;
  std::size_t skip = 0;
  // With 900 channels, the first 150 of them below the window, the last would sit at index 900;
  // skipping 150 brings it to 750. When the last one inside already fits within 800, the low
  // channels stay.
  if (lastIn + 1 > kMeasuredPoints) skip = static_cast<std::size_t>(firstIn);
  // Channels above the window may run past index 800, but not past the end of the table.
  if (units.size() - skip > static_cast<std::size_t>(kTablePoints)) return std::nullopt;
  DiskWavelengthTable table;
  table.fileName = fileName;
  const int n = static_cast<int>(units.size() - skip);
  for (int k = 1; k <= n; ++k) {
    table.units[static_cast<std::size_t>(k)] = units[skip + static_cast<std::size_t>(k) - 1];
    if (k > 1 &&
        table.units[static_cast<std::size_t>(k)] <= table.units[static_cast<std::size_t>(k) - 1])
      return std::nullopt;
    // Zero marks an unused point, so a channel that rounds to zero or below cannot be stored.
    if (table.units[static_cast<std::size_t>(k)] <= 0) return std::nullopt;
  }
  table.segments = {{1, n}};
  // Turns the 0-based source positions into 1-based table points after the skip. Only the channels
  // inside the window are shared out among the ranges.
  SetThirds(table, firstIn - static_cast<int>(skip) + 1, lastIn - static_cast<int>(skip) + 1);
  table.header = "Channels of " + origin.substr(0, 80) + ": points 1-" + std::to_string(n) + " " +
                 Um(Micrometres(table.units[1])) + "-" +
                 Um(Micrometres(table.units[static_cast<std::size_t>(n)])) + " um as measured" +
                 (n < kTablePoints ? ", " + Range(n + 1, kTablePoints) + " unused (0)" : "") +
                 "; unit 0.0001 um; " + RangesText(table);
  return table;
}

// Makes an even grid that needs no source channels: 5001 units at point 1, 25999 at point 800, and
// about 26.3 units between neighbours.
DiskWavelengthTable MakeResampledTable(const std::string& fileName) {
  DiskWavelengthTable table;
  table.fileName = fileName;
  for (int k = 1; k <= kMeasuredPoints; ++k) {
    // Both window ends lie just outside the first and last points, which the
    // reader's strict comparison would drop.
    table.units[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(
        std::lround(5001.0 + (k - 1) * (25999.0 - 5001.0) / (kMeasuredPoints - 1)));
  }
  table.segments = {{1, kMeasuredPoints}};
  SetThirds(table, 1, kMeasuredPoints);
  table.header =
      "Resampled onto 800 points 0.5001-2.5999 um (mean of the source channels in "
      "each point); 801-1151 unused (0); unit 0.0001 um; " +
      RangesText(table);
  return table;
}

// Checks the whole spectrum first, then works on each segment alone: it averages the channels
// falling to each point, fills points that got none, and stores percent at the table's own index.
// Overlapping segments each use the channels they share, so one channel can count in two places.
std::array<float, 1152> ResampleOntoTable(const DiskWavelengthTable& table,
                                          const std::vector<double>& wavelengths,
                                          const std::vector<double>& values,
                                          OutsideRange outsideRange, int* outside) {
  if (wavelengths.size() != values.size()) {
    throw MakeDiskError("the spectrum has " + std::to_string(values.size()) +
                        " values but its wavelength file " + std::to_string(wavelengths.size()));
  }
  for (std::size_t j = 1; j < wavelengths.size(); ++j) {
    // Written as a negated comparison so that a NaN wavelength is refused too.
    if (!(wavelengths[j] > wavelengths[j - 1])) {
      throw MakeDiskError("the source wavelengths do not ascend at channel " +
                          std::to_string(j + 1));
    }
  }
  for (std::size_t j = 0; j < values.size(); ++j) {
    const double v = values[j];
    if (v < kDeletedBelow) continue;
    if (!(v >= 0.0 && v <= kHighestReflectance)) {
      // Kept values must still be numbers a single and the file's text can
      // carry; a million times full reflectance is no reading at all.
      if (outsideRange == OutsideRange::kKeep && std::fabs(v) < 1e6) {
        if (outside != nullptr) ++*outside;
        continue;
      }
      throw MakeDiskError("channel " + std::to_string(j + 1) + " (" + Um(wavelengths[j]) +
                          " um) has reflectance " + sources::ShortNumber(v) + ", outside 0 to 1.5");
    }
  }

  // Starts at zero, so entry 0 and points outside the segments stay 0.
  std::array<float, 1152> percent{};
  for (const TableSegment& segment : table.segments) {
    const int count = segment.last - segment.first + 1;
    std::vector<double> sum(count, 0.0);
    std::vector<int> used(count, 0);
    // Edges halfway between neighbouring points; the end points reach as
    // far out as half their one neighbour's distance.
    std::vector<double> upper(count);
    // For points at 1.00, 1.02 and 1.04 um the upper edges are 1.01, 1.03 and 1.05, and the lowest
    // edge below is 0.99. The last point has no right neighbour, so the distance to its left one
    // is mirrored.
    for (int i = 0; i < count; ++i) {
      const double c = Micrometres(table.units[segment.first + i]);
      const double next = i + 1 < count ? Micrometres(table.units[segment.first + i + 1])
                                        : c + (c - Micrometres(table.units[segment.first + i - 1]));
      upper[i] = (c + next) / 2.0;
    }
    const double c0 = Micrometres(table.units[segment.first]);
    const double lowest = c0 - (Micrometres(table.units[segment.first + 1]) - c0) / 2.0;
    for (std::size_t j = 0; j < values.size(); ++j) {
      const double w = wavelengths[j];
      if (values[j] < kDeletedBelow || w < lowest || w >= upper.back()) continue;
      // Finds the first edge above w, so a channel exactly on an edge goes to the higher point:
      // 1.01 in the example falls to 1.02. The test above leaves out the topmost edge, which keeps
      // the index inside the segment.
      const int i =
          static_cast<int>(std::upper_bound(upper.begin(), upper.end(), w) - upper.begin());
      sum[i] += values[j];
      used[i] += 1;
    }
    std::vector<int> filled;
    for (int i = 0; i < count; ++i) {
      if (used[i] > 0) filled.push_back(i);
    }
    // With no filled point there is nothing to copy or interpolate from, and the lookups below
    // need at least one.
    if (filled.empty()) {
      throw MakeDiskError("no valid channel of the spectrum lies in table points " +
                          Range(segment.first, segment.last) + " (" +
                          Um(Micrometres(table.units[segment.first])) + "-" +
                          Um(Micrometres(table.units[segment.last])) + " um)");
    }
    std::size_t f = 0;  // the first filled point at or after i
    for (int i = 0; i < count; ++i) {
      while (f < filled.size() && filled[f] < i) ++f;
      double value = 0;
      // A point with channels takes their mean. One before the first filled point copies that
      // point's mean, one after the last copies the last, and one in between is interpolated by
      // wavelength.
      if (used[i] > 0) {
        value = sum[i] / used[i];
      } else if (f == 0) {
        value = sum[filled.front()] / used[filled.front()];
      } else if (f == filled.size()) {
        value = sum[filled.back()] / used[filled.back()];
      } else {
        const int lo = filled[f - 1];
        const int hi = filled[f];
        const double wLo = Micrometres(table.units[segment.first + lo]);
        const double wHi = Micrometres(table.units[segment.first + hi]);
        const double w = Micrometres(table.units[segment.first + i]);
        const double vLo = sum[lo] / used[lo];
        const double vHi = sum[hi] / used[hi];
        // Between means 0.40 at 1.00 um and 0.48 at 1.04 um, a point at 1.02 gets 0.44, stored
        // below as 44 percent.
        value = vLo + (vHi - vLo) * (w - wLo) / (wHi - wLo);
      }
      percent[segment.first + i] = static_cast<float>(value * 100.0);
    }
  }
  return percent;
}

}  // namespace litvis
