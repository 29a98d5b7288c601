// How well litvis identifies minerals against a real reference library: the
// minerals chapter of a USGS splib07 copy, each spectrum taken as an
// unknown and matched against the rest with every measurement of its own
// sample left out (any instrument; a sample is what its page's TITLE names,
// every grain size and instrument of it), judged at the mineral level (the
// first word of the USGS name: Antigorite, not Serpentine):
//   top-1 / top-3   is the sample's own mineral first, or among the first
//                   three minerals? Over the unknowns whose mineral the rest
//                   of the library still holds, and over those whose mineral
//                   keeps two or more other samples (as a sample new to the
//                   library, of a mineral it holds several samples of, is);
//   split halves    the samples of each mineral dealt alternately into two
//                   halves: the method's constants were chosen on the
//                   unknowns of half A alone, so half B's figures are those
//                   of spectra the choice never saw;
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
//                                   [--list FILE] [--outcomes FILE] [--fit]
// --outcomes writes each unknown's rank and first minerals, for reading the
// mistakes; --fit fits the combined score's model (kScoreModel) on the
// pairs of half A's unknowns and prints it as C++ to paste, then ranks each
// half under weights fitted on the other (a change to the score is judged
// on both halves' unknowns the fit never saw).

#include <algorithm>
#include <array>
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
#include "logistic_fit.h"
#include "usgs_samples.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

using bench::IsInstrument;
using bench::NameParts;
using bench::OnThreads;
using bench::Percent;

struct Sample {
  std::string file;     // the file name
  std::string mineral;  // first word of the USGS name
  std::string sample;   // one physical sample: every measurement of it
  MatchSpectrum spectrum;
  int others = 0;       // other samples of its mineral in the library
  bool halfB = false;   // of the split half the constants were not chosen on
};

// The sample a USGS page names: "Actinolite HS22" for every grain size and
// instrument of HS22. Empty when there is no page.
std::string PageTitle(const fs::path& pages, const std::string& file) {
  std::string stem = file.substr(0, file.rfind('.'));
  if (stem.rfind("splib07a_", 0) == 0) stem = stem.substr(9);
  std::ifstream in(pages / (stem + ".html"));
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find("TITLE: ");
  if (at == std::string::npos) return {};
  const std::size_t end = text.find_first_of("<\r\n", at);
  std::string title = text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  const auto trim = [&] {
    while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.pop_back();
  };
  trim();
  const std::string tail = " DESCRIPT";
  if (title.size() >= tail.size() && title.compare(title.size() - tail.size(), tail.size(), tail) == 0) {
    title.resize(title.size() - tail.size());
  }
  trim();
  while (!title.empty() && title.front() == ' ') title.erase(0, 1);
  return title;
}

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
        const std::string title = PageTitle(folder.parent_path().parent_path().parent_path() / "HTMLmetadata",
                                            sample.file);
        if (!title.empty()) sample.sample = title;
        sample.spectrum = PrepareSpectrum(s.wavelengths, s.values, 100.0, s.fwhm);
        samples.push_back(std::move(sample));
      }
    } catch (const std::exception&) {
      ++refused;
    }
  }
  return samples;
}

// Whether to keep every pair's score terms, for --fit.
bool gKeepTerms = false;

struct Outcome {
  bool ranked = false;
  bool holdable = false;  // the rest of the library holds its mineral
  int rank = 0;           // of its mineral, from 1; 0: not found
  int rankByAngle = 0;    // the same by the angle on reflectance alone
  int rankByContinuum = 0;  // by the angle on continuum-removed depth alone
  CalibrationCase calibration;
  std::vector<MineralMatch> minerals;
  // Every pair's terms and whether it is of the unknown's mineral (--fit),
  // and the pair's entry.
  std::vector<std::pair<ScoreTerms, bool>> terms;
  std::vector<int> termEntries;
};

