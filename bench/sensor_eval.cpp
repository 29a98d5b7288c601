// litvis at a sensor's bands, on a copy of the USGS Spectral Library
// Version 7 (its mineral spectra, ASCIIdata_splib07a/ChapterM_Minerals,
// read through the format registry as every command reads them):
//
//   convolutions    each spectrum at the bands of each built-in sensor the
//                   USGS convolved the library to, against the USGS's own
//                   values (ASCIIdata_splib07b_rs<SENSOR>/ChapterM_Minerals)
//                   on the bands both give a value for: the share of band
//                   values within 0.002 (reflectance as a fraction), the
//                   share of spectra with every band within 0.01, the bands
//                   one side gives and the other does not, the spectra that
//                   differ most, the time a spectrum takes;
//   identification  each spectrum as the USGS convolved it to WorldView-3
//                   (and ASTER) taken as an unknown and ranked against the
//                   library seen through the same sensor by litvis, every
//                   measurement of its own sample left out, judged at the
//                   mineral level (the first word of the USGS name): top-1
//                   and top-3 beside the spectral angle over the bands
//                   alone (SAM), the verdicts, and the confidence fitted by
//                   leave-one-out against the share that is right, then on
//                   minerals held out of the fit.
//
// Usage: litvis_sensor_eval SPLIB07 [--weights] [--threads N]
//        (SPLIB07: the folder holding ASCIIdata/; --weights prints how the
//        identification moves over a grid of the score's weights)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "match/identify.h"
#include "match/sensor.h"
#include "app/sensor_files.h"
#include "match/sensor_match.h"
#include "usgs_samples.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using bench::OnThreads;
using bench::Percent;

struct Convolved {
  const char* sensor;  // our name
  const char* folder;  // ASCIIdata_splib07b_rs<folder>
  const char* prefix;  // its files' first word instead of splib07a
};

