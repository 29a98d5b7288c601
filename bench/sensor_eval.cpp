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
//                   (and ASTER, Sentinel-2) taken as an unknown and ranked
//                   against the library seen through the same sensor by
//                   litvis, every measurement of its own sample left out,
//                   judged at the mineral level (the first word of the USGS
//                   name): top-1 and top-3 beside the spectral angle over
//                   the bands alone (SAM), the verdicts, and the confidence
//                   against the share that is right; over every unknown
//                   whose mineral has another sample, over those with two
//                   others or more, and split in halves of the samples (the
//                   score's model and the confidence fitted on the first,
//                   judged on the second).
//
// Usage: litvis_sensor_eval SPLIB07 [--fit] [--threads N]
//        (SPLIB07: the folder holding ASCIIdata/; --fit prints the score's
//        model fitted on every sample, as sensor_match.cpp holds it)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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
#include "logistic_fit.h"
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

// Which half of the samples a sample is in, by a hash of its name that is
// the same on every machine.
bool InFirstHalf(const std::string& sample) {
  std::uint32_t h = 2166136261u;
  for (const char c : sample) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return (h >> 7) % 2 == 0;
}

// One unknown: every pair with its terms, its own sample left out.
struct Unknown {
  bool ranked = false;
  int othersOfMineral = 0;  // samples of its mineral left once its own is out
  bool firstHalf = false;
  std::vector<SensorPair> pairs;
  int rankByAngle = 0;
};

struct Outcome {
  int rank = 0;  // of its mineral, from 1; 0: not found
  std::vector<MineralMatch> minerals;
  CalibrationCase calibration;
};

int RankOf(const std::vector<MineralMatch>& minerals, const std::string& mineral) {
  for (std::size_t k = 0; k < minerals.size(); ++k) {
    if (minerals[k].mineral == mineral) return static_cast<int>(k) + 1;
  }
  return 0;
}

// The minerals as a model ranks them.
Outcome Score(const Unknown& u, const SensorModel& model, const std::vector<Spectrum>& library,
              const std::string& mineral) {
  Outcome o;
  std::vector<PairScore> ranked;
  for (const SensorPair& p : u.pairs) {
    ranked.push_back(p.pair);
    ranked.back().score = SensorScore(p.terms, model);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const PairScore& a, const PairScore& b) {
    if (RankingKey(a.score) != RankingKey(b.score)) return RankingKey(a.score) > RankingKey(b.score);
    return a.entry < b.entry;
  });
  o.minerals = RankMinerals(ranked, [&](int e) { return library[static_cast<std::size_t>(e)].mineral; });
  o.rank = RankOf(o.minerals, mineral);
  for (const MineralMatch& m : o.minerals) o.calibration.scores.push_back(m.score);
  if (o.rank > 0) o.calibration.right = static_cast<std::size_t>(o.rank - 1);
  return o;
}

struct Figures {
  std::size_t unknowns = 0, top1 = 0, top3 = 0, angle1 = 0, angle3 = 0;
  std::size_t identified = 0, identifiedRight = 0, ambiguous = 0, ambiguousRight = 0, unidentified = 0;
  std::size_t unidentifiedFirstRight = 0;
  double confidenceSum = 0, ambiguousConfidenceSum = 0;
  std::vector<std::pair<double, bool>> confidences;  // of the identified, and whether right
};

// Which unknowns a line of figures is over.
struct Selection {
  const char* name;
  int leastOthers;  // samples of the mineral left besides the unknown's
  int half;         // 0: all, 1: the first half of the samples, 2: the second
};

bool Takes(const Selection& s, const Unknown& u) {
  if (!u.ranked || u.othersOfMineral < s.leastOthers) return false;
  return s.half == 0 || (s.half == 1) == u.firstHalf;
}

