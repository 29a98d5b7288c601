// How well litvis identifies minerals against a real reference library: the
// minerals chapter of a USGS splib07 copy, each spectrum taken as an
// unknown and matched against the rest with every measurement of its own
// sample left out (any instrument), judged at the mineral level (the first
// word of the USGS name: Antigorite, not Serpentine):
//   top-1 / top-3   is the sample's own mineral first, or among the first
//                   three minerals? Over the unknowns whose mineral the rest
//                   of the library still holds;
//   verdict         identified / ambiguous / unidentified, the confidence
//                   of the identified against their accuracy, in deciles;
//   held out        the confidence fitted on one half of the minerals and
//                   judged on the other, and on random minerals left out;
//   rejection       the vegetation, organic and liquid chapters against the
//                   minerals: the share that comes out unidentified;
//   speed           unknowns ranked per second on the threads given.
// It also writes the unknowns and their left-out samples (--list FILE) for
// the Spectral Python peer to rank the same ones.
// Usage: litvis_match_library_eval [--library SPLIB07_ASCIIDATA_A] [--threads N]
//                                   [--list FILE] [--quick]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "match/identify.h"
#include "match/reference_set.h"
#include "usgs_samples.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using bench::NameParts;
using bench::OnThreads;
using bench::Percent;

struct Sample {
  std::string file;     // the file name
  std::string mineral;  // first word of the USGS name
  std::string sample;   // mineral and sample ID's root: one physical sample
  MatchSpectrum spectrum;
};

std::vector<Sample> ReadChapter(const fs::path& folder, int& refused) {
  std::vector<Sample> samples;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file() && item.path().extension() == ".txt") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    try {
      for (const LibrarySpectrum& s : ReadSpectraAt(path.string())) {
        Sample sample;
        sample.file = path.filename().string();
        NameParts(sample.file, sample.mineral, sample.sample);
        sample.spectrum = PrepareSpectrum(s.wavelengths, s.values, 100.0, s.fwhm);
        samples.push_back(std::move(sample));
      }
    } catch (const std::exception&) {
      ++refused;
    }
  }
  return samples;
}

// One unknown's outcome.
// Weight settings tried with --weights: how the figures move with them.
std::vector<ScoreWeights> WeightGrid() {
  std::vector<ScoreWeights> grid;
  for (double angle : {0.0, 0.1, 0.2})
    for (double continuum : {0.2, 0.4, 0.6, 0.8})
      for (double scale : {0.1, 0.25, 0.5}) {
        ScoreWeights w;
        w.angle = angle;
        w.continuum = continuum;
        w.continuumScale = scale;
        w.features = std::max(0.0, 1.0 - angle - continuum);
        grid.push_back(w);
      }
  return grid;
}
bool gTryWeights = false;

struct Outcome {
  bool ranked = false;
  bool holdable = false;  // the rest of the library holds its mineral
  int rank = 0;           // of its mineral, from 1; 0: not found
  int rankByAngle = 0;    // the same by the angle on reflectance alone
  int rankByContinuum = 0;  // by the angle on continuum-removed depth alone
  CalibrationCase calibration;
  std::vector<MineralMatch> minerals;
  std::vector<int> rankByWeights;  // per WeightGrid() setting
};