Outcome Judge(const ReferenceSet& set, const std::vector<Sample>& library, const Sample& unknown,
              const std::string& leaveOut, const std::set<std::string>& absent = {}) {
  Outcome o;
  try {
    const auto skip = [&](int entry) {
      const Sample& r = library[static_cast<std::size_t>(entry)];
      return r.sample == leaveOut || absent.count(r.mineral) > 0;
    };
    const std::vector<PairScore> ranked = set.Rank(unknown.spectrum, skip);
    o.ranked = true;
    const auto mineralOf = [&](int entry) { return library[static_cast<std::size_t>(entry)].mineral; };
    o.minerals = RankMinerals(ranked, mineralOf);
    if (gKeepTerms) {
      for (const PairScore& p : ranked) {
        o.terms.emplace_back(ScoreTermsOf(p), mineralOf(p.entry) == unknown.mineral);
        o.termEntries.push_back(p.entry);
      }
    }
    // The usual whole-curve measures alone, over every reference (not only
    // the shortlist), each mineral by its best entry.
    const std::vector<PairScore> every = set.Rank(unknown.spectrum, skip, 0);
    for (auto [angle, rank] : {std::pair{&PairScore::angleReflectance, &o.rankByAngle},
                               std::pair{&PairScore::angleContinuum, &o.rankByContinuum}}) {
      std::vector<PairScore> by = every;
      std::stable_sort(by.begin(), by.end(),
                       [&](const PairScore& a, const PairScore& b) { return a.*angle < b.*angle; });
      std::set<std::string> seen;
      for (const PairScore& p : by) {
        const std::string& mineral = mineralOf(p.entry);
        if (mineral == unknown.mineral) {
          *rank = static_cast<int>(seen.size()) + 1;
          break;
        }
        seen.insert(mineral);
      }
    }
  } catch (const MatchError&) {
    return o;
  }
  // Whether the library holds its mineral is the library's fact, not the
  // ranking's: a mineral that misses the ranking altogether is a miss.
  o.holdable = unknown.others >= 1;
  for (std::size_t k = 0; k < o.minerals.size(); ++k) {
    o.calibration.scores.push_back(o.minerals[k].score);
    if (o.minerals[k].mineral == unknown.mineral) {
      o.rank = static_cast<int>(k) + 1;
      o.calibration.right = k;
    }
  }
  return o;
}

// Logistic regression of "same mineral" on the score terms, by Newton's
// method on standardised terms with a little ridge (1e-3), the pairs of one
// mineral weighed up to as many as the others: the model of the combined
// score, in raw terms' units; `pairCount` and `positiveCount` say what it
// was fitted on.
ScoreModel FitModel(const std::vector<Outcome>& outcomes, const std::vector<std::size_t>& which,
                    std::size_t& pairCount, double& positiveCount) {
  std::vector<const std::pair<ScoreTerms, bool>*> pairs;
  for (const std::size_t i : which) {
    if (!outcomes[i].holdable) continue;
    for (const auto& t : outcomes[i].terms) pairs.push_back(&t);
  }
  constexpr std::size_t K = kScoreTerms;
  std::array<double, K> mean{}, sd{};
  double positives = 0;
  for (const auto* p : pairs) {
    positives += p->second;
    for (std::size_t k = 0; k < K; ++k) mean[k] += p->first[k];
  }
  const double count = static_cast<double>(pairs.size());
  for (double& m : mean) m /= count;
  for (const auto* p : pairs) {
    for (std::size_t k = 0; k < K; ++k) sd[k] += (p->first[k] - mean[k]) * (p->first[k] - mean[k]);
  }
  for (double& v : sd) v = std::sqrt(v / count) + 1e-9;
  const double positiveWeight = (count - positives) / positives;
  constexpr std::size_t D = K + 1;  // and the intercept
  std::array<double, D> w{};
  for (int round = 0; round < 50; ++round) {
    std::array<double, D> gradient{};
    std::vector<double> hessian(D * D, 0);
    std::array<double, D> x{};
    for (const auto* p : pairs) {
      for (std::size_t k = 0; k < K; ++k) x[k] = (p->first[k] - mean[k]) / sd[k];
      x[K] = 1;
      double z = 0;
      for (std::size_t k = 0; k < D; ++k) z += w[k] * x[k];
      const double q = Logistic(z);
      const double weight = p->second ? positiveWeight : 1.0;
      for (std::size_t a = 0; a < D; ++a) {
        gradient[a] += weight * (q - (p->second ? 1 : 0)) * x[a] / count;
        for (std::size_t b = 0; b < D; ++b) hessian[a * D + b] += weight * q * (1 - q) * x[a] * x[b] / count;
      }
    }
    for (std::size_t a = 0; a < D; ++a) {
      gradient[a] += 1e-3 * w[a];
      hessian[a * D + a] += 1e-3;
    }
    std::array<double, D> step = gradient;
    bench::SolveInPlace(hessian, step, D);
    double moved = 0;
    for (std::size_t k = 0; k < D; ++k) {
      w[k] -= step[k];
      moved = std::max(moved, std::fabs(step[k]));
    }
    if (moved < 1e-10) break;
  }
  ScoreModel model;
  model.intercept = w[K];
  for (std::size_t k = 0; k < K; ++k) {
    model.intercept -= w[k] * mean[k] / sd[k];
    model.weights[k] = w[k] / sd[k];
  }
  pairCount = pairs.size();
  positiveCount = positives;
  return model;
}