Figures Tally(const std::vector<Unknown>& unknowns, std::vector<Outcome>& outcomes,
              const std::vector<Spectrum>& library, const SensorCalibration& calibration, const Selection& s) {
  Figures f;
  for (std::size_t i = 0; i < unknowns.size(); ++i) {
    if (!Takes(s, unknowns[i])) continue;
    Outcome& o = outcomes[i];
    SetSensorConfidences(o.minerals, calibration);
    const Verdict v = SensorVerdict(o.minerals);
    ++f.unknowns;
    f.top1 += o.rank == 1;
    f.top3 += o.rank >= 1 && o.rank <= 3;
    f.angle1 += unknowns[i].rankByAngle == 1;
    f.angle3 += unknowns[i].rankByAngle >= 1 && unknowns[i].rankByAngle <= 3;
    if (v.status == VerdictStatus::kIdentified) {
      const bool right = v.mineral == library[i].mineral;
      ++f.identified;
      f.identifiedRight += right;
      f.confidenceSum += v.confidence;
      f.confidences.emplace_back(v.confidence, right);
    } else if (v.status == VerdictStatus::kAmbiguous) {
      ++f.ambiguous;
      f.ambiguousConfidenceSum += v.confidence + v.secondConfidence;
      f.ambiguousRight += v.mineral == library[i].mineral || v.second == library[i].mineral;
    } else {
      ++f.unidentified;
      f.unidentifiedFirstRight += o.rank == 1;
    }
  }
  return f;
}