Outcome Judge(const ReferenceSet& set, const std::vector<Sample>& library, const Sample& unknown,
              const std::string& leaveOut, const std::set<std::string>& absent = {}) {
  Outcome o;
  try {
    const std::vector<PairScore> ranked = set.Rank(unknown.spectrum, [&](int entry) {
      const Sample& r = library[static_cast<std::size_t>(entry)];
      return r.sample == leaveOut || absent.count(r.mineral) > 0;
    });
    o.ranked = true;
    const auto mineralOf = [&](int entry) { return library[static_cast<std::size_t>(entry)].mineral; };
    o.minerals = RankMinerals(ranked, mineralOf);
    if (gTryWeights) {
      for (const ScoreWeights& w : WeightGrid()) {
        std::vector<PairScore> by = ranked;
        for (PairScore& p : by) p.score = CombinedScore(p, w);
        std::stable_sort(by.begin(), by.end(),
                         [](const PairScore& a, const PairScore& b) { return a.score > b.score; });
        const std::vector<MineralMatch> m = RankMinerals(by, mineralOf);
        int rank = 0;
        for (std::size_t k = 0; k < m.size(); ++k) {
          if (m[k].mineral == unknown.mineral) rank = static_cast<int>(k) + 1;
        }
        o.rankByWeights.push_back(rank);
      }
    }
    // The usual whole-curve measures alone, on the same pairs.
    for (auto [angle, rank] : {std::pair{&PairScore::angleReflectance, &o.rankByAngle},
                               std::pair{&PairScore::angleContinuum, &o.rankByContinuum}}) {
      std::vector<PairScore> by = ranked;
      std::stable_sort(by.begin(), by.end(),
                       [&](const PairScore& a, const PairScore& b) { return a.*angle < b.*angle; });
      const std::vector<MineralMatch> m = RankMinerals(by, mineralOf);
      for (std::size_t k = 0; k < m.size(); ++k) {
        if (m[k].mineral == unknown.mineral) *rank = static_cast<int>(k) + 1;
      }
    }
  } catch (const MatchError&) {
    return o;
  }
  for (std::size_t k = 0; k < o.minerals.size(); ++k) {
    o.calibration.scores.push_back(o.minerals[k].score);
    if (o.minerals[k].mineral == unknown.mineral) {
      o.holdable = true;
      o.rank = static_cast<int>(k) + 1;
      o.calibration.right = k;
    }
  }
  return o;
}

struct Figures {
  std::size_t unknowns = 0, top1 = 0, top3 = 0;
  std::size_t angle1 = 0, angle3 = 0, continuum1 = 0, continuum3 = 0;
  std::size_t identified = 0, identifiedRight = 0, ambiguous = 0, unidentified = 0;
  double confidenceSum = 0;
};