void PrintModel(const ScoreModel& model) {
  std::printf("const ScoreModel kScoreModel = {\n    %.4f,\n    {", model.intercept);
  for (std::size_t k = 0; k < kScoreTerms; ++k) std::printf("%s%.4f", k ? ", " : "", model.weights[k]);
  std::printf("},\n};\n");
}


// Top-1 and top-3 counts over one set of unknowns.
struct Hits {
  std::size_t unknowns = 0, first = 0, three = 0;
  void Add(int rank) {
    ++unknowns;
    first += rank == 1;
    three += rank >= 1 && rank <= 3;
  }
  std::string Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f %% %5.1f %%", Percent(first, unknowns), Percent(three, unknowns));
    return text;
  }
};

// Which unknowns a line of figures is over.
struct Subset {
  const char* name;
  bool (*takes)(const Sample&);
};
const Subset kSubsets[] = {
    {"mineral remains", [](const Sample& s) { return s.others >= 1; }},
    {"two or more other samples", [](const Sample& s) { return s.others >= 2; }},
};

void PrintRanks(const std::vector<Outcome>& outcomes, const std::vector<std::size_t>& which,
                const std::vector<Sample>& library) {
  std::printf("    %-34s", "top-1 / top-3 over the unknowns:");
  for (const Subset& subset : kSubsets) std::printf(" %-27s", subset.name);
  std::printf("\n");
  const auto line = [&](const char* what, int Outcome::*rank) {
    std::printf("      %-32s", what);
    for (const Subset& subset : kSubsets) {
      Hits hits;
      for (const std::size_t i : which) {
        if (outcomes[i].ranked && outcomes[i].holdable && subset.takes(library[i])) hits.Add(outcomes[i].*rank);
      }
      char cell[64];
      std::snprintf(cell, sizeof cell, "%s (%zu)", hits.Text().c_str(), hits.unknowns);
      std::printf(" %-27s", cell);
    }
    std::printf("\n");
  };
  line("litvis", &Outcome::rank);
  line("angle on reflectance alone", &Outcome::rankByAngle);
  line("angle on continuum removal alone", &Outcome::rankByContinuum);
}

// The rank of each unknown's mineral when its pairs are scored under
// `model` instead of the built-in one: how weights fitted on one half rank
// the other half (--fit keeps every pair's terms).
void PrintRanksUnder(const ScoreModel& model, const std::vector<Outcome>& outcomes,
                     const std::vector<std::size_t>& which, const std::vector<Sample>& library) {
  std::printf("      %-32s", "litvis");
  for (const Subset& subset : kSubsets) {
    Hits hits;
    for (const std::size_t i : which) {
      const Outcome& o = outcomes[i];
      if (!o.ranked || !o.holdable || !subset.takes(library[i])) continue;
      std::vector<PairScore> ranked(o.terms.size());
      for (std::size_t p = 0; p < o.terms.size(); ++p) {
        double z = model.intercept;
        for (std::size_t k = 0; k < kScoreTerms; ++k) z += model.weights[k] * o.terms[p].first[k];
        ranked[p].entry = o.termEntries[p];
        ranked[p].score = Logistic(z);
      }
      std::sort(ranked.begin(), ranked.end(), [](const PairScore& a, const PairScore& b) {
        const long long sa = RankingKey(a.score), sb = RankingKey(b.score);
        return sa != sb ? sa > sb : a.entry < b.entry;
      });
      const std::vector<MineralMatch> minerals = RankMinerals(
          ranked, [&](int entry) { return library[static_cast<std::size_t>(entry)].mineral; });
      int rank = 0;
      for (std::size_t k = 0; k < minerals.size(); ++k) {
        if (minerals[k].mineral == library[i].mineral) rank = static_cast<int>(k) + 1;
      }
      hits.Add(rank);
    }
    char cell[64];
    std::snprintf(cell, sizeof cell, "%s (%zu)", hits.Text().c_str(), hits.unknowns);
    std::printf(" %-27s", cell);
  }
  std::printf("\n");
}