void PrintFigures(const char* what, const Figures& f, bool deciles) {
  const double meanConfidence = f.identified ? f.confidenceSum / static_cast<double>(f.identified) : 0;
  const double accuracy =
      f.identified ? static_cast<double>(f.identifiedRight) / static_cast<double>(f.identified) : 0;
  std::printf("  %s: %zu unknowns\n", what, f.unknowns);
  std::printf("    mineral first / in the first 3   %5.1f %% %5.1f %%   SAM over the bands: %5.1f %% %5.1f %%\n",
              Percent(f.top1, f.unknowns), Percent(f.top3, f.unknowns), Percent(f.angle1, f.unknowns),
              Percent(f.angle3, f.unknowns));
  std::printf("    identified %zu (mean confidence %.3f, right %.3f, |difference| %.3f); ambiguous %zu (the right "
              "mineral one of the two in %.1f %%, the two's mean confidence %.3f); unidentified %zu (first mineral "
              "right in %.1f %%)\n",
              f.identified, meanConfidence, accuracy, std::fabs(meanConfidence - accuracy), f.ambiguous,
              Percent(f.ambiguousRight, f.ambiguous),
              f.ambiguous ? f.ambiguousConfidenceSum / static_cast<double>(f.ambiguous) : 0.0, f.unidentified,
              Percent(f.unidentifiedFirstRight, f.unidentified));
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

// The confidence model fitted on the unknowns of a selection whose mineral
// the rest of the library holds (as the command fits it): the verdict
// speaks of a pixel of a mineral the library has.
SensorCalibration CalibrationOn(const std::vector<Unknown>& unknowns, const std::vector<Outcome>& outcomes,
                                const Selection& s) {
  std::vector<CalibrationCase> cases;
  for (std::size_t i = 0; i < unknowns.size(); ++i) {
    if (Takes(s, unknowns[i])) cases.push_back(outcomes[i].calibration);
  }
  return FitSensorCalibration(cases);
}

// The score's model fitted on the selection's unknowns against the
// references of the same half (an unknown's own sample left out), for
// the ranking: each unknown's own mineral likeliest among its candidates.
SensorModel FitModel(const std::vector<Unknown>& unknowns, const std::vector<Spectrum>& library,
                     const Selection& s) {
  std::vector<bench::RankingGroup> groups;
  for (std::size_t i = 0; i < unknowns.size(); ++i) {
    if (!Takes(s, unknowns[i])) continue;
    bench::RankingGroup g;
    for (const SensorPair& p : unknowns[i].pairs) {
      const auto entry = static_cast<std::size_t>(p.pair.entry);
      if (s.half && unknowns[entry].firstHalf != unknowns[i].firstHalf) continue;
      g.terms.emplace_back(p.terms.begin(), p.terms.end());
      g.right.push_back(library[entry].mineral == library[i].mineral);
    }
    groups.push_back(std::move(g));
  }
  // Likenesses may only raise the score, distances only lower it.
  std::vector<int> signs(kSensorTerms, -1);
  signs[kSensorSlopeLikeness] = signs[kSensorContinuumLikeness] = 1;
  const bench::LogisticFit fit = bench::FitRanking(groups, signs);
  // A ranking fixes the weights' direction; their scale and the intercept
  // come from the pairs themselves, so that the score reads as the
  // likelihood that the two are of one mineral.
  std::vector<std::vector<double>> z;
  std::vector<bool> same;
  for (const bench::RankingGroup& g : groups) {
    for (std::size_t i = 0; i < g.terms.size(); ++i) {
      double logit = fit.intercept;
      for (std::size_t k = 0; k < fit.weights.size(); ++k) logit += fit.weights[k] * g.terms[i][k];
      z.push_back({logit});
      same.push_back(g.right[i]);
    }
  }
  const bench::LogisticFit scale = bench::FitLogistic(z, same);
  const double b = scale.weights.empty() ? 1.0 : scale.weights[0];
  SensorModel model;
  model.intercept = scale.intercept + b * fit.intercept;
  for (std::size_t k = 0; k < model.weights.size() && k < fit.weights.size(); ++k) model.weights[k] = b * fit.weights[k];
  return model;
}

void PrintModel(const char* name, const SensorModel& m) {
  std::printf("  fitted on every sample:\nconst SensorModel %s = {\n    %.4f,\n    {", name,
              m.intercept);
  for (std::size_t k = 0; k < m.weights.size(); ++k) std::printf("%s%.4f", k ? ", " : "", m.weights[k]);
  std::printf("},\n};\n");
}

void Identify(const fs::path& root, const std::vector<Spectrum>& library, const Convolved& c, bool fit,
              int threads) {
  const Sensor& sensor = *FindBuiltInSensor(c.sensor);
  // The library through the sensor, by litvis; the unknowns, by the USGS.
  std::vector<int> entries;
  std::vector<std::vector<double>> references;
  std::vector<std::optional<std::vector<double>>> values(library.size());
  for (std::size_t i = 0; i < library.size(); ++i) {
    std::vector<double> v = BandValues(sensor, library[i].wavelength, library[i].values);
    for (double& x : v) x *= 100;
    entries.push_back(static_cast<int>(i));
    references.push_back(std::move(v));
    if (std::optional<std::vector<double>> u = UsgsValues(root, c, sensor, library[i])) {
      for (double& x : *u) x *= 100;
      values[i] = std::move(u);
    }
  }
  std::map<std::string, std::set<std::string>> samplesOf;
  for (const Spectrum& s : library) samplesOf[s.mineral].insert(s.sample);
  const SensorMatcher matcher(sensor, entries, references);
  std::vector<Unknown> unknowns(library.size());
  std::size_t read = 0;
  for (const auto& v : values) read += v.has_value();
  const auto mineralOf = [&](int entry) { return library[static_cast<std::size_t>(entry)].mineral; };
  const auto t0 = std::chrono::steady_clock::now();
  OnThreads(library.size(), threads, [&](std::size_t i) {
    Unknown& u = unknowns[i];
    u.firstHalf = InFirstHalf(library[i].sample);
    u.othersOfMineral = static_cast<int>(samplesOf[library[i].mineral].size()) - 1;
    if (!values[i]) return;
    try {
      u.pairs = matcher.Compare(*values[i], {}, [&](int entry) {
        return library[static_cast<std::size_t>(entry)].sample == library[i].sample;
      });
    } catch (const MatchError&) {
      return;
    }
    u.ranked = true;
    std::vector<PairScore> byAngle;
    for (const SensorPair& p : u.pairs) byAngle.push_back(p.pair);
    std::stable_sort(byAngle.begin(), byAngle.end(), [](const PairScore& a, const PairScore& b) {
      return a.angleReflectance < b.angleReflectance;
    });
    u.rankByAngle = RankOf(RankMinerals(byAngle, mineralOf), library[i].mineral);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("\nIdentification at %s, the USGS's convolutions as unknowns (%zu), against the library "
              "through the sensor by litvis, each unknown's own sample left out\n",
              BandsPhrase(sensor, sensor.bands.size()).c_str(), read);
  const Selection all{"every unknown whose mineral has another sample", 1, 0};
  const Selection twoOthers{"those whose mineral has two other samples or more", 2, 0};
  const Selection firstHalf{"", 1, 1};
  const Selection secondHalf{"the second half of the samples, model and confidence fitted on the first", 1, 2};
  const Selection secondTwo{"the same, the mineral with two other samples or more", 2, 2};

  const auto scoreAll = [&](const SensorModel& model) {
    std::vector<Outcome> outcomes(library.size());
    OnThreads(library.size(), threads, [&](std::size_t i) {
      if (unknowns[i].ranked) outcomes[i] = Score(unknowns[i], model, library, library[i].mineral);
    });
    return outcomes;
  };
  // The built-in model, over every unknown.
  std::vector<Outcome> outcomes = scoreAll(SensorModelFor(sensor));
  const SensorCalibration calibration = CalibrationOn(unknowns, outcomes, all);
  std::printf("  the built-in model; confidence fitted by leave-one-out at these bands: the first's %.2f + %.2f "
              "margin + %.2f level; the first two's %.2f + %.2f margin + %.2f level\n",
              calibration.first.intercept, calibration.first.margin, calibration.first.level,
              calibration.pair.intercept, calibration.pair.margin, calibration.pair.level);
  PrintFigures(all.name, Tally(unknowns, outcomes, library, calibration, all), true);
  PrintFigures(twoOthers.name, Tally(unknowns, outcomes, library, calibration, twoOthers), false);

  // What the library does not hold: vegetation, organic compounds and
  // liquids as the USGS convolved them, against the minerals.
  {
    std::size_t n = 0, identified = 0, ambiguous = 0;
    for (const char* chapter : {"ChapterV_Vegetation", "ChapterO_OrganicCompounds", "ChapterL_Liquids"}) {
      const fs::path folder =
          root / "ASCIIdata" / (std::string("ASCIIdata_splib07b_rs") + c.folder) / chapter;
      if (!fs::is_directory(folder)) continue;
      for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() != ".txt") continue;
        std::optional<BandTable> table;
        try {
          table = ParseBandValues(ReadText(item.path()), item.path().string(), sensor, 1.0);
        } catch (const SensorError&) {
          continue;
        }
        if (!table || table->spectra.size() != 1) continue;
        std::vector<double> v = table->spectra.front().values;
        for (double& x : v) x *= 100;
        try {
          std::vector<MineralMatch> minerals = RankMinerals(matcher.Rank(v, {}), mineralOf);
          SetSensorConfidences(minerals, calibration);
          const Verdict verdict = SensorVerdict(minerals);
          ++n;
          identified += verdict.status == VerdictStatus::kIdentified;
          ambiguous += verdict.status == VerdictStatus::kAmbiguous;
        } catch (const MatchError&) {
        }
      }
    }
    std::printf("  vegetation, organic compounds and liquids against the minerals: %zu unknowns, %.1f %% "
                "unidentified, %.1f %% ambiguous, %.1f %% identified\n",
                n, Percent(n - identified - ambiguous, n), Percent(ambiguous, n), Percent(identified, n));
  }

  // Split in halves: the model and the confidence fitted on the first
  // half's samples, judged on the second's.
  const SensorModel model = FitModel(unknowns, library, firstHalf);
  std::vector<Outcome> halves = scoreAll(model);
  const SensorCalibration halfCalibration = CalibrationOn(unknowns, halves, firstHalf);
  PrintFigures(secondHalf.name, Tally(unknowns, halves, library, halfCalibration, secondHalf), true);
  PrintFigures(secondTwo.name, Tally(unknowns, halves, library, halfCalibration, secondTwo), false);
  // The model to build in is fitted on every sample: the figures above,
  // fitted on one half and judged on the other, say how such a model does
  // on samples it has not seen.
  if (fit) {
    const std::string name = c.sensor;
    PrintModel(name == "worldview3" ? "kWorldView3Model" : name == "aster" ? "kAsterModel" : "kOtherSensorModel",
               FitModel(unknowns, library, all));
  }
  std::printf("  %.2f ms an unknown against %zu references on %d threads (every pair's terms)\n",
              1000.0 * seconds / static_cast<double>(std::max<std::size_t>(1, read)), references.size(), threads);
}

int Run(int argc, char** argv) {
  fs::path root;
  bool fit = false;
  int threads = 8;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--fit")) {
      fit = true;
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
    std::fprintf(stderr, "usage: litvis_sensor_eval SPLIB07 [--fit] [--threads N]\n");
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
  Identify(root, spectra, kConvolved[1], fit, threads);
  Identify(root, spectra, kConvolved[0], fit, threads);
  Identify(root, spectra, kConvolved[2], fit, threads);
  return 0;
}

}  // namespace
}  // namespace litvis

int main(int argc, char** argv) { return litvis::Run(argc, argv); }
