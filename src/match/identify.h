#pragma once
// From a ranking of entries to a mineral a geologist can act on: the
// minerals ranked (each by its best entry), a confidence for each that is
// the probability it is the right one, and a verdict.
//
// Pure functions; the confidence model's two numbers are fitted on the
// library itself by leave-one-out (each reference matched against the
// others, its own sample's other measurements left out), so that over many
// unknowns the mean confidence of those identified equals the share of
// them that is right.
//
// The model: the minerals of a ranking, scores s1 > s2 > ... (each a
// likelihood from 0 to 1, taken as its log-odds L(s) = ln(s / (1 - s))),
// and a mineral the library does not hold, "none", at a threshold t in
// log-odds. The probability of mineral k is exp(g L(s_k)) / (exp(g t) +
// sum_j exp(g L(s_j))) over the first kModelMinerals minerals: a clear best
// that fits well takes nearly all of it; two that fit alike share it; a
// best that fits no better than the threshold leaves most to "none".

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/match.h"

namespace litvis {

// The mineral of a name as the library writes it: its first word
// ("Kaolinite" for "Kaolinite CM9", "Antigorite" for "Antigorite NMNH96917
// Serpentine"), the species and never its group.
std::string MineralOfName(std::string_view name);

// The physical sample a sample ID names: the ID before its first dot
// ("HS22" for the grain sizes HS22.1B to HS22.4B, each measured on several
// instruments), so that leaving a sample out leaves all of it out.
std::string SampleOfId(std::string_view id);

// One mineral of a ranking: its best entry and every entry of it ranked.
struct MineralMatch {
  std::string mineral;
  int entry = 0;  // the best
  double score = 0;          // from its best two entries (MineralScore)
  std::vector<int> entries;  // best first
  double confidence = 0;
  double bestScore = 0;      // its best entry's own, as the entries' ranking shows it
};

// A mineral's score from the scores of its entries, best first: its best
// entry's, moved a quarter of the way (in log-odds) towards its second
// best's. A mineral that one odd spectrum alone resembles then ranks below
// one whose samples resemble the unknown alike; one with a single entry
// keeps its score.
inline constexpr double kSecondEntryWeight = 0.25;
double LogOdds(double likelihood);
double MineralScore(double best, std::optional<double> second);

// The minerals of `ranked` (best first), each scored from its best entries
// (MineralScore) and ranked by that score (equal scores: the better best
// entry first); `mineralOf` gives an entry's mineral (an empty one stands
// alone, under the entry's own number).
template <typename MineralOf>
std::vector<MineralMatch> RankMinerals(const std::vector<PairScore>& ranked, MineralOf mineralOf);

// The confidence model's numbers; the defaults hold until it is fitted.
struct Calibration {
  double gain = 1;       // g
  double threshold = 0;  // t, in log-odds of the combined score
};

// Minerals counted in the model's sum: past these the scores are too low
// to take a share.
inline constexpr int kModelMinerals = 10;

// Sets each mineral's confidence from the model.
void SetConfidences(std::vector<MineralMatch>& minerals, const Calibration& calibration);

// What one leave-one-out match gives the fit: the minerals' scores, best
// first, and which of them is the unknown's own (none: the library holds no
// other sample of it).
struct CalibrationCase {
  std::vector<double> scores;
  std::optional<std::size_t> right;
};

// The gain and threshold under which the cases are most likely (maximum
// likelihood over a grid, then refined).
Calibration FitCalibration(const std::vector<CalibrationCase>& cases);

// The answer in one word, and the mineral it names.
enum class VerdictStatus { kIdentified, kAmbiguous, kUnidentified };

struct Verdict {
  VerdictStatus status = VerdictStatus::kUnidentified;
  std::string mineral;        // the first mineral (identified, and the best otherwise)
  std::string second;         // ambiguous: the other one
  int entry = 0;              // the first mineral's best entry
  double confidence = 0;      // the first mineral's
  double secondConfidence = 0;
  double score = 0;           // the first mineral's fit
  double bestScore = 0;       // its best entry's
};

// Identified when the first mineral's confidence is at least kIdentifiedAt;
// ambiguous when it is not but the first two together reach it; else
// unidentified.
inline constexpr double kIdentifiedAt = 0.5;
Verdict MakeVerdict(const std::vector<MineralMatch>& minerals);

const char* VerdictWord(VerdictStatus status);

// ---------------------------------------------------------------------------

template <typename MineralOf>
std::vector<MineralMatch> RankMinerals(const std::vector<PairScore>& ranked, MineralOf mineralOf) {
  std::vector<MineralMatch> minerals;
  for (const PairScore& pair : ranked) {
    std::string mineral = mineralOf(pair.entry);
    if (mineral.empty()) mineral = "entry " + std::to_string(pair.entry);
    MineralMatch* found = nullptr;
    for (MineralMatch& m : minerals) {
      if (m.mineral == mineral) {
        found = &m;
        break;
      }
    }
    if (!found) {
      minerals.push_back({mineral, pair.entry, pair.score, {}, 0, pair.score});
      found = &minerals.back();
    }
    found->entries.push_back(pair.entry);
    if (found->entries.size() == 2) found->score = MineralScore(found->score, pair.score);
  }
  // Stable: a mineral whose score equals another's keeps its place by its
  // best entry.
  std::stable_sort(minerals.begin(), minerals.end(),
                   [](const MineralMatch& a, const MineralMatch& b) { return a.score > b.score; });
  return minerals;
}

}  // namespace litvis