struct Verdicts {
  std::size_t identified = 0, identifiedRight = 0, ambiguous = 0, unidentified = 0;
  double confidenceSum = 0;
};

Verdicts TallyVerdicts(std::vector<Outcome>& outcomes, const Calibration& calibration,
                       const std::vector<std::size_t>& which, const std::vector<Sample>& unknowns,
                       bool print) {
  Verdicts f;
  std::vector<std::pair<double, bool>> identified;
  for (const std::size_t i : which) {
    Outcome& o = outcomes[i];
    if (!o.ranked) continue;
    SetConfidences(o.minerals, calibration);
    const Verdict v = MakeVerdict(o.minerals);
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
    std::printf("    calibration: confidence of the identified against their accuracy\n");
    std::printf("      %-11s %7s %15s %9s\n", "confidence", "count", "mean confidence", "accuracy");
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
      std::printf("      %.1f-%.1f     %7zu %15.3f %9.3f\n", d / 10.0, (d + 1) / 10.0, n,
                  n ? sum / static_cast<double>(n) : 0.0, n ? static_cast<double>(right) / static_cast<double>(n) : 0.0);
    }
  }
  return f;
}

void PrintVerdicts(const Verdicts& f) {
  const double meanConfidence = f.identified ? f.confidenceSum / static_cast<double>(f.identified) : 0;
  const double accuracy = f.identified ? static_cast<double>(f.identifiedRight) / static_cast<double>(f.identified) : 0;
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

// A number of a text that stays the same from run to run and machine to
// machine (FNV-1a), to deal samples into halves.
std::uint64_t Stable(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Each sample's count of other samples of its mineral, and its half: the
// samples of each mineral, ordered by a stable number of their names, are
// dealt A, B, A, B, ...
void Describe(std::vector<Sample>& library, const std::vector<bool>& usable) {
  std::map<std::string, std::set<std::string>> samplesOf;
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (usable[i]) samplesOf[library[i].mineral].insert(library[i].sample);
  }
  std::map<std::string, bool> halfB;
  for (const auto& [mineral, samples] : samplesOf) {
    std::vector<std::string> order(samples.begin(), samples.end());
    std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
      return std::pair(Stable(a), a) < std::pair(Stable(b), b);
    });
    for (std::size_t k = 0; k < order.size(); ++k) halfB[order[k]] = k % 2 == 1;
  }
  for (Sample& s : library) {
    s.others = static_cast<int>(samplesOf[s.mineral].size()) - 1;
    s.halfB = halfB[s.sample];
  }
}

// A number per mineral, for the reference set's groups.
int MineralGroup(const std::string& mineral) {
  static std::map<std::string, int> numbers;
  return numbers.emplace(mineral, static_cast<int>(numbers.size())).first->second;
}