constexpr Convolved kConvolved[] = {
    {"aster", "ASTER", "S07ASTER"},
    {"worldview3", "WorldView3", "S07WV3"},
    {"sentinel2", "Sentinel2", "S07SNTL2"},
    {"landsat8", "Landsat8", "S07LSAT8"},
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Spectrum {
  std::string file;
  std::string mineral, sample;
  std::vector<double> wavelength, values;  // micrometres, fraction
};

// The USGS's convolution of `s` to the sensor (fractions, NaN where none),
// or nothing when the copy has none.
std::optional<std::vector<double>> UsgsValues(const fs::path& root, const Convolved& c,
                                              const Sensor& sensor, const Spectrum& s) {
  const fs::path file = root / "ASCIIdata" / (std::string("ASCIIdata_splib07b_rs") + c.folder) /
                        "ChapterM_Minerals" / (std::string(c.prefix) + s.file.substr(s.file.find('_')));
  if (!fs::exists(file)) return std::nullopt;
  try {
    std::optional<BandTable> table = ParseBandValues(ReadText(file), file.string(), sensor, 1.0);
    if (table && table->spectra.size() == 1) return std::move(table->spectra.front().values);
  } catch (const SensorError&) {
  }
  return std::nullopt;
}

void CompareConvolutions(const fs::path& root, const std::vector<Spectrum>& spectra) {
  std::printf("%-11s %8s %12s %12s %10s %10s %12s\n", "sensor", "spectra", "bands", "<=0.002",
              "all<=0.01", "USGS only", "litvis only");
  struct Worst {
    double difference;
    std::string file;
  };
  for (const Convolved& c : kConvolved) {
    const Sensor& sensor = *FindBuiltInSensor(c.sensor);
    long compared = 0, close = 0, usgsOnly = 0, oursOnly = 0, usgsOnlyNicolet = 0;
    int spectraCompared = 0, spectraClose = 0;
    std::vector<Worst> worst;
    double seconds = 0;
    for (const Spectrum& s : spectra) {
      const std::optional<std::vector<double>> usgs = UsgsValues(root, c, sensor, s);
      if (!usgs) continue;
      const auto t0 = std::chrono::steady_clock::now();
      const std::vector<double> ours = BandValues(sensor, s.wavelength, s.values);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      double largest = 0;
      bool any = false;
      for (std::size_t b = 0; b < ours.size(); ++b) {
        const bool theirsHas = !std::isnan((*usgs)[b]), oursHas = !std::isnan(ours[b]);
        usgsOnly += theirsHas && !oursHas;
        usgsOnlyNicolet += theirsHas && !oursHas && s.file.find("_NIC4") != std::string::npos;
        oursOnly += oursHas && !theirsHas;
        if (!theirsHas || !oursHas) continue;
        const double d = std::abs(ours[b] - (*usgs)[b]);
        ++compared;
        close += d <= 0.002;
        largest = std::max(largest, d);
        any = true;
      }
      if (!any) continue;
      ++spectraCompared;
      spectraClose += largest <= 0.01;
      worst.push_back({largest, s.file});
    }
    std::printf("%-11s %8d %12ld %11.2f%% %9.2f%% %10ld %12ld\n", c.sensor, spectraCompared,
                compared, Percent(static_cast<std::size_t>(close), static_cast<std::size_t>(compared)),
                Percent(static_cast<std::size_t>(spectraClose), static_cast<std::size_t>(spectraCompared)),
                usgsOnly, oursOnly);
    std::printf("    bands only the USGS gives: %ld on Nicolet spectra (which begin at 1.12 um), %ld "
                "across deleted channels or at a spectrum's end\n",
                usgsOnlyNicolet, usgsOnly - usgsOnlyNicolet);
    std::sort(worst.begin(), worst.end(),
              [](const Worst& a, const Worst& b) { return a.difference > b.difference; });
    for (std::size_t i = 0; i < std::min<std::size_t>(3, worst.size()); ++i)
      std::printf("    largest difference %.4f  %s\n", worst[i].difference, worst[i].file.c_str());
    std::printf("    %.1f us a spectrum\n", spectraCompared ? 1e6 * seconds / spectraCompared : 0.0);
  }
}

// --- identification ------------------------------------------------------

// Settings tried with --weights.
std::vector<SensorWeights> WeightGrid() {
  std::vector<SensorWeights> grid;
  for (double slope : {0.5, 0.7, 0.8, 0.9, 1.0})
    for (double slopeScale : {0.05, 0.1, 0.2, 0.4})
      for (double continuumScale : {0.1, 0.3}) {
        SensorWeights w;
        w.slope = slope;
        w.slopeScale = slopeScale;
        w.continuum = 1 - slope;
        w.continuumScale = continuumScale;
        grid.push_back(w);
      }
  return grid;
}

struct Outcome {
  bool ranked = false;
  bool holdable = false;  // the rest of the library holds its mineral
  int rank = 0;           // of its mineral, from 1; 0: not found
  int rankByAngle = 0;    // by the spectral angle over the bands alone
  CalibrationCase calibration;
  std::vector<MineralMatch> minerals;
  std::vector<int> rankByWeights;  // per WeightGrid() setting
};

int RankOf(const std::vector<MineralMatch>& minerals, const std::string& mineral) {
  for (std::size_t k = 0; k < minerals.size(); ++k) {
    if (minerals[k].mineral == mineral) return static_cast<int>(k) + 1;
  }
  return 0;
}

struct Figures {
  std::size_t unknowns = 0, top1 = 0, top3 = 0, angle1 = 0, angle3 = 0;
  std::size_t identified = 0, identifiedRight = 0, ambiguous = 0, ambiguousRight = 0, unidentified = 0;
  double confidenceSum = 0;
  std::vector<std::pair<double, bool>> confidences;  // of the identified, and whether right
};

Figures Tally(std::vector<Outcome>& outcomes, const std::vector<Spectrum>& library,
              const Calibration& calibration, const std::vector<std::size_t>& which) {
  Figures f;
  for (const std::size_t i : which) {
    Outcome& o = outcomes[i];
    if (!o.ranked) continue;
    SetConfidences(o.minerals, calibration);
    const Verdict v = SensorVerdict(o.minerals);
    if (o.holdable) {
      ++f.unknowns;
      f.top1 += o.rank == 1;
      f.top3 += o.rank >= 1 && o.rank <= 3;
      f.angle1 += o.rankByAngle == 1;
      f.angle3 += o.rankByAngle >= 1 && o.rankByAngle <= 3;
    }
    if (v.status == VerdictStatus::kIdentified) {
      const bool right = v.mineral == library[i].mineral;
      ++f.identified;
      f.identifiedRight += right;
      f.confidenceSum += v.confidence;
      f.confidences.emplace_back(v.confidence, right);
    } else if (v.status == VerdictStatus::kAmbiguous) {
      ++f.ambiguous;
      f.ambiguousRight += v.mineral == library[i].mineral || v.second == library[i].mineral;
    } else {
      ++f.unidentified;
    }
  }
  return f;
}

void PrintFigures(const char* what, const Figures& f, bool deciles) {
  const double meanConfidence = f.identified ? f.confidenceSum / static_cast<double>(f.identified) : 0;
  const double accuracy =
      f.identified ? static_cast<double>(f.identifiedRight) / static_cast<double>(f.identified) : 0;
  std::printf("  %s\n", what);
  std::printf("    mineral first           %5.1f %% (%zu of %zu)   SAM over the bands: %5.1f %%\n",
              Percent(f.top1, f.unknowns), f.top1, f.unknowns, Percent(f.angle1, f.unknowns));
  std::printf("    mineral in the first 3  %5.1f %%                 SAM over the bands: %5.1f %%\n",
              Percent(f.top3, f.unknowns), Percent(f.angle3, f.unknowns));
  std::printf("    identified %zu, ambiguous %zu, unidentified %zu; identified: mean confidence %.3f, "
              "right %.3f, |difference| %.3f\n",
              f.identified, f.ambiguous, f.unidentified, meanConfidence, accuracy,
              std::fabs(meanConfidence - accuracy));
  std::printf("    ambiguous: the right mineral one of the two named in %.1f %%\n",
              Percent(f.ambiguousRight, f.ambiguous));
  if (!deciles) return;
  std::printf("    %-11s %7s %15s %9s\n", "confidence", "count", "mean confidence", "accuracy");
  for (int d = 5; d < 10; ++d) {
    std::size_t n = 0, right = 0;
    double sum = 0;
    for (const auto& [c, r] : f.confidences) {
      if (c >= d / 10.0 && (c < (d + 1) / 10.0 || d == 9)) {
        ++n;
        right += r;
        sum += c;
      }
    }
    std::printf("    %.1f-%.1f     %7zu %15.3f %9.3f\n", d / 10.0, (d + 1) / 10.0, n,
                n ? sum / static_cast<double>(n) : 0.0, n ? static_cast<double>(right) / static_cast<double>(n) : 0.0);
  }
}

std::vector<CalibrationCase> CasesOf(const std::vector<Outcome>& outcomes, const std::vector<std::size_t>& which) {
  std::vector<CalibrationCase> cases;
  for (const std::size_t i : which) {
    if (outcomes[i].ranked) cases.push_back(outcomes[i].calibration);
  }
  return cases;
}

void Identify(const fs::path& root, const std::vector<Spectrum>& library, const Convolved& c,
              bool tryWeights, int threads) {
  const Sensor& sensor = *FindBuiltInSensor(c.sensor);
  // The library through the sensor, by litvis; the unknowns, by the USGS.
  std::vector<int> entries;
  std::vector<std::vector<double>> references;
  std::vector<std::optional<std::vector<double>>> unknowns(library.size());
  for (std::size_t i = 0; i < library.size(); ++i) {
    std::vector<double> v = BandValues(sensor, library[i].wavelength, library[i].values);
    for (double& x : v) x *= 100;
    entries.push_back(static_cast<int>(i));
    references.push_back(std::move(v));
    if (std::optional<std::vector<double>> u = UsgsValues(root, c, sensor, library[i])) {
      for (double& x : *u) x *= 100;
      unknowns[i] = std::move(u);
    }
  }
  const SensorMatcher matcher(sensor, entries, references);
  const std::vector<SensorWeights> grid = tryWeights ? WeightGrid() : std::vector<SensorWeights>{};
  std::vector<Outcome> outcomes(library.size());
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (unknowns[i]) all.push_back(i);
  }
  const auto mineralOf = [&](int entry) { return library[static_cast<std::size_t>(entry)].mineral; };
  const auto t0 = std::chrono::steady_clock::now();
  OnThreads(all.size(), threads, [&](std::size_t k) {
    const std::size_t i = all[k];
    Outcome& o = outcomes[i];
    std::vector<PairScore> ranked;
    try {
      ranked = matcher.Rank(*unknowns[i], {}, [&](int entry) {
        return library[static_cast<std::size_t>(entry)].sample == library[i].sample;
      });
    } catch (const MatchError&) {
      return;
    }
    o.ranked = true;
    o.minerals = RankMinerals(ranked, mineralOf);
    o.rank = RankOf(o.minerals, library[i].mineral);
    o.holdable = o.rank > 0;
    for (const MineralMatch& m : o.minerals) o.calibration.scores.push_back(m.score);
    if (o.rank > 0) o.calibration.right = static_cast<std::size_t>(o.rank - 1);
    std::vector<PairScore> byAngle = ranked;
    std::stable_sort(byAngle.begin(), byAngle.end(), [](const PairScore& a, const PairScore& b) {
      return a.angleReflectance < b.angleReflectance;
    });
    o.rankByAngle = RankOf(RankMinerals(byAngle, mineralOf), library[i].mineral);
    for (const SensorWeights& w : grid) {
      std::vector<PairScore> by = ranked;
      for (PairScore& p : by) p.score = SensorScore(p, w);
      std::stable_sort(by.begin(), by.end(),
                       [](const PairScore& a, const PairScore& b) { return a.score > b.score; });
      o.rankByWeights.push_back(RankOf(RankMinerals(by, mineralOf), library[i].mineral));
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("\nIdentification at %s, the USGS's convolutions as unknowns (%zu), against the library "
              "through the sensor by litvis\n",
              BandsPhrase(sensor, sensor.bands.size()).c_str(), all.size());
  if (tryWeights) {
    std::printf("  weights (shape, its scale, continuum angle, its scale): mineral first / first 3\n");
    for (std::size_t g = 0; g < grid.size(); ++g) {
      std::size_t n = 0, one = 0, three = 0;
      for (const std::size_t i : all) {
        if (!outcomes[i].ranked || !outcomes[i].holdable) continue;
        const int r = outcomes[i].rankByWeights[g];
        ++n;
        one += r == 1;
        three += r >= 1 && r <= 3;
      }
      std::printf("    %.2f %.2f %.2f %.2f   %5.1f %% %5.1f %%\n", grid[g].slope, grid[g].slopeScale,
                  grid[g].continuum, grid[g].continuumScale, Percent(one, n), Percent(three, n));
    }
  }
  const Calibration calibration = FitCalibration(CasesOf(outcomes, all));
  std::printf("  confidence model fitted by leave-one-out at these bands: gain %.2f, threshold %.3f\n",
              calibration.gain, calibration.threshold);
  std::vector<Outcome> copy = outcomes;
  PrintFigures("leave one out (each sample's own measurements left out)",
               Tally(copy, library, calibration, all), true);
  // Fitted on the minerals of one half, judged on the other's: unseen
  // minerals for the confidence.
  std::set<std::string> minerals;
  for (const std::size_t i : all) minerals.insert(library[i].mineral);
  std::vector<std::string> names(minerals.begin(), minerals.end());
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  const std::set<std::string> first(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(names.size() / 2));
  std::vector<std::size_t> a, b;
  for (const std::size_t i : all) (first.count(library[i].mineral) ? a : b).push_back(i);
  copy = outcomes;
  PrintFigures("the other half of the minerals, the confidence fitted on the first half",
               Tally(copy, library, FitCalibration(CasesOf(outcomes, a)), b), false);
  std::printf("  %.2f ms an unknown against %zu references on %d threads\n",
              1000.0 * seconds / static_cast<double>(std::max<std::size_t>(1, all.size())), references.size(),
              threads);
}

int Run(int argc, char** argv) {
  fs::path root;
  bool tryWeights = false;
  int threads = 8;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--weights")) {
      tryWeights = true;
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (root.empty()) {
      root = argv[i];
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: litvis_sensor_eval SPLIB07 [--weights] [--threads N]\n");
    return 2;
  }
  const fs::path minerals = root / "ASCIIdata" / "ASCIIdata_splib07a" / "ChapterM_Minerals";
  if (!fs::is_directory(minerals)) {
    std::fprintf(stderr, "litvis_sensor_eval: no %s\n", minerals.c_str());
    return 2;
  }
  std::vector<Spectrum> spectra;
  std::vector<std::string> files;
  for (const auto& item : fs::directory_iterator(minerals)) {
    if (item.path().extension() == ".txt") files.push_back(item.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  int unreadable = 0;
  const LibraryFolder library((root / "ASCIIdata" / "ASCIIdata_splib07a").string());
  SpectrumReader reader(library, {}, false);
  for (const std::string& file : files) {
    try {
      // Opened as the file it is: a '#' in a USGS name is part of it.
      LibrarySpectrum s = reader.OpenFile("ChapterM_Minerals/" + file).Read(0);
      Spectrum spectrum{file, {}, {}, std::move(s.wavelengths), std::move(s.values)};
      bench::NameParts(file, spectrum.mineral, spectrum.sample);
      spectra.push_back(std::move(spectrum));
    } catch (const SourceError&) {
      ++unreadable;
    }
  }
  std::printf("Sensor convolutions against the USGS's own, over %zu mineral spectra of %s",
              spectra.size(), root.c_str());
  if (unreadable) std::printf(" (%d files not read)", unreadable);
  std::printf("\n");
  CompareConvolutions(root, spectra);
  Identify(root, spectra, kConvolved[1], tryWeights, threads);
  Identify(root, spectra, kConvolved[0], tryWeights, threads);
  return 0;
}

}  // namespace
}  // namespace litvis

int main(int argc, char** argv) { return litvis::Run(argc, argv); }