Figures Tally(std::vector<Outcome>& outcomes, const Calibration& calibration,
              const std::vector<std::size_t>& which, const std::vector<Sample>& unknowns,
              bool print) {
  Figures f;
  std::vector<std::pair<double, bool>> identified;
  for (const std::size_t i : which) {
    Outcome& o = outcomes[i];
    if (!o.ranked) continue;
    SetConfidences(o.minerals, calibration);
    const Verdict v = MakeVerdict(o.minerals);
    if (o.holdable) {
      ++f.unknowns;
      f.top1 += o.rank == 1;
      f.top3 += o.rank >= 1 && o.rank <= 3;
      f.angle1 += o.rankByAngle == 1;
      f.angle3 += o.rankByAngle >= 1 && o.rankByAngle <= 3;
      f.continuum1 += o.rankByContinuum == 1;
      f.continuum3 += o.rankByContinuum >= 1 && o.rankByContinuum <= 3;
    }
    if (v.status == VerdictStatus::kIdentified) {
      ++f.identified;
      const bool right = v.mineral == unknowns[i].mineral;
      f.identifiedRight += right;
      f.confidenceSum += v.confidence;
      identified.emplace_back(v.confidence, right);
    } else if (v.status == VerdictStatus::kAmbiguous) {
      ++f.ambiguous;
    } else {
      ++f.unidentified;
    }
  }
  if (print) {
    std::printf("  calibration: confidence of the identified against their accuracy\n");
    std::printf("    %-11s %7s %15s %9s\n", "confidence", "count", "mean confidence", "accuracy");
    for (int d = 5; d < 10; ++d) {
      std::size_t n = 0, right = 0;
      double sum = 0;
      for (const auto& [c, r] : identified) {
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
  return f;
}

void PrintFigures(const char* what, const Figures& f) {
  const double meanConfidence = f.identified ? f.confidenceSum / static_cast<double>(f.identified) : 0;
  const double accuracy = f.identified ? static_cast<double>(f.identifiedRight) / static_cast<double>(f.identified) : 0;
  std::printf("  %s\n", what);
  std::printf("    mineral first            %5.1f %% (%zu of %zu)\n", Percent(f.top1, f.unknowns), f.top1, f.unknowns);
  std::printf("    mineral in the first 3   %5.1f %%\n", Percent(f.top3, f.unknowns));
  std::printf("    (the angle on reflectance alone: %.1f %% / %.1f %%; on continuum-removed depth alone: "
              "%.1f %% / %.1f %%)\n",
              Percent(f.angle1, f.unknowns), Percent(f.angle3, f.unknowns), Percent(f.continuum1, f.unknowns),
              Percent(f.continuum3, f.unknowns));
  std::printf("    identified %zu, ambiguous %zu, unidentified %zu\n", f.identified, f.ambiguous, f.unidentified);
  std::printf("    identified: mean confidence %.3f, right %.3f, |difference| %.3f\n", meanConfidence,
              accuracy, std::fabs(meanConfidence - accuracy));
}

std::vector<CalibrationCase> CasesOf(const std::vector<Outcome>& outcomes, const std::vector<std::size_t>& which) {
  std::vector<CalibrationCase> cases;
  for (const std::size_t i : which) {
    if (outcomes[i].ranked) cases.push_back(outcomes[i].calibration);
  }
  return cases;
}

int Main(int argc, char** argv) {
  fs::path root = "/work/shared/data/splib07/ASCIIdata/ASCIIdata_splib07a";
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string listFile;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--library") && i + 1 < argc) root = argv[++i];
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--list") && i + 1 < argc) listFile = argv[++i];
    else if (!std::strcmp(argv[i], "--weights")) gTryWeights = true;
    else {
      std::fprintf(stderr, "usage: %s [--library ASCIIdata_splib07a] [--threads N] [--list FILE]\n", argv[0]);
      return 2;
    }
  }
  if (!fs::is_directory(root / "ChapterM_Minerals")) {
    std::printf("(no splib07 copy at %s: nothing measured)\n", root.c_str());
    return 0;
  }
  int refused = 0;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Sample> library = ReadChapter(root / "ChapterM_Minerals", refused);
  ReferenceSet set;
  std::vector<bool> usable(library.size(), true);
  for (std::size_t i = 0; i < library.size(); ++i) {
    try {
      set.Add(static_cast<int>(i), library[i].spectrum);
    } catch (const MatchError&) {
      usable[i] = false;
      ++refused;
    }
  }
  const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("Identification against the minerals chapter of %s\n", root.c_str());
  std::printf("  %zu references (%d files passed over), read and prepared in %.1f s\n", set.Size(), refused,
              readSeconds);
  if (!listFile.empty()) {
    std::ofstream list(listFile);
    list << "file\tmineral\tsample\n";
    for (std::size_t i = 0; i < library.size(); ++i) {
      if (usable[i]) list << library[i].file << "\t" << library[i].mineral << "\t" << library[i].sample << "\n";
    }
  }

  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (usable[i]) all.push_back(i);
  }
  std::vector<Outcome> outcomes(library.size());
  const auto t1 = std::chrono::steady_clock::now();
  OnThreads(all.size(), threads, [&](std::size_t k) {
    const std::size_t i = all[k];
    outcomes[i] = Judge(set, library, library[i], library[i].sample);
  });
  const double rankSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();

  if (gTryWeights) {
    std::printf("  weights (angle, continuum angle, its scale, features): mineral first / first 3\n");
    const std::vector<ScoreWeights> grid = WeightGrid();
    for (std::size_t g = 0; g < grid.size(); ++g) {
      std::size_t n = 0, one = 0, three = 0;
      for (const std::size_t i : all) {
        if (!outcomes[i].ranked || !outcomes[i].holdable) continue;
        const int r = outcomes[i].rankByWeights[g];
        ++n;
        one += r == 1;
        three += r >= 1 && r <= 3;
      }
      std::printf("    %.1f %.1f %.2f %.1f   %5.1f %% %5.1f %%\n", grid[g].angle, grid[g].continuum,
                  grid[g].continuumScale, grid[g].features, Percent(one, n), Percent(three, n));
    }
  }
  // The confidence fitted on every unknown, judged on the same.
  const Calibration calibration = FitCalibration(CasesOf(outcomes, all));
  std::printf("  confidence model fitted by leave-one-out: gain %.2f, threshold %.3f\n", calibration.gain,
              calibration.threshold);
  PrintFigures("leave one out (each sample's own measurements left out)",
               Tally(outcomes, calibration, all, library, true));

  // Fitted on the minerals of one half, judged on the other's.
  {
    std::set<std::string> minerals;
    for (const std::size_t i : all) minerals.insert(library[i].mineral);
    std::vector<std::string> names(minerals.begin(), minerals.end());
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    const std::set<std::string> first(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(names.size() / 2));
    std::vector<std::size_t> a, b;
    for (const std::size_t i : all) (first.count(library[i].mineral) ? a : b).push_back(i);
    const Calibration onA = FitCalibration(CasesOf(outcomes, a));
    std::vector<Outcome> copy = outcomes;
    PrintFigures("the other half of the minerals, confidence fitted on the first half",
                 Tally(copy, onA, b, library, false));
  }

  // Whole minerals left out at random: their samples must not be named.
  {
    std::set<std::string> minerals;
    for (const std::size_t i : all) minerals.insert(library[i].mineral);
    std::vector<std::string> names(minerals.begin(), minerals.end());
    std::mt19937 random(11);
    std::shuffle(names.begin(), names.end(), random);
    const std::set<std::string> absent(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(names.size() / 10));
    std::vector<std::size_t> gone;
    for (const std::size_t i : all) {
      if (absent.count(library[i].mineral)) gone.push_back(i);
    }
    std::vector<Outcome> left(library.size());
    OnThreads(gone.size(), threads, [&](std::size_t k) {
      const std::size_t i = gone[k];
      left[i] = Judge(set, library, library[i], library[i].sample, absent);
    });
    std::size_t named = 0, total = 0;
    for (const std::size_t i : gone) {
      if (!left[i].ranked) continue;
      ++total;
      SetConfidences(left[i].minerals, calibration);
      named += MakeVerdict(left[i].minerals).status == VerdictStatus::kIdentified;
    }
    std::printf("  %zu minerals (%zu samples) left out of the library: %.1f %% of them identified as "
                "something else\n",
                absent.size(), total, Percent(named, total));
  }

  // Things the library holds no mineral of.
  std::printf("  rejection of what is no mineral (unidentified of those ranked)\n");
  std::size_t rejectedAll = 0, rankedAll = 0;
  for (const char* chapter : {"ChapterV_Vegetation", "ChapterO_OrganicCompounds", "ChapterL_Liquids"}) {
    int skipped = 0;
    const std::vector<Sample> others = ReadChapter(root / chapter, skipped);
    std::vector<Outcome> results(others.size());
    OnThreads(others.size(), threads, [&](std::size_t i) {
      results[i] = Judge(set, library, others[i], "\x01none");
    });
    std::size_t rejected = 0, ranked = 0;
    for (Outcome& o : results) {
      if (!o.ranked) continue;
      ++ranked;
      SetConfidences(o.minerals, calibration);
      rejected += MakeVerdict(o.minerals).status == VerdictStatus::kUnidentified;
    }
    rejectedAll += rejected;
    rankedAll += ranked;
    std::printf("    %-26s %5.1f %% (%zu of %zu)\n", chapter, Percent(rejected, ranked), rejected, ranked);
  }
  std::printf("    %-26s %5.1f %% (%zu of %zu)\n", "together", Percent(rejectedAll, rankedAll), rejectedAll,
              rankedAll);
  std::printf("  speed: %zu unknowns against %zu references in %.2f s on %d threads (%.2f ms each)\n",
              all.size(), set.Size(), rankSeconds, threads, 1000.0 * rankSeconds / static_cast<double>(all.size()));
  return 0;
}

}  // namespace
}  // namespace litvis

int main(int argc, char** argv) { return litvis::Main(argc, argv); }