int Main(int argc, char** argv) {
  fs::path root = "/work/shared/data/splib07/ASCIIdata/ASCIIdata_splib07a";
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string listFile, outcomeFile;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--library") && i + 1 < argc) root = argv[++i];
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--list") && i + 1 < argc) listFile = argv[++i];
    else if (!std::strcmp(argv[i], "--outcomes") && i + 1 < argc) outcomeFile = argv[++i];
    else if (!std::strcmp(argv[i], "--fit")) gKeepTerms = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--library ASCIIdata_splib07a] [--threads N] [--list FILE] [--outcomes FILE] "
                   "[--fit]\n",
                   argv[0]);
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
      set.Add(static_cast<int>(i), library[i].spectrum, MineralGroup(library[i].mineral));
    } catch (const MatchError&) {
      usable[i] = false;
      ++refused;
    }
  }
  Describe(library, usable);
  const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("Identification against the minerals chapter of %s\n", root.c_str());
  {
    std::set<std::string> samples, minerals;
    for (std::size_t i = 0; i < library.size(); ++i) {
      if (!usable[i]) continue;
      samples.insert(library[i].sample);
      minerals.insert(library[i].mineral);
    }
    std::printf("  %zu references of %zu samples of %zu minerals (%d files passed over), read and prepared in %.1f s\n",
                set.Size(), samples.size(), minerals.size(), refused, readSeconds);
  }
  if (!listFile.empty()) {
    std::ofstream list(listFile);
    list << "file\tmineral\tsample\tothers\thalf\n";
    for (std::size_t i = 0; i < library.size(); ++i) {
      if (usable[i]) {
        list << library[i].file << "\t" << library[i].mineral << "\t" << library[i].sample << "\t"
             << library[i].others << "\t" << (library[i].halfB ? "B" : "A") << "\n";
      }
    }
  }

  std::vector<std::size_t> all, halfA, halfB;
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (!usable[i]) continue;
    all.push_back(i);
    (library[i].halfB ? halfB : halfA).push_back(i);
  }
  std::vector<Outcome> outcomes(library.size());
  OnThreads(all.size(), threads, [&](std::size_t k) {
    const std::size_t i = all[k];
    outcomes[i] = Judge(set, library, library[i], library[i].sample);
  });
  // The ranking alone, as the command does it (the quick first ranking,
  // then the full fit of the shortlist), timed on its own.
  const auto t2 = std::chrono::steady_clock::now();
  OnThreads(all.size(), threads, [&](std::size_t k) {
    const std::size_t i = all[k];
    try {
      static_cast<void>(set.Rank(library[i].spectrum, [&](int e) {
        return library[static_cast<std::size_t>(e)].sample == library[i].sample;
      }));
    } catch (const MatchError&) {
    }
  });
  const double rankSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();

  if (gKeepTerms) {
    std::size_t pairs = 0;
    double positives = 0;
    const ScoreModel onA = FitModel(outcomes, halfA, pairs, positives);
    std::printf("  the combined score's model, fitted on %zu pairs of half A's unknowns (%.0f of one mineral):\n",
                pairs, positives);
    PrintModel(onA);
    // Each half judged under weights fitted on the other: two figures of
    // spectra the fit never saw, where the built-in model has one.
    const ScoreModel onB = FitModel(outcomes, halfB, pairs, positives);
    std::printf("  each half ranked under weights fitted on the other half's pairs\n");
    std::printf("    %-34s", "top-1 / top-3 over the unknowns:");
    for (const Subset& subset : kSubsets) std::printf(" %-27s", subset.name);
    std::printf("\n    half B, fitted on A\n");
    PrintRanksUnder(onA, outcomes, halfB, library);
    std::printf("    half A, fitted on B\n");
    PrintRanksUnder(onB, outcomes, halfA, library);
    return 0;
  }
  if (!outcomeFile.empty()) {
    std::ofstream out(outcomeFile);
    out << "file\tmineral\tsample\tothers\thalf\trank\tfirst minerals, each with its score and best reference\n";
    for (const std::size_t i : all) {
      const Outcome& o = outcomes[i];
      out << library[i].file << "\t" << library[i].mineral << "\t" << library[i].sample << "\t"
          << library[i].others << "\t" << (library[i].halfB ? "B" : "A") << "\t" << o.rank;
      for (std::size_t k = 0; k < std::min<std::size_t>(5, o.minerals.size()); ++k) {
        out << "\t" << o.minerals[k].mineral << "\t" << o.minerals[k].score << "\t"
            << library[static_cast<std::size_t>(o.minerals[k].entry)].file;
      }
      out << "\n";
    }
  }
  std::printf("  leave one out (each sample's own measurements left out)\n");
  PrintRanks(outcomes, all, library);
  std::printf("  split halves: the samples of each mineral dealt alternately\n");
  std::printf("   half A, the unknowns the method's constants were chosen on\n");
  PrintRanks(outcomes, halfA, library);
  std::printf("   half B, unknowns the choice never saw\n");
  PrintRanks(outcomes, halfB, library);
  // The confidence fitted on every unknown, judged on the same; then fitted
  // on half A alone and judged on half B.
  const Calibration calibration = FitCalibration(CasesOf(outcomes, all));
  std::printf("  confidence model fitted by leave-one-out: gain %.2f, threshold %.3f\n", calibration.gain,
              calibration.threshold);
  PrintVerdicts(TallyVerdicts(outcomes, calibration, all, library, true));
  {
    const Calibration onA = FitCalibration(CasesOf(outcomes, halfA));
    std::vector<Outcome> copy = outcomes;
    std::printf("  half B's verdicts, the confidence fitted on half A (gain %.2f, threshold %.3f)\n", onA.gain,
                onA.threshold);
    PrintVerdicts(TallyVerdicts(copy, onA, halfB, library, false));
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
